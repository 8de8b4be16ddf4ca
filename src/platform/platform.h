// What the program asks of the operating system: files opened by name in binary mode and their
// bytes, the kind and identity of a file, terminals, the console of the pause and the processors
// allowed. One implementation per system (posix.cpp, windows.cpp); no other code includes a header
// of the system.
//
// Names are bytes as the input gives them; on Windows they are taken as UTF-8 (else as the
// system's code page) and reach the system through its wide-character calls. A call that fails
// sets errno to the cause (on Windows the system's error mapped to the nearest errno value), so
// that std::strerror gives the platform's text for it. Reads, writes and opens go on by themselves
// after an interruption by a signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::platform {

// An open file: a descriptor on POSIX, a handle on Windows.
using file = std::intptr_t;
inline constexpr file no_file = -1;

// True where the system has named pipes in its file system (FIFOs) and symbolic links that the
// program follows; on Windows a name of either is refused.
#ifdef _WIN32
inline constexpr bool has_named_pipes = false;
inline constexpr bool follows_links = false;
#else
inline constexpr bool has_named_pipes = true;
inline constexpr bool follows_links = true;
#endif

enum class open_mode {
  read,                  // existing file, reading only
  read_without_waiting,  // the same, and a named pipe's open does not wait for its writer
  write,                 // existing file, writing only
  read_write,            // existing file, not emptied
  read_write_create,     // created when missing, not emptied
  write_create,          // the same, writing only
};

// Opens `path` (binary mode, never inherited by child processes); no_file on failure.
file open(const std::string& path, open_mode mode);
// The null device, for reading and writing.
file open_null_device();
// A file of no name that holds nothing yet, for reading and writing; it goes with its close.
file open_anonymous_file();
bool close(file f);

// How the open of a named pipe's writing end went: it waits for a reader up to a bound.
enum class pipe_open { opened, no_reader, failed };
pipe_open open_pipe_for_writing(const std::string& path, int wait_seconds, file& out);

// Bytes read (0 at the end of the file) or -1.
std::int64_t read(file f, char* buffer, std::size_t size);
// Bytes read at `offset`, the file's position unchanged; -1 on failure.
std::int64_t read_at(file f, char* buffer, std::size_t size, std::int64_t offset);
// Bytes written or -1.
std::int64_t write(file f, const char* data, std::size_t size);
// The file's position, or -1 (ESPIPE for a pipe, a terminal or a device).
std::int64_t position(file f);
bool seek(file f, std::int64_t offset);
// Cuts the file at `length` (its position unchanged).
bool truncate(file f, std::int64_t length);
// Gives the file `from` the name `to` at once, in place of a file of that name (in one step: the
// name is the old file or the new one whenever the process is stopped).
bool rename_over(const std::string& from, const std::string& to);
bool remove_file(const std::string& path);

enum class file_kind { missing, regular, folder, pipe, other };

// Volume and file number: equal for two names exactly when they name one file.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const file_identity&) const = default;
};

struct file_status {
  file_kind kind = file_kind::missing;  // missing: the call failed, errno says why
  std::uint64_t size = 0;
  file_identity identity;
};

// Of the file a name reaches (symbolic links followed), and of an open file.
file_status status(const std::string& path);
file_status status(file f);
// The target of the symbolic link `path`, or none when it is no link (or the system's links are
// not followed: follows_links false).
std::optional<std::string> link_target(const std::string& path);
// True when `path` is a symbolic link (on Windows any reparse point: a link or a junction).
bool is_link(const std::string& path);
// Whether the file may be written, and whether a file may be created in the folder (errno set
// when not).
bool may_write(const std::string& path);
bool may_create_in(const std::string& folder);
// True when the system reserves the last part of `path` for a device (CON, NUL, COM1, ... on
// Windows, also with an extension); never on POSIX.
bool reserved_name(const std::string& path);
// Where the folder part of a path ends: the separators of the system.
std::string_view path_separators();
// `path` made absolute, with the folders that exist resolved (links followed) and "." and ".."
// taken out; `path` with only "." and ".." taken out.
std::string absolute_path(const std::string& path);
std::string normal_path(const std::string& path);

// The standard streams (no_file where the process has none).
file standard_input();
file standard_output();
file standard_error();
// Called once at the start of a run: a closed standard stream is opened on the null device, so
// that no file of the run takes its place; the signals of a write to a pipe without a reader and
// of a file beyond the size limit are ignored, so that the write fails instead.
void prepare_standard_streams();

// The line of a run that a stop ends: while `note` is not empty, SIGINT and SIGTERM (on Windows
// Ctrl-C, Ctrl-Break and the console's close) first blank the status line's columns on `f` (see
// set_stop_blank) and write `note` and a line end to it, then end the process as they would have
// without; a signal ignored from the start stays ignored. An empty note gives them back their
// default.
void set_stop_note(file f, std::string_view note);
// The columns of the status line on the terminal now (0: none), which a stop blanks first.
void set_stop_blank(std::size_t columns);

// A terminal that takes the status line's escape sequences (on Windows a console, whose own
// handling of them is switched on here).
bool is_terminal(file f);
// Both are the same terminal.
bool same_terminal(file a, file b);
// The terminal's width in columns, or none.
std::optional<int> terminal_width(file f);

// Where the pause reads the operator's answer: standard input when it is a terminal, else the
// console of the process (/dev/tty, CONIN$); `owned` when it was opened here and is to be closed.
struct operator_console {
  file f = no_file;
  bool owned = false;
};
operator_console open_operator_console();
// Reads one line to its end (or the end of the file) and gives its first `keep` bytes, the line
// end counted (a carriage return before it dropped on Windows, whose console ends lines so).
std::string read_line_start(file f, std::size_t keep);

// The processors this process may run on, and those the machine has online.
std::optional<int> allowed_processor_count();
std::optional<int> online_processor_count();

// A count the system gave, when it gave one: none for 0 or less (its way of saying it cannot tell).
inline std::optional<int> known_count(long long count) {
  if (count > 0) return static_cast<int>(count);
  return std::nullopt;
}

// The process that started this one.
std::int64_t parent_process_id();

// The program's arguments as UTF-8 (on Windows from the wide command line).
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace korvex::platform
