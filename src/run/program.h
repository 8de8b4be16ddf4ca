// The main program: the fixed run sequence.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "material/grid.h"
#include "physics/arc.h"
#include "run/pair_loop.h"
#include "task/task.h"
#include "textio/units.h"

namespace korvex {

// What a run measured of itself (for benchmarks).
struct run_stats {
  std::uint64_t evaluations = 0;  // integrand evaluations made by the pair loop
};

// What the options ask of a run besides the task.
struct run_request {
  std::string_view program = "korvex";  // the program's name, for its messages
  bool arc = false;                     // --arc-dpa: an arc-dpa table beside every result file
  std::string_view arc_file;            // --arc-dpa=FILE: parameters besides the built-in ones
  run_options options;                  // how the run goes: --resume, the progress
};

// The thread count OMP_NUM_THREADS asks for, when it holds a positive count (at most 1024).
std::optional<int> asked_thread_count();

// The number of processors this process may run on (a batch system or mpirun may grant fewer than
// the machine has), when the platform tells it.
std::optional<int> allowed_processor_count();

// Threads that compute energy points: the count asked for, otherwise one per processor this
// process may run on. 1 is the plain serial loop. Read once, where a program starts, and passed
// down.
int thread_count();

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

// The run sequence of both programs: the arc-dpa parameters the request asks for, the check file,
// the task read and set up, a component without arc-dpa parameters refused, the pair loop with
// the resume judgement, the stop. Ends through the run-end mechanism (a thrown run_end), never by
// returning; `stats` receives the pair loop's measurements first.
[[noreturn]] void run_sequence(const run_request& request, const run_scheduling& scheduling,
                               run_stats& stats);

// The run sequence on `threads` threads.
[[noreturn]] void main_program(int threads, run_stats& stats, const run_request& request = {});

// The arc-dpa parameters the request asks for, read before anything is touched (a bad file ends
// the run), or none.
std::optional<arc_table> requested_arc_table(const run_request& request);

// Ends the run (status 1, with message lines) when a component of the task has no arc-dpa
// parameters in `arc`, or parameters whose efficiency a double cannot hold; before any table is
// written.
void refuse_unusable_arc(const task_records& task, const arc_table& arc);

// Opens the check file "check.kvx", which may not be the input.
void open_check_file();

// The run up to the pair loop: the check file opened, the task read from "input", the material
// set up (check file written) and the energy grid built; returns the completed task. Bad input
// ends the run.
task_records prepare_run(grid_array& tarray, std::int32_t& count);

}  // namespace korvex
