// Runs the built korvex program end to end the way an operator does: no arguments, in a working
// folder, with a terminal the operator types into, standard output and standard error captured
// separately. Plus small file helpers for setting up and reading back working folders.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvex::testing {

// How one run ended and what it wrote.
struct run_result {
  int status = -1;        // the exit status when the program ended by itself; -1 when signaled
  bool signaled = false;  // killed by a signal (a core dump counts as this too)
  int signal = 0;         // the signal number when signaled
  std::string out;        // everything written to standard output
  std::string err;        // everything written to standard error
};

using env_additions = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::chrono::milliseconds default_run_timeout = std::chrono::seconds(120);

// Runs `program` (by default the korvex binary under test) with no arguments in `workdir`.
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
run_result run_program(const std::filesystem::path& workdir, const std::string& answer,
                       const env_additions& env = {}, std::optional<std::string> program = {},
                       bool with_terminal = true,
                       std::chrono::milliseconds timeout = default_run_timeout);

// The same for any command: `command` holds the program path and its arguments (for example
// mpirun, its options and the program it starts).
run_result run_command(const std::filesystem::path& workdir, const std::string& answer,
                       const std::vector<std::string>& command, const env_additions& env = {},
                       bool with_terminal = true,
                       std::chrono::milliseconds timeout = default_run_timeout);

// "exit status N" or "killed by signal N", for failure messages.
std::string describe_end(const run_result& result);

// A new empty folder under the system temporary folder; its name contains `tag`.
std::filesystem::path make_temp_dir(const std::string& tag);

// The whole file as bytes; throws std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file with exactly `content`; throws std::runtime_error on failure.
void write_file(const std::filesystem::path& path, const std::string& content);

// Name -> content of every regular file directly in `dir` (no subfolders, no symbolic links).
std::map<std::string, std::string> regular_files(const std::filesystem::path& dir);

}  // namespace korvex::testing
