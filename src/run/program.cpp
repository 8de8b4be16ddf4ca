// The main program: the fixed run sequence from the check file to the stop.
#include "run/program.h"

#include <exception>

#include "input/input.h"
#include "material/grid.h"
#include "material/setup.h"
#include "task/units.h"
#include "textio/textio.h"

namespace korvex {

void prepare_run(grid_array& tarray, std::int32_t& count) {
  open_unit(check_unit, "check.kvx");
  read_input_korvex();
  precalculation();
  t0_definition(tarray, count);
}

void main_program() {
  grid_array tarray{};
  std::int32_t count = 0;
  prepare_run(tarray, count);
  pair_loop(tarray, count);
  stop_run();
}

int korvex_run() {
  start_text_layer();
  try {
    try {
      main_program();
    } catch (const std::exception& e) {
      fail_run(console_unit, "internal error", e.what());
    }
  } catch (const run_end& end) {
    return end.status;
  }
  return status_normal;
}

}  // namespace korvex
