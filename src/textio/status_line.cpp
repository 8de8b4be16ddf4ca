// The status line of a run's progress: one line at the bottom of the error stream's terminal,
// drawn over itself with a carriage return and an erase to the end of the line.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "textio/internal.h"
#include "textio/textio.h"

namespace korvex {

namespace textio_detail {

namespace {

// Back to the start of the line, and the line erased from there.
constexpr std::string_view erase_line = "\r\x1b[K";

void put(std::string_view text) {
  std::size_t written = 0;
  write_all(layer().err_fd, text, written);
}

// Both descriptors are the same terminal.
bool same_terminal(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::isatty(a) == 1 && ::isatty(b) == 1 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
         sa.st_rdev == sb.st_rdev;
}

}  // namespace

void erase_status() {
  if (!layer().status.empty()) put(erase_line);
  layer().status_columns = 0;
}

void redraw_status() {
  const std::string& status = layer().status;
  if (status.empty()) return;
  // A line as wide as the terminal would make it wrap, and the next carriage return would not
  // reach its start.
  std::size_t width = 80;
  struct winsize size {};
  if (::ioctl(layer().err_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width = size.ws_col;
  std::string line = "\r";
  line.append(status, 0, width - 1);
  line.append("\x1b[K");
  // Known to the signal handler before the line is on the terminal: blanking a line that is not
  // whole yet does no harm, leaving one does.
  layer().status_columns = static_cast<std::sig_atomic_t>(std::min(status.size(), width - 1));
  put(line);
}

}  // namespace textio_detail

using namespace textio_detail;

bool error_stream_is_terminal() {
  return ::isatty(layer().err_fd) == 1;
}

void show_status(std::string_view text) {
  text_layer& t = layer();
  if (text.empty()) {
    clear_status();
    return;
  }
  if (t.status.empty()) t.status_shares_console = same_terminal(t.out_fd, t.err_fd);
  t.status.assign(text);
  redraw_status();
}

void clear_status() {
  erase_status();
  layer().status.clear();
}

}  // namespace korvex
