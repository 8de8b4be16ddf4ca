// The main program: the fixed run sequence from the check file to the stop.
#include "run/program.h"

#include <exception>

#include "input/input.h"
#include "material/setup.h"
#include "results/kept_open.h"
#include "run/arc_setup.h"
#include "run/pair_loop.h"
#include "task/unit_numbers.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace korvex {

void open_check_file() {
  open_unit(check_unit, check_file_name, unit_role::output);
  // A check file that is the input (a link to it) would destroy the task.
  if (file_the_run_keeps(check_file_name) == kept_file::input) {
    fail_open(check_unit, check_file_name, "the check file is the input file");
  }
}

task_records prepare_run(grid_array& tarray, std::int32_t& count) {
  open_check_file();
  task_records task = read_input_korvex();
  precalculation(task);
  t0_definition(tarray, count);
  return task;
}

void run_sequence(const run_request& asked, const run_scheduling& scheduling, run_stats& stats) {
  // The rest of the sequence works from this copy, which holds the loaded arc-dpa parameters;
  // `asked` stays as given.
  const run_request request = with_arc_parameters(asked);
  grid_array tarray{};
  std::int32_t count = 0;
  const task_records task = prepare_run(tarray, count);
  if (request.arc_parameters) refuse_unusable_arc(task, *request.arc_parameters);
  // The pairs of `work` are kept here, so `storage` has to live until the pair loop has returned.
  pair_table storage;
  const pair_work work = task_work(task, tarray, count, storage, request.arc_table_used());
  if (scheduling.work_ready) scheduling.work_ready(work);
  // Stored before stop_run, which ends the sequence by throwing: an assignment after it would not
  // be reached.
  stats.evaluations =
      run_pair_loop(work, task, request.options, scheduling.make, scheduling.finished);
  stop_run();
}

void main_program(int threads, run_stats& stats, const run_request& request) {
  run_scheduling scheduling;
  // `threads` is captured by value because the maker is kept in `scheduling` and called later,
  // once per round. The other two hooks stay empty.
  scheduling.make = [threads](const pair_work& w) { return make_thread_scheduler(w, threads); };
  run_sequence(request, scheduling, stats);
}

int run_until_end(const std::function<void()>& body, text_mode mode) {
  start_text_layer(mode);
  try {
    // The inner try turns an escaped exception into a failure report, and the run_end which that
    // report throws is caught by the outer one. This needs run_end to stay outside the
    // std::exception hierarchy; otherwise a normal stop would be reported as an internal error.
    try {
      body();
    } catch (const std::exception& e) {
      fail_run(console_unit, "internal error", e.what());
    }
  } catch (const run_end& end) {
    return end.status;
  }
  // Reached when `body` returns without throwing.
  return status_normal;
}

int korvex_run(int threads, run_stats* stats, const run_request& request) {
  // Takes the measurements when the caller passes no `stats`, so the sequence can write through a
  // reference without a null test.
  run_stats own;
  return run_until_end([&] { main_program(threads, stats != nullptr ? *stats : own, request); });
}

}  // namespace korvex
