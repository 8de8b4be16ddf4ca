// korvex-mpi end to end under mpirun: every reference run and a task of many pairs give the bytes
// of the serial korvex for 1 to 3 ranks of 1 or 2 threads; every way a run ends (input error,
// failure report, a killed rank, a signal to mpirun) ends all ranks with the status korvex gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "run/journal.h"
#include "support/console_lines.h"
#include "support/program_runner.h"
#include "support/text_compare.h"
#include "textio/checksum.h"
#include "textio/files.h"
#include "textio/run_end.h"

namespace {

namespace fs = std::filesystem;
using namespace korvex::testing;

const fs::path golden = KORVEX_GOLDEN_DIR;

struct layout {
  int ranks;
  int threads;
};

const std::vector<layout> all_layouts = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}};

std::string layout_name(const layout& l) {
  return std::to_string(l.ranks) + "x" + std::to_string(l.threads);
}

// Ranks may exceed the cores of a small CI machine, and parallel tests must not all be bound to
// the first cores; -q keeps mpirun's own note on a non-zero exit off standard error.
std::vector<std::string> mpirun(int ranks, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> command = {KORVEX_MPIEXEC, "-q", "--oversubscribe",    "--bind-to",
                                      "none",         "-n", std::to_string(ranks)};
  command.insert(command.end(), extra.begin(), extra.end());
  command.push_back(KORVEX_MPI_PROGRAM);
  return command;
}

env_additions mpi_env(int threads) {
  return {{"OMP_NUM_THREADS", std::to_string(threads)},
          // Open MPI refuses root unless told; CI containers often run as root.
          {"OMPI_ALLOW_RUN_AS_ROOT", "1"},
          {"OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1"},
          // Containers often forbid the cross-process memory access of large messages; this
          // program's messages are small anyway.
          {"OMPI_MCA_btl_vader_single_copy_mechanism", "none"}};
}

struct task_output {
  run_result result;
  std::map<std::string, std::string> files;
};

// Runs `command` in a fresh folder holding `input`; `prepare` may add files first.
// `before_exec` runs in the child just before mpirun is executed (see run_command).
task_output run_in_folder(const std::string& input, const std::vector<std::string>& command,
                          const env_additions& env, const std::string& answer = "",
                          bool with_terminal = true,
                          const std::function<void(const fs::path&)>& prepare = {},
                          const std::function<void()>& before_exec = {}) {
  fs::path dir = make_temp_dir("mpi");
  write_file(dir / "input", input);
  if (prepare) prepare(dir);
  task_output out{
      run_command(dir, answer, command, env, with_terminal, default_run_timeout, before_exec),
      regular_files(dir)};
  // The journal of a resumed run is compared by what it lets a later run keep.
  out.files.erase("korvex.journal");
  fs::remove_all(dir);
  return out;
}

task_output run_serial(const std::string& input, const std::string& answer = "",
                       const std::function<void(const fs::path&)>& prepare = {}) {
  return run_in_folder(input, {KORVEX_PROGRAM}, {{"OMP_NUM_THREADS", "1"}}, answer, true, prepare);
}

task_output run_mpi(const std::string& input, const layout& l, const std::string& answer = "",
                    bool with_terminal = true,
                    const std::function<void(const fs::path&)>& prepare = {}) {
  return run_in_folder(input, mpirun(l.ranks), mpi_env(l.threads), answer, with_terminal, prepare);
}

void expect_same_run(const task_output& expected, const task_output& actual) {
  EXPECT_FALSE(actual.result.signaled) << describe_end(actual.result);
  EXPECT_EQ(actual.result.status, expected.result.status) << actual.result.err.substr(0, 2000);
  EXPECT_EQ(difference_hint(expected.result.out, actual.result.out), "");
  EXPECT_EQ(difference_hint(expected.result.err, actual.result.err), "");
  EXPECT_EQ(folder_difference(expected.files, actual.files), "");
}

// ---- Every reference run, on every layout ----------------------------------------------------

struct golden_run_case {
  std::string name;
  layout shape;
};

void PrintTo(const golden_run_case& c, std::ostream* os) {
  *os << c.name << " on " << layout_name(c.shape);
}

std::vector<golden_run_case> golden_run_cases() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(golden)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<golden_run_case> cases;
  for (const std::string& name : names) {
    for (const layout& l : all_layouts) cases.push_back({name, l});
  }
  return cases;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class golden_under_mpi : public ::testing::TestWithParam<golden_run_case> {};

// The pause reads what mpirun forwards to rank 0's standard input: here the answer typed ahead on
// mpirun's terminal, as the reference runs had it typed on korvex's.
TEST_P(golden_under_mpi, reproduces_reference_run) {
  const golden_run_case& c = GetParam();
  const fs::path dir = golden / c.name;
  const fs::path expected_dir = dir / "expected";
  task_output expected;
  expected.result.out = read_file(expected_dir / "stdout");
  expected.result.err = read_file(expected_dir / "stderr");
  expected.files = regular_files(expected_dir / "files");
  // "nonzero" is the failure report's abnormal end, which korvex makes with status_failure.
  const std::string status = trimmed(read_file(expected_dir / "status"));
  expected.result.status = status == "nonzero" ? korvex::status_failure : std::stoi(status);
  const std::string answer =
      fs::exists(dir / "answer") ? trimmed(read_file(dir / "answer")) : std::string();

  expect_same_run(expected, run_mpi(read_file(dir / "input"), c.shape, answer));
}

INSTANTIATE_TEST_SUITE_P(reference, golden_under_mpi, ::testing::ValuesIn(golden_run_cases()),
                         [](const ::testing::TestParamInfo<golden_run_case>& info) {
                           std::string name = info.param.name + "_" + layout_name(info.param.shape);
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char ch) {
                                 return !std::isalnum(static_cast<unsigned char>(ch));
                               },
                               '_');
                           return name;
                         });

// ---- Many pairs -------------------------------------------------------------------------------

// Si ions in a material of Si, C and N up to 0.5 MeV: the Si component equals the primary and is
// skipped, so nine pairs of 491 energies, blocks crossing from one pair into the next.
const std::string three_components =
    "Si in SiCN\n1 1 0.5 0\n14 28.086\n3.0 3 SPAR\np_si.dat p_c.dat p_n.dat\n14 28.086 40 35\n"
    "s1 s2 s3\n6 12.011 40 20\n c_si.dat c_c.dat c_n.dat\n7 14.007 20 25\nn_si.dat n_c.dat "
    "n_n.dat\n";

// He in C with emax below the first grid energy: two tables of headers only, no point to deal.
const std::string no_energies =
    "He in C, nothing to walk\n1 1 1e-7 0\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n";

TEST(ManyPairs, SameBytesAsTheSerialRunOnEveryLayout) {
  for (const auto& [what, task, files] :
       {std::tuple{"nine pairs", three_components, std::size_t{11}},
        std::tuple{"pairs without energies", no_energies, std::size_t{4}}}) {
    SCOPED_TRACE(what);
    const task_output serial = run_serial(task);
    ASSERT_EQ(serial.result.status, 0) << serial.result.err;
    ASSERT_EQ(serial.files.size(), files);  // input, check.kvx and the tables
    for (const layout& l : all_layouts) {
      SCOPED_TRACE(layout_name(l));
      expect_same_run(serial, run_mpi(task, l));
    }
  }
}

// ---- arc-dpa ----------------------------------------------------------------------------------

// With --arc-dpa the arc-dpa tables too, the same bytes as the serial run's on every layout; a
// component without parameters and a bad parameter file end every rank as they end korvex.
TEST(ArcDpa, SameTablesAndEndsAsTheSerialRun) {
  auto parameters = [](const std::string& text) {
    return [text](const fs::path& dir) { write_file(dir / "arc.par", text); };
  };
  struct arc_case {
    const char* what;
    std::string text;
    int status;
  };
  const arc_case cases[] = {
      {"every component given", "# Si, C, N\n14 -0.5 0.3\n6 -0.6 0.2\n7 -0.55 0.25\n", 0},
      {"no parameters for N", "14 -0.5 0.3\n6 -0.6 0.2\n", 1},
      {"a bad line", "14 -0.5 0.3 0\n", 2},
  };
  for (const arc_case& c : cases) {
    SCOPED_TRACE(c.what);
    const task_output serial =
        run_in_folder(three_components, {KORVEX_PROGRAM, "--arc-dpa=arc.par"},
                      {{"OMP_NUM_THREADS", "1"}}, "", true, parameters(c.text));
    ASSERT_EQ(serial.result.status, c.status) << serial.result.out << serial.result.err;
    if (c.status == 0) {
      ASSERT_EQ(serial.files.size(), 2u + 9u + 9u + 1u);  // input, check.kvx, tables, arc.par
    }
    const std::vector<layout> layouts =
        c.status == 0 ? std::vector<layout>{{1, 2}, {2, 1}, {3, 2}} : std::vector<layout>{{3, 1}};
    for (const layout& l : layouts) {
      SCOPED_TRACE(layout_name(l));
      std::vector<std::string> command = mpirun(l.ranks);
      command.push_back("--arc-dpa=arc.par");
      task_output mpi = run_in_folder(three_components, command, mpi_env(l.threads), "", true,
                                      parameters(c.text));
      // The refusal of a bad file names the program.
      std::string err = serial.result.err;
      for (std::size_t at = 0; (at = err.find("korvex:", at)) != std::string::npos; at += 11) {
        err.replace(at, 7, "korvex-mpi:");
      }
      task_output expected = serial;
      expected.result.err = err;
      expect_same_run(expected, mpi);
    }
  }
}

// korvex-mpi --resume --arc-dpa after a stop inside a table: the result tables are kept as far as
// they are right and every .arc table is written again whole, on every rank's values: the files
// of the uninterrupted serial run.
TEST(ArcDpa, ResumedGivesTheUninterruptedRun) {
  const std::string parameters = "14 -0.5 0.3\n6 -0.6 0.2\n7 -0.55 0.25\n";
  auto prepared = [&](const fs::path& dir) { write_file(dir / "arc.par", parameters); };
  const task_output serial = run_in_folder(three_components, {KORVEX_PROGRAM, "--arc-dpa=arc.par"},
                                           {{"OMP_NUM_THREADS", "1"}}, "", true, prepared);
  ASSERT_EQ(serial.result.status, 0) << serial.result.err;
  const std::vector<std::string> tables = {"p_si.dat", "p_c.dat", "p_n.dat", "c_si.dat", "c_c.dat"};
  for (const layout& l : {layout{2, 1}, layout{3, 2}}) {
    SCOPED_TRACE(layout_name(l));
    std::vector<std::string> command = mpirun(l.ranks);
    command.push_back("--resume");
    command.push_back("--arc-dpa=arc.par");
    const task_output resumed = run_in_folder(
        three_components, command, mpi_env(l.threads), "", true, [&](const fs::path& dir) {
          prepared(dir);
          write_file(dir / "check.kvx", serial.files.at("check.kvx"));
          // Four tables done, the fifth and its .arc table cut.
          for (const std::string& name : tables) {
            const std::string& table = serial.files.at(name);
            const std::string& arc = serial.files.at(name + ".arc");
            const bool cut = name == tables.back();
            write_file(dir / name, cut ? table.substr(0, table.size() / 2) : table);
            write_file(dir / (name + ".arc"), cut ? arc.substr(0, arc.size() / 3) : arc);
          }
        });
    EXPECT_EQ(resumed.result.status, 0) << resumed.result.err;
    EXPECT_EQ(resumed.result.err, "");
    EXPECT_EQ(folder_difference(serial.files, resumed.files), "");
    EXPECT_NE(resumed.result.out.find(" resume: p_si.dat kept whole"), std::string::npos)
        << resumed.result.out;
  }
}

// ---- Resumed runs -----------------------------------------------------------------------------

// A folder as an earlier run left it, resumed by korvex-mpi: `prepare` makes it from the folder
// holding `input`, `expected` is the uninterrupted serial run, `said` a part of the console.
struct resume_moment {
  const char* what;
  std::string input;
  std::function<void(const fs::path&)> prepare;
  const task_output* expected;
  std::string said;
};

// Every moment resumed on two layouts gives the expected run's files and console.
void expect_resumed_runs(const std::vector<resume_moment>& moments) {
  for (const layout& l : {layout{2, 1}, layout{3, 2}}) {
    SCOPED_TRACE(layout_name(l));
    std::vector<std::string> command = mpirun(l.ranks);
    command.push_back("--resume");
    for (const resume_moment& m : moments) {
      SCOPED_TRACE(m.what);
      const task_output resumed =
          run_in_folder(m.input, command, mpi_env(l.threads), "", true, m.prepare);
      EXPECT_EQ(resumed.result.status, 0) << resumed.result.err;
      EXPECT_EQ(resumed.result.err, "");
      EXPECT_EQ(folder_difference(m.expected->files, resumed.files), "");
      EXPECT_EQ(difference_hint(m.expected->result.out, without_resume_lines(resumed.result.out)),
                "");
      EXPECT_NE(resumed.result.out.find(m.said), std::string::npos) << resumed.result.out;
    }
  }
}

std::string with_other_ed(std::string input) {
  input.replace(input.find("6 12.011 40 20"), 14, "6 12.011 40 28");
  return input;
}

// korvex-mpi --resume after a stop at several moments, and after a run of another Ed, on several
// layouts, without a journal: the files of the uninterrupted serial run (the first round checks
// the kept tables' last lines on every rank, the second computes the rest).
TEST(Resume, GivesTheUninterruptedRunOnEveryLayout) {
  const std::vector<std::string> tables = {"p_si.dat", "p_c.dat",  "p_n.dat", "c_si.dat", "c_c.dat",
                                           "c_n.dat",  "n_si.dat", "n_c.dat", "n_n.dat"};
  const task_output serial = run_serial(three_components);
  ASSERT_EQ(serial.result.status, 0) << serial.result.err;
  const task_output other = run_serial(with_other_ed(three_components));
  const std::size_t table = serial.files.at("p_si.dat").size();
  // The folder of a run stopped in table `stopped` after `bytes` bytes of it.
  auto stopped_in = [&](std::size_t stopped, std::size_t bytes) {
    return [&, stopped, bytes](const fs::path& dir) {
      write_file(dir / "check.kvx", serial.files.at("check.kvx"));
      for (std::size_t q = 0; q < stopped && q < tables.size(); ++q) {
        write_file(dir / tables[q], serial.files.at(tables[q]));
      }
      if (stopped < tables.size()) {
        write_file(dir / tables[stopped], serial.files.at(tables[stopped]).substr(0, bytes));
      }
    };
  };
  expect_resumed_runs({
      {"before the first table", three_components, stopped_in(0, 0), &serial, " resume: "},
      {"inside the first table", three_components, stopped_in(0, table / 2), &serial, " resume: "},
      {"inside a later table", three_components, stopped_in(4, table - 5000), &serial, " resume: "},
      {"on the last line", three_components, stopped_in(8, table - 30), &serial, " resume: "},
      {"after the last table", three_components, stopped_in(9, 0), &serial, " resume: "},
      {"after the run of another Ed", with_other_ed(three_components), stopped_in(9, 0), &other,
       " resume: "},
  });
}

// korvex-mpi --resume in a folder whose journal a serial --resume run kept: lines after the
// journal's record, a flipped bit, a changed Ed and a complete folder give the uninterrupted
// serial run's files.
TEST(Resume, WithTheJournalOnEveryLayout) {
  const task_output serial = run_serial(three_components);
  const task_output other = run_serial(with_other_ed(three_components));
  // The folder of a complete serial --resume run of the task, then changed.
  auto journaled = [](const std::string& input, void (*change)(const fs::path&)) {
    return [input, change](const fs::path& dir) {
      write_file(dir / "input", three_components);
      const run_result first =
          run_command(dir, "", {KORVEX_PROGRAM, "--resume"}, {{"OMP_NUM_THREADS", "2"}});
      ASSERT_EQ(first.status, 0) << first.err;
      write_file(dir / "input", input);
      if (change != nullptr) change(dir);
    };
  };
  expect_resumed_runs({
      {"complete", three_components, journaled(three_components, nullptr), &serial,
       " resume: n_n.dat kept whole (491 lines)\n"},
      {"lines after the record", three_components,
       journaled(three_components,
                 [](const fs::path& dir) {
                   korvex::journal_contents j;
                   const korvex::file_id folder = korvex::identity_of(dir.string()).value();
                   ASSERT_EQ(korvex::read_journal(read_file(dir / "korvex.journal"), folder, j),
                             "");
                   korvex::journal_entry& e = j.files[4];
                   const std::string table = read_file(dir / e.name);
                   std::size_t at = 0;
                   for (int k = 0; k < 8 + 100; ++k) at = table.find('\n', at) + 1;
                   e.lines = 108;
                   e.bytes = at;
                   e.crc = korvex::checksum(0, std::string_view(table).substr(0, at));
                   write_file(dir / "korvex.journal", korvex::journal_text(j, folder));
                 }),
       &serial, " resume: c_c.dat kept up to line 100 of 491, continued from there\n"},
      {"a flipped bit", three_components,
       journaled(three_components,
                 [](const fs::path& dir) {
                   std::string table = read_file(dir / "p_c.dat");
                   table[5000] = static_cast<char>(table[5000] ^ 4);
                   write_file(dir / "p_c.dat", table);
                 }),
       &serial, " resume: p_c.dat written again: "},
      {"another Ed", with_other_ed(three_components),
       journaled(with_other_ed(three_components), nullptr), &other,
       " resume: p_si.dat written again: the task changed: Ed of component 2\n"},
  });
}

// ---- Run ends ---------------------------------------------------------------------------------

// Twelve pairs of 271 energies: the ranks compute far ahead of the writer when the open of the
// second table fails.
const std::string twelve_pairs =
    "three components\n1 1 0.001 0\n2 0\n5 3 SPAR\na1 nodir/a2 a3\n6 0 1 40\nb1 b2 b3\n14 0 1 "
    "40\nd1 d2 d3\n26 0 1 40\ne1 e2 e3\n";

std::string with_result_name(std::string task, const std::string& name) {
  task.replace(task.find("nodir/a2"), 8, name);
  return task;
}

struct end_case {
  const char* what;
  std::string input;
  std::string answer;
  std::function<void(const fs::path&)> prepare;
};

// Each run end of korvex, also those after the ranks have the task: the same message once, the
// same files and the same status, and mpirun returns only once every rank has ended.
TEST(RunEnds, LikeTheSerialRun) {
  const std::vector<end_case> cases = {
      {"result file that cannot be opened while ranks run ahead", twelve_pairs, "", {}},
      {"failed write of a result file", with_result_name(twelve_pairs, "/dev/full"), "", {}},
      {"result file that is the input file", with_result_name(twelve_pairs, "input"), "", {}},
      {"check file that cannot be opened, before the task is sent", twelve_pairs, "",
       [](const fs::path& dir) { fs::create_directory(dir / "check.kvx"); }},
      {"input error answered go: resumes, then stops",
       read_file(golden / "error_e7_names_under_spar/input"),
       "go",
       {}},
      {"input error answered otherwise", read_file(golden / "error_e5_nk22/input"), "no", {}},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.what);
    const task_output serial = run_serial(c.input, c.answer, c.prepare);
    ASSERT_NE(serial.result.status, 0);
    for (const layout& l : {layout{2, 1}, layout{3, 2}}) {
      SCOPED_TRACE(layout_name(l));
      expect_same_run(serial, run_mpi(c.input, l, c.answer, true, c.prepare));
    }
  }
}

// In a batch job nobody answers: mpirun's standard input is /dev/null, and the pause ends the run
// at once as if the answer were not go. So it does when mpirun's standard input is closed (mpirun
// then forwards a pipe of its own to rank 0, which never ends).
TEST(RunEnds, InputErrorWithoutOperatorEndsAtOnce) {
  const fs::path error_case = golden / "error_e5_nk22";
  const std::pair<const char*, std::function<void()>> inputs[] = {
      {"standard input /dev/null", {}},
      {"standard input closed", [] { ::close(STDIN_FILENO); }},
  };
  for (const auto& [what, before_exec] : inputs) {
    SCOPED_TRACE(what);
    const auto start = std::chrono::steady_clock::now();
    const task_output run = run_in_folder(read_file(error_case / "input"), mpirun(3), mpi_env(1),
                                          "", false, {}, before_exec);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(run.result.signaled);
    EXPECT_EQ(run.result.status, korvex::status_error);
    EXPECT_EQ(run.result.out, read_file(error_case / "expected/stdout"));
    EXPECT_EQ(run.result.err, read_file(error_case / "expected/stderr"));  // ends with STOP
  }
}

// mpirun writes rank 0's console lines; when its standard output is a full device it drops them,
// and the run writes every table all the same.
TEST(RunEnds, FullConsoleLosesNoTable) {
  const task_output serial = run_serial(three_components);
  ASSERT_EQ(serial.result.status, 0) << serial.result.err;
  const task_output run = run_in_folder(three_components, mpirun(2), mpi_env(1), "", true, {}, [] {
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0) ::_exit(127);
    ::close(full);
  });
  EXPECT_FALSE(run.result.signaled) << describe_end(run.result);
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(folder_difference(serial.files, run.files), "");
}

// ---- Killed ranks and signals -----------------------------------------------------------------

// He in C and H up to 1000 MeV: six pairs, the first two with He. The job is cut short in the third
// pair (C in C); the pairs after it take seconds, more than mpirun grants the ranks between its
// signal and their kill (about a second), so the job ends in the middle of a table.
const std::string six_pairs =
    "He in C and H up to 1000 MeV\n1 1 1000 0\n2 0\n1.0 2 SPAR\nhe_c.dat\nhe_h.dat\n"
    "6 0 50 40\n6_6.dat\n6_1.dat\n1 0 50 40\n1_6.dat\n1_1.dat\n";
// The result files in the order they are written.
const std::vector<std::string> six_tables = {"he_c.dat", "he_h.dat", "6_6.dat",
                                             "6_1.dat",  "1_6.dat",  "1_1.dat"};

// mpirun started in `dir` with its standard output on a pipe, the rest on /dev/null.
struct running_job {
  pid_t pid = -1;
  int out_fd = -1;
};

running_job start_job(const fs::path& dir, int ranks, int threads) {
  std::vector<std::string> command = mpirun(ranks);
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : mpi_env(threads)) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const std::string folder = dir.string();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(null_fd, 0);
    ::dup2(fds[1], 1);
    ::dup2(null_fd, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

// The pid of rank `rank` among mpirun's children (mpirun starts the ranks of its own machine).
pid_t rank_pid(pid_t mpirun_pid, int rank) {
  const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold blanks, so read after the last ')'.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != mpirun_pid) continue;
    std::ifstream environ_file(entry.path() / "environ", std::ios::binary);
    for (std::string var; std::getline(environ_file, var, '\0');) {
      if (var == wanted) return static_cast<pid_t>(std::stol(name));
    }
  }
  return -1;
}

struct kill_case {
  const char* what;
  int rank;  // the rank killed with SIGKILL, or -1: mpirun gets `signal`
  int signal;
};

// However the job is cut short, it ends within seconds and not with status 0; the tables before
// the cut are complete, the one being written holds whole lines that begin the full table, no
// later one is begun, the check file is whole.
TEST(KilledJob, EndsAtOnceLeavingWholeLines) {
  const task_output reference =
      run_in_folder(six_pairs, {KORVEX_PROGRAM}, {{"OMP_NUM_THREADS", "4"}});
  ASSERT_EQ(reference.result.status, 0);
  const std::vector<kill_case> cases = {
      {"rank 0 killed", 0, SIGKILL},
      {"the last rank killed", 2, SIGKILL},
      {"SIGTERM to mpirun", -1, SIGTERM},
      {"SIGINT to mpirun", -1, SIGINT},
  };
  for (const kill_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = make_temp_dir("mpi-killed");
    write_file(dir / "input", six_pairs);
    running_job job = start_job(dir, 3, 1);
    ASSERT_GT(job.pid, 0);
    // Wait until the third pair (C in C) has listed 1.0 MeV: in its middle.
    std::string console;
    const std::string second_pair = " INTERACTION     6.0  12.0 +   6.0  12.0";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto in_second_pair = [&] {
      std::size_t at = console.find(second_pair);
      return at != std::string::npos && console.find("   1.0    \n", at) != std::string::npos;
    };
    char buffer[4096];
    while (!in_second_pair() && std::chrono::steady_clock::now() < deadline) {
      ssize_t n = ::read(job.out_fd, buffer, sizeof buffer);
      if (n <= 0) break;
      console.append(buffer, static_cast<std::size_t>(n));
    }
    const bool reached = in_second_pair();
    pid_t target = c.rank >= 0 ? rank_pid(job.pid, c.rank) : job.pid;
    EXPECT_GT(target, 0) << "no process of rank " << c.rank;
    const auto killed_at = std::chrono::steady_clock::now();
    if (target > 0) ::kill(target, c.signal);
    // Drain the console so mpirun never blocks on it.
    while (::read(job.out_fd, buffer, sizeof buffer) > 0) {
    }
    int status = 0;
    ::waitpid(job.pid, &status, 0);
    const auto took = std::chrono::steady_clock::now() - killed_at;
    ::close(job.out_fd);
    ASSERT_TRUE(reached) << "the run never reached the third pair:\n" << console;

    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0))
        << "the job ended with status 0";
    std::map<std::string, std::string> files = regular_files(dir);
    EXPECT_EQ(files.at("check.kvx"), reference.files.at("check.kvx"));
    EXPECT_EQ(files.at("he_c.dat"), reference.files.at("he_c.dat"));
    EXPECT_EQ(files.at("he_h.dat"), reference.files.at("he_h.dat"));
    // Complete tables, then at most one begun, then none.
    std::size_t t = 0;
    while (t < six_tables.size() && files.count(six_tables[t]) != 0 &&
           files.at(six_tables[t]) == reference.files.at(six_tables[t])) {
      ++t;
    }
    EXPECT_LT(t, six_tables.size()) << "every table was finished";
    if (t < six_tables.size() && files.count(six_tables[t]) != 0) {
      const std::string& cut = files.at(six_tables[t]);
      const std::string& full = reference.files.at(six_tables[t]);
      EXPECT_LT(cut.size(), full.size()) << six_tables[t];
      EXPECT_EQ(full.compare(0, cut.size(), cut), 0) << six_tables[t] << " is not a beginning";
      if (!cut.empty()) {
        EXPECT_EQ(cut.back(), '\n') << six_tables[t];
      }
      ++t;
    }
    for (; t < six_tables.size(); ++t) EXPECT_EQ(files.count(six_tables[t]), 0u) << six_tables[t];
    fs::remove_all(dir);
  }
}

// ---- Options and placement --------------------------------------------------------------------

// A mistyped option ends every rank at once: status 2, rank 0's one line, no file touched.
// korvex-mpi has no --check (korvex checks a task).
TEST(Options, UnknownOptionEndsEveryRankTouchingNothing) {
  for (const std::string option : {"--chek", "-H", "-", "--check", "--json"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> command = mpirun(2);
    command.push_back(option);
    const task_output run = run_in_folder(no_energies, command, mpi_env(1));
    EXPECT_EQ(run.result.status, korvex::status_failure) << describe_end(run.result);
    EXPECT_EQ(run.result.err, "korvex-mpi: unknown option '" + option +
                                  "' (korvex-mpi --help lists the options)\n");
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"input", no_energies}}));
  }
  {
    // An argument that is no option is refused too, with the hint that the task is ./input.
    std::vector<std::string> command = mpirun(2);
    command.push_back("fe_task.inp");
    const task_output run = run_in_folder(no_energies, command, mpi_env(1));
    EXPECT_EQ(run.result.status, korvex::status_failure) << describe_end(run.result);
    EXPECT_EQ(run.result.err,
              "korvex-mpi: 'fe_task.inp' is no option: korvex-mpi reads the task from ./input; run "
              "it in the task's folder\n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"input", no_energies}}));
  }
  std::vector<std::string> command = mpirun(2);
  command.push_back("--version");
  const task_output version = run_in_folder(no_energies, command, mpi_env(1));
  EXPECT_EQ(version.result.status, 0);
  EXPECT_EQ(version.result.out, std::string("korvex-mpi ") + KORVEX_VERSION + "\n");  // once
  EXPECT_EQ(version.files.size(), 1u);
}

// Ranks that mpirun bound to one core each on a machine with more compute on one thread each; the
// run says so once and is otherwise the plain run. Asked for one thread each, or free to use the
// machine, it says nothing.
TEST(Placement, RanksOnOneCoreEachAreNamedOnce) {
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t allowed;
  if (cores < 2 || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
      CPU_COUNT(&allowed) < 2) {
    GTEST_SKIP() << "needs two cores to bind two ranks to";
  }
  const std::string note =
      "korvex-mpi: every rank may run on a single core while this machine has " +
      std::to_string(cores) +
      " (mpirun binds each rank to one core when there are two ranks or fewer)\n"
      "korvex-mpi: mpirun --map-by slot:PE=T gives each rank T cores, --bind-to none lets every "
      "rank use the whole machine\n";
  struct placement_case {
    const char* what;
    const char* bind;     // mpirun's --bind-to
    const char* threads;  // OMP_NUM_THREADS, or nullptr: not set
    bool noted;
  };
  const placement_case cases[] = {
      {"bound to cores, threads by default", "core", nullptr, true},
      {"bound to cores, two threads sharing each", "core", "2", true},
      {"bound to cores, one thread each asked for", "core", "1", false},
      {"not bound", "none", nullptr, false},
  };
  const std::string task = read_file(golden / "he_in_c/input");
  const task_output serial = run_serial(task);
  ASSERT_EQ(serial.result.status, 0) << serial.result.err;
  for (const placement_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> command = {"/usr/bin/env", "-u", "OMP_NUM_THREADS"};
    if (c.threads != nullptr) command.push_back(std::string("OMP_NUM_THREADS=") + c.threads);
    for (const char* part : {KORVEX_MPIEXEC, "-q", "-n", "2", "--bind-to", c.bind}) {
      command.push_back(part);
    }
    if (c.threads != nullptr) command.insert(command.end(), {"-x", "OMP_NUM_THREADS"});
    command.push_back(KORVEX_MPI_PROGRAM);
    env_additions env = mpi_env(1);
    std::erase_if(env, [](const auto& entry) { return entry.first == "OMP_NUM_THREADS"; });
    const task_output run = run_in_folder(task, command, env);
    task_output expected = serial;
    if (c.noted) expected.result.err = note + expected.result.err;
    expect_same_run(expected, run);
  }
}

}  // namespace
