// The platform on Windows: the wide-character calls of the Windows API, every file in binary mode
// (the bytes written are the bytes of the file, line ends included), no signals.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace korvex::platform {

namespace {

// A plain cast: nothing is checked or duplicated, so a file and its handle share one lifetime and
// closing either ends both.
HANDLE handle_of(file f) {
  return reinterpret_cast<HANDLE>(f);
}

// Windows has two values for no handle: CreateFileW fails with INVALID_HANDLE_VALUE, GetStdHandle
// gives null for a stream that is absent. Both become no_file, so callers compare with one value.
// errno is left as it is.
file file_of(HANDLE h) {
  return h == INVALID_HANDLE_VALUE || h == nullptr ? no_file : reinterpret_cast<file>(h);
}

// Callers above this layer see only errno values, so several system errors fold into one: a file
// locked by another process and a file without rights both give EACCES. An error not listed
// becomes EIO.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    default:
      return EIO;
  }
}

// Call it straight after the call that failed: a further system call may replace the last error.
void set_errno_from_system() {
  errno = errno_of(::GetLastError());
}

// A name as the system takes it: UTF-8 where the bytes are valid UTF-8, else the code page's.
std::wstring wide(const std::string& text) {
  // MultiByteToWideChar fails on a length of zero, which would look like invalid UTF-8 below.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  UINT code_page = CP_UTF8;
  int n = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  // Zero means that the strict UTF-8 pass met an invalid sequence. A lone byte E9, for example, is
  // no UTF-8 but is a letter in many code pages, so the length is measured again with the system's
  // code page.
  if (n == 0) {
    code_page = CP_ACP;
    n = ::MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  }
  // The length was passed explicitly, so n counts no terminating null; the string supplies its
  // own. The second conversion must use the same code page and flags as the measuring one, or n
  // would not fit.
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(code_page, code_page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, text.data(),
                        size, out.data(), n);
  return out;
}

// The way back from wide(), measured first and converted second. An unpaired surrogate, which a
// Windows name may hold, becomes the replacement character, so such a name does not survive the
// round trip.
std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

// GetConsoleMode succeeds for console handles alone, so a file, a pipe or the null device gives
// false. Unlike is_terminal, this leaves the console's mode unchanged.
bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// Named pipes live in a namespace of their own on Windows: \\.\pipe\NAME.
bool pipe_name(const std::string& path) {
  if (path.size() < 9) return false;
  std::string head = path.substr(0, 9);
  std::replace(head.begin(), head.end(), '/', '\\');
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return head == "\\\\.\\pipe\\" || head == "\\\\?\\pipe\\";
}

// Other handles may read, write, rename or delete the file while it is open here, as on POSIX.
// Without the delete share, rename_over and remove_file would fail on a file that is still open.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Returns the raw handle, INVALID_HANDLE_VALUE on failure, and leaves errno to the caller. The
// null security attributes keep child processes from inheriting the handle.
HANDLE create(const std::string& path, DWORD access, DWORD disposition, DWORD flags = 0) {
  return ::CreateFileW(wide(path).c_str(), access, share_all, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// join(1, 5) gives 4294967301.
std::uint64_t join(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The type of the handle is asked first, because only a disk file has the size and index read
// further down. On failure errno is set and the kind keeps its default. The handle stays open and
// remains the caller's.
file_status status_of_handle(HANDLE h) {
  file_status s;
  const DWORD type = ::GetFileType(h);
  if (type == FILE_TYPE_PIPE) {
    s.kind = file_kind::pipe;
    return s;
  }
  if (type != FILE_TYPE_DISK) {
    // FILE_TYPE_UNKNOWN is both a valid answer and the sign of failure; the last error tells them
    // apart.
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
      set_errno_from_system();
      return s;
    }
    s.kind = file_kind::other;
    return s;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(h, &info) == 0) {
    set_errno_from_system();
    return s;
  }
  s.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::folder
                                                                   : file_kind::regular;
  s.size = join(info.nFileSizeHigh, info.nFileSizeLow);
  // Volume serial and file index together name the file itself, so two paths to one file, such as
  // hard links, compare equal.
  s.identity = {info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow)};
  return s;
}

}  // namespace

// The mode is turned into access and disposition first, then folders are taken aside, and what
// remains goes to one create call. Each failure returns no_file with errno set.
file open(const std::string& path, open_mode mode) {
  if (pipe_name(path)) {
    errno = EINVAL;
    return no_file;
  }
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    // Both read modes are the same here: named pipes, whose opening could wait, are refused above.
    case open_mode::read:
    case open_mode::read_without_waiting:
      break;
    case open_mode::write:
      access = GENERIC_WRITE;
      break;
    case open_mode::read_write:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    case open_mode::read_write_create:
      access = GENERIC_READ | GENERIC_WRITE;
      // OPEN_ALWAYS creates a missing file and opens an existing one with its content intact;
      // nothing is cut to zero length.
      disposition = OPEN_ALWAYS;
      break;
    case open_mode::write_create:
      access = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
  }
  // A folder opens for reading only, as on POSIX (where it then reads as an empty file); for
  // writing it is refused as there.
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // for a folder. A missing path goes on to the create below, which makes the file or reports
  // ENOENT.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (access != GENERIC_READ) {
      errno = EISDIR;
      return no_file;
    }
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE h = create(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) set_errno_from_system();
    return file_of(h);
  }
  HANDLE h = create(path, access, disposition);
  if (h == INVALID_HANDLE_VALUE) set_errno_from_system();
  return file_of(h);
}

// Reads from this device end at once and writes to it are discarded. Each call opens a new handle,
// which the caller owns.
file open_null_device() {
  HANDLE h = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                           0, nullptr);
  if (h == INVALID_HANDLE_VALUE) set_errno_from_system();
  return file_of(h);
}

// GetTempFileNameW with a number of 0 picks an unused name and creates the empty file, which
// reserves it; CREATE_ALWAYS then opens that same file again.
file open_anonymous_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (::GetTempPathW(MAX_PATH + 1, folder) == 0 ||
      ::GetTempFileNameW(folder, L"kvx", 0, name) == 0) {
    set_errno_from_system();
    return no_file;
  }
  // The system deletes the file when its last handle closes, also when the process ends abruptly,
  // so no caller has to remove it.
  HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, share_all, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) set_errno_from_system();
  return file_of(h);
}

// After success the system may give the same handle value to something else, so f must not be used
// again.
bool close(file f) {
  if (::CloseHandle(handle_of(f)) != 0) return true;
  set_errno_from_system();
  return false;
}

// Never reached: the text layer refuses a named pipe's name first (has_named_pipes is false).
pipe_open open_pipe_for_writing(const std::string&, int, file&) {
  errno = EINVAL;
  return pipe_open::failed;
}

// Returns the bytes read, 0 at the end of the file, or -1 with errno set. Fewer bytes than asked
// is no error, so a caller that needs them all must loop.
std::int64_t read(file f, char* buffer, std::size_t size) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count. Without the cap of 1 GiB, a size of exactly 4 GiB would be cut
  // to 0 and look like the end of the file.
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (::ReadFile(handle_of(f), buffer, asked, &got, nullptr) != 0) return got;
  // The writer of a pipe has gone: its end of file.
  if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
  set_errno_from_system();
  return -1;
}

// Works on disk files only, since position() refuses others with ESPIPE. The handle's position is
// displaced during the call, so no other thread may use f meanwhile.
std::int64_t read_at(file f, char* buffer, std::size_t size, std::int64_t offset) {
  // A read at an offset moves the position of a handle opened for plain reads: it is put back.
  const std::int64_t at = position(f);
  if (at < 0) return -1;
  // The offset travels in two halves: 4294967301 becomes Offset 5 and OffsetHigh 1.
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  // With an explicit offset, a read at or past the end fails with ERROR_HANDLE_EOF instead of
  // succeeding with no bytes. It counts as fine here and returns 0.
  const bool fine = ::ReadFile(handle_of(f), buffer, asked, &got, &where) != 0 ||
                    ::GetLastError() == ERROR_HANDLE_EOF;
  // errno is taken before the seek, whose own calls may replace the last error.
  if (!fine) set_errno_from_system();
  // The seek stands first in the condition so that the position is restored after a failed read
  // too.
  if (!seek(f, at) || !fine) return -1;
  return got;
}

// May write less than size, at the latest from 1 GiB on; the caller goes on from the count
// returned.
std::int64_t write(file f, const char* data, std::size_t size) {
  DWORD put = 0;
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (::WriteFile(handle_of(f), data, asked, &put, nullptr) != 0) return put;
  set_errno_from_system();
  return -1;
}

// Moving by zero from the current place changes nothing and reports where the handle stands. Pipes
// and consoles have no position and get ESPIPE, as lseek gives on POSIX.
std::int64_t position(file f) {
  if (::GetFileType(handle_of(f)) != FILE_TYPE_DISK) {
    errno = ESPIPE;
    return -1;
  }
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  if (::SetFilePointerEx(handle_of(f), zero, &at, FILE_CURRENT) == 0) {
    set_errno_from_system();
    return -1;
  }
  return at.QuadPart;
}

// An offset past the end is accepted and the file grows only with a later write. A negative one
// fails with EINVAL.
bool seek(file f, std::int64_t offset) {
  if (::GetFileType(handle_of(f)) != FILE_TYPE_DISK) {
    errno = ESPIPE;
    return false;
  }
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  if (::SetFilePointerEx(handle_of(f), to, nullptr, FILE_BEGIN) != 0) return true;
  set_errno_from_system();
  return false;
}

// SetEndOfFile cuts at the handle's position, so the position is moved to length and back
// afterwards. A length beyond the end extends the file.
bool truncate(file f, std::int64_t length) {
  const std::int64_t at = position(f);
  if (at < 0 || !seek(f, length)) return false;
  const bool cut = ::SetEndOfFile(handle_of(f)) != 0;
  if (!cut) set_errno_from_system();
  // The seek runs first, so a failed cut also restores the position. That may lie past the new
  // end: at 100, cut to 40, the handle stands at 100 again.
  return seek(f, at) && cut;
}

// An existing target is replaced, and the call returns only once the move has reached the disk.
// Copying is not allowed for, so a move to another volume fails instead of turning into a slow
// copy.
bool rename_over(const std::string& from, const std::string& to) {
  if (::MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  set_errno_from_system();
  return false;
}

// For files only: DeleteFileW refuses a folder with access denied, seen here as EACCES.
bool remove_file(const std::string& path) {
  if (::DeleteFileW(wide(path).c_str()) != 0) return true;
  set_errno_from_system();
  return false;
}

file_status status(const std::string& path) {
  file_status s;
  // Answered from the name alone, because opening a pipe's name would connect to it as a client.
  if (pipe_name(path)) {
    s.kind = file_kind::pipe;
    return s;
  }
  // No access asked: the attributes and the identity only, also of a folder or a file that is
  // open elsewhere.
  HANDLE h = ::CreateFileW(wide(path).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return s;
  }
  s = status_of_handle(h);
  ::CloseHandle(h);
  return s;
}

file_status status(file f) {
  return status_of_handle(handle_of(f));
}

// The attributes are those of the link itself, not of its target. Junctions and other reparse
// points count as well as symbolic links; a path that cannot be looked up gives false.
bool is_link(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The target is never reported, so a path can be a link by is_link and still have no target here.
std::optional<std::string> link_target(const std::string&) {
  return std::nullopt;
}

// Looks at the read-only attribute, not at access lists, so true does not promise that an open for
// writing will succeed.
bool may_write(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    set_errno_from_system();
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

bool may_create_in(const std::string& folder) {
  // Folders carry no write bit on Windows (their read-only attribute means something else): the
  // rights are for the open to find.
  const DWORD attributes = ::GetFileAttributesW(wide(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    set_errno_from_system();
    return false;
  }
  return true;
}

// Such a name means a device in whatever folder it stands: C:\out\nul.txt is reduced to nul.txt,
// then nul, then NUL, and gives true.
bool reserved_name(const std::string& path) {
  // The colon counts as a separator so that C:nul, a name relative to a drive, is reduced to nul.
  const std::size_t slash = path.find_last_of("/\\:");
  std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // The device name is the part before the first dot, blanks and dots at its end not counted.
  last = last.substr(0, last.find('.'));
  while (!last.empty() && (last.back() == ' ' || last.back() == '.')) last.pop_back();
  std::transform(last.begin(), last.end(), last.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (last == "CON" || last == "PRN" || last == "AUX" || last == "NUL" || last == "CONIN$" ||
      last == "CONOUT$") {
    return true;
  }
  // Exactly one digit from 1 to 9 may follow: COM1 is reserved, COM0 and COM10 are ordinary names.
  return last.size() == 4 && (last.starts_with("COM") || last.starts_with("LPT")) &&
         last[3] >= '1' && last[3] <= '9';
}

std::string_view path_separators() {
  return "/\\";
}

std::string absolute_path(const std::string& path) {
  std::error_code error;
  std::filesystem::path at = std::filesystem::absolute(std::filesystem::path(wide(path)), error);
  // Links are resolved in the part of the path that exists and the rest is only tidied, so a file
  // yet to be created gets a path too. On an error the tidied text of the absolute path is used.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(at, error);
  return utf8((error ? at.lexically_normal() : resolved).native());
}

// Works on the text without looking at the disk: a/./b/../c becomes a\c, even where b is a link.
std::string normal_path(const std::string& path) {
  return utf8(std::filesystem::path(wide(path)).lexically_normal().native());
}

// This and the next two hand out the process's own handle, not a duplicate: closing it closes the
// standard stream. An absent stream gives no_file.
file standard_input() {
  return file_of(::GetStdHandle(STD_INPUT_HANDLE));
}

file standard_output() {
  return file_of(::GetStdHandle(STD_OUTPUT_HANDLE));
}

file standard_error() {
  return file_of(::GetStdHandle(STD_ERROR_HANDLE));
}

namespace {

// What the console's handler of a stop writes; set before the handler is added, read by it alone
// (it runs on a thread of its own).
struct stop_state {
  // Atomic because it alone changes while the handler is in place.
  std::atomic<std::size_t> blank_columns{0};
  HANDLE out = INVALID_HANDLE_VALUE;
  std::array<char, 256> note{};
  std::size_t note_size = 0;
  bool added = false;
};

// Built on first use; the setters and the handler's thread all work on this one object.
stop_state& stop() {
  static stop_state state;
  return state;
}

// Repeats after a partial write. A failure or a write of no bytes ends it quietly, as the second
// would otherwise loop forever.
void write_all_to(HANDLE h, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (::WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr) == 0 || written == 0) {
      return;
    }
    data += written;
    size -= written;
  }
}

// The kind of event is not looked at, so Ctrl+C, Ctrl+Break and a closing console window all write
// the same note.
BOOL WINAPI on_stop(DWORD) {
  stop_state& s = stop();
  if (std::size_t columns = s.blank_columns.load(); columns > 0) {
    // Return to the line's start, cover it with blanks, return again: 3 columns make 5 bytes, a
    // carriage return at each end, and the note then starts at the left edge.
    std::string line(columns + 2, ' ');
    line.front() = line.back() = '\r';
    write_all_to(s.out, line.data(), line.size());
  }
  write_all_to(s.out, s.note.data(), s.note_size);
  // Not handled: the system's default then ends the process.
  return FALSE;
}

}  // namespace

void set_stop_note(file f, std::string_view note) {
  stop_state& s = stop();
  // The handler is taken out before its fields change, so that it does not meet a half-written
  // note. An empty note leaves it out.
  if (s.added) {
    ::SetConsoleCtrlHandler(on_stop, FALSE);
    s.added = false;
  }
  if (note.empty()) return;
  // One byte is kept for the line end: a note of 300 bytes is cut to 255, and note_size becomes
  // 256.
  const std::size_t size = std::min(note.size(), s.note.size() - 1);
  std::copy_n(note.data(), size, s.note.data());
  s.note[size] = '\n';
  s.note_size = size + 1;
  s.out = handle_of(f);
  // Added last, when the note, its size and the handle are all in place.
  s.added = ::SetConsoleCtrlHandler(on_stop, TRUE) != 0;
}

// May be called at any time, with or without a note set; 0 means that there is nothing to blank.
void set_stop_blank(std::size_t columns) {
  stop().blank_columns.store(columns);
}

void prepare_standard_streams() {
  // No signals for failed writes here. A process started without a standard stream gets the null
  // device in its place, as a closed descriptor is replaced on POSIX.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = ::GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    file null = open_null_device();
    // The handle now belongs to the process and is left open. A file taken from standard_output()
    // and the like before this call keeps its old value, so this has to run first.
    if (null != no_file) ::SetStdHandle(which, handle_of(null));
  }
}

// For a screen handle this is more than a question: it switches escape sequences on and leaves
// them on. A console that refuses them counts as no terminal.
bool is_terminal(file f) {
  HANDLE h = handle_of(f);
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || ::GetConsoleMode(h, &mode) == 0) return false;
  // The console's own handling of escape sequences draws the status line.
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool same_terminal(file a, file b) {
  // A process has one console: two handles of its screen are the same terminal.
  return is_terminal(a) && is_terminal(b);
}

std::optional<int> terminal_width(file f) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(handle_of(f), &info) == 0) return std::nullopt;
  // The visible window is measured, not the buffer behind it, which can be wider. Right is
  // inclusive: columns 0 to 119 make 120.
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  if (width > 0) return width;
  return std::nullopt;
}

// With standard input redirected, CONIN$ still reaches the keyboard of the process's console. The
// second value is true only for a handle opened here, false for the borrowed standard input.
// Without a console the result is empty.
operator_console open_operator_console() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(in)) return {file_of(in), false};
  HANDLE h = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  return {file_of(h), true};
}

// Reads a whole line but keeps only its first bytes: abcd with keep 2 gives ab, and the rest is
// consumed. CR LF becomes a single LF. An empty result means that nothing was read, or that keep
// is 0.
std::string read_line_start(file f, std::size_t keep) {
  std::string start;
  bool carriage_return = false;  // held back until the next byte shows whether it ends the line
  auto add = [&](char c) {
    if (start.size() < keep) start += c;
  };
  char c;
  // One byte at a time, so that nothing after the line end is taken from the next reader.
  while (read(f, &c, 1) == 1) {
    // A carriage return not followed by a line feed is ordinary text: CR CR LF gives CR LF.
    if (carriage_return && c != '\n') add('\r');
    carriage_return = c == '\r';
    if (carriage_return) continue;
    add(c);
    if (c == '\n') break;
  }
  // The input ended right after a carriage return, which therefore belonged to no line end.
  if (carriage_return) add('\r');
  return start;
}

std::optional<int> allowed_processor_count() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  const bool known = ::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0;
  // Each set bit of the mask is one processor the process may run on: binary 1011 gives 3. A
  // failed call passes 0.
  return known_count(known ? std::popcount(static_cast<std::uint64_t>(process)) : 0);
}

std::optional<int> online_processor_count() {
  // Counts the processors of all groups, so it can exceed the count from the affinity mask.
  return known_count(::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

// Walks a snapshot of all processes to find its own entry, which names the parent; -1 if that
// fails. The parent may have ended already and its number may have been given to another process.
std::int64_t parent_process_id() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = ::GetCurrentProcessId();
  std::int64_t parent = -1;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more != 0;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  ::CloseHandle(snapshot);
  return parent;
}

// argv comes in the system's code page and can lose characters, so the arguments are split anew
// from the wide command line, program name included. argv serves only if that split fails.
std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide_arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide_arguments == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8(wide_arguments[i]));
  ::LocalFree(wide_arguments);
  return arguments;
}

}  // namespace korvex::platform
