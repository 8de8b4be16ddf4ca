// The unit table: connections to files and the console, the open rule, writes to descriptors,
// backspace and close. (The read side of a unit is input_stream.cpp.)
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "textio/internal.h"
#include "textio/units.h"

namespace korvex {

namespace textio_detail {

text_layer::text_layer() : out_fd(platform::standard_output()), err_fd(platform::standard_error()) {
  connect_console();
}

void text_layer::connect_console() {
  unit_state console;
  console.fd = out_fd;
  console.is_console = true;
  console.writable = true;
  units[console_unit] = std::move(console);
}

text_layer& layer() {
  static text_layer instance;
  return instance;
}

std::string trim_name(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

bool write_all(platform::file fd, std::string_view text, std::size_t& written) {
  written = 0;
  while (written < text.size()) {
    std::int64_t n = platform::write(fd, text.data() + written, text.size() - written);
    if (n < 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// Cuts a regular file at `at`. A file that does not reach past `at` is left as it is: a cut to its
// own length would change nothing in it, but a cut of a new file to length 0 has the file system
// write the file out at its close (a guard for files rewritten from their start).
bool cut_file_at(platform::file fd, std::int64_t at) {
  const platform::file_status status = platform::status(fd);
  if (status.kind == platform::file_kind::regular &&
      status.size <= static_cast<std::uint64_t>(at)) {
    return true;
  }
  return platform::truncate(fd, at);
}

// After a failed write: the part of a line it left at the end of the file goes again, so that the
// file holds whole lines only, as every statement ends its lines.
void cut_to_whole_lines(const unit_state& u, std::string_view text, std::size_t written) {
  std::size_t last_line_end = text.substr(0, written).rfind('\n');
  std::size_t partial =
      last_line_end == std::string_view::npos ? written : written - last_line_end - 1;
  std::int64_t at = platform::position(u.fd);
  if (at < 0) return;
  at -= static_cast<std::int64_t>(partial);
  if (platform::truncate(u.fd, at)) platform::seek(u.fd, at);
}

// The first write after a read or the open cuts the file at the write position, so that the file
// never mixes this run's lines with older ones, not even when the run is killed before its end.
void begin_write(int unit, unit_state& u, std::string_view context, std::string_view format) {
  // A write statement is the last transfer even when it fails at its start.
  layer().last_transfer_was_read = false;
  if (!u.writable) failure_report(unit, u.name, context, "can't write file", format);
  if (u.is_console) return;
  if (!u.last_was_write) {
    std::int64_t at = u.in.position();
    if ((!platform::seek(u.fd, at) && errno != ESPIPE) || (u.regular && !cut_file_at(u.fd, at))) {
      failure_report(unit, u.name, "write", std::strerror(errno), format);
    }
  }
  u.in.written();
  u.last_was_write = true;
}

// Closes a unit: cut at the write position, close. Returns an error text, empty on success.
std::string close_state(unit_state& u) {
  std::string error;
  if (u.last_was_write && u.regular) {
    std::int64_t at = platform::position(u.fd);
    if (at < 0 || !cut_file_at(u.fd, at)) error = std::strerror(errno);
  }
  if (!platform::close(u.fd) && error.empty()) error = std::strerror(errno);
  u.fd = platform::no_file;
  return error;
}

// How long the open of a named pipe for writing waits for a reader (the README states it), and the
// failure report's message when none comes.
constexpr int pipe_reader_wait_seconds = 10;
constexpr std::string_view pipe_without_reader = "no reader of the named pipe in 10 seconds";

// The writer's end of a named pipe, opened once a reader has come.
platform::file open_pipe_for_writing(int unit, const std::string& path) {
  platform::file fd = platform::no_file;
  switch (platform::open_pipe_for_writing(path, pipe_reader_wait_seconds, fd)) {
    case platform::pipe_open::opened:
      return fd;
    case platform::pipe_open::no_reader:
      failure_report(unit, path, "open", pipe_without_reader, {});
    case platform::pipe_open::failed:
      break;
  }
  failure_report(unit, path, "open", std::strerror(errno), {});
}

}  // namespace

void write_error_stream(std::string_view text) {
  // The texts of the error stream end the run or wait for the operator: the status line goes.
  erase_status();
  layer().status.clear();
  std::size_t written = 0;
  write_all(layer().err_fd, text, written);
}

unit_state& connected_unit(int unit, std::string_view context) {
  auto it = layer().units.find(unit);
  if (it == layer().units.end() || it->second.fd == platform::no_file) {
    failure_report(unit, {}, context, "unit not connected", {});
  }
  return it->second;
}

// Every statement (or batch of whole lines rendered beforehand) reaches its file at once,
// unbuffered: the console shows live progress, a failed write shows at its statement, and a run
// that is killed leaves files of whole lines, each a beginning of what the full run would have
// written.
void emit(int unit, std::string_view context, std::string_view format, std::string_view text) {
  unit_state& u = connected_unit(unit, context);
  text_layer& t = layer();
  if (t.checking() && !u.is_console) return;
  if (u.is_console && t.console_capture != nullptr) {
    capture_lines(*t.console_capture, text);
    return;
  }
  begin_write(unit, u, context, format);
  if (u.is_console && t.console_lost) return;
  // Console lines on the terminal of the status line read as without it.
  const bool around_status = u.is_console && t.status_shares_console;
  if (around_status) erase_status();
  std::size_t written = 0;
  if (!write_all(u.fd, text, written)) {
    int error = errno;
    // The tables are a run's product and the console its progress (`korvex | head -1`, a full
    // disk under a console log): a console gone is noted once, and the run goes on.
    if (u.is_console && t.mode == text_mode::run) {
      t.console_lost = true;
      write_error_stream(std::string("console lost (write: ") + std::strerror(error) +
                         "): the run goes on without console lines\n");
      return;
    }
    if (u.regular) cut_to_whole_lines(u, text, written);
    failure_report(unit, u.name, "write", std::strerror(error), format);
  }
  if (around_status) redraw_status();
}

unit_state& begin_read(int unit, std::string_view context, std::string_view format) {
  unit_state& u = connected_unit(unit, context);
  text_layer& t = layer();
  t.last_transfer_was_read = true;
  t.reading_unit = unit;
  t.reading_context = context;
  t.reading_format = format;
  u.last_was_write = false;
  return u;
}

void close_all(bool quiet) {
  text_layer& t = layer();
  for (auto it = t.units.begin(); it != t.units.end();) {
    int unit = it->first;
    unit_state& u = it->second;
    if (u.is_console) {
      ++it;
      continue;
    }
    std::string name = u.name;
    std::string error = close_state(u);
    it = t.units.erase(it);
    if (!error.empty() && !quiet) failure_report(unit, name, "close", error, {});
  }
}

}  // namespace textio_detail

using namespace textio_detail;

// ---- Files -----------------------------------------------------------------------------------

namespace {

// A check opens the input for reading only and never creates it (a missing one reads as an empty
// file, as the one a run would create); every other unit is connected to nothing.
void open_for_check(int unit, const std::string& path, unit_role role) {
  platform::file fd = role == unit_role::input ? platform::open(path, platform::open_mode::read)
                                               : platform::no_file;
  if (fd == platform::no_file && role == unit_role::input && errno != ENOENT) {
    failure_report(unit, path, "open", std::strerror(errno), {});
  }
  if (fd == platform::no_file) fd = platform::open_null_device();
  connect_unit(unit, path, fd, false);
}

}  // namespace

namespace textio_detail {

// Connects `unit` to the open file `fd` (no_file: the open failed, which ends the run).
void connect_unit(int unit, const std::string& path, platform::file fd, bool writable) {
  if (fd == platform::no_file) failure_report(unit, path, "open", std::strerror(errno), {});
  const platform::file_kind kind = platform::status(fd).kind;
  const bool regular = kind == platform::file_kind::regular;
  unit_state u;
  u.name = path;
  u.fd = fd;
  u.writable = writable;
  u.regular = regular;
  u.in.attach(fd, regular, kind == platform::file_kind::folder);
  layer().units[unit] = std::move(u);
}

std::string refused_here(const std::string& path) {
  if (platform::reserved_name(path)) return "a name that Windows reserves for a device";
  if (!platform::follows_links && platform::is_link(path)) {
    return "a symbolic link, which korvex does not follow on Windows";
  }
  if (!platform::has_named_pipes && platform::status(path).kind == platform::file_kind::pipe) {
    return "a named pipe, which korvex does not use on Windows";
  }
  return {};
}

}  // namespace textio_detail

void open_unit(int unit, std::string_view name, unit_role role) {
  std::string path = trim_name(name);
  if (path.empty()) failure_report(unit, {}, "open", "null file name", {});
  // A name read from a binary-edited file may hold a NUL byte; no path can.
  if (path.find('\0') != std::string::npos) {
    failure_report(unit, path, "open", "invalid file name", {});
  }
  close_unit(unit);
  // A pipe or device is opened for what its unit does: as the reader of "input" only, so its end
  // comes when its writer closes it; as the writer of a result or check file only, so the open
  // waits for a reader, for a bounded time. Its kind is looked up before the open, which must not
  // make the program a passing reader or writer of someone else's pipe.
  if (layer().checking()) {
    open_for_check(unit, path, role);
    return;
  }
  if (std::string refusal = refused_here(path); !refusal.empty()) {
    failure_report(unit, path, "open", refusal, {});
  }
  using platform::open_mode;
  const platform::file_kind kind = platform::status(path).kind;
  const bool special = kind == platform::file_kind::pipe || kind == platform::file_kind::other;
  const unit_role use = special ? role : unit_role::other;
  platform::file fd = platform::no_file;
  bool writable = true;
  if (use == unit_role::input) {
    fd = platform::open(path, open_mode::read);
    writable = false;
  } else if (use == unit_role::output) {
    fd = kind == platform::file_kind::pipe ? open_pipe_for_writing(unit, path)
                                           : platform::open(path, open_mode::write);
  } else {
    // A regular file (or a folder) for reading and writing, not emptied; when that is refused
    // (a folder, a read-only file) for reading only; a missing file is created.
    fd = platform::open(path, open_mode::read_write);
    if (fd == platform::no_file && errno != ENOENT) {
      fd = platform::open(path, open_mode::read);
      writable = false;
    }
    if (fd == platform::no_file) {
      fd = platform::open(path, open_mode::read_write_create);
      if (fd == platform::no_file) fd = platform::open(path, open_mode::write_create);
      writable = true;
    }
  }
  connect_unit(unit, path, fd, writable);
}

void close_unit(int unit) {
  text_layer& t = layer();
  auto it = t.units.find(unit);
  if (it == t.units.end() || it->second.is_console) return;
  std::string name = it->second.name;
  std::string error = close_state(it->second);
  t.units.erase(it);
  if (!error.empty()) failure_report(unit, name, "close", error, {});
}

void close_all_units(bool quiet) {
  close_all(quiet);
}

void backspace_unit(int unit) {
  unit_state& u = connected_unit(unit, "backspace");
  if (u.end_of_file) {
    u.end_of_file = false;
    return;
  }
  if (!u.in.back_one_line()) {
    failure_report(unit, u.name, "backspace", "line too long to go back to on this file", {});
  }
}

std::int64_t line_of_unit(int unit) {
  auto it = layer().units.find(unit);
  return it == layer().units.end() ? 0 : it->second.in.line_number();
}

void start_text_layer(text_mode mode) {
  layer().mode = mode;
  // Before any file is opened, so that no file of the run takes the place of a closed standard
  // stream (console lines would land in the check file).
  platform::prepare_standard_streams();
}

}  // namespace korvex
