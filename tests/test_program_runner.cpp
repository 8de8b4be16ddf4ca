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
  enum class end { killed, by_itself, either };
  struct run_case {
    const char* script;
    bool abandoned;
    end how;
  };
  const run_case cases[] = {
      {"echo before; echo 'the server crashed' >&2; sleep 60", true, end::killed},  // hangs after
      // Ends right after the text: killed or not, as the text is read before or after its end.
      {"echo 'the server crashed' >&2", true, end::either},
      {"echo fine >&2", false, end::by_itself},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.script);
    const run_result r = run_command(work, "", {"/bin/sh", "-c", c.script}, {}, false,
                                     std::chrono::seconds(30), {}, {}, "server crashed");
    EXPECT_EQ(r.abandoned, c.abandoned);
    if (c.how == end::killed) {
      EXPECT_TRUE(r.signaled && r.signal == SIGKILL) << describe_end(r);
    } else if (c.how == end::by_itself) {
      EXPECT_EQ(r.status, 0) << describe_end(r);
    } else {
      EXPECT_TRUE(r.status == 0 || (r.signaled && r.signal == SIGKILL)) << describe_end(r);
    }
  }
}

}  // namespace
}  // namespace korvex::testing
