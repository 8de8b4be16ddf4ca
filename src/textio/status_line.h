// The status line at the bottom of the error stream's terminal, and the note a stopping signal
// leaves.
#pragma once

#include <string_view>

namespace korvex {

// True when the error stream is a terminal that can show the status line (on POSIX: TERM names a
// terminal other than "dumb").
bool error_stream_is_terminal();

// Shows `text` as one status line at the bottom of the error stream's terminal, in place of the
// one shown, cut to the terminal's width. Console lines written while it is shown, when they reach
// the same terminal, are written with the status line taken away before them and drawn again
// after; a text of the error stream (the pause, the failure report) takes it away for good.
void show_status(std::string_view text);

// Takes the status line away, if one is shown.
void clear_status();

// While `note` is not empty, SIGINT and SIGTERM blank the status line and write `note` as one line
// on the error stream, then end the run as they would without it (killed by the signal); a signal
// ignored from the start stays ignored. An empty note gives them back their default.
void set_stop_note(std::string_view note);

}  // namespace korvex
