// The input path of a run on given bytes: the input reader, the name lists, the material set-up and
// the energy grid, ended as a run ends. The bytes are the input unit's file, held in memory, and
// the check file is one in memory too: nothing of the folder is touched. Shared by the fuzz target
// and the regression test of its findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "input/input.h"
#include "material/grid.h"
#include "material/setup.h"
#include "task/task.h"
#include "task/unit_numbers.h"
#include "textio/run_end.h"
#include "textio/test_hooks.h"

namespace korvex::testing {

// Returns the exit status the run ends with. Console lines and the error stream go to `null_fd`,
// and every pause reads its answer from it.
inline int run_input_path(const std::uint8_t* data, std::size_t size, int null_fd) {
  reset_units();
  redirect_console(null_fd, null_fd);
  pause_answers_from(null_fd);
  try {
    open_unit_on_bytes(check_unit, check_file_name, {});
    open_unit_on_bytes(input_unit, input_file_name,
                       std::string_view(reinterpret_cast<const char*>(data), size));
    task_records task = read_task_records();
    precalculation(task);
    grid_array tarray{};
    std::int32_t count = 0;
    t0_definition(tarray, count);
    stop_run();
  } catch (const run_end& end) {
    reset_units();
    return end.status;
  }
  std::abort();  // stop_run never returns
}

}  // namespace korvex::testing
