// What the files of the text layer share: the unit table, the read side of a unit, writes and the
// failure report. Not for other layers, which use the headers of the jobs they need: format.h
// (formatted and list-directed statements), units.h (numbered units), run_end.h (the pause, the
// stop, the failure report), files.h (questions about files, files read at once), status_line.h,
// json.h and checksum.h; test_hooks.h is for tests alone.
//
// Files by job: unit_table.cpp (unit table, opens, writes, backspace), input_stream.cpp (the
// read side of a unit), format.cpp (format texts parsed once; formatted writes and fixed-width
// reads), fields.cpp (field renderers), list_io.cpp (list-directed lines and reads), run_end.cpp
// (pause, stop, failure report), numbers.cpp (number text through <charconv>), check.cpp (what a
// check asks of files), kept_files.cpp (files read at once, files a resumed run keeps),
// status_line.cpp, json.cpp, checksum.cpp (crc32), test_hooks.cpp (for tests).
//
// The text layer is used from one thread only: the main thread, which is the writer of the pair
// loop (worker threads compute values and never touch a unit). Its state is therefore plain
// static state without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "textio/files.h"
#include "textio/units.h"

namespace korvex::textio_detail {

// The identity of a file as the platform's status of it gives it: its volume (device) and its
// number on it (inode).
file_id identity_of_status(const platform::file_status& status);

// The read side of a unit: the file is read as a stream through a buffer of bounded size, so no
// input, however long its lines or the file, needs more memory than that. The buffer keeps the
// line before the current one as well, for the one-line step back of a backspace; a seekable file
// can go back further by reading it again. Of a line too long to keep, a pipe or device keeps its
// beginning aside: enough to read it again with a fixed width after a backspace.
class input_stream {
 public:
  static constexpr int end = -1;

  // A new connection: `seekable` for a regular file, `folder` for a folder (it reads as an empty
  // file).
  void attach(platform::file fd, bool seekable, bool folder);

  // The next byte (0 to 255), or `end` at the end of the file; reads more of the file when needed.
  int peek() { return head_ < tail_ ? byte(head_) : fill_peek(0); }
  // The byte after the next one, or `end`.
  int peek_second() { return head_ + 1 < tail_ ? byte(head_ + 1) : fill_peek(1); }
  // Passes the next byte (peek() must have given one).
  void advance() {
    if (buffer_[head_++] == '\n') passed_line_end();
  }
  // Passes the rest of the current line and its line end; false when the file ends first.
  bool skip_line();
  // Moves back to the start of the line that holds the byte before the position (the last line
  // passed). False when that line is no longer at hand (a pipe or device, two lines back).
  bool back_one_line();

  // The file offset of the next byte.
  std::int64_t position() const { return base_ + static_cast<std::int64_t>(head_); }
  // The line (1-based) and the column (1-based) of the next byte.
  std::int64_t current_line() const { return line_ends_ + 1; }
  std::int64_t column() const { return position() - line_ + 1; }
  // Whether the kept beginning of a long line is being read again (after a backspace).
  bool replaying() const { return replaying_; }
  // The bytes from `offset` to the position, as far as the buffer still holds them.
  std::string text_since(std::int64_t offset) const;
  // The number (1-based) of the line that holds the position, or of the line just passed when the
  // position is at the start of a line; 0 at the start of the file.
  std::int64_t line_number() const { return line_ends_ + (position() > line_ ? 1 : 0); }
  // The unit is written from here on: what the buffer holds is no longer the file, and a later
  // read goes on at the descriptor's position.
  void written();

 private:
  int byte(std::size_t i) const { return static_cast<unsigned char>(buffer_[i]); }
  int fill_peek(std::size_t ahead);
  bool fill();
  void resync();
  void passed_line_end() {
    previous_line_ = line_;
    line_ = position();
    ++line_ends_;
  }
  std::int64_t line_start_before(std::int64_t offset);
  void move_to(std::int64_t offset);
  void keep_line_head();
  void replay_line_head(bool line_ended);
  void end_replay();

  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t head_ = 0;            // next byte
  std::size_t tail_ = 0;            // end of the bytes read
  std::int64_t base_ = 0;           // file offset of buffer_[0]
  std::int64_t line_ = 0;           // start of the current line
  std::int64_t previous_line_ = 0;  // start of the line before it
  std::int64_t line_ends_ = 0;      // line ends passed before the position
  platform::file fd_ = platform::no_file;
  bool seekable_ = false;
  bool ended_ = false;  // the file gave its end
  bool stale_ = false;  // written since the last read

  // The beginning of the latest line too long to keep (pipes and devices), and its start.
  std::string line_head_;
  std::int64_t line_head_start_ = -1;
  // While that beginning is read again after a backspace, the buffer state of the stream behind
  // the line waits here.
  struct aside {
    std::unique_ptr<char[]> buffer;
    std::size_t size = 0, head = 0, tail = 0;
    std::int64_t base = 0;
  } aside_;
  bool replaying_ = false;
  bool replayed_line_ended_ = false;  // the long line had its line end (else the file ended)
};

struct unit_state {
  std::string name;  // trailing blanks removed; empty for the console
  platform::file fd = platform::no_file;
  bool is_console = false;
  bool writable = false;
  bool regular = false;  // a regular file: cut at the write position, seekable
  bool end_of_file = false;
  bool last_was_write = false;
  input_stream in;
};

struct text_layer {
  std::map<int, unit_state> units;
  platform::file out_fd;
  platform::file err_fd;
  platform::file operator_fd = platform::no_file;  // the pause's answer; none: the terminal
  bool last_transfer_was_read = false;
  // Given at the start: checking a task opens nothing but the input, drops writes to files, and
  // ends the pause and the failure report at once.
  text_mode mode = text_mode::run;
  // When set, console text goes to this list, one entry per line, instead of standard output.
  std::vector<std::string>* console_capture = nullptr;
  // A console write of a run failed: the console is gone, its later lines are dropped.
  bool console_lost = false;
  // The read statement under way, for the failure report of a failing read of its file.
  int reading_unit = 0;
  std::string_view reading_context;
  std::string_view reading_format;
  // The status line shown at the bottom of the error stream's terminal (empty: none), and whether
  // console lines reach that terminal too, so that it is taken away and drawn again around them.
  std::string status;
  bool status_shares_console = false;

  text_layer();
  void connect_console();
  bool checking() const { return mode == text_mode::check; }
};

text_layer& layer();

// The unit, which must be connected; otherwise the failure report with `context`.
unit_state& connected_unit(int unit, std::string_view context);
// Starts a read statement on the unit.
unit_state& begin_read(int unit, std::string_view context, std::string_view format);
// Writes one statement's text (whole lines) to the unit.
void emit(int unit, std::string_view context, std::string_view format, std::string_view text);

// Writes all bytes to a descriptor, counting in `written` what reached it; false with errno set
// on failure.
bool write_all(platform::file fd, std::string_view text, std::size_t& written);
void write_error_stream(std::string_view text);

// Adds the lines of console text to a capture (see capture_console).
void capture_lines(std::vector<std::string>& lines, std::string_view text);

// The status line taken off the terminal (kept for a redraw), and drawn again.
void erase_status();
void redraw_status();
// Every unit but the console cut and closed; errors are reported unless `quiet`.
void close_all(bool quiet);

// The failure report: context and message, the state lines, every unit closed, the run ended with
// the failure status.
[[noreturn]] void failure_report(int unit, std::string_view name, std::string_view context,
                                 std::string_view message, std::string_view format);
// A read of the file of the read statement under way failed with `message`.
[[noreturn]] void read_failure(std::string_view message);

std::string trim_name(std::string_view name);

// Connects `unit` under `path` to the open file `fd` (no_file: the open failed, which ends the run
// through the failure report), as a regular file, a folder or another kind as the file is.
void connect_unit(int unit, const std::string& path, platform::file fd, bool writable);

// Why this system refuses to open `path` (a name Windows reserves for a device, a link or named
// pipe where the program does not take them), or empty.
std::string refused_here(const std::string& path);

// `s` right-aligned in a field of `w` characters (as it is when it is as wide or wider).
std::string pad_left(std::string_view s, int w);

}  // namespace korvex::textio_detail
