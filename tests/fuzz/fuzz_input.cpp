// libFuzzer target: arbitrary bytes handed to the input reader as the input file, run in-process
// through the input path of a run. Every way a run ends (a message and the pause, the failure
// report, the stop) is caught per input; a crash, undefined behaviour, a leak or a hang is a
// finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/input_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  korvex::testing::run_input_path(data, size, null_fd);
  return 0;
}
