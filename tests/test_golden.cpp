// End to end: every reference run under tests/golden is repeated with the built program and must
// come out byte for byte the same (console output, exit status, every file in the working folder).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "support/program_runner.h"
#include "support/text_compare.h"

namespace {

namespace fs = std::filesystem;
using korvex::testing::describe_end;
using korvex::testing::difference_hint;
using korvex::testing::folder_difference;
using korvex::testing::make_temp_dir;
using korvex::testing::read_file;
using korvex::testing::regular_files;
using korvex::testing::run_program;
using korvex::testing::run_result;

// One reference run. The folder name serves three purposes: it orders the cases, labels the
// temporary folder and, after cleaning, forms the test name. The path is where the test body finds
// the input, the optional answer and the expected results.
struct golden_case {
  std::string name;
  fs::path dir;
};

// GoogleTest finds this overload by argument-dependent lookup, so a parameter is shown by its name
// instead of as raw bytes.
void PrintTo(const golden_case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<golden_case> golden_cases() {
  std::vector<golden_case> cases;
  std::error_code ec;
  // With the error code argument, a folder that can't be opened gives an empty range instead of an
  // exception. The list then stays empty and holds_reference_runs reports it.
  for (const fs::directory_entry& entry : fs::directory_iterator(KORVEX_GOLDEN_DIR, ec)) {
    if (entry.is_directory()) cases.push_back({entry.path().filename().string(), entry.path()});
  }
  // Directory iteration has no specified order, so sorting keeps the order of the cases the same
  // from run to run.
  std::sort(cases.begin(), cases.end(),
            [](const golden_case& a, const golden_case& b) { return a.name < b.name; });
  return cases;
}

// Removes every trailing CR and LF, not just one: "yes \r\n\n" becomes "yes ", with the space
// kept.
std::string without_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string trimmed(std::string text) {
  text = without_line_end(std::move(text));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // Leading blanks go last. For "\n \n" the steps above leave a lone "\n", so nothing is found
  // here and the result is empty; " 0 \n" gives "0".
  std::size_t first = text.find_first_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : text.substr(first);
}

// "0" and "1" are exact; "nonzero" is the abnormal end of a failure report: any other exit status,
// but a real exit, not a kill by a signal.
::testing::AssertionResult ends_as(const std::string& expected, const run_result& r) {
  if (expected == "0" || expected == "1") {
    if (!r.signaled && std::to_string(r.status) == expected) return ::testing::AssertionSuccess();
  } else if (expected == "nonzero") {
    // Status 1 fails here although it is not zero, because it has its own expected value, "1".
    if (!r.signaled && r.status != 0 && r.status != 1) return ::testing::AssertionSuccess();
  } else {
    return ::testing::AssertionFailure() << "unknown expected status \"" << expected << "\"";
  }
  return ::testing::AssertionFailure()
         << "expected status " << expected << ", the run ended with " << describe_end(r);
}

class golden_run : public ::testing::TestWithParam<golden_case> {};

TEST_P(golden_run, reproduces_reference_run) {
  const golden_case& c = GetParam();
  const fs::path expected_dir = c.dir / "expected";
  // These fatal checks leave the test before a temporary folder is created, so an incomplete case
  // leaves nothing behind.
  ASSERT_TRUE(fs::is_regular_file(c.dir / "input")) << c.dir << " has no input";
  ASSERT_TRUE(fs::is_directory(expected_dir / "files")) << c.dir << " has no expected/files";

  const std::string answer =
      fs::exists(c.dir / "answer") ? without_line_end(read_file(c.dir / "answer")) : std::string();
  const std::string expected_status = trimmed(read_file(expected_dir / "status"));
  const std::string expected_out = read_file(expected_dir / "stdout");
  const std::string expected_err = read_file(expected_dir / "stderr");
  const auto expected_files = regular_files(expected_dir / "files");

  const fs::path work = make_temp_dir("golden-" + c.name);
  fs::copy_file(c.dir / "input", work / "input");
  const run_result r = run_program(work, answer);

  // The checks from here on are non-fatal, so one run reports every kind of difference and still
  // reaches the cleanup below.
  EXPECT_TRUE(ends_as(expected_status, r)) << "standard error:\n" << r.err.substr(0, 2000);
  EXPECT_TRUE(r.out == expected_out)
      << "standard output differs: " << difference_hint(expected_out, r.out);
  EXPECT_TRUE(r.err == expected_err)
      << "standard error differs: " << difference_hint(expected_err, r.err);
  const std::string files_report = folder_difference(expected_files, regular_files(work));
  EXPECT_TRUE(files_report.empty()) << "working folder differs from expected/files:\n"
                                    << files_report;

  if (HasFailure()) {
    std::cout << "working folder kept for a look: " << work.string() << "\n";
  } else {
    fs::remove_all(work);
  }
}

INSTANTIATE_TEST_SUITE_P(reference, golden_run, ::testing::ValuesIn(golden_cases()),
                         [](const ::testing::TestParamInfo<golden_case>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "a-b.1" becomes "a_b_1". Names must also be unique, so folders "a-b"
                           // and "a_b" can't exist side by side.
                           for (char ch : info.param.name) {
                             bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                                          (ch >= '0' && ch <= '9');
                             name.push_back(alnum ? ch : '_');
                           }
                           return name;
                         });

// Guards against a moved or empty reference folder silently running no cases at all.
TEST(golden_set, holds_reference_runs) {
  const std::vector<golden_case> cases = golden_cases();
  EXPECT_GE(cases.size(), 1u) << "no reference runs found in " << KORVEX_GOLDEN_DIR;
  // Non-fatal checks let a single pass name every incomplete folder.
  for (const golden_case& c : cases) {
    EXPECT_TRUE(fs::is_regular_file(c.dir / "input")) << c.name;
    EXPECT_TRUE(fs::is_regular_file(c.dir / "expected" / "status")) << c.name;
  }
}

}  // namespace
