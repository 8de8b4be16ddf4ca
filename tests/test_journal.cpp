// The resume journal: a run started with --resume keeps korvex.journal beside its tables, and a
// later --resume keeps exactly the lines the journal shows to be right. Kills at any moment, a
// flipped bit, a changed task, two names of one file: every resumed folder ends as the
// uninterrupted run leaves it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "run/journal.h"
#include "support/console_lines.h"
#include "support/files.h"
#include "support/program_runner.h"
#include "textio/checksum.h"
#include "textio/files.h"

namespace {

namespace fs = std::filesystem;
using namespace korvex::testing;

constexpr const char* journal = "korvex.journal";

// He in C up to `emax` MeV: he_c.dat and 6_6.dat.
std::string he_task(const std::string& emax, const std::string& ed = "40",
                    const std::string& density = "0") {
  return "He in C\n1 1 " + emax + " 0\n2 0\n" + density + " 1 SPAR\nhe_c.dat\n6 0 100 " + ed +
         "\n6_6.dat\n";
}

struct folder_state {
  run_result result;
  std::map<std::string, std::string> tables;  // every regular file but the journal
  bool has_journal = false;
};

folder_state run_in(const fs::path& dir, const std::vector<std::string>& args, int threads = 2) {
  folder_state s;
  s.result = run_with_args(dir, args, {{"OMP_NUM_THREADS", std::to_string(threads)}});
  s.tables = regular_files(dir);
  s.has_journal = s.tables.erase(journal) > 0;
  return s;
}

// An uninterrupted plain run of `input` (with `args`) in a fresh folder, with `files` beside it.
folder_state reference_run(const std::string& input, const std::vector<std::string>& args = {},
                           const std::map<std::string, std::string>& files = {}) {
  fs::path dir = make_temp_dir("journal-ref");
  write_file(dir / "input", input);
  for (const auto& [name, content] : files) write_file(dir / name, content);
  folder_state s = run_in(dir, args);
  fs::remove_all(dir);
  EXPECT_EQ(s.result.status, 0) << s.result.err;
  return s;
}

// Starts korvex with `args` in `dir` and kills it with SIGKILL after `delay` (when it is still
// running).
void start_and_kill(const fs::path& dir, const std::vector<std::string>& args,
                    std::chrono::microseconds delay, int threads) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    std::vector<char*> argv = {const_cast<char*>(KORVEX_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KORVEX_PROGRAM, argv.data());
    ::_exit(127);
  }
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// The journal of the folder, read.
korvex::journal_contents journal_of(const fs::path& dir) {
  korvex::journal_contents j;
  const korvex::file_id folder = korvex::identity_of(dir.string()).value();
  EXPECT_EQ(korvex::read_journal(read_file(dir / journal), folder, j), "");
  return j;
}

void write_journal(const fs::path& dir, const korvex::journal_contents& j) {
  write_file(dir / journal, korvex::journal_text(j, korvex::identity_of(dir.string()).value()));
}

using folder_change = std::function<void(const fs::path&)>;

// A fresh folder of `input`, made ready by `prepare`, after a complete --resume run, changed by
// `change` and resumed: what the second run leaves.
folder_state resumed_after(const std::string& input, const folder_change& change,
                           const folder_change& prepare = {}) {
  fs::path dir = make_temp_dir("journal-resumed");
  write_file(dir / "input", input);
  if (prepare) prepare(dir);
  EXPECT_EQ(run_in(dir, {"--resume"}).result.status, 0);
  change(dir);
  folder_state resumed = run_in(dir, {"--resume"});
  EXPECT_EQ(resumed.result.status, 0) << resumed.result.err;
  fs::remove_all(dir);
  return resumed;
}

TEST(Journal, KeptByAResumedRunAloneAndItsFilesAsAPlainRunLeavesThem) {
  const folder_state plain = reference_run(he_task("0.05"));
  EXPECT_FALSE(plain.has_journal);
  fs::path dir = make_temp_dir("journal");
  write_file(dir / "input", he_task("0.05"));
  const folder_state first = run_in(dir, {"--resume"});
  EXPECT_TRUE(first.has_journal);
  EXPECT_EQ(first.tables, plain.tables);
  EXPECT_EQ(first.result.out, plain.result.out);
  // Started again: every table kept whole, nothing computed, nothing touched.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(dir / "he_c.dat", old_time);
  const folder_state again = run_in(dir, {"--resume"});
  EXPECT_EQ(again.tables, plain.tables);
  EXPECT_EQ(resume_lines(again.result.out),
            (std::vector<std::string>{"resume: he_c.dat kept whole (401 lines)",
                                      "resume: 6_6.dat kept whole (401 lines)"}));
  EXPECT_EQ(fs::last_write_time(dir / "he_c.dat"), old_time);
  fs::remove_all(dir);
}

// Runs killed at many moments, each resumed from what the one before left, with and without the
// arc-dpa tables and on 1 to 3 threads: the last, uninterrupted, leaves the reference's files.
TEST(Journal, KillsAtManyMomentsResumeToTheUninterruptedRun) {
  const std::string input = he_task("5");
  const std::map<std::string, std::string> parameters = {{"arc.par", "6 -0.6 0.2\n"}};
  for (const bool arc : {false, true}) {
    SCOPED_TRACE(arc ? "--arc-dpa" : "tables only");
    std::vector<std::string> args = {"--resume"};
    if (arc) args.push_back("--arc-dpa=arc.par");
    const folder_state reference =
        reference_run(input, std::vector<std::string>(args.begin() + 1, args.end()), parameters);
    for (int threads = 1; threads <= 3; ++threads) {
      SCOPED_TRACE(threads);
      fs::path dir = make_temp_dir("journal-kill");
      write_file(dir / "input", input);
      for (const auto& [name, content] : parameters) write_file(dir / name, content);
      // From at once to late in the run: in a header, between a line and its record, while the
      // journal is replaced, between tables.
      for (int delay_us : {0, 300, 2000, 9000, 30000, 70000, 130000, 260000, 400000}) {
        start_and_kill(dir, args, std::chrono::microseconds(delay_us / threads), threads);
      }
      const folder_state resumed = run_in(dir, args, threads);
      EXPECT_EQ(resumed.result.status, 0) << resumed.result.err;
      EXPECT_EQ(resumed.tables, reference.tables);
      EXPECT_EQ(without_resume_lines(resumed.result.out), reference.result.out);
      fs::remove_all(dir);
    }
  }
}

// The moments a kill leaves that a real kill seldom meets: lines in a file after its record, a
// journal replacement cut short, a journal made otherwise unreadable.
TEST(Journal, MomentsOfAKillBetweenLinesAndRecords) {
  const std::string input = he_task("0.05");
  const folder_state reference = reference_run(input);
  struct moment {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string first_said;
  };
  const std::vector<moment> moments = {
      {"lines after the record",
       [](const fs::path& dir) {
         // The journal counts the header and 100 data lines of he_c.dat; the file holds more.
         korvex::journal_contents j = journal_of(dir);
         const std::string table = read_file(dir / "he_c.dat");
         std::size_t at = 0;
         for (int k = 0; k < 108; ++k) at = table.find('\n', at) + 1;
         j.files[0].lines = 108;
         j.files[0].bytes = at;
         j.files[0].crc = korvex::checksum(0, std::string_view(table).substr(0, at));
         write_journal(dir, j);
       },
       "resume: he_c.dat kept up to line 100 of 401, continued from there"},
      {"the journal's replacement cut short",
       [](const fs::path& dir) {
         const std::string text = read_file(dir / journal);
         write_file(dir / "korvex.journal.new", text.substr(0, text.size() / 2));
       },
       "resume: he_c.dat kept whole (401 lines)"},
      {"a journal cut",
       [](const fs::path& dir) {
         const std::string text = read_file(dir / journal);
         write_file(dir / journal, text.substr(0, text.size() - 10));
       },
       "resume: he_c.dat written again: the journal korvex.journal cannot be read: it does not "
       "end with its checksum"},
      {"a journal changed",
       [](const fs::path& dir) {
         std::string text = read_file(dir / journal);
         const std::size_t count = text.find(" result 0 1 409 ");
         ASSERT_NE(count, std::string::npos) << text;
         text[count + 14] = '8';
         write_file(dir / journal, text);
       },
       "resume: he_c.dat written again: the journal korvex.journal cannot be read: its checksum "
       "differs"},
      {"a file replaced by another of the same name",
       [](const fs::path& dir) {
         // Written aside and renamed over it, as an editor saves: another inode.
         write_file(dir / "copy", read_file(dir / "he_c.dat"));
         fs::rename(dir / "copy", dir / "he_c.dat");
       },
       "resume: he_c.dat written again: the journal holds no record of it"},
      {"the names of the two tables swapped",
       [](const fs::path& dir) {
         fs::rename(dir / "he_c.dat", dir / "x");
         fs::rename(dir / "6_6.dat", dir / "he_c.dat");
         fs::rename(dir / "x", dir / "6_6.dat");
       },
       "resume: he_c.dat written again: the journal holds it as the result file of C-12 in C-12"},
  };
  for (const moment& m : moments) {
    SCOPED_TRACE(m.what);
    folder_state resumed = resumed_after(input, m.make);
    // A journal replacement cut short leaves its file, which the next replacement overwrites.
    resumed.tables.erase("korvex.journal.new");
    EXPECT_EQ(resumed.tables, reference.tables);
    const std::vector<std::string> said = resume_lines(resumed.result.out);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0], m.first_said);
  }
}

// A bit flipped anywhere in a kept table (header, energies, values, line ends) is found, and the
// table written again.
TEST(Journal, AFlippedBitAnywhereIsFound) {
  const std::string input = he_task("0.002");
  const folder_state reference = reference_run(input);
  fs::path dir = make_temp_dir("journal-bit");
  write_file(dir / "input", input);
  run_in(dir, {"--resume"});
  const std::string table = reference.tables.at("he_c.dat");
  for (std::size_t at = 0; at < table.size(); at += at < 800 ? 37 : 611) {
    const std::size_t position = std::min(at, table.size() - 1);
    SCOPED_TRACE(position);
    std::string flipped = table;
    flipped[position] = static_cast<char>(flipped[position] ^ (1 << (position % 8)));
    write_file(dir / "he_c.dat", flipped);
    const folder_state resumed = run_in(dir, {"--resume"});
    EXPECT_EQ(resumed.tables, reference.tables);
    const std::vector<std::string> said = resume_lines(resumed.result.out);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0].rfind("resume: he_c.dat written again: ", 0), 0u) << said[0];
    if (position == table.size() - 1) break;
  }
  fs::remove_all(dir);
}

// The journal names what changed in the task; every table of a changed task is written again,
// and the files are those of an uninterrupted run of the new task. A higher or lower emax keeps
// the lines of the energies both have.
TEST(Journal, AChangedTaskWritesTheTablesAgain) {
  const std::string cu =
      "Self-irradiated Cu\n1 1 0.05 0\n29 0\n0 1 SPAR\nself.dat\n29 0 100 30\nx.dat\n";
  struct change {
    const char* what;
    std::string before;
    std::string after;
    std::vector<std::string> said;
  };
  const std::vector<change> changes = {
      {"Ed 40 to 40.0001",
       he_task("0.05"),
       he_task("0.05", "40.0001"),
       {"resume: he_c.dat written again: the task changed: Ed of component 1",
        "resume: 6_6.dat written again: the task changed: Ed of component 1"}},
      {"the element's density given as a number near it",
       he_task("0.05"),
       he_task("0.05", "40", "2.25301"),
       {"resume: he_c.dat written again: the task changed: the density",
        "resume: 6_6.dat written again: the task changed: the density"}},
      {"the element's mass given",
       cu,
       "Self-irradiated Cu\n1 1 0.05 0\n29 0\n0 1 SPAR\nself.dat\n29 63.546 100 30\nx.dat\n",
       {"resume: self.dat written again: the task changed: the mass of component 1"}},
      {"another LNS set",
       he_task("0.05"),
       "He in C\n1 1 0.05 12\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n",
       {"resume: he_c.dat written again: the task changed: Lambda of the stopping function",
        "resume: 6_6.dat written again: the task changed: Lambda of the stopping function"}},
      {"the Burenkov form",
       he_task("0.05"),
       "He in C\n1 1 0.05 1\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n",
       {"resume: he_c.dat written again: the task changed: the stopping function",
        "resume: 6_6.dat written again: the task changed: the stopping function"}},
      {"a higher emax",
       he_task("0.05"),
       he_task("0.07"),
       {"resume: he_c.dat kept up to line 401 of 421, continued from there",
        "resume: 6_6.dat kept up to line 401 of 421, continued from there"}},
      {"a lower emax",
       he_task("0.05"),
       he_task("0.03"),
       {"resume: he_c.dat kept whole (380 lines), what followed them cut",
        "resume: 6_6.dat kept whole (380 lines), what followed them cut"}},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    const folder_state fresh = reference_run(c.after);
    const folder_state resumed =
        resumed_after(c.before, [&c](const fs::path& dir) { write_file(dir / "input", c.after); });
    EXPECT_EQ(resumed.tables, fresh.tables);
    EXPECT_EQ(without_resume_lines(resumed.result.out), fresh.result.out);
    EXPECT_EQ(resume_lines(resumed.result.out), c.said);
  }
}

// Two names of one file are one file: its table is the later pair's, as an uninterrupted run
// leaves it, with or without the journal.
TEST(Journal, TwoNamesOfOneFileAreOneFile) {
  // Fe in Cr and Fe in Fe, both named a.dat; Cr in Cr and Cr in Fe.
  auto task = [](const std::string& second) {
    return "Fe\n1 1 0.02 0\n26 0\n7.2 2 SPAR\n a.dat " + second +
           "\n24 0 50 40\n cr_cr.dat cr_fe.dat\n26 0 50 40\n fe_cr.dat fe_fe.dat\n";
  };
  struct naming {
    const char* what;
    std::string second;
    bool link;  // b.dat is a symbolic link to a.dat
  };
  const std::vector<naming> namings = {
      {"./a.dat", "./a.dat", false},
      {"sub/../a.dat", "sub/../a.dat", false},
      {"a link", "b.dat", true},
  };
  for (const naming& n : namings) {
    SCOPED_TRACE(n.what);
    const folder_change names = [&n](const fs::path& dir) {
      fs::create_directory(dir / "sub");
      if (n.link) fs::create_symlink("a.dat", dir / "b.dat");
    };
    // The uninterrupted run's a.dat, as the second pair writes it.
    fs::path ref = make_temp_dir("journal-names-ref");
    write_file(ref / "input", task(n.second));
    names(ref);
    const folder_state reference = run_in(ref, {});
    ASSERT_EQ(reference.result.status, 0) << reference.result.err;
    fs::remove_all(ref);
    for (const bool with_journal : {true, false}) {
      SCOPED_TRACE(with_journal ? "journal" : "no journal");
      const folder_state resumed = resumed_after(
          task(n.second),
          [with_journal](const fs::path& dir) {
            if (!with_journal) fs::remove(dir / journal);
          },
          names);
      EXPECT_EQ(resumed.tables, reference.tables);
      EXPECT_EQ(without_resume_lines(resumed.result.out), reference.result.out);
      const std::vector<std::string> said = resume_lines(resumed.result.out);
      ASSERT_GE(said.size(), 2u);
      EXPECT_EQ(said[0], "resume: a.dat left to a later pair: it is the file " + n.second +
                             " of Fe-56 in Fe-56, whose table stays in it");
      EXPECT_EQ(said[1], "resume: " + n.second + " kept whole (370 lines)");
    }
  }
}

// A file that cannot be read (too large for a table, a named pipe) is written again, and the
// console says why.
TEST(Journal, AFileThatCannotBeReadIsWrittenAgainWithAWord) {
  const std::string input = he_task("0.05");
  const folder_state reference = reference_run(input);
  fs::path dir = make_temp_dir("journal-unreadable");
  write_file(dir / "input", input);
  write_file(dir / "he_c.dat", std::string(50 << 20, 'x'));
  const folder_state large = run_in(dir, {"--resume"});
  EXPECT_EQ(large.tables, reference.tables);
  EXPECT_EQ(resume_lines(large.result.out)[0],
            "resume: he_c.dat written again: it cannot be read: it holds more than 33844 bytes");

  // A named pipe with a reader: the table goes into the pipe.
  fs::remove(dir / "6_6.dat");
  ASSERT_EQ(::mkfifo((dir / "6_6.dat").c_str(), 0600), 0);
  std::string piped;
  std::thread reader([&] { piped = read_file(dir / "6_6.dat"); });
  const folder_state pipe = run_in(dir, {"--resume"});
  reader.join();
  EXPECT_EQ(pipe.result.status, 0) << pipe.result.err;
  EXPECT_EQ(piped, reference.tables.at("6_6.dat"));
  EXPECT_EQ(resume_lines(pipe.result.out).back(),
            "resume: 6_6.dat written again: it cannot be read: it is no regular file");
  fs::remove_all(dir);
}

}  // namespace
