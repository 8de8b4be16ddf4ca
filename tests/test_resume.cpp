// korvex --resume: a run stopped at any moment and resumed leaves the files of an uninterrupted
// run, byte for byte, with the console saying which tables were kept; a table of another task
// (another Ed, emax, stopping form, density, mass) is never kept. Here folders without a journal
// (those of a plain run), judged by the header and the last line; test_journal.cpp has the
// journal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/console_lines.h"
#include "support/files.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace korvex::testing;

// N in SiC up to 0.05 MeV: six pairs of 401 lines, in loop order n_si, n_c, si_si, si_c, k_si,
// k_c.
const std::string sic_task =
    "N in SiC\n1 1 0.05 0\n7 14.007\n3.21 2 SPAR\nn_si.dat n_c.dat\n14 28.086 50 35\n"
    "si_si.dat si_c.dat\n6 12.011 50 20\nk_si.dat k_c.dat\n";
const std::vector<std::string> sic_tables = {"n_si.dat", "n_c.dat",  "si_si.dat",
                                             "si_c.dat", "k_si.dat", "k_c.dat"};
constexpr std::size_t header_bytes = 100 + 15 + 62 + 4 * 64 + 69;
constexpr std::size_t line_bytes = 73;

struct finished_run {
  run_result result;
  std::map<std::string, std::string> files;  // without the journal
};

const std::string no_journal_note =
    "resume: no journal: the tables kept were judged by their header and last line only";

finished_run run_in(const fs::path& dir, const std::vector<std::string>& args, int threads) {
  run_result result = run_with_args(dir, args, {{"OMP_NUM_THREADS", std::to_string(threads)}});
  std::map<std::string, std::string> files = regular_files(dir);
  files.erase("korvex.journal");
  return {result, files};
}

// Runs `args` in a folder without a journal, as a plain run leaves it.
finished_run run_without_journal(const fs::path& dir, const std::vector<std::string>& args,
                                 int threads) {
  fs::remove(dir / "korvex.journal");
  return run_in(dir, args, threads);
}

// An uninterrupted run of `input` in a fresh folder.
finished_run reference_run(const std::string& input) {
  fs::path dir = make_temp_dir("resume-ref");
  write_file(dir / "input", input);
  finished_run run = run_in(dir, {}, 2);
  fs::remove_all(dir);
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  return run;
}

// The folder as a run of the task leaves it when it is stopped in table `table` after `bytes`
// bytes of it: the tables before complete, the later ones not yet there; `check_file` false when
// it was stopped before the check file was written.
void stopped_run_folder(const fs::path& dir, const finished_run& reference, std::size_t table,
                        std::size_t bytes, bool check_file = true) {
  write_file(dir / "input", reference.files.at("input"));
  if (!check_file) return;
  write_file(dir / "check.kvx", reference.files.at("check.kvx"));
  for (std::size_t q = 0; q < table && q < sic_tables.size(); ++q) {
    write_file(dir / sic_tables[q], reference.files.at(sic_tables[q]));
  }
  if (table < sic_tables.size()) {
    write_file(dir / sic_tables[table], reference.files.at(sic_tables[table]).substr(0, bytes));
  }
}

TEST(Resume, AfterAStopAtAnyMomentGivesTheUninterruptedRun) {
  const finished_run reference = reference_run(sic_task);
  const std::size_t table = reference.files.at("n_si.dat").size();
  ASSERT_EQ(table, header_bytes + 401 * line_bytes);
  struct moment {
    const char* what;
    std::size_t table;
    std::size_t bytes;
    bool check_file;
  };
  const std::vector<moment> moments = {
      {"before the check file", 0, 0, false},
      {"before the first table", 0, 0, true},
      {"inside the first header", 0, 50, true},
      {"after the first header", 0, header_bytes, true},
      {"after the first line", 0, header_bytes + line_bytes, true},
      {"inside the first line", 0, header_bytes + 30, true},
      {"inside a table, at a line end", 0, header_bytes + 200 * line_bytes, true},
      {"inside a table, inside a line", 0, header_bytes + 200 * line_bytes + 12, true},
      {"inside the last line", 0, table - 1, true},
      {"between tables, the next not yet opened", 3, 0, true},
      {"inside a later table", 3, header_bytes + 17 * line_bytes + 70, true},
      {"on the last line of the last table", 5, table - 40, true},
      {"after the last table", 6, 0, true},
  };
  int threads = 1;
  for (const moment& m : moments) {
    SCOPED_TRACE(m.what);
    fs::path dir = make_temp_dir("resume");
    stopped_run_folder(dir, reference, m.table, m.bytes, m.check_file);
    // Files kept whole are left as they are: their time stays.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (std::size_t q = 0; q < m.table && q < sic_tables.size(); ++q) {
      fs::last_write_time(dir / sic_tables[q], old_time);
    }
    threads = threads % 3 + 1;
    const finished_run resumed = run_in(dir, {"--resume"}, threads);
    EXPECT_EQ(resumed.result.status, 0) << resumed.result.err;
    EXPECT_EQ(resumed.result.err, "");
    EXPECT_EQ(resumed.files, reference.files);
    EXPECT_EQ(without_resume_lines(resumed.result.out), reference.result.out);

    std::vector<std::string> expected;
    for (std::size_t q = 0; q < m.table && q < sic_tables.size(); ++q) {
      expected.push_back("resume: " + sic_tables[q] + " kept whole (401 lines)");
      if (q == 0) expected.push_back(no_journal_note);
      EXPECT_EQ(fs::last_write_time(dir / sic_tables[q]), old_time) << sic_tables[q];
    }
    if (m.table < sic_tables.size() && m.check_file) {
      const std::string& name = sic_tables[m.table];
      if (m.bytes < header_bytes) {
        expected.push_back("resume: " + name +
                           " written again: it does not begin with the header of this table");
      } else {
        const std::size_t lines = (m.bytes - header_bytes) / line_bytes;
        expected.push_back(lines == 401
                               ? "resume: " + name + " kept whole (401 lines)"
                               : "resume: " + name + " kept up to line " + std::to_string(lines) +
                                     " of 401, continued from there");
        if (m.table == 0) expected.push_back(no_journal_note);
      }
    }
    EXPECT_EQ(resume_lines(resumed.result.out), expected);
    fs::remove_all(dir);
  }
}

// An earlier run of another task left complete or cut tables: what the resumed run keeps must
// still give the bytes of a fresh run of the new task.
TEST(Resume, NeverKeepsAStaleTable) {
  auto changed = [](const std::string& from, const std::string& to) {
    std::string input = sic_task;
    input.replace(input.find(from), from.size(), to);
    return input;
  };
  struct change {
    const char* what;
    std::string input;
    const char* complete;  // what the console says of the complete first table of the old task
  };
  const std::vector<change> changes = {
      {"another Ed", changed("14 28.086 50 35", "14 28.086 50 25"),
       "resume: n_si.dat written again: its last line, 401, differs from what this task "
       "computes at 0.50000E-01 MeV"},
      {"a lower emax", changed("1 1 0.05 0", "1 1 0.03 0"),
       "resume: n_si.dat written again: it holds more lines than this table"},
      {"a higher emax", changed("1 1 0.05 0", "1 1 0.07 0"),
       "resume: n_si.dat kept up to line 401 of 421, continued from there"},
      {"another LNS set", changed("1 1 0.05 0", "1 1 0.05 12"),
       "resume: n_si.dat written again: it does not begin with the header of this table"},
      {"the Burenkov form", changed("1 1 0.05 0", "1 1 0.05 1"),
       "resume: n_si.dat written again: it does not begin with the header of this table"},
      {"another density", changed("3.21 2 SPAR", "3.22 2 SPAR"),
       "resume: n_si.dat written again: its last line, 401, differs from what this task "
       "computes at 0.50000E-01 MeV"},
      {"another primary mass, the same to one decimal", changed("7 14.007", "7 14.02"),
       "resume: n_si.dat written again: its last line, 401, differs from what this task "
       "computes at 0.50000E-01 MeV"},
  };
  const finished_run old_task = reference_run(sic_task);
  const std::string& old_table = old_task.files.at("n_si.dat");
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    const finished_run fresh = reference_run(c.input);
    // The old task's tables complete, or all but the first, which is cut in its middle or near
    // its beginning (where another Ed changes no line yet: the lines kept are those of the new
    // task all the same).
    for (std::size_t cut :
         {old_table.size(), header_bytes + 200 * line_bytes + 5, header_bytes + 3 * line_bytes}) {
      SCOPED_TRACE(cut);
      fs::path dir = make_temp_dir("stale");
      for (const auto& [name, content] : old_task.files) write_file(dir / name, content);
      write_file(dir / "input", c.input);
      write_file(dir / "n_si.dat", old_table.substr(0, cut));
      const finished_run resumed = run_without_journal(dir, {"--resume"}, 2);
      EXPECT_EQ(resumed.result.status, 0) << resumed.result.err;
      EXPECT_EQ(resumed.files, fresh.files);
      EXPECT_EQ(without_resume_lines(resumed.result.out), fresh.result.out);
      const std::vector<std::string> said = resume_lines(resumed.result.out);
      ASSERT_FALSE(said.empty());
      if (cut == old_table.size()) {
        EXPECT_EQ(said[0], c.complete);
      }
      fs::remove_all(dir);
    }
  }
}

// Files that are no beginning of this task's table, or whose name several pairs share, are
// written again from their start.
TEST(Resume, RewritesWhatIsNoBeginningOfTheTable) {
  const finished_run reference = reference_run(sic_task);
  const std::string table = reference.files.at("n_si.dat");
  // A digit of the last of 20 lines changed.
  std::string changed_line = table;
  char& digit = changed_line[header_bytes + 19 * line_bytes + 28];
  ASSERT_TRUE(digit >= '0' && digit <= '9');
  digit = digit == '7' ? '8' : '7';
  std::string wrong_energy = table;
  wrong_energy.erase(header_bytes + 10 * line_bytes, line_bytes);
  const std::string& lines_after = reference.files.at("n_c.dat");
  struct odd_file {
    const char* what;
    std::string bytes;
    std::string said;
  };
  const std::vector<odd_file> odd_files = {
      {"a line of other values", changed_line.substr(0, header_bytes + 20 * line_bytes),
       "resume: n_si.dat written again: its last line, 20, differs from what this task computes "
       "at 0.29000E-05 MeV"},
      {"a line missing", wrong_energy.substr(0, header_bytes + 20 * line_bytes),
       "resume: n_si.dat written again: its line 11 is not a line of this table at 0.20000E-05 "
       "MeV"},
      {"more after the last line", table + "x",
       "resume: n_si.dat written again: it holds more "
       "lines than this table"},
      {"another pair's table", lines_after,
       "resume: n_si.dat written again: it does not begin with the header of this table"},
      {"a line of another length", table.substr(0, header_bytes + 5 * line_bytes) + " \n",
       "resume: n_si.dat written again: its line 6 is not a line of this table at 0.15000E-05 "
       "MeV"},
  };
  for (const odd_file& f : odd_files) {
    SCOPED_TRACE(f.what);
    fs::path dir = make_temp_dir("odd");
    write_file(dir / "input", sic_task);
    write_file(dir / "n_si.dat", f.bytes);
    const finished_run resumed = run_in(dir, {"--resume"}, 2);
    EXPECT_EQ(resumed.files, reference.files);
    EXPECT_EQ(resume_lines(resumed.result.out), std::vector<std::string>{f.said});
    fs::remove_all(dir);
  }

  // Two pairs of one name: the table that stays is the later pair's; the earlier pair leaves the
  // file to it.
  std::string shared = sic_task;
  shared.replace(shared.find("si_c.dat"), 8, "n_si.dat");
  const finished_run shared_reference = reference_run(shared);
  fs::path dir = make_temp_dir("shared");
  for (const auto& [name, content] : shared_reference.files) write_file(dir / name, content);
  const finished_run resumed = run_in(dir, {"--resume"}, 2);
  EXPECT_EQ(resumed.files, shared_reference.files);
  const std::vector<std::string> said = resume_lines(resumed.result.out);
  ASSERT_EQ(said.size(), 7u);
  EXPECT_EQ(said[0],
            "resume: n_si.dat left to a later pair: it is the file n_si.dat of Si-28 in C-12, "
            "whose table stays in it");
  EXPECT_EQ(said[1], "resume: n_c.dat kept whole (401 lines)");
  EXPECT_EQ(said[2], no_journal_note);
  EXPECT_EQ(said[4], "resume: n_si.dat kept whole (401 lines)");
  fs::remove_all(dir);
}

// Without a journal, with --arc-dpa the result files are judged and kept as without it, while
// every .arc table is written again from its start: a stopped --arc-dpa run resumed, and tables
// of a run without the option, give the files of an uninterrupted --arc-dpa run.
TEST(Resume, WithArcDpaKeepsTheResultTablesAndWritesTheArcTablesWhole) {
  const std::string parameters = "14 -0.5 0.3\n6 -0.6 0.2\n";
  const std::string arc_option = "--arc-dpa=arc.par";
  fs::path dir = make_temp_dir("resume-arc-ref");
  write_file(dir / "input", sic_task);
  write_file(dir / "arc.par", parameters);
  const finished_run reference = run_in(dir, {arc_option}, 2);
  fs::remove_all(dir);
  ASSERT_EQ(reference.result.status, 0) << reference.result.err;
  ASSERT_EQ(reference.files.size(), 3 + 2 * sic_tables.size());
  const finished_run plain = reference_run(sic_task);
  const std::size_t table = reference.files.at("n_si.dat").size();
  const std::size_t arc_table = reference.files.at("n_si.dat.arc").size();
  struct moment {
    const char* what;
    std::size_t table;      // the table being written when the run stopped
    std::size_t bytes;      // of its result file
    std::size_t arc_bytes;  // of its .arc table
    bool arc_before;        // the complete tables before it have their .arc tables
    std::string arc_kept;   // else what stands in them (empty: none)
  };
  const std::vector<moment> moments = {
      {"before the first table", 0, 0, 0, true, {}},
      {"inside the first table", 0, header_bytes + 200 * line_bytes + 12, arc_table / 2, true, {}},
      {"inside a later table, its .arc table missing",
       3,
       header_bytes + 17 * line_bytes,
       0,
       true,
       {}},
      {"on the last line of the last table", 5, table - 40, arc_table - 3, true, {}},
      {"after the last table", 6, 0, 0, true, {}},
      {"after a run without --arc-dpa", 6, 0, 0, false, {}},
      {"beside .arc files of something else", 6, 0, 0, false, "not an arc-dpa table\n"},
  };
  int threads = 1;
  for (const moment& m : moments) {
    SCOPED_TRACE(m.what);
    dir = make_temp_dir("resume-arc");
    write_file(dir / "input", sic_task);
    write_file(dir / "arc.par", parameters);
    write_file(dir / "check.kvx", reference.files.at("check.kvx"));
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (std::size_t q = 0; q < m.table && q < sic_tables.size(); ++q) {
      const std::string& name = sic_tables[q];
      write_file(dir / name, reference.files.at(name));
      fs::last_write_time(dir / name, old_time);
      if (m.arc_before) {
        write_file(dir / (name + ".arc"), reference.files.at(name + ".arc"));
      } else if (!m.arc_kept.empty()) {
        write_file(dir / (name + ".arc"), m.arc_kept);
      }
    }
    if (m.table < sic_tables.size()) {
      const std::string& name = sic_tables[m.table];
      write_file(dir / name, reference.files.at(name).substr(0, m.bytes));
      if (m.arc_bytes > 0) {
        write_file(dir / (name + ".arc"), reference.files.at(name + ".arc").substr(0, m.arc_bytes));
      }
    }
    threads = threads % 3 + 1;
    const finished_run resumed = run_in(dir, {"--resume", arc_option}, threads);
    EXPECT_EQ(resumed.result.status, 0) << resumed.result.err;
    EXPECT_EQ(resumed.result.err, "");
    EXPECT_EQ(resumed.files, reference.files);
    EXPECT_EQ(without_resume_lines(resumed.result.out), reference.result.out);
    // The result tables are judged as without the option; those kept whole are not touched.
    // An .arc table that was there is said to be written again.
    std::vector<std::string> said;
    std::size_t arc_lines = 0;
    for (const std::string& line : resume_lines(resumed.result.out)) {
      if (line.find(".arc written again: without a journal an arc-dpa table is not kept") !=
          std::string::npos) {
        ++arc_lines;
      } else if (line != no_journal_note) {
        said.push_back(line);
      }
    }
    ASSERT_EQ(said.size(), std::min(m.table + 1, sic_tables.size()));
    const std::size_t arc_before = m.arc_before || !m.arc_kept.empty() ? m.table : 0;
    EXPECT_EQ(arc_lines, std::min(arc_before, sic_tables.size()) + (m.arc_bytes > 0 ? 1 : 0));
    for (std::size_t q = 0; q < m.table && q < sic_tables.size(); ++q) {
      EXPECT_EQ(said[q], "resume: " + sic_tables[q] + " kept whole (401 lines)");
      EXPECT_EQ(fs::last_write_time(dir / sic_tables[q]), old_time) << sic_tables[q];
    }
    fs::remove_all(dir);
  }
  // The tables of a run without the option are those of the run with it.
  for (const std::string& name : sic_tables) {
    EXPECT_EQ(plain.files.at(name), reference.files.at(name)) << name;
  }
}

// A run killed for real, with threads, at a moment it chose itself, then resumed.
TEST(Resume, AfterARealKill) {
  // Up to 5 MeV: the dearer points after every moment keep the run going until the kill.
  const std::string input = "He in C\n1 1 5.0 0\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n";
  const finished_run reference = reference_run(input);
  struct moment {
    const char* what;
    std::string console;  // killed once the console shows this (empty: at once)
    int times;
  };
  const std::vector<moment> moments = {
      {"at the start", "", 0},
      {"inside the first table", "  0.50    \n", 1},
      {"later in the first table", "  1.0    \n", 1},
      {"inside the second table", "  0.50    \n", 2},
  };
  for (const moment& m : moments) {
    SCOPED_TRACE(m.what);
    fs::path dir = make_temp_dir("killed");
    write_file(dir / "input", input);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("OMP_NUM_THREADS", "2", 1);
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 0);
      ::dup2(out[1], 1);
      ::dup2(null_fd, 2);
      ::execl(KORVEX_PROGRAM, KORVEX_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The console shows the energies as their lines are written.
    auto seen = [&m](const std::string& console) {
      int times = 0;
      for (std::size_t at = console.find(m.console); !m.console.empty() && at != std::string::npos;
           at = console.find(m.console, at + 1)) {
        ++times;
      }
      return times >= m.times;
    };
    std::string console;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!seen(console) && std::chrono::steady_clock::now() < deadline) {
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      console.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(seen(console)) << console;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    EXPECT_TRUE(WIFSIGNALED(status));
    const finished_run resumed = run_in(dir, {"--resume"}, 2);
    EXPECT_EQ(resumed.result.status, 0) << resumed.result.err;
    EXPECT_EQ(resumed.files, reference.files);
    EXPECT_EQ(without_resume_lines(resumed.result.out), reference.result.out);
    fs::remove_all(dir);
  }
}

}  // namespace
