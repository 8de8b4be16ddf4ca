// The text layer: numbered units, formatted and list-directed lines, reads, backspace, the pause,
// the stop and the failure report. It is the only code that touches the console and files.
//
// Units: 6 is the console (standard output) and always connected; any other small number is
// connected to a file by open_unit. One call of write_fmt, write_list, read_fmt or read_list is one
// statement.
//
// The layer is used from one thread only (the main thread, the writer of the pair loop); it has
// no locks. The pure renderers (render_i and the others, statement_format) may run on any thread.
//
// Files by job: unit_table.cpp (unit table, opens, writes, backspace), input_stream.cpp (the
// read side of a unit), format.cpp (format texts parsed once; formatted writes and fixed-width
// reads), fields.cpp (field renderers), list_io.cpp (list-directed lines and reads), run_end.cpp
// (pause, stop, failure report), numbers.cpp (number text through <charconv>), check.cpp (what a
// check asks of files), kept_files.cpp (files read at once, files a resumed run keeps),
// checksum.cpp (crc32), test_hooks.cpp (for tests); internal.h is what they share.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.h"

namespace korvex {

// Standard output, always connected.
inline constexpr int console_unit = 6;

// Exit statuses of the ways a run ends.
inline constexpr int status_normal = 0;
inline constexpr int status_error = 1;    // an input error: message lines, the pause, the stop
inline constexpr int status_failure = 2;  // the failure report (read, open or write failure)

// Thrown to end the run once every unit has been closed; main catches it and exits with `status`.
struct run_end {
  int status;
};

// How the text layer treats files, fixed when it starts. In a run the console is progress: when a
// console write fails, that is noted once on the error stream, later console lines are dropped and
// the run goes on to write its files. In check mode it touches nothing: the input unit is opened
// for reading only and never created (a missing file reads as an empty one), every other unit is
// connected to nothing and what is written to it is dropped, the pause stops at once, and the
// failure report is its first line alone, on the console. In print mode (a text asked for, such as
// the usage) the layer is as in a run, but the console lines are the product: a failed console
// write ends through the failure report, as it does in check mode.
enum class text_mode { run, check, print };

// Called first in a run, before any file is opened: sets the mode; a closed standard descriptor
// (0, 1 or 2) is opened on the null device, so that no file of the run can take its number;
// SIGPIPE and SIGXFSZ are ignored where there are signals, so that a console whose reader is gone
// and a file beyond the size limit fail their writes instead of killing the process.
void start_text_layer(text_mode mode = text_mode::run);

// A decimal digit, 0 to 9 (a byte or a character).
inline bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// ---- Output ----------------------------------------------------------------------------------

using fmt_value = std::variant<std::int32_t, double, std::string_view>;

// Writes one formatted statement: the format text drives the line(s), e.g.
// write_fmt(34, "(6g12.5)", {e, c2, c3, c4, c5, c6}).
void write_fmt(int unit, std::string_view format, std::initializer_list<fmt_value> values = {});
void write_fmt(int unit, std::string_view format, std::span<const fmt_value> values);

using list_item = std::variant<std::int32_t, std::string_view>;

// Writes a list-directed line of texts and integers.
void write_list(int unit, std::initializer_list<list_item> items);

// One line of plain text on standard error (the line end is added): a note of the program about
// how it was started, or why it refuses to start.
void write_error_line(std::string_view line);

// Field rendering, pure functions (scale is the 1P scale factor, 0 or 1).
std::string render_i(std::int64_t value, int w);
std::string render_f(double value, int w, int d);
std::string render_e(double value, int w, int d, int scale);
std::string render_g(double value, int w, int d, int scale);

// Renders a whole formatted statement to its text, each line followed by '\n'.
std::string format_statement(std::string_view format, std::span<const fmt_value> values);

// A format text parsed once, whose statements may be rendered on any thread (unlike the rest of
// the layer): worker threads render table lines with it, which the main thread then writes.
class statement_format {
 public:
  explicit statement_format(std::string_view format);
  ~statement_format();
  statement_format(const statement_format&) = delete;
  statement_format& operator=(const statement_format&) = delete;

  std::string_view text() const { return text_; }
  // Appends the lines of one statement with these values to `out`, each followed by '\n'.
  void render(std::span<const fmt_value> values, std::string& out) const;

 private:
  struct items;
  std::string text_;
  std::unique_ptr<const items> items_;
};

// Writes the lines of statements of `format` rendered beforehand (whole lines, one or many) to the
// unit in one write, as write_fmt writes one statement: a failed write leaves the file cut to the
// whole lines written and ends the run through the failure report with `format`.
void write_rendered_lines(int unit, std::string_view format, std::string_view text);

// ---- Input -----------------------------------------------------------------------------------

enum class read_outcome { done, end_of_file, error };

// Fixed-width read of one line with "(a80)" or "(a1)" into `text` (its size is at least w).
// With end_branch the caller receives the end-of-file outcome; otherwise it ends the run through
// the failure report.
read_outcome read_fmt(int unit, std::string_view format, std::span<char> text,
                      bool end_branch = false);
// The same into a fixed-length text of the caller: a value whose `chars` are its characters.
template <typename Text>
requires requires(Text& t) {
  std::span<char>(t.chars);
}
read_outcome read_fmt(int unit, std::string_view format, Text& text, bool end_branch = false) {
  return read_fmt(unit, format, std::span<char>(text.chars), end_branch);
}

using list_target = std::variant<std::int32_t*, double*>;

// A value as a list-directed read met it: where it stands, its text, and the variable (the
// index into the targets) it was read for.
struct list_value_note {
  std::int64_t line = 0;
  std::int64_t column = 0;  // 1-based
  std::string text;
  std::size_t target = 0;
  bool comma_follows = false;  // a comma stands right after the text
};

// What one list-directed read met, for a check of the input; the reading is the same with or
// without it.
struct list_read_notes {
  std::vector<list_value_note> values;  // every value given to a variable (no null values)
  // The value that failed, its text up to the next blank, comma or slash; empty text when the
  // file ended where a value was expected. `fault_context` is the failure's context, or empty.
  list_value_note fault;
  std::string_view fault_context;
  // What stood on the line after the statement ended, never read (empty when nothing did).
  list_value_note rest;
};

// List-directed read of integers and reals. With error_branch the caller receives the error
// outcome; the end of the file always ends the run through the failure report. With `notes`, it
// also tells what it met there, also when the run ends in it.
read_outcome read_list(int unit, std::initializer_list<list_target> targets,
                       bool error_branch = false, list_read_notes* notes = nullptr);

void backspace_unit(int unit);

// The number (1-based) of the line the last read of `unit` took, or where it stopped; 0 before the
// first read.
std::int64_t line_of_unit(int unit);

// ---- Files and run end -----------------------------------------------------------------------

// What the caller does with a unit, which decides how a file that is not a regular file is opened
// and what a check opens: the input is read from top to bottom (a pipe opened for reading only; a
// check opens it for reading and never creates it), an output is written (a pipe opened for
// writing only, waiting a bounded time for its reader; a check connects it to nothing), any other
// unit is read and written.
enum class unit_role { input, output, other };

void open_unit(int unit, std::string_view name, unit_role role = unit_role::other);
void close_unit(int unit);

// Whether `name` names the file `file`: by its path or as the same file. A name that holds a NUL
// names none.
bool names_the_file(std::string_view name, std::string_view file);

void pause_run();
[[noreturn]] void stop_run(int status = status_normal);
// An input error: the pause, then the stop with the error status.
[[noreturn]] void error_stop();

// The failure report for `unit`: context and message, the state lines, every unit closed, then
// the run ends with status_failure. `format` is the format text of the failing statement ("list io"
// for a list-directed one), empty when no format is current (an open).
[[noreturn]] void fail_run(int unit, std::string_view context, std::string_view message,
                           std::string_view format = {});

// The failure report of an open of `name` on `unit` refused with `message`.
[[noreturn]] void fail_open(int unit, std::string_view name, std::string_view message);

// The failure report of `context` ("write") on the file `name`, known as `unit` but no connected
// unit, failed with `message`.
[[noreturn]] void fail_file(int unit, std::string_view name, std::string_view context,
                            std::string_view message);

// Flushes and closes every connected unit (the console stays connected). Errors while closing are
// reported through the failure report unless `quiet`.
void close_all_units(bool quiet = false);

// ---- The status line --------------------------------------------------------------------------

// True when the error stream is a terminal that can show the status line (on POSIX: TERM names a
// terminal other than "dumb").
bool error_stream_is_terminal();

// Shows `text` as one status line at the bottom of the error stream's terminal, in place of the
// one shown, cut to the terminal's width. Console lines written while it is shown, when they reach
// the same terminal, are written with the status line taken away before them and drawn again
// after; a text of the error stream (the pause, the failure report) takes it away for good.
void show_status(std::string_view text);

// Takes the status line away, if one is shown.
void clear_status();

// While `note` is not empty, SIGINT and SIGTERM blank the status line and write `note` as one line
// on the error stream, then end the run as they would without it (killed by the signal); a signal
// ignored from the start stays ignored. An empty note gives them back their default.
void set_stop_note(std::string_view note);

// ---- Files a run would write ---------------------------------------------------------------

// One line of plain text on `unit` (the line end is added).
void write_text(int unit, std::string_view line);

// Why a file of this name could not be written by a run, or empty when it could: the name holds a
// NUL, the file is a folder or not writable, or its folder is missing or not writable. A symbolic
// link is followed as an open follows it, also when its target does not exist yet.
std::string write_problem(std::string_view name);

// What tells one existing file from another: its device and inode. Two names of one file (b.dat
// and ./b.dat, sub/../b.dat, a symbolic link and its target) have the same.
struct file_id {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend auto operator<=>(const file_id&, const file_id&) = default;
};

// The identity of the existing file `name` (links followed), or none when there is none.
std::optional<file_id> identity_of(std::string_view name);

// True when both names name the same existing file.
bool same_file(std::string_view a, std::string_view b);

// The file a name would open, also one yet to be created: equal for two names exactly when a run
// writing both writes one file (b.dat and ./b.dat, a symbolic link and its target, also a link
// whose target does not exist yet).
std::string file_identity(std::string_view name);

// True when no file of this name exists (a symbolic link whose target is missing included).
bool no_such_file(std::string_view name);

// True when the file of this name is a named pipe (links followed).
bool is_named_pipe(std::string_view name);

// The number of the file's last line when that line has no line end, else 0.
std::int64_t unterminated_last_line(std::string_view name);

// While `lines` is set, console text is added to it, one entry per line without its line end,
// instead of being written (nullptr: written again). A check that reports in another form keeps
// the run's message lines so.
void capture_console(std::vector<std::string>* lines);

// ---- JSON text ---------------------------------------------------------------------------------

// A JSON string of the bytes: quotes, backslashes and control characters escaped, valid UTF-8
// kept; a byte that is not part of valid UTF-8 becomes the lone surrogate U+DC80 + (byte - 0x80)
// (the convention by which bytes of file names round trip through Unicode text).
std::string json_string(std::string_view bytes);

// A JSON number: the shortest text that reads back as the same double; null when not finite.
std::string json_number(double value);

// The shortest text that reads back as the same double ("4.0026", "1e-06", "inf").
std::string shortest_text(double value);

// ---- Files read at once, files a resumed run keeps ------------------------------------------

// Reads the whole of the regular file `name` (not a unit) into `bytes`, never waiting: a pipe or
// device is refused unopened. Returns why it could not be read (it does not exist, it is no
// regular file, it holds more than `limit` bytes, the system's reason), or empty when it was.
std::string read_regular_file(std::string_view name, std::size_t limit, std::string& bytes);

// Replaces the file `name` by one that holds `bytes`, at once: they go to a file of the name with
// ".new" added, which is then renamed to `name`, so the file is the old one or the new one
// whenever the run is stopped. Returns why it could not, or empty when done.
std::string replace_file(std::string_view name, std::string_view bytes);

// Connects `unit` to the file `name` as open_unit does an output, positioned after its first
// `lines` lines, and cuts what follows them; the first write goes on from there.
void open_unit_after_lines(int unit, std::string_view name, std::int64_t lines);

// The identity of the file connected to `unit`, or none when it has none (not connected, the
// console).
std::optional<file_id> identity_of_unit(int unit);

// ---- Checksums --------------------------------------------------------------------------------

// True when this build has checksums (zlib's crc32); without them a resumed run keeps no journal.
bool checksums_available();

// The CRC-32 of `bytes` continued from `crc` (0 for the first bytes): zlib's crc32, or 0 in a
// build without zlib.
std::uint32_t checksum(std::uint32_t crc, std::string_view bytes);

// ---- For tests -------------------------------------------------------------------------------

// Disconnects every unit without writing anything and restores the console to the process's
// standard streams.
void reset_units();
// Sends console lines and error-stream texts to other descriptors.
void redirect_console(platform::file out_fd, platform::file err_fd);
// Makes the pause read the operator's answer from `fd` (no_file: the terminal, as in a real run).
void set_operator_input(platform::file fd);
// Connects `unit` under `name` to a file in memory that holds `bytes`, as open_unit connects it to
// a regular file.
void open_unit_on_bytes(int unit, std::string_view name, std::string_view bytes);

}  // namespace korvex
