// Every fuzz seed and every input the fuzzer once found a fault with, run through the input path
// in-process (in the sanitizer build this is where undefined behaviour and leaks would show).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/input_path.h"
#include "support/task_fixture.h"
#include "textio/run_end.h"

namespace korvex {
namespace {

using testing::TaskFixture;

class FuzzInputs : public TaskFixture {};

TEST_F(FuzzInputs, EveryKnownInputEndsAsARunEnds) {
  const std::filesystem::path fuzz_dir = std::filesystem::path(KORVEX_TESTS_DIR) / "fuzz";
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  int inputs = 0;
  for (const char* folder : {"seeds", "regressions"}) {
    for (const auto& entry : std::filesystem::directory_iterator(fuzz_dir / folder)) {
      if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
      SCOPED_TRACE(entry.path().string());
      std::string bytes = read_file(entry.path());
      int status = testing::run_input_path(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size(), null_fd);
      EXPECT_TRUE(status == status_normal || status == status_error || status == status_failure)
          << status;
      ++inputs;
    }
  }
  ::close(null_fd);
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace korvex
