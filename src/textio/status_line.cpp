// The status line of a run's progress: one line at the bottom of the error stream's terminal,
// drawn over itself with a carriage return and an erase to the end of the line.
#include "textio/status_line.h"

#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "textio/internal.h"

namespace korvex {

namespace textio_detail {

namespace {

// Back to the start of the line, and the line erased from there.
constexpr std::string_view erase_line = "\r\x1b[K";

void put(std::string_view text) {
  std::size_t written = 0;
  write_all(layer().err_fd, text, written);
}

}  // namespace

void erase_status() {
  if (!layer().status.empty()) put(erase_line);
  platform::set_stop_blank(0);
}

void redraw_status() {
  const std::string& status = layer().status;
  if (status.empty()) return;
  // A line as wide as the terminal would make it wrap, and the next carriage return would not
  // reach its start.
  const std::size_t width =
      static_cast<std::size_t>(platform::terminal_width(layer().err_fd).value_or(80));
  std::string line = "\r";
  line.append(status, 0, width - 1);
  line.append("\x1b[K");
  // Known to a stop before the line is on the terminal: blanking a line that is not whole yet
  // does no harm, leaving one does.
  platform::set_stop_blank(std::min(status.size(), width - 1));
  put(line);
}

}  // namespace textio_detail

using namespace textio_detail;

bool error_stream_is_terminal() {
  return platform::is_terminal(layer().err_fd);
}

void show_status(std::string_view text) {
  text_layer& t = layer();
  if (text.empty()) {
    clear_status();
    return;
  }
  if (t.status.empty()) t.status_shares_console = platform::same_terminal(t.out_fd, t.err_fd);
  t.status.assign(text);
  redraw_status();
}

void clear_status() {
  erase_status();
  layer().status.clear();
}

void set_stop_note(std::string_view note) {
  platform::set_stop_note(layer().err_fd, note);
}

}  // namespace korvex
