// The unit table: connections to files and the console, the open rule, writes to descriptors,
// the read stream of a unit, backspace and close.
#include "task/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "textio/internal.h"
#include "textio/textio.h"

namespace korvex {

namespace textio_detail {

text_layer::text_layer() : out_fd(STDOUT_FILENO), err_fd(STDERR_FILENO) {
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

namespace {

// Writes all bytes to a descriptor, counting in `written` what reached it; false with errno set
// on failure.
bool write_all(int fd, std::string_view text, std::size_t& written) {
  written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// After a failed write: the part of a line it left at the end of the file goes again, so that the
// file holds whole lines only, as every statement ends its lines.
void cut_to_whole_lines(const unit_state& u, std::string_view text, std::size_t written) {
  std::size_t last_line_end = text.substr(0, written).rfind('\n');
  std::size_t partial =
      last_line_end == std::string_view::npos ? written : written - last_line_end - 1;
  off_t at = ::lseek(u.fd, 0, SEEK_CUR);
  if (at < 0) return;
  at -= static_cast<off_t>(partial);
  if (::ftruncate(u.fd, at) == 0) ::lseek(u.fd, at, SEEK_SET);
}

// The first write after a read or the open cuts the file at the write position, so that the file
// never mixes this run's lines with older ones, not even when the run is killed before its end.
void begin_write(int unit, unit_state& u, std::string_view context, std::string_view format) {
  // A write statement is the last transfer even when it fails at its start.
  layer().last_transfer_was_read = false;
  if (!u.writable) failure_report(unit, u.name, context, "can't write file", format);
  if (u.is_console) return;
  if (!u.last_was_write) {
    off_t at = static_cast<off_t>(u.in.position());
    if ((::lseek(u.fd, at, SEEK_SET) < 0 && errno != ESPIPE) ||
        (u.regular && ::ftruncate(u.fd, at) != 0)) {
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
    off_t at = ::lseek(u.fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(u.fd, at) != 0) error = std::strerror(errno);
  }
  if (::close(u.fd) != 0 && error.empty() && errno != EINTR) error = std::strerror(errno);
  u.fd = -1;
  return error;
}

// What a unit does, which decides how a file that is not a regular file is opened.
enum class unit_use { read, write, read_and_write };

unit_use use_of(int unit) {
  if (unit == input_unit) return unit_use::read;
  if (unit == check_unit || unit == result_unit) return unit_use::write;
  return unit_use::read_and_write;
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

void write_error_stream(std::string_view text) {
  std::size_t written = 0;
  write_all(layer().err_fd, text, written);
}

unit_state& connected_unit(int unit, std::string_view context) {
  auto it = layer().units.find(unit);
  if (it == layer().units.end() || it->second.fd < 0) {
    failure_report(unit, {}, context, "unit not connected", {});
  }
  return it->second;
}

// Every statement reaches its file at once, unbuffered: the console shows live progress, a failed
// write shows at its statement, and a run that is killed leaves files of whole lines, each a
// beginning of what the full run would have written.
void emit(int unit, std::string_view context, std::string_view format, std::string_view text) {
  unit_state& u = connected_unit(unit, context);
  if (layer().check_mode && !u.is_console) return;
  if (u.is_console && layer().console_capture != nullptr) {
    capture_lines(*layer().console_capture, text);
    return;
  }
  begin_write(unit, u, context, format);
  std::size_t written = 0;
  if (!write_all(u.fd, text, written)) {
    int error = errno;
    if (u.regular) cut_to_whole_lines(u, text, written);
    failure_report(unit, u.name, "write", std::strerror(error), format);
  }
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

// ---- The read stream -------------------------------------------------------------------------

namespace {

// Bytes asked of the file at a time, and how much of a long line the buffer keeps at most for a
// backspace (a regular file reads a longer one again instead; a pipe keeps its first
// head_kept bytes aside, more than any fixed-width read takes).
constexpr std::size_t read_chunk = std::size_t{1} << 16;
constexpr std::int64_t kept_limit = std::int64_t{1} << 20;
constexpr std::size_t head_kept = 4096;

}  // namespace

void input_stream::attach(int fd, bool seekable, bool folder) {
  *this = input_stream();
  fd_ = fd;
  seekable_ = seekable;
  ended_ = folder;  // a folder has no bytes to read: an immediate end of file
}

int input_stream::fill_peek(std::size_t ahead) {
  while (tail_ - head_ <= ahead) {
    if (!fill()) return end;
  }
  return byte(head_ + ahead);
}

void input_stream::resync() {
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  base_ = at >= 0 ? at : 0;
  head_ = tail_ = 0;
  line_ = previous_line_ = base_;
  ended_ = false;
  stale_ = false;
}

void input_stream::written() {
  if (replaying_) end_replay();
  head_ = tail_ = 0;
  stale_ = true;
}

// A line too long to keep on a pipe or device: its beginning goes aside before its bytes go.
void input_stream::keep_line_head() {
  if (seekable_ || line_ < base_ || line_head_start_ == line_) return;
  std::size_t from = static_cast<std::size_t>(line_ - base_);
  line_head_.assign(buffer_.get() + from, std::min(head_kept, head_ - from));
  line_head_start_ = line_;
}

// Reads more bytes behind tail_; false at the end of the file.
bool input_stream::fill() {
  if (replaying_) {
    // Only the beginning of the line read again was kept: its rest cannot be read again.
    read_failure("line too long to read again from this file");
  }
  if (stale_) resync();
  if (ended_) return false;
  if (!buffer_) {
    size_ = read_chunk;
    buffer_ = std::make_unique_for_overwrite<char[]>(size_);
  }
  if (size_ - tail_ < read_chunk / 4) {
    // Room: drop the bytes before the previous line, which no read or backspace needs; before
    // the current line when the previous one is too long to keep; all read bytes when the
    // current one is.
    std::int64_t keep_from = std::max(previous_line_, base_);
    if (position() - keep_from > kept_limit) keep_from = std::max(line_, base_);
    if (position() - keep_from > kept_limit) {
      keep_line_head();
      keep_from = position();
    }
    std::size_t drop = static_cast<std::size_t>(keep_from - base_);
    if (drop > 0) std::memmove(buffer_.get(), buffer_.get() + drop, tail_ - drop);
    head_ -= drop;
    tail_ -= drop;
    base_ += static_cast<std::int64_t>(drop);
    if (size_ - tail_ < read_chunk / 4) {
      std::size_t grown = size_ * 2;
      auto bigger = std::make_unique_for_overwrite<char[]>(grown);
      std::memcpy(bigger.get(), buffer_.get(), tail_);
      buffer_ = std::move(bigger);
      size_ = grown;
    }
  }
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.get() + tail_, size_ - tail_);
    if (n > 0) {
      tail_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      ended_ = true;
      return false;
    }
    if (errno != EINTR) read_failure(std::strerror(errno));
  }
}

bool input_stream::skip_line() {
  if (replaying_) {
    // The rest of the line read again was passed already, up to its line end.
    bool line_ended = replayed_line_ended_;
    end_replay();
    return line_ended;
  }
  for (;;) {
    if (head_ < tail_) {
      const void* nl = std::memchr(buffer_.get() + head_, '\n', tail_ - head_);
      if (nl != nullptr) {
        head_ = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.get()) + 1;
        passed_line_end();
        return true;
      }
      head_ = tail_;
    }
    if (!fill()) return false;
  }
}

// The offset just behind the last line feed before `offset` (0 when there is none), or -1 when
// that part of the file is no longer at hand.
std::int64_t input_stream::line_start_before(std::int64_t offset) {
  if (offset > base_) {
    std::int64_t in_buffer = std::min(offset, base_ + static_cast<std::int64_t>(tail_)) - base_;
    std::size_t nl =
        std::string_view(buffer_.get(), static_cast<std::size_t>(in_buffer)).rfind('\n');
    if (nl != std::string_view::npos) return base_ + static_cast<std::int64_t>(nl) + 1;
    offset = base_;
  }
  if (offset == 0) return 0;
  if (!seekable_) return -1;
  // A regular file: the earlier part is read again, from the back.
  char chunk[4096];
  while (offset > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(offset, sizeof chunk));
    ssize_t got = ::pread(fd_, chunk, n, offset - static_cast<std::int64_t>(n));
    if (got < 0) {
      if (errno == EINTR) continue;
      read_failure(std::strerror(errno));
    }
    if (static_cast<std::size_t>(got) != n) return -1;
    std::size_t nl = std::string_view(chunk, n).rfind('\n');
    if (nl != std::string_view::npos) {
      return offset - static_cast<std::int64_t>(n) + static_cast<std::int64_t>(nl) + 1;
    }
    offset -= static_cast<std::int64_t>(n);
  }
  return 0;
}

void input_stream::move_to(std::int64_t offset) {
  if (offset >= base_ && offset <= base_ + static_cast<std::int64_t>(tail_)) {
    head_ = static_cast<std::size_t>(offset - base_);
  } else {
    if (::lseek(fd_, offset, SEEK_SET) < 0) read_failure(std::strerror(errno));
    base_ = offset;
    head_ = tail_ = 0;
    ended_ = false;
  }
  line_ = previous_line_ = offset;
}

// The kept beginning of the long line at line_head_start_ is read next; behind it the stream
// goes on after that line.
void input_stream::replay_line_head(bool line_ended) {
  aside_ = {std::move(buffer_), size_, head_, tail_, base_};
  size_ = std::max<std::size_t>(line_head_.size(), 1);
  buffer_ = std::make_unique_for_overwrite<char[]>(size_);
  std::memcpy(buffer_.get(), line_head_.data(), line_head_.size());
  head_ = 0;
  tail_ = line_head_.size();
  base_ = line_head_start_;
  line_ = previous_line_ = line_head_start_;
  replaying_ = true;
  replayed_line_ended_ = line_ended;
}

void input_stream::end_replay() {
  buffer_ = std::move(aside_.buffer);
  size_ = aside_.size;
  head_ = aside_.head;
  tail_ = aside_.tail;
  base_ = aside_.base;
  replaying_ = false;
  previous_line_ = line_head_start_;
  line_ = replayed_line_ended_ ? position() : line_head_start_;
  // Back behind the line end that the step back went over.
  if (replayed_line_ended_) ++line_ends_;
}

bool input_stream::back_one_line() {
  if (replaying_) end_replay();
  if (stale_) resync();
  std::int64_t at = position();
  if (at == 0) return true;
  // The line end just passed belongs to the line to go back to.
  int before = -1;
  if (at - 1 >= base_) {
    before = byte(static_cast<std::size_t>(at - 1 - base_));
  } else if (seekable_) {
    char c;
    if (::pread(fd_, &c, 1, at - 1) == 1) before = static_cast<unsigned char>(c);
  }
  // On a pipe the byte may be gone with a long line; the position is at a line start exactly
  // when a line end was passed last.
  if (before < 0 && !seekable_) before = at == line_ ? '\n' : 0;
  if (before < 0) return false;
  bool over_line_end = before == '\n';
  if (over_line_end) --at;
  std::int64_t start = line_start_before(at);
  std::int64_t line_ends = line_ends_ - (over_line_end ? 1 : 0);
  if (start < 0) {
    // A pipe or device whose line start is gone from the buffer: the line is the latest one too
    // long to keep (any later line whose start went would have been kept aside instead).
    if (line_head_start_ < 0 || line_head_start_ >= at) return false;
    replay_line_head(over_line_end);
    line_ends_ = line_ends;
    return true;
  }
  move_to(start);
  line_ends_ = line_ends;
  return true;
}

}  // namespace textio_detail

using namespace textio_detail;

// ---- Files -----------------------------------------------------------------------------------

namespace {

// A check opens the input for reading only and never creates it (a missing one reads as an empty
// file, as the one a run would create); every other unit is connected to nothing.
void open_for_check(int unit, const std::string& path) {
  int fd = unit == input_unit ? open_retrying(path, O_RDONLY) : -1;
  if (fd < 0 && unit == input_unit && errno != ENOENT) {
    failure_report(unit, path, "open", std::strerror(errno), {});
  }
  if (fd < 0) fd = open_retrying("/dev/null", O_RDONLY);
  if (fd < 0) failure_report(unit, path, "open", std::strerror(errno), {});
  struct stat st;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  unit_state u;
  u.name = path;
  u.fd = fd;
  u.regular = regular;
  u.in.attach(fd, regular, S_ISDIR(st.st_mode));
  layer().units[unit] = std::move(u);
}

}  // namespace

void open_unit(int unit, std::string_view name) {
  std::string path = trim_name(name);
  if (path.empty()) failure_report(unit, {}, "open", "null file name", {});
  // A name read from a binary-edited file may hold a NUL byte; no path can.
  if (path.find('\0') != std::string::npos) {
    failure_report(unit, path, "open", "invalid file name", {});
  }
  close_unit(unit);
  // A pipe or device is opened for what its unit does: as the reader of "input" only, so its end
  // comes when its writer closes it; as the writer of a result or check file only, so the open
  // waits for a reader like every pipe writer. Its kind is looked up before the open, which must
  // not make the program a passing reader or writer of someone else's pipe.
  if (layer().check_mode) {
    open_for_check(unit, path);
    return;
  }
  struct stat st;
  bool special = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  unit_use use = special ? use_of(unit) : unit_use::read_and_write;
  int fd = -1;
  bool writable = true;
  if (use == unit_use::read) {
    fd = open_retrying(path, O_RDONLY);
    writable = false;
  } else if (use == unit_use::write) {
    fd = open_retrying(path, O_WRONLY);
  } else {
    // A regular file (or a folder) for reading and writing, not emptied; when that is refused
    // (a folder, a read-only file) for reading only; a missing file is created.
    fd = open_retrying(path, O_RDWR);
    if (fd < 0 && errno != ENOENT) {
      fd = open_retrying(path, O_RDONLY);
      writable = false;
    }
    if (fd < 0) {
      fd = open_retrying(path, O_RDWR | O_CREAT, 0666);
      if (fd < 0) fd = open_retrying(path, O_WRONLY | O_CREAT, 0666);
      writable = true;
    }
  }
  if (fd < 0) failure_report(unit, path, "open", std::strerror(errno), {});
  bool known = ::fstat(fd, &st) == 0;
  bool regular = known && S_ISREG(st.st_mode);
  bool folder = known && S_ISDIR(st.st_mode);
  unit_state u;
  u.name = path;
  u.fd = fd;
  u.writable = writable;
  u.regular = regular;
  u.in.attach(fd, regular, folder);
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
  std::string path = trim_name(name);
  if (path.find('\0') != std::string::npos) return false;  // names no file
  struct stat a, b;
  if (::stat(path.c_str(), &a) != 0 || ::fstat(it->second.fd, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

void start_text_layer() {
  // A closed standard descriptor is opened on /dev/null before any file is opened, so that no
  // file of the run takes its number (console lines would land in the check file). The lowest
  // free number is the one closed, as the lower ones are open by then.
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
  t.console_capture = nullptr;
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
