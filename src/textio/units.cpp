// The unit table: connections to files and the console, writes, reads, backspace and the ways a
// run ends (pause, stop, failure report).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "textio/textio.h"

namespace korvex {

namespace {

struct unit_state {
  std::string name;  // trailing blanks removed; empty for the console
  int fd = -1;
  bool is_console = false;
  bool writable = false;
  bool end_of_file = false;
  bool last_was_write = false;
  // Reading: the file's bytes, loaded at the first read, and the read position.
  bool loaded = false;
  std::string content;
  std::size_t pos = 0;
};

struct text_layer {
  std::map<int, unit_state> units;
  int out_fd = STDOUT_FILENO;
  int err_fd = STDERR_FILENO;
  int operator_fd = -1;
  bool last_transfer_was_read = false;
  bool check_mode = false;

  text_layer() { connect_console(); }
  void connect_console() {
    unit_state console;
    console.fd = out_fd;
    console.is_console = true;
    console.writable = true;
    units[console_unit] = console;
  }
};

text_layer& layer() {
  static text_layer instance;
  return instance;
}

std::string trim_name(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

// Writes all bytes to a descriptor; false with errno set on failure.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void write_error_stream(std::string_view text) {
  write_all(layer().err_fd, text.data(), text.size());
}

[[noreturn]] void failure_report(int unit, std::string_view name, std::string_view context,
                                 std::string_view message, std::string_view format);

unit_state& connected_unit(int unit, std::string_view context) {
  auto it = layer().units.find(unit);
  if (it == layer().units.end() || it->second.fd < 0) {
    failure_report(unit, {}, context, "unit not connected", {});
  }
  return it->second;
}

bool regular_file(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The first write to a unit cuts its file at the write position, so that the file never mixes
// this run's lines with older ones, not even when the run is killed before its end.
void begin_write(int unit, unit_state& u, std::string_view context, std::string_view format) {
  if (!u.writable) failure_report(unit, u.name, context, "can't write file", format);
  layer().last_transfer_was_read = false;
  if (!u.is_console && !u.last_was_write) {
    off_t at = static_cast<off_t>(u.loaded ? u.pos : 0);
    if ((::lseek(u.fd, at, SEEK_SET) < 0 && errno != ESPIPE) ||
        (regular_file(u.fd) && ::ftruncate(u.fd, at) != 0)) {
      failure_report(unit, u.name, "write", std::strerror(errno), format);
    }
    // Whatever stood behind the write position is gone from the file now.
    if (u.loaded) u.content.resize(u.pos);
  }
  u.last_was_write = true;
}

// Every statement reaches its file at once, unbuffered: the console shows live progress, a failed
// write shows at its statement, and a run that is killed leaves files of whole lines, each a
// beginning of what the full run would have written.
void emit(int unit, std::string_view context, std::string_view format, const std::string& text) {
  unit_state& u = connected_unit(unit, context);
  if (layer().check_mode && !u.is_console) return;
  begin_write(unit, u, context, format);
  if (!write_all(u.fd, text.data(), text.size())) {
    failure_report(unit, u.name, "write", std::strerror(errno), format);
  }
  if (u.loaded) {
    u.content += text;
    u.pos = u.content.size();
  }
}

// Closes a unit: cut at the write position, close. Returns an error text, empty on success.
std::string close_state(unit_state& u) {
  std::string error;
  if (u.last_was_write && regular_file(u.fd)) {
    off_t at = ::lseek(u.fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(u.fd, at) != 0) error = std::strerror(errno);
  }
  if (::close(u.fd) != 0 && error.empty() && errno != EINTR) error = std::strerror(errno);
  u.fd = -1;
  return error;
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

[[noreturn]] void failure_report(int unit, std::string_view name, std::string_view context,
                                 std::string_view message, std::string_view format) {
  text_layer& t = layer();
  std::string report;
  report.append(context).append(": ").append(message).append("\n");
  if (t.check_mode) {
    // The units stay connected, so the check can tell where the reading stopped.
    write_all(t.out_fd, report.data(), report.size());
    throw run_end{status_failure};
  }
  report += "apparent state: unit " + std::to_string(unit);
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

// ---- Reading -----------------------------------------------------------------------------

unit_state& begin_read(int unit, std::string_view context, std::string_view format) {
  unit_state& u = connected_unit(unit, context);
  layer().last_transfer_was_read = true;
  u.last_was_write = false;
  if (!u.loaded) {
    u.content.clear();
    char buffer[1 << 16];
    if (::lseek(u.fd, 0, SEEK_SET) < 0 && errno != ESPIPE) {
      failure_report(unit, u.name, context, std::strerror(errno), format);
    }
    for (;;) {
      ssize_t n = ::read(u.fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure_report(unit, u.name, context, std::strerror(errno), format);
      }
      if (n == 0) break;
      u.content.append(buffer, static_cast<std::size_t>(n));
    }
    u.loaded = true;
    u.pos = 0;
  }
  return u;
}

// Position just behind the current line's line end (or the end of the content).
std::size_t after_line(const std::string& s, std::size_t from) {
  std::size_t nl = s.find('\n', from);
  return nl == std::string::npos ? s.size() : nl + 1;
}

bool is_line_end(const std::string& s, std::size_t i) {
  return s[i] == '\n' || (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

struct list_error {
  const char* context;
  const char* message;
};

constexpr list_error invalid_number{"invalid number", "incomprehensible list input"};
constexpr list_error invalid_integer{"invalid integer", "read unexpected character"};
constexpr list_error integer_range{"invalid integer", "integer out of range"};
constexpr list_error bad_repeat{"bad repetition count", "incomprehensible list input"};
constexpr list_error exponent_field{"exponent field", "incomprehensible list input"};

// One value of a list-directed record as scanned.
struct list_value {
  bool null = false;
  bool has_point = false;
  bool has_exponent = false;
  std::string mantissa;  // sign, digits and point
  std::string exponent;  // sign and digits
};

// Scans a value starting at `p`; returns the error found, if any, with `p` at the failing
// character.
const list_error* scan_value(const std::string& s, std::size_t& p, list_value& v) {
  std::size_t n = s.size();
  if (p < n && (s[p] == '+' || s[p] == '-')) v.mantissa += s[p++];
  std::size_t digits = 0;
  while (p < n && is_digit(s[p])) v.mantissa += s[p++], ++digits;
  if (p < n && s[p] == '.') {
    v.has_point = true;
    v.mantissa += s[p++];
    while (p < n && is_digit(s[p])) v.mantissa += s[p++], ++digits;
  }
  if (digits == 0) return &invalid_number;
  bool letter = p < n && (s[p] == 'E' || s[p] == 'e' || s[p] == 'D' || s[p] == 'd');
  bool sign = p < n && (s[p] == '+' || s[p] == '-');
  if (letter || sign) {
    v.has_exponent = true;
    if (letter) ++p;
    if (p < n && (s[p] == '+' || s[p] == '-')) v.exponent += s[p++];
    std::size_t exponent_digits = 0;
    while (p < n && is_digit(s[p])) v.exponent += s[p++], ++exponent_digits;
    if (exponent_digits == 0) return &exponent_field;
  }
  return nullptr;
}

const list_error* assign_value(const list_value& v, const list_target& target) {
  if (v.null) return nullptr;
  if (auto* i = std::get_if<std::int32_t*>(&target)) {
    if (v.has_point || v.has_exponent) return &invalid_integer;
    errno = 0;
    long long value = std::strtoll(v.mantissa.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT32_MAX || value < INT32_MIN) return &integer_range;
    **i = static_cast<std::int32_t>(value);
    return nullptr;
  }
  std::string text = v.mantissa;
  if (v.has_exponent) text += "e" + v.exponent;
  *std::get<double*>(target) = std::strtod(text.c_str(), nullptr);
  return nullptr;
}

}  // namespace

// ---- Output statements ---------------------------------------------------------------------

void write_fmt(int unit, std::string_view format, std::span<const fmt_value> values) {
  emit(unit, "write start", format, format_statement(format, values));
}

void write_fmt(int unit, std::string_view format, std::initializer_list<fmt_value> values) {
  write_fmt(unit, format, std::span<const fmt_value>(values.begin(), values.size()));
}

void write_list(int unit, std::initializer_list<list_item> items) {
  std::string out;
  std::string line;
  for (const list_item& item : items) {
    std::string piece;
    std::size_t length;
    if (auto* text = std::get_if<std::string_view>(&item)) {
      piece = std::string(*text);
      length = text->size();
    } else {
      std::int32_t value = std::get<std::int32_t>(item);
      std::string digits = std::to_string(value < 0 ? -static_cast<std::int64_t>(value) : value);
      length = digits.size();
      piece = std::string(" ") + (value < 0 ? "-" : "") + digits;
    }
    if (!line.empty() && line.size() + length >= 80) {
      out += line + "\n";
      line.clear();
    }
    if (line.empty() && std::holds_alternative<std::string_view>(item)) line += ' ';
    line += piece;
  }
  out += line + "\n";
  emit(unit, "list output start", "list io", out);
}

// ---- Reads -----------------------------------------------------------------------------------

read_outcome read_fmt(int unit, std::string_view format, std::span<char> text, bool end_branch) {
  std::size_t w = 0;
  for (char c : format)
    if (is_digit(c)) w = w * 10 + static_cast<std::size_t>(c - '0');
  if (w == 0 || w > text.size()) throw std::logic_error("bad fixed-width read format");
  unit_state& u = connected_unit(unit, "read start");
  if (u.end_of_file) {
    layer().last_transfer_was_read = true;
    if (end_branch) return read_outcome::end_of_file;
    failure_report(unit, u.name, "read start", "end of file", format);
  }
  begin_read(unit, "read start", format);
  const std::string& s = u.content;
  auto end_of_file = [&]() {
    u.end_of_file = true;
    u.pos = s.size();
    if (end_branch) return read_outcome::end_of_file;
    failure_report(unit, u.name, "fmt", "end of file", format);
  };
  if (u.pos >= s.size()) return end_of_file();
  std::size_t nl = s.find('\n', u.pos);
  std::size_t line_end = nl == std::string::npos ? s.size() : nl;
  std::size_t text_end = line_end;
  if (nl != std::string::npos && text_end > u.pos && s[text_end - 1] == '\r') --text_end;
  std::size_t available = text_end - u.pos;
  std::size_t taken = available < w ? available : w;
  for (std::size_t i = 0; i < w; ++i) text[i] = i < taken ? s[u.pos + i] : ' ';
  if (nl == std::string::npos) {
    // A last line without a line end: the end of the file is met while taking the characters
    // (a short line) or while skipping the rest of the line.
    if (available < w) return end_of_file();
    u.end_of_file = true;
    u.pos = s.size();
    return end_branch ? read_outcome::end_of_file : read_outcome::done;
  }
  u.pos = nl + 1;
  return read_outcome::done;
}

read_outcome read_list(int unit, std::initializer_list<list_target> targets, bool error_branch) {
  constexpr std::string_view format = "list io";
  unit_state& u = connected_unit(unit, "list in");
  if (u.end_of_file) {
    layer().last_transfer_was_read = true;
    failure_report(unit, u.name, "list in", "end of file", format);
  }
  begin_read(unit, "list in", format);
  const std::string& s = u.content;
  std::size_t n = s.size();
  std::size_t p = u.pos;
  list_value repeated;
  long long repeats_left = 0;
  auto fail = [&](const list_error& e) {
    u.pos = after_line(s, p);
    if (error_branch) return read_outcome::error;
    failure_report(unit, u.name, e.context, e.message, format);
  };
  for (const list_target& target : targets) {
    if (repeats_left > 0) {
      --repeats_left;
      if (const list_error* e = assign_value(repeated, target)) return fail(*e);
      continue;
    }
    while (p < n && (s[p] == ' ' || s[p] == '\t' || is_line_end(s, p))) ++p;
    if (p >= n) {
      u.pos = n;
      u.end_of_file = true;
      failure_report(unit, u.name, "list in", "end of file", format);
    }
    if (s[p] == ',') {
      ++p;
      continue;
    }
    if (s[p] == '/') break;
    // An optional repeat prefix: a count and a star.
    std::size_t q = p;
    bool minus = false;
    if (s[q] == '+' || s[q] == '-') minus = s[q++] == '-';
    std::size_t count_start = q;
    while (q < n && is_digit(s[q])) ++q;
    list_value v;
    if (q < n && s[q] == '*') {
      std::string count(s, count_start, q - count_start);
      bool zero = count.find_first_not_of('0') == std::string::npos;
      if (minus || zero || count.size() > 9) {
        p = q;
        return fail(bad_repeat);
      }
      repeats_left = std::stoll(count) - 1;
      p = q + 1;
      if (p >= n || s[p] == ' ' || s[p] == '\t' || s[p] == ',' || s[p] == '/' ||
          is_line_end(s, p)) {
        v.null = true;
      } else if (const list_error* e = scan_value(s, p, v)) {
        return fail(*e);
      }
      repeated = v;
    } else if (const list_error* e = scan_value(s, p, v)) {
      return fail(*e);
    }
    if (const list_error* e = assign_value(v, target)) return fail(*e);
    while (p < n && (s[p] == ' ' || s[p] == '\t')) ++p;
    if (p < n && s[p] == ',') ++p;
  }
  u.pos = after_line(s, p);
  return read_outcome::done;
}

void backspace_unit(int unit) {
  unit_state& u = connected_unit(unit, "backspace");
  if (u.end_of_file) {
    u.end_of_file = false;
    return;
  }
  if (!u.loaded) return;
  std::size_t q = u.pos;
  if (q > 0 && u.content[q - 1] == '\n') --q;
  std::size_t nl = q == 0 ? std::string::npos : u.content.rfind('\n', q - 1);
  u.pos = nl == std::string::npos ? 0 : nl + 1;
}

std::int64_t line_of_unit(int unit) {
  auto it = layer().units.find(unit);
  if (it == layer().units.end() || !it->second.loaded) return 0;
  const unit_state& u = it->second;
  std::size_t pos = std::min(u.pos, u.content.size());
  std::int64_t line =
      std::count(u.content.begin(), u.content.begin() + static_cast<long>(pos), '\n');
  if (pos > 0 && u.content[pos - 1] != '\n') ++line;
  return line;
}

// ---- Files -----------------------------------------------------------------------------------

void open_unit(int unit, std::string_view name) {
  std::string path = trim_name(name);
  if (path.empty()) failure_report(unit, {}, "open", "null file name", {});
  close_unit(unit);
  if (layer().check_mode) {
    int fd = unit == input_unit ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0 && unit == input_unit && errno != ENOENT) {
      failure_report(unit, path, "open", std::strerror(errno), {});
    }
    if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    unit_state u;
    u.name = path;
    u.fd = fd;
    layer().units[unit] = std::move(u);
    return;
  }
  bool writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    writable = false;
  }
  if (fd < 0) {
    // A new file is created for writing; it can be read too (it is empty).
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    writable = true;
  }
  if (fd < 0) failure_report(unit, path, "open", std::strerror(errno), {});
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    failure_report(unit, path, "open", std::strerror(EISDIR), {});
  }
  unit_state u;
  u.name = path;
  u.fd = fd;
  u.writable = writable;
  layer().units[unit] = std::move(u);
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

bool same_file_as_unit(std::string_view name, int unit) {
  auto it = layer().units.find(unit);
  if (it == layer().units.end() || it->second.fd < 0) return false;
  struct stat a, b;
  std::string path = trim_name(name);
  if (::stat(path.c_str(), &a) != 0 || ::fstat(it->second.fd, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void close_all_units(bool quiet) {
  close_all(quiet);
}

// ---- Run end ---------------------------------------------------------------------------------

void fail_run(int unit, std::string_view context, std::string_view message,
              std::string_view format) {
  auto it = layer().units.find(unit);
  std::string name = it == layer().units.end() ? std::string() : it->second.name;
  failure_report(unit, name, context, message, format);
}

void fail_open(int unit, std::string_view name, std::string_view message) {
  failure_report(unit, trim_name(name), "open", message, {});
}

void pause_run() {
  text_layer& t = layer();
  if (t.check_mode) stop_run(status_error);
  write_error_stream("PAUSE  statement executed\n");
  write_error_stream("To resume execution, type go.  Other input will terminate the job.\n");
  int fd = t.operator_fd;
  bool own_fd = false;
  if (fd < 0) {
    if (::isatty(STDIN_FILENO)) {
      fd = STDIN_FILENO;
    } else {
      fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
      own_fd = fd >= 0;
    }
  }
  if (fd < 0) {
    write_error_stream("PAUSE: the console cannot be opened to read the answer\n");
    stop_run(status_error);
  }
  std::string answer;
  char c;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer += c;
    if (c == '\n') break;
  }
  if (own_fd) ::close(fd);
  if (answer.size() >= 3 && answer.compare(0, 3, "go\n") == 0) {
    write_error_stream("Execution resumes after PAUSE.\n");
    return;
  }
  write_error_stream("STOP\n");
  stop_run(status_error);
}

void stop_run(int status) {
  // A check keeps its units connected, so it can tell where the reading stopped; it has written
  // nothing to them.
  if (!layer().check_mode) close_all(false);
  throw run_end{status};
}

void error_stop() {
  pause_run();
  stop_run(status_error);
}

// ---- Checking a task before a run ---------------------------------------------------------------

void set_check_mode(bool on) {
  layer().check_mode = on;
}

void write_text(int unit, std::string_view line) {
  std::string text(line);
  text += '\n';
  emit(unit, "write start", "(a)", text);
}

std::string write_problem(std::string_view name) {
  std::string path = trim_name(name);
  if (path.find('\0') != std::string::npos) return "invalid file name";
  if (path.empty()) return "null file name";
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (::access(path.c_str(), W_OK) != 0)
      return std::string("it cannot be written: ") + std::strerror(errno);
    return {};
  }
  if (errno != ENOENT) return std::strerror(errno);
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  if (::stat(folder.c_str(), &st) != 0) return "its folder " + folder + " does not exist";
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "its folder " + folder + " is not writable";
  return {};
}

bool same_file(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  std::string pa = trim_name(a), pb = trim_name(b);
  return ::stat(pa.c_str(), &sa) == 0 && ::stat(pb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::int64_t unterminated_last_line(std::string_view name) {
  std::string path = trim_name(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  std::int64_t lines = 0;
  char last = '\n';
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      lines += std::count(buffer, buffer + n, '\n');
      last = buffer[n - 1];
    }
  }
  ::close(fd);
  return last == '\n' ? 0 : lines + 1;
}

// ---- For tests -------------------------------------------------------------------------------

void reset_units() {
  text_layer& t = layer();
  for (auto& [unit, u] : t.units)
    if (!u.is_console && u.fd >= 0) ::close(u.fd);
  t.units.clear();
  t.out_fd = STDOUT_FILENO;
  t.err_fd = STDERR_FILENO;
  t.operator_fd = -1;
  t.last_transfer_was_read = false;
  t.check_mode = false;
  t.connect_console();
}

void redirect_console(int out_fd, int err_fd) {
  text_layer& t = layer();
  t.out_fd = out_fd;
  t.err_fd = err_fd;
  t.units[console_unit].fd = out_fd;
}

void set_operator_input(int fd) {
  layer().operator_fd = fd;
}

}  // namespace korvex
