// The line a run writes when SIGINT or SIGTERM stops it while it shows its progress: the status
// line blanked, then the note. The handler makes only async-signal-safe calls (write, raise) and
// reads what set_stop_note prepared with the two signals blocked.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string_view>

#include "textio/internal.h"
#include "textio/textio.h"

namespace korvex {

namespace textio_detail {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM};
constexpr std::string_view blanks =
    "                                                                ";

void put_all(int fd, const char* data, std::size_t size) {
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
  text_layer& t = layer();
  // Blanks over the status line rather than an erase sequence, which not every terminal knows.
  if (std::size_t columns = static_cast<std::size_t>(t.status_columns); columns > 0) {
    put_all(t.err_fd, "\r", 1);
    for (; columns > 0; columns -= std::min(columns, blanks.size())) {
      put_all(t.err_fd, blanks.data(), std::min(columns, blanks.size()));
    }
    put_all(t.err_fd, "\r", 1);
  }
  put_all(t.err_fd, t.stop_note.data(), t.stop_note_size);
  // The handler was reset to the default on entry: the signal, blocked until it returns, then
  // ends the run as it would have without the note.
  ::raise(signal);
  errno = saved;
}

// Blocks (or unblocks) the two signals while the note changes.
void block_stop_signals(int how) {
  sigset_t set;
  ::sigemptyset(&set);
  for (int s : stop_signals) ::sigaddset(&set, s);
  ::pthread_sigmask(how, &set, nullptr);
}

}  // namespace

}  // namespace textio_detail

using namespace textio_detail;

void set_stop_note(std::string_view note) {
  text_layer& t = layer();
  block_stop_signals(SIG_BLOCK);
  const std::size_t size = std::min(note.size(), t.stop_note.size() - 1);
  std::copy_n(note.data(), size, t.stop_note.data());
  t.stop_note[size] = '\n';
  t.stop_note_size = note.empty() ? 0 : size + 1;
  for (int s : stop_signals) {
    struct sigaction current {};
    ::sigaction(s, nullptr, &current);
    // A signal the run was started to ignore (a background job of a script) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    ::sigemptyset(&action.sa_mask);
    if (note.empty()) {
      action.sa_handler = SIG_DFL;
    } else {
      action.sa_handler = on_stop_signal;
      action.sa_flags = SA_RESETHAND;
    }
    ::sigaction(s, &action, nullptr);
  }
  block_stop_signals(SIG_UNBLOCK);
}

}  // namespace korvex
