// Runs the built korvex program end to end the way an operator does: no arguments, in a working
// folder, with a terminal the operator types into, standard output and standard error captured
// separately.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace korvex::testing {

// How one run ended and what it wrote.
struct run_result {
  int status = -1;         // the exit status when the program ended by itself; -1 when signaled
  bool signaled = false;   // killed by a signal (a core dump counts as this too)
  int signal = 0;          // the signal number when signaled
  std::string out;         // everything written to standard output
  std::string err;         // everything written to standard error
  bool abandoned = false;  // killed once standard error showed the `abandon_on` text
};

using env_additions = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::chrono::milliseconds default_run_timeout = std::chrono::seconds(120);

// Runs `program` (by default the korvex binary under test) in `workdir`, with `args` (by default
// none).
//
// With a terminal, standard input is the slave side of a fresh pseudo-terminal that is also the
// program's controlling terminal (so /dev/tty opens it too), and `answer` plus a newline has been
// typed into it before the program starts. Without a terminal, standard input is /dev/null and the
// program runs in a new session with no controlling terminal, so /dev/tty cannot be opened.
//
// Standard output and standard error go to two pipes drained while the program runs; terminal
// output (the echo of the typed answer) is read and discarded. `env` entries are set in the
// program's environment, replacing inherited ones of the same name.
//
// A run that has not ended after `timeout` is killed; that adds a test failure and the result
// reports the kill signal.
//
// `before_exec`, when given, runs in the child just before the program is executed, after the
// standard streams and the working folder are set (to set limits, close or replace a standard
// descriptor); like everything between fork and exec it may only make async-signal-safe calls.
run_result run_program(const std::filesystem::path& workdir, const std::string& answer,
                       const env_additions& env = {}, std::optional<std::string> program = {},
                       bool with_terminal = true,
                       std::chrono::milliseconds timeout = default_run_timeout,
                       const std::function<void()>& before_exec = {},
                       const std::vector<std::string>& args = {});

// Runs the korvex binary under test with `args` in `workdir`, standard input a terminal.
inline run_result run_with_args(const std::filesystem::path& workdir,
                                const std::vector<std::string>& args,
                                const env_additions& env = {}) {
  return run_program(workdir, "", env, {}, true, default_run_timeout, {}, args);
}

// The same for any command: `command` holds the program path and its arguments (for example
// mpirun, its options and the program it starts). With `type_after`, the answer is not typed
// ahead but once standard error shows that text and the terminal has left its line mode, ended by
// a carriage return as the Enter key sends it: a console that reads the keys itself (wine's)
// switches the terminal so when it starts reading, and drops what was typed before. With
// `abandon_on`, a run whose standard error shows that text is killed at once and reported as
// abandoned, with no test failure: the caller decides (a crash of the environment, not of the
// program).
run_result run_command(const std::filesystem::path& workdir, const std::string& answer,
                       const std::vector<std::string>& command, const env_additions& env = {},
                       bool with_terminal = true,
                       std::chrono::milliseconds timeout = default_run_timeout,
                       const std::function<void()>& before_exec = {},
                       const std::string& type_after = {}, const std::string& abandon_on = {});

// "exit status N" or "killed by signal N", for failure messages.
std::string describe_end(const run_result& result);

}  // namespace korvex::testing
