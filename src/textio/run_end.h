// How a run ends: the pause, the stop and the failure report, all through one mechanism, a thrown
// run_end that main catches once every unit has been closed.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace korvex {

// Exit statuses of the ways a run ends.
inline constexpr int status_normal = 0;
inline constexpr int status_error = 1;    // an input error: message lines, the pause, the stop
inline constexpr int status_failure = 2;  // the failure report (read, open or write failure)

// Thrown to end the run once every unit has been closed; main catches it and exits with `status`.
struct run_end {
  int status;
};

// Makes the pause read the operator's answer from `fd` (no_file: the terminal, as by default).
void pause_answers_from(platform::file fd);

void pause_run();
[[noreturn]] void stop_run(int status = status_normal);
// An input error: the pause, then the stop with the error status.
[[noreturn]] void error_stop();

// The failure report for `unit`: context and message, the state lines, every unit closed, then
// the run ends with status_failure. `format` is the format text of the failing statement ("list io"
// for a list-directed one), empty when no format is current (an open).
[[noreturn]] void fail_run(int unit, std::string_view context, std::string_view message,
                           std::string_view format = {});

// The failure report of an open of `name` on `unit` refused with `message`.
[[noreturn]] void fail_open(int unit, std::string_view name, std::string_view message);

// The failure report of `context` ("write") on the file `name`, known as `unit` but no connected
// unit, failed with `message`.
[[noreturn]] void fail_file(int unit, std::string_view name, std::string_view context,
                            std::string_view message);

}  // namespace korvex
