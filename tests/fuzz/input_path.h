// The input path of a run on given bytes as the file "input" in the current folder: the input
// reader, the name lists, the material set-up and the energy grid, ended as a run ends. Shared by
// the fuzz target and the regression test of its findings.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "material/grid.h"
#include "run/program.h"
#include "task/records.h"
#include "textio/textio.h"

namespace korvex::testing {

// Returns the exit status the run ends with. Console lines and the error stream go to `null_fd`,
// and every pause reads its answer from it.
inline int run_input_path(const std::uint8_t* data, std::size_t size, int null_fd) {
  int fd = ::open("input", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);

  reset_units();
  reset_records();
  redirect_console(null_fd, null_fd);
  set_operator_input(null_fd);
  try {
    grid_array tarray{};
    std::int32_t count = 0;
    prepare_run(tarray, count);
    stop_run();
  } catch (const run_end& end) {
    reset_units();
    return end.status;
  }
  std::abort();  // stop_run never returns
}

}  // namespace korvex::testing
