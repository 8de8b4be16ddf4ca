// The platform on POSIX systems (Linux first: memfd_create, sched_getaffinity).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace korvex::platform {

namespace {

int fd_of(file f) {
  return static_cast<int>(f);
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

file_status status_of(int result, const struct stat& st) {
  file_status s;
  if (result != 0) return s;
  if (S_ISREG(st.st_mode)) {
    s.kind = file_kind::regular;
  } else if (S_ISDIR(st.st_mode)) {
    s.kind = file_kind::folder;
  } else if (S_ISFIFO(st.st_mode)) {
    s.kind = file_kind::pipe;
  } else {
    s.kind = file_kind::other;
  }
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return s;
}

}  // namespace

file open(const std::string& path, open_mode mode) {
  switch (mode) {
    case open_mode::read:
      return open_retrying(path, O_RDONLY);
    case open_mode::read_without_waiting:
      return open_retrying(path, O_RDONLY | O_NONBLOCK);
    case open_mode::write:
      return open_retrying(path, O_WRONLY);
    case open_mode::read_write:
      return open_retrying(path, O_RDWR);
    case open_mode::read_write_create:
      return open_retrying(path, O_RDWR | O_CREAT, 0666);
    case open_mode::write_create:
      return open_retrying(path, O_WRONLY | O_CREAT, 0666);
  }
  return no_file;
}

file open_null_device() {
  return open_retrying("/dev/null", O_RDWR);
}

file open_anonymous_file() {
  int fd = ::memfd_create("korvex", MFD_CLOEXEC);
  return fd >= 0 ? fd : no_file;
}

bool close(file f) {
  // After EINTR the descriptor is gone all the same (Linux): not an error of the file.
  return ::close(fd_of(f)) == 0 || errno == EINTR;
}

pipe_open open_pipe_for_writing(const std::string& path, int wait_seconds, file& out) {
  // A plain open would wait for a reader forever; without blocking it fails at once while there
  // is none, so it is tried again for a bounded time. Once open, writes block as usual, so a slow
  // reader still gets every line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  for (;;) {
    int fd = open_retrying(path, O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      int flags = ::fcntl(fd, F_GETFL);
      if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return pipe_open::failed;
      }
      out = fd;
      return pipe_open::opened;
    }
    if (errno != ENXIO) return pipe_open::failed;
    if (std::chrono::steady_clock::now() >= deadline) return pipe_open::no_reader;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::int64_t read(file f, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_of(f), buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::int64_t read_at(file f, char* buffer, std::size_t size, std::int64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd_of(f), buffer, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::int64_t write(file f, const char* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::write(fd_of(f), data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::int64_t position(file f) {
  return ::lseek(fd_of(f), 0, SEEK_CUR);
}

bool seek(file f, std::int64_t offset) {
  return ::lseek(fd_of(f), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool truncate(file f, std::int64_t length) {
  return ::ftruncate(fd_of(f), static_cast<off_t>(length)) == 0;
}

bool rename_over(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

file_status status(const std::string& path) {
  struct stat st;
  return status_of(::stat(path.c_str(), &st), st);
}

file_status status(file f) {
  struct stat st;
  return status_of(::fstat(fd_of(f), &st), st);
}

bool is_link(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> link_target(const std::string& path) {
  if (!is_link(path)) return std::nullopt;
  std::error_code error;
  std::filesystem::path target = std::filesystem::read_symlink(path, error);
  if (error) return std::nullopt;
  return target.string();
}

bool may_write(const std::string& path) {
  return ::access(path.c_str(), W_OK) == 0;
}

bool may_create_in(const std::string& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool reserved_name(const std::string&) {
  return false;
}

std::string_view path_separators() {
  return "/";
}

std::string absolute_path(const std::string& path) {
  std::error_code error;
  std::filesystem::path at = std::filesystem::absolute(path, error);
  std::filesystem::path resolved = std::filesystem::weakly_canonical(at, error);
  return (error ? at.lexically_normal() : resolved).string();
}

std::string normal_path(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

file standard_input() {
  return STDIN_FILENO;
}

file standard_output() {
  return STDOUT_FILENO;
}

file standard_error() {
  return STDERR_FILENO;
}

namespace {

// What the handler of a stop writes. The signals are the process's, so this is the process's one
// state of them, written only with both blocked and read by the handler alone.
struct stop_state {
  volatile std::sig_atomic_t blank_columns = 0;
  int fd = -1;
  std::array<char, 256> note{};
  std::size_t note_size = 0;
};

stop_state& stop() {
  static stop_state state;
  return state;
}

constexpr int stop_signals[] = {SIGINT, SIGTERM};

// Writes what it can; a handler has nothing to do about a failed write.
void write_in_handler(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void on_stop_signal(int signal) {
  const int saved = errno;
  stop_state& s = stop();
  // Blanks rather than an erase sequence, which not every terminal knows.
  constexpr std::string_view blanks = "                                                        ";
  if (auto columns = static_cast<std::size_t>(s.blank_columns); columns > 0) {
    write_in_handler(s.fd, "\r", 1);
    for (; columns > 0; columns -= std::min(columns, blanks.size())) {
      write_in_handler(s.fd, blanks.data(), std::min(columns, blanks.size()));
    }
    write_in_handler(s.fd, "\r", 1);
  }
  write_in_handler(s.fd, s.note.data(), s.note_size);
  // The handler was reset to the default on entry: the signal, blocked until it returns, then
  // ends the process as it would have without the note.
  ::raise(signal);
  errno = saved;
}

void block_stop_signals(int how) {
  sigset_t set;
  ::sigemptyset(&set);
  for (int s : stop_signals) ::sigaddset(&set, s);
  ::pthread_sigmask(how, &set, nullptr);
}

}  // namespace

void set_stop_note(file f, std::string_view note) {
  stop_state& s = stop();
  block_stop_signals(SIG_BLOCK);
  const std::size_t size = std::min(note.size(), s.note.size() - 1);
  std::copy_n(note.data(), size, s.note.data());
  s.note[size] = '\n';
  s.note_size = note.empty() ? 0 : size + 1;
  s.fd = fd_of(f);
  for (int signal : stop_signals) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    // A signal the process was started to ignore (a background job of a script) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    ::sigemptyset(&action.sa_mask);
    if (note.empty()) {
      action.sa_handler = SIG_DFL;
    } else {
      action.sa_handler = on_stop_signal;
      action.sa_flags = SA_RESETHAND;
    }
    ::sigaction(signal, &action, nullptr);
  }
  block_stop_signals(SIG_UNBLOCK);
}

void set_stop_blank(std::size_t columns) {
  stop().blank_columns = static_cast<std::sig_atomic_t>(std::min<std::size_t>(columns, 4096));
}

void prepare_standard_streams() {
  // A write to a pipe without a reader, or beyond the file-size limit, fails with EPIPE or EFBIG
  // and is handled as every failed write; by default either signal would kill the run in the
  // middle of a line.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  // The lowest free number is the one closed, as the lower ones are open by then.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0)
      null_fd = ::open("/", O_RDONLY | O_DIRECTORY);  // holds the number all the same
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

bool is_terminal(file f) {
  // A terminal that TERM does not name, or names dumb (an editor's shell buffer), may not take
  // the escape sequences that erase the status line.
  const char* term = std::getenv("TERM");
  const bool capable = term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
  return capable && ::isatty(fd_of(f)) == 1;
}

bool same_terminal(file a, file b) {
  struct stat sa {};
  struct stat sb {};
  return is_terminal(a) && is_terminal(b) && ::fstat(fd_of(a), &sa) == 0 &&
         ::fstat(fd_of(b), &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

std::optional<int> terminal_width(file f) {
  struct winsize size {};
  if (::ioctl(fd_of(f), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return std::nullopt;
}

operator_console open_operator_console() {
  if (::isatty(STDIN_FILENO)) return {STDIN_FILENO, false};
  int fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
  return {fd >= 0 ? fd : no_file, fd >= 0};
}

std::string read_line_start(file f, std::size_t keep) {
  std::string start;
  char c;
  while (read(f, &c, 1) == 1) {
    if (start.size() < keep) start += c;
    if (c == '\n') break;
  }
  return start;
}

std::optional<int> allowed_processor_count() {
  cpu_set_t allowed;
  return known_count(::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                           : 0);
}

std::optional<int> online_processor_count() {
  return known_count(::sysconf(_SC_NPROCESSORS_ONLN));
}

std::int64_t parent_process_id() {
  return ::getppid();
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace korvex::platform
