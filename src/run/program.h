// The main program: the fixed run sequence.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "material/grid.h"
#include "run/pair_loop.h"
#include "run/run_request.h"
#include "task/task.h"
#include "textio/units.h"

namespace korvex {

// What a run measured of itself (for benchmarks).
struct run_stats {
  std::uint64_t evaluations = 0;  // integrand evaluations made by the pair loop
};

// The whole run in the working folder, from the file "input" to the result files, computing on
// `threads` threads, as `request` asks; returns the exit status. Every unit is closed when it
// returns. `stats`, when given, receives the run's measurements.
int korvex_run(int threads, run_stats* stats = nullptr, const run_request& request = {});

// Starts the text layer in `mode`, runs `body`, a run sequence that ends through the run-end
// mechanism, and returns the exit status of its end; an exception that escapes it ends the run
// through the failure report (internal error). Every unit is closed when it returns.
int run_until_end(const std::function<void()>& body, text_mode mode = text_mode::run);

// How a program computes the points of the run: the schedulers of the pair loop (threads, or the
// ranks of korvex-mpi) and what it does once the work is known.
struct run_scheduling {
  scheduler_maker make;         // the scheduler of each round of the pair loop
  scheduler_finished finished;  // told of each scheduler once it has finished; may be empty
  // Called with the work once the task is set up, before the pair loop; may be empty.
  std::function<void(const pair_work&)> work_ready;
};

// The run sequence of both programs: the arc-dpa parameters the request asks for loaded into it,
// the check file, the task read and set up, a component without arc-dpa parameters refused, the
// pair loop with the resume judgement, the stop. Ends through the run-end mechanism (a thrown
// run_end), never by returning; `stats` receives the pair loop's measurements first.
[[noreturn]] void run_sequence(const run_request& request, const run_scheduling& scheduling,
                               run_stats& stats);

// The run sequence on `threads` threads.
[[noreturn]] void main_program(int threads, run_stats& stats, const run_request& request = {});

// Opens the check file "check.kvx", which may not be the input.
void open_check_file();

// The run up to the pair loop: the check file opened, the task read from "input", the material
// set up (check file written) and the energy grid built; returns the completed task. Bad input
// ends the run.
task_records prepare_run(grid_array& tarray, std::int32_t& count);

}  // namespace korvex
