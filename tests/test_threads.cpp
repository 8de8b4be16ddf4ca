// The thread count changes nothing that a run writes: the same console bytes and the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program_runner.h"
#include "support/text_compare.h"

namespace {

namespace fs = std::filesystem;
using namespace korvex::testing;

struct run_output {
  run_result result;
  std::map<std::string, std::string> files;
};

run_output run_with_threads(const fs::path& task, const char* threads) {
  fs::path dir = make_temp_dir("threads");
  fs::copy_file(task / "input", dir / "input");
  env_additions env;
  if (threads != nullptr) env.emplace_back("OMP_NUM_THREADS", threads);
  run_output out{run_program(dir, "", env), regular_files(dir)};
  fs::remove_all(dir);
  return out;
}

TEST(ThreadCount, SameBytesForOneTwoAndAllThreads) {
  // Two components under the SRIM option: six pairs, the second component's tables included.
  const fs::path task = fs::path(KORVEX_EXAMPLES_DIR) / "sic_srim";
  run_output serial = run_with_threads(task, "1");
  ASSERT_EQ(serial.result.status, 0) << serial.result.err;
  ASSERT_EQ(serial.files.size(), 8u);
  for (const char* threads : {"2", "7", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(threads ? threads : "default");
    run_output other = run_with_threads(task, threads);
    EXPECT_EQ(other.result.status, 0);
    EXPECT_EQ(difference_hint(serial.result.out, other.result.out), "");
    EXPECT_EQ(other.result.err, "");
    EXPECT_EQ(folder_difference(serial.files, other.files), "");
  }
}

}  // namespace
