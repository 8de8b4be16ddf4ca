// Numbered units: 6 is the console (standard output) and always connected; any other small number
// is connected to a file by open_unit, with the role the caller gives it. The text layer is the
// only code that touches the console and files.
//
// The layer is used from one thread only (the main thread, the writer of the pair loop); it has
// no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/files.h"

namespace korvex {

// Standard output, always connected.
inline constexpr int console_unit = 6;

// How the text layer treats files, fixed when it starts. In a run the console is progress: when a
// console write fails, that is noted once on the error stream, later console lines are dropped and
// the run goes on to write its files. In check mode it touches nothing: the input unit is opened
// for reading only and never created (a missing file reads as an empty one), every other unit is
// connected to nothing and what is written to it is dropped, the pause stops at once, and the
// failure report is its first line alone, on the console. In print mode (a text asked for, such as
// the usage) the layer is as in a run, but the console lines are the product: a failed console
// write ends through the failure report, as it does in check mode.
enum class text_mode { run, check, print };

// Called first in a run, before any file is opened: sets the mode; a closed standard descriptor
// (0, 1 or 2) is opened on the null device, so that no file of the run can take its number;
// SIGPIPE and SIGXFSZ are ignored where there are signals, so that a console whose reader is gone
// and a file beyond the size limit fail their writes instead of killing the process.
void start_text_layer(text_mode mode = text_mode::run);

// What the caller does with a unit, which decides how a file that is not a regular file is opened
// and what a check opens: the input is read from top to bottom (a pipe opened for reading only; a
// check opens it for reading and never creates it), an output is written (a pipe opened for
// writing only, waiting a bounded time for its reader; a check connects it to nothing), any other
// unit is read and written.
enum class unit_role { input, output, other };

void open_unit(int unit, std::string_view name, unit_role role = unit_role::other);
void close_unit(int unit);

// Flushes and closes every connected unit (the console stays connected). Errors while closing are
// reported through the failure report unless `quiet`.
void close_all_units(bool quiet = false);

// Connects `unit` to the file `name` as open_unit does an output, positioned after its first
// `lines` lines, and cuts what follows them; the first write goes on from there.
void open_unit_after_lines(int unit, std::string_view name, std::int64_t lines);

// The identity of the file connected to `unit`, or none when it has none (not connected, the
// console).
std::optional<file_id> identity_of_unit(int unit);

void backspace_unit(int unit);

// The number (1-based) of the line the last read of `unit` took, or where it stopped; 0 before the
// first read.
std::int64_t line_of_unit(int unit);

// One line of plain text on `unit` (the line end is added).
void write_text(int unit, std::string_view line);

// One line of plain text on standard error (the line end is added): a note of the program about
// how it was started, or why it refuses to start.
void write_error_line(std::string_view line);

// While `lines` is set, console text is added to it, one entry per line without its line end,
// instead of being written (nullptr: written again). A check that reports in another form keeps
// the run's message lines so.
void capture_console(std::vector<std::string>* lines);

}  // namespace korvex
