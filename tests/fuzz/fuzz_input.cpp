// libFuzzer target: arbitrary bytes as the file "input", run in-process through the input path of
// a run in a private working folder. Every way a run ends (a message and the pause, the failure
// report, the stop) is caught per input; a crash, undefined behaviour, a leak or a hang is a
// finding.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/input_path.h"

namespace {

int null_fd = -1;

void enter_private_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvex_fuzz_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
  null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (null_fd < 0) enter_private_folder();
  korvex::testing::run_input_path(data, size, null_fd);
  return 0;
}
