// korvex.exe, the Windows build (preset windows), under wine64: every reference run and every
// example gives the same bytes as on Linux (console, status and every file), on 1 and 15 threads
// and with the program on the portable power function alone (korvex-portable.exe, 15 threads:
// on one thread its own fma makes the larger examples take minutes); the pause
// reads the answer typed at the console; names Windows reserves for devices, and named pipes,
// are refused by the run and the check. Skipped, saying why, where wine64 or the cross build is
// missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/text_compare.h"

namespace {

namespace fs = std::filesystem;
using namespace korvex::testing;

const fs::path windows_build = KORVEX_WINDOWS_BUILD;
const fs::path wine_runner = KORVEX_WINE_RUNNER;

constexpr const char* pause_prompt_end = "Other input will terminate the job.\n";

bool wine_installed() {
  return fs::exists("/usr/lib/wine/wine64") || std::system("command -v wine64 >/dev/null") == 0;
}

// Why the Windows program cannot be run here, or empty.
std::string windows_program_missing() {
  if (!wine_installed()) return "wine64 is not installed (bash .ci/install installs it)";
  if (!fs::exists(windows_build / "korvex.exe") ||
      !fs::exists(windows_build / "tests/windows/korvex-portable.exe")) {
    return "no korvex.exe and korvex-portable.exe in " + windows_build.string() +
           ": cmake --preset windows && cmake --build --preset windows makes them (tests/run-all "
           "does)";
  }
  return {};
}

struct windows_program {
  const char* name;
  fs::path path;
  int threads;
};

const std::vector<windows_program>& programs() {
  static const std::vector<windows_program> list = {
      {"exe_1_thread", windows_build / "korvex.exe", 1},
      {"exe_15_threads", windows_build / "korvex.exe", 15},
      {"portable_pow_15_threads", windows_build / "tests/windows/korvex-portable.exe", 15},
  };
  return list;
}

// What a wine program prints when the wine server of its prefix has died under it; the program
// then hangs. Every program of the prefix running at that moment loses its server (seen once in
// many runs, while the whole suite ran at once).
constexpr const char* wine_server_crash = "wineserver crashed";

// Puts the folder back to `files`: what the run added is removed, what it changed restored.
void restore_folder(const fs::path& work, const std::map<std::string, std::string>& files) {
  for (const auto& [name, content] : regular_files(work)) {
    if (files.find(name) == files.end()) fs::remove(work / name);
  }
  for (const auto& [name, content] : files) write_file(work / name, content);
}

// Runs the Windows program in `work` under wine, with a terminal as standard input; the answer is
// typed at the console if the pause asks for it. A run whose wine server crashed is run once more
// from the folder as it was (the next wine program starts a new server).
run_result run_windows(const windows_program& p, const fs::path& work,
                       const std::vector<std::string>& args = {}, const std::string& answer = {},
                       bool with_terminal = true) {
  std::vector<std::string> command = {wine_runner.string(), p.path.string()};
  command.insert(command.end(), args.begin(), args.end());
  const env_additions env = {{"WINEPREFIX", (windows_build / "wine-prefix").string()},
                             {"OMP_NUM_THREADS", std::to_string(p.threads)}};
  const std::map<std::string, std::string> before = regular_files(work);
  run_result r;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) restore_folder(work, before);
    // The portable power function's own fma is ten times the processor's: a long bound under load.
    r = run_command(work, answer, command, env, with_terminal, std::chrono::minutes(10), {},
                    pause_prompt_end, wine_server_crash);
    if (!r.abandoned) return r;
  }
  ADD_FAILURE() << "the wine server crashed twice under " << p.path << " in " << work
                << "\nstandard error:\n"
                << r.err;
  return r;
}

// The status, the console and every file of a run against those expected.
void expect_same_run(const std::string& expected_status, const std::string& expected_out,
                     const std::string& expected_err,
                     const std::map<std::string, std::string>& expected_files, const run_result& r,
                     const fs::path& work) {
  if (expected_status == "nonzero") {
    EXPECT_TRUE(!r.signaled && r.status != 0 && r.status != 1) << describe_end(r);
  } else {
    EXPECT_EQ(std::to_string(r.status), expected_status) << describe_end(r) << "\n" << r.err;
  }
  EXPECT_TRUE(r.out == expected_out) << "standard output: " << difference_hint(expected_out, r.out);
  EXPECT_TRUE(r.err == expected_err) << "standard error: " << difference_hint(expected_err, r.err);
  const std::string files = folder_difference(expected_files, regular_files(work));
  EXPECT_TRUE(files.empty()) << files;
}

std::string trimmed_status(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string answer_line(const fs::path& file) {
  std::string text = read_file(file);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A reference run, or an example with the Linux program's run as the expected one.
struct windows_case {
  std::string name;
  fs::path input;
  fs::path expected;  // the reference run's expected/, empty for an example
};

std::vector<windows_case> windows_cases() {
  std::vector<windows_case> cases;
  for (const char* root : {KORVEX_GOLDEN_DIR, KORVEX_EXAMPLES_DIR}) {
    const bool golden = std::string(root) == KORVEX_GOLDEN_DIR;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
      if (!fs::is_regular_file(entry.path() / "input")) continue;
      cases.push_back({(golden ? "golden_" : "example_") + entry.path().filename().string(),
                       entry.path() / "input", golden ? entry.path() / "expected" : fs::path()});
    }
  }
  std::sort(cases.begin(), cases.end(),
            [](const windows_case& a, const windows_case& b) { return a.name < b.name; });
  return cases;
}

struct windows_run {
  windows_case task;
  std::size_t program;
};

void PrintTo(const windows_run& r, std::ostream* os) {
  *os << r.task.name << " " << programs()[r.program].name;
}

std::vector<windows_run> windows_runs() {
  std::vector<windows_run> runs;
  for (const windows_case& c : windows_cases()) {
    for (std::size_t p = 0; p < programs().size(); ++p) runs.push_back({c, p});
  }
  return runs;
}

class windows_build_run : public ::testing::TestWithParam<windows_run> {
 protected:
  void SetUp() override {
    const std::string missing = windows_program_missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

TEST_P(windows_build_run, gives_the_bytes_of_linux) {
  const windows_run& run = GetParam();
  const fs::path dir = run.task.input.parent_path();
  const std::string answer = fs::exists(dir / "answer") ? answer_line(dir / "answer") : "";
  std::string status, out, err;
  std::map<std::string, std::string> files;
  if (!run.task.expected.empty()) {
    status = trimmed_status(read_file(run.task.expected / "status"));
    out = read_file(run.task.expected / "stdout");
    err = read_file(run.task.expected / "stderr");
    files = regular_files(run.task.expected / "files");
  } else {
    const fs::path linux_work = make_temp_dir("linux-" + run.task.name);
    fs::copy_file(run.task.input, linux_work / "input");
    const run_result linux_run = run_program(linux_work, answer);
    status = std::to_string(linux_run.status);
    out = linux_run.out;
    err = linux_run.err;
    files = regular_files(linux_work);
    fs::remove_all(linux_work);
  }
  const fs::path work = make_temp_dir("windows-" + run.task.name);
  fs::copy_file(run.task.input, work / "input");
  const run_result r = run_windows(programs()[run.program], work, {}, answer);
  expect_same_run(status, out, err, files, r, work);
  if (HasFailure()) {
    std::cout << "working folder kept for a look: " << work.string() << "\n";
  } else {
    fs::remove_all(work);
  }
}

INSTANTIATE_TEST_SUITE_P(tasks, windows_build_run, ::testing::ValuesIn(windows_runs()),
                         [](const ::testing::TestParamInfo<windows_run>& info) {
                           return info.param.task.name + "_" + programs()[info.param.program].name;
                         });

class windows_build : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = windows_program_missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  const windows_program& exe = programs()[0];
};

// 22 components, one more than a material may have: the message, the pause, the stop.
constexpr const char* too_many_components = "Too many components\n1 1 1.0 0\n2 0\n1.0 22 SPAR\n";

TEST_F(windows_build, pause_reads_the_answer_typed_at_the_console) {
  const std::string prompt =
      "PAUSE  statement executed\n"
      "To resume execution, type go.  Other input will terminate the job.\n";
  struct pause_case {
    const char* answer;
    const char* end;
  } cases[] = {
      {"go", "Execution resumes after PAUSE.\n"},
      {"GO", "STOP\n"},
      {"go on", "STOP\n"},
      {"", "STOP\n"},
  };
  for (const pause_case& c : cases) {
    SCOPED_TRACE(std::string("answer \"") + c.answer + "\"");
    const fs::path work = make_temp_dir("windows-pause");
    write_file(work / "input", too_many_components);
    const run_result r = run_windows(exe, work, {}, c.answer);
    EXPECT_EQ(r.status, 1) << describe_end(r) << "\n" << r.err;
    EXPECT_EQ(r.err, prompt + c.end);
    fs::remove_all(work);
  }
  // Without a console the pause says it cannot read an answer.
  const fs::path work = make_temp_dir("windows-pause");
  write_file(work / "input", too_many_components);
  const run_result r = run_windows(exe, work, {}, "", false);
  EXPECT_EQ(r.status, 1) << describe_end(r);
  EXPECT_EQ(r.err, prompt + "PAUSE: the console cannot be opened to read the answer\n");
  fs::remove_all(work);
}

// Result names (of at most 12 characters) that Windows reserves for devices, or that name a named
// pipe, are refused by the run at their open (the failure report) and by the check (an error
// line, status 2).
TEST_F(windows_build, reserved_names_and_named_pipes_are_refused) {
  struct refused_name {
    const char* name;
    const char* reason;
  } cases[] = {
      {"aux", "a name that Windows reserves for a device"},
      {"NUL.dat", "a name that Windows reserves for a device"},
      {"sub/Com1.txt", "a name that Windows reserves for a device"},
      {"LPT9.x.dat", "a name that Windows reserves for a device"},
      {R"(\\.\pipe\kx)", "a named pipe, which korvex does not use on Windows"},
  };
  for (const refused_name& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input =
        std::string("He in C\n1 1 0.01 0\n2 0\n0 1 SPAR\n") + c.name + "\n6 0 100 40\n6_6.dat\n";
    const fs::path work = make_temp_dir("windows-reserved");
    fs::create_directory(work / "sub");
    write_file(work / "input", input);
    const run_result run = run_windows(exe, work);
    EXPECT_EQ(run.status, 2) << describe_end(run) << "\n" << run.err;
    EXPECT_EQ(run.err.rfind(std::string("open: ") + c.reason + "\napparent state: unit 34 named " +
                                c.name + "\n",
                            0),
              0u)
        << run.err;
    EXPECT_FALSE(fs::exists(work / "6_6.dat"));
    const run_result check = run_windows(exe, work, {"--check"});
    EXPECT_EQ(check.status, 2) << describe_end(check);
    EXPECT_NE(check.out.find(std::string("error: the result file ") + c.name +
                             " of He-4 in C-12 cannot be written: it is " + c.reason + "\n"),
              std::string::npos)
        << check.out;
    fs::remove_all(work);
  }
}

// A larger task than the examples: N in SiC up to 20 MeV, six tables, on 15 threads and on the
// portable power function, against the Linux program.
TEST_F(windows_build, larger_task_gives_the_bytes_of_linux) {
  std::string input = read_file(fs::path(KORVEX_GOLDEN_DIR) / "sic_srim" / "input");
  const std::string line = "1 1 0.25 13\n";
  ASSERT_NE(input.find(line), std::string::npos);
  input.replace(input.find(line), line.size(), "1 1 20 13\n");
  const fs::path linux_work = make_temp_dir("linux-larger");
  write_file(linux_work / "input", input);
  const run_result expected = run_program(linux_work, "");
  ASSERT_EQ(expected.status, 0) << expected.err;
  for (const windows_program& p : {programs()[1], programs()[2]}) {
    SCOPED_TRACE(p.name);
    const fs::path work = make_temp_dir("windows-larger");
    write_file(work / "input", input);
    const run_result r = run_windows(p, work);
    expect_same_run("0", expected.out, expected.err, regular_files(linux_work), r, work);
    fs::remove_all(work);
  }
  fs::remove_all(linux_work);
}

}  // namespace
