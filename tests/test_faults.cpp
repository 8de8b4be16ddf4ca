// Fault cases, each a run of the program in a temporary folder: odd but valid tasks give the tables
// of their plain forms; bad tasks end with a message or the failure report, never a crash or a
// hang; faults of the files a run writes end through the failure report; "input" is never written;
// a killed run leaves no file that mixes new and stale lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/program_runner.h"
#include "support/text_compare.h"

namespace {

namespace fs = std::filesystem;
using namespace korvex::testing;

const fs::path golden = KORVEX_GOLDEN_DIR;

// Fe in Fe with the Burenkov et al. form up to 0.3 MeV: one pair, fast.
const std::string fe_task =
    "Fe self-irradiation, Burenkov form\n1 1 0.3 1\n26 0\n7.8658 1 spar\nfe_fe.dat\n26 55.847 100 "
    "40\nfe_fe2.dat\n";

struct task_run {
  run_result result;
  std::map<std::string, std::string> files;
};

// Runs the program on `input` in a fresh folder; `prepare` may add files first.
task_run run_task(const std::string& input,
                  const std::function<void(const fs::path&)>& prepare = {},
                  const std::string& answer = "") {
  fs::path dir = make_temp_dir("fault");
  write_file(dir / "input", input);
  if (prepare) prepare(dir);
  task_run run{run_program(dir, answer), regular_files(dir)};
  fs::remove_all(dir);
  return run;
}

void expect_input_unchanged(const task_run& run, const std::string& input) {
  auto it = run.files.find("input");
  ASSERT_NE(it, run.files.end());
  EXPECT_EQ(it->second, input);
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST(OddValidTasks, GiveTheTablesOfTheirPlainForms) {
  const task_run plain = run_task(fe_task);
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  ASSERT_EQ(plain.files.count("fe_fe.dat"), 1u);

  // CR LF line ends.
  task_run with_crlf = run_task(crlf(fe_task));
  EXPECT_EQ(with_crlf.result.status, 0);
  EXPECT_EQ(with_crlf.result.out, plain.result.out);
  EXPECT_EQ(with_crlf.files.at("fe_fe.dat"), plain.files.at("fe_fe.dat"));
  EXPECT_EQ(with_crlf.files.at("check.kvx"), plain.files.at("check.kvx"));

  // A title line of 1 MB: the check file shows its first 80 columns.
  std::string long_title = std::string(80, 'T') + std::string(1 << 20, 'x');
  std::string title_task = long_title + fe_task.substr(fe_task.find('\n'));
  std::string short_task = std::string(80, 'T') + fe_task.substr(fe_task.find('\n'));
  task_run long_run = run_task(title_task);
  task_run short_run = run_task(short_task);
  EXPECT_EQ(long_run.result.status, 0);
  EXPECT_EQ(long_run.files.at("check.kvx"), short_run.files.at("check.kvx"));
  EXPECT_EQ(long_run.files.at("fe_fe.dat"), plain.files.at("fe_fe.dat"));
  expect_input_unchanged(long_run, title_task);

  // Names with characters that are odd but legal in a file name.
  for (const std::string name : {"a-b+c=d@e.f", "x#y%z&w", "(p)[q]{r}", "\xc3\xa9t\xc3\xa9.dat",
                                 "a'b\"c;d", "-n", "tab\tname"}) {
    SCOPED_TRACE(name);
    std::string task = fe_task;
    task.replace(task.find("fe_fe.dat"), 9, name);
    task_run odd = run_task(task);
    EXPECT_EQ(odd.result.status, 0) << odd.result.err;
    ASSERT_EQ(odd.files.count(name), 1u);
    EXPECT_EQ(odd.files.at(name), plain.files.at("fe_fe.dat"));
  }
}

struct bad_case {
  const char* what;
  std::string input;
  int status;               // 1: a message; 2: the failure report
  std::string first_error;  // beginning of standard error
};

TEST(BadTasks, EndWithAMessageOrTheFailureReport) {
  std::mt19937 random(20261220);
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>(random() & 0xff);
  const std::string pause = "PAUSE  statement executed\n";
  const std::vector<bad_case> cases = {
      {"NUL byte in a number", std::string("t\n1 1 1\0 0\n", 11), 2, "invalid number: "},
      {"emax too large for a double", "t\n1 1 1e999 0\n2 0\n0 1 SPAR\nf\n6 0 100 40\ng\n", 1,
       pause},
      {"atomic number too large for a double", "t\n1 1 1 0\n2e999 0\n0 1 SPAR\nf\n6 0 100 40\ng\n",
       1, pause},
      {"count too large for an integer", "t\n1 1 1 0\n2 0\n0 99999999999 SPAR\n", 2,
       "invalid integer: integer out of range"},
      {"last line without line end", "t\n1 1 1 0\n2 0\n0 1 SPAR\nf\n6 0 100 40\ng", 1, pause},
      {"empty file", "", 1, pause},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    task_run run = run_task(c.input);
    EXPECT_FALSE(run.result.signaled) << describe_end(run.result);
    EXPECT_EQ(run.result.status, c.status) << run.result.err;
    EXPECT_EQ(run.result.err.substr(0, c.first_error.size()), c.first_error);
    expect_input_unchanged(run, c.input);
    EXPECT_EQ(run.files.size(), 2u);  // input and check.kvx, nothing else
  }
  // Binary garbage: any refusal, but a clean one.
  for (int variant = 0; variant < 20; ++variant) {
    std::string input = garbage.substr(static_cast<std::size_t>(variant) * 150, 1500);
    task_run run = run_task(input);
    EXPECT_FALSE(run.result.signaled) << describe_end(run.result);
    EXPECT_TRUE(run.result.status == 1 || run.result.status == 2) << describe_end(run.result);
    expect_input_unchanged(run, input);
  }
}

TEST(BadTasks, MissingInputOrInputThatIsAFolder) {
  fs::path dir = make_temp_dir("fault");
  run_result missing = run_program(dir, "");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out.find("U N E X P E C T E D   E N D"), 2u);
  EXPECT_EQ(read_file(dir / "input"), "");  // created empty
  // A folder is opened for reading only and reads as an immediate end of file.
  fs::remove(dir / "input");
  fs::create_directory(dir / "input");
  run_result folder = run_program(dir, "");
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.out,
            "  U N E X P E C T E D   E N D   O F   I N P U T \n"
            "                         press any key...\n");
  EXPECT_EQ(folder.err,
            "PAUSE  statement executed\nTo resume execution, type go.  Other input will "
            "terminate the job.\nSTOP\n");
  EXPECT_TRUE(fs::is_directory(dir / "input"));
  EXPECT_EQ(read_file(dir / "check.kvx"), "");
  fs::remove_all(dir);
}

// Two components: pairs in the order n_si, n_c, si_si, si_c, k_si, k_c; `fourth_name` replaces
// si_c.dat.
std::string two_component_task(const std::string& fourth_name) {
  return "SiC\n1 1 0.02 0\n7 14.007\n3.21 2 SPAR\nn_si.dat n_c.dat\n14 28.086 50 35\nsi_si.dat " +
         fourth_name + "\n6 12.011 50 20\nk_si.dat k_c.dat\n";
}

TEST(WrittenFileFaults, ResultFileThatCannotBeOpenedOrWritten) {
  const task_run plain = run_task(two_component_task("si_c.dat"));
  ASSERT_EQ(plain.result.status, 0);
  ASSERT_EQ(plain.files.size(), 8u);

  // A folder that does not exist: the earlier pairs' tables complete, the later ones absent.
  task_run missing = run_task(two_component_task("nodir/si.dat"));
  EXPECT_EQ(missing.result.status, 2);
  EXPECT_EQ(missing.result.err,
            "open: No such file or directory\napparent state: unit 34 named nodir/si.dat\n"
            "lately writing sequential formatted external IO\n");
  EXPECT_EQ(missing.files.at("n_si.dat"), plain.files.at("n_si.dat"));
  EXPECT_EQ(missing.files.at("n_c.dat"), plain.files.at("n_c.dat"));
  EXPECT_EQ(missing.files.at("si_si.dat"), plain.files.at("si_si.dat"));
  EXPECT_EQ(missing.files.at("check.kvx"), plain.files.at("check.kvx"));
  EXPECT_EQ(missing.files.size(), 5u);  // input, check.kvx and the three complete tables

  // A full device.
  task_run full = run_task(two_component_task("/dev/full"));
  EXPECT_EQ(full.result.status, 2);
  EXPECT_EQ(full.result.err.substr(0, 31), "write: No space left on device\n");
  EXPECT_NE(full.result.err.find("apparent state: unit 34 named /dev/full\n"), std::string::npos);
  EXPECT_EQ(full.files.at("si_si.dat"), plain.files.at("si_si.dat"));
  EXPECT_EQ(full.files.count("k_si.dat"), 0u);

  // The input file or the check file named as a result file, also under another spelling.
  for (const std::string name : {"input", "./input", "check.kvx", "./check.kvx"}) {
    SCOPED_TRACE(name);
    std::string task = two_component_task(name);
    task_run own = run_task(task);
    EXPECT_EQ(own.result.status, 2);
    std::string which = name.find("input") != std::string::npos ? "input" : "check";
    EXPECT_EQ(own.result.err, "open: the result file is the " + which +
                                  " file\napparent state: unit 34 named " + name +
                                  "\nlately writing sequential formatted external IO\n");
    expect_input_unchanged(own, task);
    EXPECT_EQ(own.files.at("check.kvx"), plain.files.at("check.kvx"));
    EXPECT_EQ(own.files.at("si_si.dat"), plain.files.at("si_si.dat"));
  }
}

// Twelve pairs of 271 energies each: the worker threads run far ahead of the writer and wait for
// room when the open of the second table fails; the run must still end at once, cleanly.
TEST(WrittenFileFaults, FailureWhileWorkersRunAhead) {
  const std::string task =
      "three components\n1 1 0.001 0\n2 0\n5 3 SPAR\na1 nodir/a2 a3\n6 0 1 40\nb1 b2 b3\n14 0 1 "
      "40\nd1 d2 d3\n26 0 1 40\ne1 e2 e3\n";
  for (const char* threads : {"2", "15"}) {
    SCOPED_TRACE(threads);
    fs::path dir = make_temp_dir("ahead");
    write_file(dir / "input", task);
    run_result result = run_program(dir, "", {{"OMP_NUM_THREADS", threads}});
    EXPECT_FALSE(result.signaled) << describe_end(result);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err.substr(0, 32), "open: No such file or directory\n");
    std::map<std::string, std::string> files = regular_files(dir);
    EXPECT_EQ(files.size(), 3u);  // input, check.kvx and the first table
    EXPECT_EQ(std::count(files.at("a1").begin(), files.at("a1").end(), '\n'), 8 + 271);
    fs::remove_all(dir);
  }
}

// A folder is opened for reading only: the first write, a list-directed line, is refused.
TEST(WrittenFileFaults, CheckFileThatCannotBeWritten) {
  task_run run =
      run_task(fe_task, [](const fs::path& dir) { fs::create_directory(dir / "check.kvx"); });
  EXPECT_EQ(run.result.status, 2);
  EXPECT_EQ(run.result.err,
            "list output start: can't write file\napparent state: unit 33 named check.kvx\n"
            "last format: list io\nlately writing sequential formatted external IO\n");
  expect_input_unchanged(run, fe_task);
  EXPECT_EQ(run.files.size(), 1u);
}

// check.kvx that is the input under another name: refused before the task is touched.
TEST(WrittenFileFaults, CheckFileThatIsTheInput) {
  const std::string report =
      "open: the check file is the input file\napparent state: unit 33 named check.kvx\n"
      "lately writing sequential formatted external IO\n";
  using link_maker = void (*)(const fs::path&, const fs::path&);
  const std::pair<const char*, link_maker> links[] = {
      {"symbolic link", [](const fs::path& to, const fs::path& at) { fs::create_symlink(to, at); }},
      {"hard link", [](const fs::path& to, const fs::path& at) { fs::create_hard_link(to, at); }},
  };
  for (const auto& [what, make_link] : links) {
    SCOPED_TRACE(what);
    task_run run = run_task(fe_task, [make = make_link](const fs::path& dir) {
      make(dir / "input", dir / "check.kvx");
    });
    EXPECT_EQ(run.result.status, 2);
    EXPECT_EQ(run.result.err, report);
    EXPECT_EQ(run.result.out, "");
    expect_input_unchanged(run, fe_task);
  }
}

// Starts the program in `dir` with the given thread count and returns its pid; its standard
// output goes to `out_fd`.
pid_t start_program(const fs::path& dir, int out_fd) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("OMP_NUM_THREADS", "1", 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(null_fd, 2);
    ::execl(KORVEX_PROGRAM, KORVEX_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

TEST(KilledRun, LeavesNoFileThatMixesNewAndStaleLines) {
  const std::string expected_table = read_file(golden / "he_in_c/expected/files/he_c.dat");
  const std::string expected_check = read_file(golden / "he_in_c/expected/files/check.kvx");
  std::string stale;
  for (int i = 0; i < 5000; ++i) stale += "stale line of an older run\n";
  for (int signal_number : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    fs::path dir = make_temp_dir("killed");
    fs::copy_file(golden / "he_in_c/input", dir / "input");
    write_file(dir / "he_c.dat", stale);
    write_file(dir / "check.kvx", stale);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t pid = start_program(dir, pipe_fds[1]);
    ::close(pipe_fds[1]);
    // Wait until the first pair has listed its energies up to 0.5 MeV: in the middle of the pair.
    std::string console;
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (console.find("  0.50    \n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      console.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(pid, signal_number);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipe_fds[0]);
    ASSERT_NE(console.find("  0.50    \n"), std::string::npos) << console;
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));

    std::string table = read_file(dir / "he_c.dat");
    EXPECT_EQ(table.find("stale"), std::string::npos);
    EXPECT_GT(table.size(), 8u * 60);
    EXPECT_LT(table.size(), expected_table.size());
    EXPECT_EQ(expected_table.compare(0, table.size(), table), 0) << "not a beginning of the table";
    EXPECT_EQ(table.back(), '\n');
    EXPECT_EQ(read_file(dir / "check.kvx"), expected_check);
    fs::remove_all(dir);
  }
}

}  // namespace
