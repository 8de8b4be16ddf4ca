// The main program: the fixed run sequence from the check file to the stop.
#include "run/program.h"

#include <exception>

#include "input/input.h"
#include "material/grid.h"
#include "material/setup.h"
#include "physics/stopping.h"
#include "run/pair_loop.h"
#include "task/units.h"
#include "textio/textio.h"

namespace korvex {

void prepare_run(grid_array& tarray, std::int32_t& count) {
  open_unit(check_unit, "check.kvx");
  // A check file that is the input (a link to it) would destroy the task.
  if (same_file_as_unit("input", check_unit)) {
    fail_open(check_unit, "check.kvx", "the check file is the input file");
  }
  read_input_korvex(ft12choice);
  precalculation();
  t0_definition(tarray, count);
}

void main_program(run_stats& stats) {
  grid_array tarray{};
  std::int32_t count = 0;
  prepare_run(tarray, count);
  stats.evaluations = pair_loop(tarray, count);
  stop_run();
}

int run_until_end(const std::function<void()>& body) {
  start_text_layer();
  try {
    try {
      body();
    } catch (const std::exception& e) {
      fail_run(console_unit, "internal error", e.what());
    }
  } catch (const run_end& end) {
    return end.status;
  }
  return status_normal;
}

int korvex_run(run_stats* stats) {
  run_stats own;
  return run_until_end([&] { main_program(stats != nullptr ? *stats : own); });
}

}  // namespace korvex
