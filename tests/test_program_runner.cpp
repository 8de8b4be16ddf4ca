// The test runner's own rule for runs whose environment broke under them: a run whose standard
// error shows the `abandon_on` text is killed at once and reported as abandoned, without a test
// failure (a run left to its bound would add one), also when the program has already ended.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/program_runner.h"

namespace korvex::testing {
namespace {

TEST(ProgramRunner, RunShowingTheAbandonTextIsKilledAndReportedAsAbandoned) {
  const std::filesystem::path work = std::filesystem::temp_directory_path();
  struct run_case {
    const char* script;
    bool abandoned;
    bool killed;
  };
  const run_case cases[] = {
      {"echo before; echo 'the server crashed' >&2; sleep 60", true, true},  // hangs after it
      {"echo 'the server crashed' >&2", true, false},                        // ends after it
      {"echo fine >&2", false, false},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.script);
    const run_result r = run_command(work, "", {"/bin/sh", "-c", c.script}, {}, false,
                                     std::chrono::seconds(30), {}, {}, "server crashed");
    EXPECT_EQ(r.abandoned, c.abandoned);
    if (c.killed) {
      EXPECT_TRUE(r.signaled && r.signal == SIGKILL) << describe_end(r);
    } else {
      EXPECT_EQ(r.status, 0) << describe_end(r);
    }
  }
}

}  // namespace
}  // namespace korvex::testing
