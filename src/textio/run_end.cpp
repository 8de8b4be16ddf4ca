// The ways a run ends: the pause and its answer, the stop, and the failure report of a read,
// write or open that no caller handles. Each closes every unit and throws run_end, which the main
// program catches. Also plain lines on standard error.
#include "textio/run_end.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "textio/internal.h"
#include "textio/numbers.h"
#include "textio/units.h"

namespace korvex {

namespace textio_detail {

namespace {

[[noreturn]] void full_report(int unit, std::string_view name, std::string_view context,
                              std::string_view message, std::string_view format) {
  text_layer& t = layer();
  std::string report;
  report.append(context).append(": ").append(message).append("\n");
  report += "apparent state: unit " + integer_text(unit);
  if (name.empty()) {
    report += " (unnamed)\n";
  } else {
    report.append(" named ").append(name).append("\n");
  }
  if (!format.empty()) report.append("last format: ").append(format).append("\n");
  report += t.last_transfer_was_read ? "lately reading" : "lately writing";
  report += " sequential formatted external IO\n";
  write_error_stream(report);
  close_all(true);
  throw run_end{status_failure};
}

}  // namespace

void failure_report(int unit, std::string_view name, std::string_view context,
                    std::string_view message, std::string_view format) {
  text_layer& t = layer();
  if (t.checking()) {
    // A check shows the first line on the console and keeps its units connected, so it can tell
    // where the reading stopped; a failing console write gets the full report.
    std::string line;
    line.append(context).append(": ").append(message).append("\n");
    t.last_transfer_was_read = false;
    std::size_t written = 0;
    if (t.console_capture != nullptr) {
      capture_lines(*t.console_capture, line);
    } else if (!write_all(t.units[console_unit].fd, line, written)) {
      full_report(console_unit, {}, "write", std::strerror(errno), {});
    }
    throw run_end{status_failure};
  }
  full_report(unit, name, context, message, format);
}

void read_failure(std::string_view message) {
  text_layer& t = layer();
  auto it = t.units.find(t.reading_unit);
  std::string name = it == t.units.end() ? std::string() : it->second.name;
  failure_report(t.reading_unit, name, t.reading_context, message, t.reading_format);
}

}  // namespace textio_detail

using namespace textio_detail;

void fail_run(int unit, std::string_view context, std::string_view message,
              std::string_view format) {
  auto it = layer().units.find(unit);
  std::string name = it == layer().units.end() ? std::string() : it->second.name;
  failure_report(unit, name, context, message, format);
}

void fail_open(int unit, std::string_view name, std::string_view message) {
  fail_file(unit, name, "open", message);
}

void fail_file(int unit, std::string_view name, std::string_view context,
               std::string_view message) {
  failure_report(unit, trim_name(name), context, message, {});
}

void write_error_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  write_error_stream(text);
}

void pause_answers_from(platform::file fd) {
  layer().operator_fd = fd;
}

void pause_run() {
  text_layer& t = layer();
  if (t.checking()) stop_run(status_error);
  write_error_stream("PAUSE  statement executed\n");
  write_error_stream("To resume execution, type go.  Other input will terminate the job.\n");
  platform::operator_console console{t.operator_fd, false};
  if (console.f == platform::no_file) console = platform::open_operator_console();
  if (console.f == platform::no_file) {
    write_error_stream("PAUSE: the console cannot be opened to read the answer\n");
    stop_run(status_error);
  }
  // The answer's line is read to its end, but only its first three characters count.
  const std::string answer = platform::read_line_start(console.f, 3);
  if (console.owned) platform::close(console.f);
  if (answer.size() >= 3 && answer.compare(0, 3, "go\n") == 0) {
    write_error_stream("Execution resumes after PAUSE.\n");
    return;
  }
  write_error_stream("STOP\n");
  stop_run(status_error);
}

void stop_run(int status) {
  // A check has written nothing and keeps its units connected, to tell where the reading stopped.
  if (!layer().checking()) close_all(false);
  throw run_end{status};
}

void error_stop() {
  pause_run();
  stop_run(status_error);
}

}  // namespace korvex
