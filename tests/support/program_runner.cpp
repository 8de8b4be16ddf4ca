#include "support/program_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#ifndef KORVEX_PROGRAM
#error "KORVEX_PROGRAM must name the korvex binary under test"
#endif

extern char** environ;

namespace korvex::testing {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Owns one file descriptor.
class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

void set_flag(int fd, int get_cmd, int set_cmd, int flag) {
  int flags = ::fcntl(fd, get_cmd);
  if (flags < 0 || ::fcntl(fd, set_cmd, flags | flag) < 0) throw_errno("fcntl");
}

void make_pipe(unique_fd& read_end, unique_fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe2");
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("write to terminal");
    }
    done += static_cast<std::size_t>(n);
  }
}

// Reads whatever a non-blocking descriptor has now. Returns false once the other side is gone
// (end of file, or EIO from a terminal master whose slave is closed everywhere).
bool read_available(int fd, std::string* sink) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (sink != nullptr) sink->append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
}

// False once the program has switched its terminal out of line mode, as a console that reads the
// keys itself does when it starts reading.
bool in_line_mode(int master_fd) {
  termios settings{};
  return ::tcgetattr(master_fd, &settings) != 0 || (settings.c_lflag & ICANON) != 0;
}

// The inherited environment with `additions` replacing or adding entries.
std::vector<std::string> child_environment(const env_additions& additions) {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  for (const auto& [name, value] : additions) {
    const std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& s) { return s.starts_with(prefix); });
    entries.push_back(prefix + value);
  }
  return entries;
}

// Between fork and exec only async-signal-safe calls: report the failed step on the error pipe.
[[noreturn]] void child_fail(int err_fd, const char* step) {
  static const char prefix[] = "program runner: cannot ";
  (void)!::write(err_fd, prefix, sizeof prefix - 1);
  (void)!::write(err_fd, step, std::strlen(step));
  (void)!::write(err_fd, "\n", 1);
  ::_exit(127);
}

std::string shorten(const std::string& text, std::size_t limit = 2000) {
  if (text.size() <= limit) return text;
  return text.substr(0, limit) + "\n[... " + std::to_string(text.size() - limit) + " more bytes]";
}

}  // namespace

run_result run_program(const fs::path& workdir, const std::string& answer, const env_additions& env,
                       std::optional<std::string> program, bool with_terminal,
                       std::chrono::milliseconds timeout, const std::function<void()>& before_exec,
                       const std::vector<std::string>& args) {
  std::vector<std::string> command = {program.value_or(KORVEX_PROGRAM)};
  command.insert(command.end(), args.begin(), args.end());
  return run_command(workdir, answer, command, env, with_terminal, timeout, before_exec);
}

run_result run_command(const fs::path& workdir, const std::string& answer,
                       const std::vector<std::string>& command, const env_additions& env,
                       bool with_terminal, std::chrono::milliseconds timeout,
                       const std::function<void()>& before_exec, const std::string& type_after,
                       const std::string& abandon_on) {
  if (command.empty()) throw std::invalid_argument("run_command: no program given");
  const std::string& program_path = command.front();
  const std::string dir = workdir.string();

  // Everything the child needs is prepared here, before fork.
  std::vector<std::string> env_entries = child_environment(env);
  std::vector<char*> envp;
  for (std::string& e : env_entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = command;
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  unique_fd master, slave;
  if (with_terminal) {
    int m = -1, s = -1;
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) throw_errno("openpty");
    master.reset(m);
    slave.reset(s);
    set_flag(master.get(), F_GETFD, F_SETFD, FD_CLOEXEC);
    set_flag(slave.get(), F_GETFD, F_SETFD, FD_CLOEXEC);
    // Type the answer ahead: the slave is open, so the line waits in the terminal's input queue
    // until the program reads it.
    if (type_after.empty()) write_all(master.get(), answer + "\n");
  }
  unique_fd out_read, out_write, err_read, err_write;
  make_pipe(out_read, out_write);
  make_pipe(err_read, err_write);

  const pid_t pid = ::fork();
  if (pid < 0) throw_errno("fork");
  if (pid == 0) {
    const int err_fd = err_write.get();
    if (::setsid() < 0) child_fail(err_fd, "start a new session");
    if (with_terminal) {
      if (::ioctl(slave.get(), TIOCSCTTY, 0) != 0)
        child_fail(err_fd, "take the controlling terminal");
      if (::dup2(slave.get(), STDIN_FILENO) < 0) child_fail(err_fd, "redirect standard input");
    } else {
      int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (null_fd < 0) child_fail(err_fd, "open /dev/null");
      if (::dup2(null_fd, STDIN_FILENO) < 0) child_fail(err_fd, "redirect standard input");
    }
    if (::dup2(out_write.get(), STDOUT_FILENO) < 0) child_fail(err_fd, "redirect standard output");
    if (::dup2(err_fd, STDERR_FILENO) < 0) child_fail(err_fd, "redirect standard error");
    if (::chdir(dir.c_str()) != 0) child_fail(err_fd, "enter the working folder");
    if (before_exec) before_exec();
    ::execve(program_path.c_str(), argv.data(), envp.data());
    child_fail(err_fd, "execute the program");
  }

  // Only the child keeps the write ends and the slave, so end of file means the child is done.
  slave.reset();
  out_write.reset();
  err_write.reset();
  set_flag(out_read.get(), F_GETFL, F_SETFL, O_NONBLOCK);
  set_flag(err_read.get(), F_GETFL, F_SETFL, O_NONBLOCK);
  if (master.valid()) set_flag(master.get(), F_GETFL, F_SETFL, O_NONBLOCK);

  run_result result;
  bool out_open = true, err_open = true;
  bool master_live = master.valid();
  bool typed = type_after.empty();
  std::chrono::steady_clock::time_point typed_at;
  bool reaped = false, timed_out = false;
  int wait_status = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;

  for (;;) {
    if (!reaped) {
      pid_t w = ::waitpid(pid, &wait_status, WNOHANG);
      if (w == pid) {
        reaped = true;
      } else if (w < 0 && errno != EINTR) {
        throw_errno("waitpid");
      }
    }
    if (reaped && !out_open && !err_open) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      timed_out = true;
      break;
    }

    // The tick bounds how late a child that closed its outputs early is noticed to have ended.
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    const int wait_ms = static_cast<int>(std::min<long long>(remaining.count() + 1, 20));
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({out_read.get(), POLLIN, 0});
    if (err_open) fds.push_back({err_read.get(), POLLIN, 0});
    if (master_live) fds.push_back({master.get(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) throw_errno("poll");

    if (out_open) out_open = read_available(out_read.get(), &result.out);
    if (err_open) err_open = read_available(err_read.get(), &result.err);
    if (!abandon_on.empty() && result.err.find(abandon_on) != std::string::npos) {
      result.abandoned = true;
      break;
    }
    // Typed again while the console still reads two seconds later: it may have dropped the line
    // when it started to read (a line read already leaves the next one unread).
    if (!type_after.empty() && master.valid() && !reaped &&
        result.err.find(type_after) != std::string::npos && !in_line_mode(master.get()) &&
        (!typed || std::chrono::steady_clock::now() - typed_at > std::chrono::seconds(2))) {
      write_all(master.get(), answer + "\r");
      typed = true;
      typed_at = std::chrono::steady_clock::now();
    }
    // Terminal output is only drained so the program never blocks writing to its terminal. A
    // master whose slave is closed is retried each tick: the program may reopen /dev/tty.
    if (master.valid()) master_live = read_available(master.get(), nullptr);
  }

  if (result.abandoned && !reaped) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
  if (timed_out) {
    if (!reaped) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
      }
    }
    if (out_open) read_available(out_read.get(), &result.out);
    if (err_open) read_available(err_read.get(), &result.err);
    ADD_FAILURE() << program_path << " in " << dir << " did not end within " << timeout.count()
                  << " ms and was killed.\nstandard output so far:\n"
                  << shorten(result.out) << "\nstandard error so far:\n"
                  << shorten(result.err);
  }

  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signaled = true;
    result.signal = WTERMSIG(wait_status);
  }
  return result;
}

std::string describe_end(const run_result& result) {
  if (result.signaled) return "killed by signal " + std::to_string(result.signal);
  return "exit status " + std::to_string(result.status);
}

}  // namespace korvex::testing
