// The main program: the fixed run sequence.
#pragma once

#include <cstdint>
#include <functional>

#include "material/grid.h"
#include "run/pair_loop.h"
#include "task/task.h"
#include "textio/textio.h"

namespace korvex {

// What a run measured of itself (for benchmarks).
struct run_stats {
  std::uint64_t evaluations = 0;  // integrand evaluations made by the pair loop
};

// Threads that compute energy points: OMP_NUM_THREADS when it holds a positive count, otherwise one
// per processor this process may run on. 1 is the plain serial loop. Read once, where a program
// starts, and passed down.
int thread_count();

// The whole run in the working folder, from the file "input" to the result files, computing on
// `threads` threads, as `options` say; returns the exit status. Every unit is closed when it
// returns. `stats`, when given, receives the run's measurements.
int korvex_run(int threads, run_stats* stats = nullptr, const run_options& options = {});

// Starts the text layer in `mode`, runs `body`, a run sequence that ends through the run-end
// mechanism, and returns the exit status of its end; an exception that escapes it ends the run
// through the failure report (internal error). Every unit is closed when it returns.
int run_until_end(const std::function<void()>& body, text_mode mode = text_mode::run);

// The run sequence; ends through the run-end mechanism (a thrown run_end), never by returning.
[[noreturn]] void main_program(int threads, run_stats& stats, const run_options& options = {});

// Opens the check file "check.kvx", which may not be the input.
void open_check_file();

// The run up to the pair loop: the check file opened, the task read from "input", the material
// set up (check file written) and the energy grid built; returns the completed task. Bad input
// ends the run.
task_records prepare_run(grid_array& tarray, std::int32_t& count);

}  // namespace korvex
