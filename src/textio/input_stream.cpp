// The read side of a unit: the file streamed through a bounded buffer, with the one-line step back
// of a backspace.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "textio/internal.h"

namespace korvex::textio_detail {

namespace {

// Bytes asked of the file at a time, and how much of a long line the buffer keeps at most for a
// backspace (a regular file reads a longer one again instead; a pipe keeps its first
// head_kept bytes aside, more than any fixed-width read takes).
constexpr std::size_t read_chunk = std::size_t{1} << 16;
constexpr std::int64_t kept_limit = std::int64_t{1} << 20;
constexpr std::size_t head_kept = 4096;

}  // namespace

void input_stream::attach(platform::file fd, bool seekable, bool folder) {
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
  std::int64_t at = platform::position(fd_);
  base_ = at >= 0 ? at : 0;
  head_ = tail_ = 0;
  line_ = previous_line_ = base_;
  ended_ = false;
  stale_ = false;
}

std::string input_stream::text_since(std::int64_t offset) const {
  if (offset < base_ || offset > position()) return {};
  return std::string(buffer_.get() + (offset - base_),
                     static_cast<std::size_t>(position() - offset));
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
  std::int64_t n = platform::read(fd_, buffer_.get() + tail_, size_ - tail_);
  if (n < 0) read_failure(std::strerror(errno));
  if (n == 0) {
    ended_ = true;
    return false;
  }
  tail_ += static_cast<std::size_t>(n);
  return true;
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
    std::int64_t got = platform::read_at(fd_, chunk, n, offset - static_cast<std::int64_t>(n));
    if (got < 0) read_failure(std::strerror(errno));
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
    if (!platform::seek(fd_, offset)) read_failure(std::strerror(errno));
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
    if (platform::read_at(fd_, &c, 1, at - 1) == 1) before = static_cast<unsigned char>(c);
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

}  // namespace korvex::textio_detail
