// The progress of a run: the work weighed by the cost of its points as the schedulers report it,
// the texts, and the status line through a pseudo-terminal: drawn, taken away before every console
// line on the same terminal and drawn again after it, never on standard output or in a file, absent
// when standard error is a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "physics/pair.h"
#include "run/progress.h"
#include "schedule/scheduler.h"
#include "support/files.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace korvex;
using namespace korvex::testing;

const fs::path golden = KORVEX_GOLDEN_DIR;

// A work of `pairs` pairs of `energies` energies (the constants do not matter to the estimate).
struct small_work {
  small_work(std::size_t pairs, std::size_t energies)
      : pair_storage(pairs), energy_storage(energies, 1.0) {
    work.pairs = pair_storage;
    work.energies = energy_storage;
  }
  std::vector<pair_constants> pair_storage;
  std::vector<double> energy_storage;
  pair_work work;
};

TEST(WorkEstimate, WeighsPointsByTheirMeasuredCost) {
  small_work w(2, 3);
  work_estimate estimate(w.work);
  EXPECT_TRUE(estimate.unknown());
  // The first pair's points cost 1, 10 and 100 evaluations: after its first two points most of
  // the work is still ahead, though a third of its points is not.
  estimate.measured(0, 1);
  estimate.measured(1, 10);
  EXPECT_FALSE(estimate.unknown());
  // The third energy is not measured: extrapolated from the second.
  const double third = 10 * 1.02;
  EXPECT_DOUBLE_EQ(estimate.total(), 2 * (1 + 10 + third));
  EXPECT_DOUBLE_EQ(estimate.left(2), third + 1 + 10 + third);
  estimate.measured(2, 100);
  EXPECT_DOUBLE_EQ(estimate.share_done(3), 0.5);
  EXPECT_DOUBLE_EQ(estimate.left(4), 10 + 100);
  EXPECT_DOUBLE_EQ(estimate.share_done(5), 1 - 100.0 / 222);
  // Energies measured in several pairs cost their mean.
  estimate.measured(5, 300);
  EXPECT_DOUBLE_EQ(estimate.left(5), 200);
  EXPECT_DOUBLE_EQ(estimate.share_done(6), 1);
}

TEST(WorkEstimate, KeptPointsCountAsDone) {
  small_work w(3, 2);
  // A resumed run keeps the first pair and the first point of the second.
  const std::vector<point_interval> plan = {{3, 6}};
  w.work.plan = plan;
  work_estimate estimate(w.work);
  estimate.measured(3, 10);
  estimate.measured(0, 2);
  EXPECT_DOUBLE_EQ(estimate.total(), 3 * 12);
  EXPECT_DOUBLE_EQ(estimate.left(3), 10 + 2 + 10);
  EXPECT_DOUBLE_EQ(estimate.share_done(3), 1 - 22.0 / 36);
  EXPECT_DOUBLE_EQ(estimate.left(6), 0);
}

// A resumed run weighs its kept points before it has measured any: by a cost rising along the
// energies, and below the lowest energy measured by that energy's cost falling as it rises above.
TEST(WorkEstimate, KeptPointsCountAsDoneBeforeAnyIsMeasured) {
  small_work w(3, 3);
  const std::vector<point_interval> plan = {{4, 9}};
  w.work.plan = plan;
  work_estimate estimate(w.work);
  ASSERT_TRUE(estimate.unknown());
  const double rise = 1.02;
  EXPECT_DOUBLE_EQ(estimate.total(), 3 * (1 + rise + rise * rise));
  EXPECT_DOUBLE_EQ(estimate.share_done(4), 1 - (rise + rise * rise + 1 + rise + rise * rise) /
                                                   (3 * (1 + rise + rise * rise)));
  // The first point computed is the second energy of the second pair.
  estimate.measured(4, 500);
  EXPECT_DOUBLE_EQ(estimate.left(5), 500 * rise + 500 / rise + 500 + 500 * rise);
  EXPECT_DOUBLE_EQ(estimate.total(), 3 * (500 / rise + 500 + 500 * rise));
}

// The cost a scheduler reports for each point it hands out is that of every group of the point,
// the arc-dpa integrals too when the work has them; with a plan only the planned points are
// computed.
TEST(WorkEstimate, SchedulersReportEveryGroupOfEveryPlannedPoint) {
  const std::optional<stopping_form> form = choose_stopping_form(0);
  ASSERT_TRUE(form.has_value());
  const Zaeff carbon{6, 12.011f};
  std::vector<pair_constants> pairs = {
      make_pair_constants(0, 1, 2, 4.0026f, 6, 12.011f, 40e-6f, carbon, *form),
      make_pair_constants(1, 1, 6, 12.011f, 6, 12.011f, 40e-6f, carbon, *form)};
  const std::vector<double> energies = {1e-4, 0.003, 0.05, 0.4};
  const std::vector<point_interval> plan = {{1, 3}, {5, 7}};
  for (const bool arc : {false, true}) {
    for (pair_constants& pair : pairs) {
      pair.arc = arc ? std::optional<arc_parameters>({-0.6, 0.2}) : std::nullopt;
    }
    for (const bool planned : {false, true}) {
      pair_work work{pairs, energies, *form, 1.1e23, arc};
      if (planned) work.plan = plan;
      // Each point computed group by group, as a run computes it.
      std::vector<point_values> expected(work.points());
      std::vector<std::uint64_t> cost(work.points(), 0);
      for (std::uint64_t k = 0; k < work.points(); ++k) {
        for (int g = 0; g < point_groups; ++g) {
          compute_work_group(work, k, g, expected[k], cost[k]);
        }
      }
      for (const int threads : {1, 3}) {
        SCOPED_TRACE(std::string(arc ? "arc-dpa" : "no arc-dpa") +
                     (planned ? ", a plan" : ", every point") + ", " + std::to_string(threads) +
                     " threads");
        std::unique_ptr<point_scheduler> scheduler = make_thread_scheduler(work, threads);
        std::uint64_t total = 0;
        for (std::uint64_t k = work.next_planned(0); k < work.points();
             k = work.next_planned(k + 1)) {
          const point_values values = scheduler->take(k);
          EXPECT_EQ(
              std::memcmp(values.data(), expected[k].data(), work.values_used() * sizeof(double)),
              0)
              << "point " << k;
          EXPECT_EQ(scheduler->last_evaluations(), cost[k]) << "point " << k;
          total += cost[k];
        }
        EXPECT_EQ(scheduler->finish(), total);
      }
    }
  }
}

TEST(ProgressTexts, Durations) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0 s"},          {59.4, "59 s"},        {59.6, "1 min 0 s"},
      {125, "2 min 5 s"},  {3599, "59 min 59 s"}, {3600, "1 h 0 min"},
      {7290, "2 h 2 min"}, {-3, "0 s"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(duration_text(seconds), text) << seconds;
}

TEST(ProgressTexts, WhatTheOptionsAsk) {
  struct choice {
    std::string_view asked;
    bool terminal;
    progress_kind kind;
  };
  const std::vector<choice> choices = {
      {"", true, progress_kind::status_line},
      {"", false, progress_kind::none},
      {"--progress", true, progress_kind::status_line},
      {"--progress", false, progress_kind::pair_lines},
      {"--no-progress", true, progress_kind::none},
      {"--no-progress", false, progress_kind::none},
  };
  for (const choice& c : choices) {
    EXPECT_EQ(progress_for(c.asked, c.terminal), c.kind) << c.asked << " " << c.terminal;
  }
}

// ---- Through a pseudo-terminal ----------------------------------------------------------------

struct terminal_run {
  int status = -1;
  int signal = 0;        // the signal that ended the program, 0 when it ended by itself
  std::string terminal;  // what reached the terminal
  std::string out;       // standard output, when it is not the terminal
  std::map<std::string, std::string> files;
};

// Runs korvex with `args` in a fresh folder holding `input`: standard error is a pseudo-terminal
// in raw mode (line ends as written) of the kind `term` names, and standard output too when
// `out_on_terminal`, else a pipe. With `stop`, that signal is sent once the status line has been
// drawn.
terminal_run run_on_terminal(const std::string& input, const std::vector<std::string>& args,
                             bool out_on_terminal, const char* term = "xterm", int stop = 0) {
  fs::path dir = make_temp_dir("terminal");
  write_file(dir / "input", input);
  int master = -1;
  int slave = -1;
  EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios raw {};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(out_on_terminal ? slave : out[1], 1);
    ::dup2(slave, 2);
    ::setenv("OMP_NUM_THREADS", "2", 1);
    if (term != nullptr) {
      ::setenv("TERM", term, 1);
    } else {
      ::unsetenv("TERM");
    }
    std::vector<char*> argv = {const_cast<char*>(KORVEX_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KORVEX_PROGRAM, argv.data());
    ::_exit(127);
  }
  ::close(slave);
  ::close(out[1]);
  terminal_run run;
  struct pollfd fds[2] = {{master, POLLIN, 0}, {out[0], POLLIN, 0}};
  char buffer[4096];
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, 60000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        // The terminal gives EIO once the program and every copy of its side are gone.
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? run.terminal : run.out).append(buffer, static_cast<std::size_t>(n));
      if (stop != 0 && run.terminal.find("\rpair") != std::string::npos) {
        ::kill(pid, stop);
        stop = 0;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.files = regular_files(dir);
  fs::remove_all(dir);
  return run;
}

constexpr std::string_view erase = "\r\x1b[K";

// The terminal's bytes without the status lines: every draw is a carriage return, the text and
// an erase to the end of the line; every removal is a carriage return and the erase.
std::string without_status(const std::string& terminal, std::vector<std::string>& drawn) {
  std::string rest;
  std::size_t at = 0;
  while (at < terminal.size()) {
    if (terminal[at] != '\r') {
      rest += terminal[at++];
      continue;
    }
    std::size_t end = terminal.find("\x1b[K", at);
    if (end == std::string::npos) return rest + terminal.substr(at);
    if (end > at + 1) drawn.push_back(terminal.substr(at + 1, end - at - 1));
    at = end + 3;
  }
  return rest;
}

const std::string he_input = read_file(golden / "he_in_c/input");

TEST(StatusLine, DrawnOnTheTerminalOfStandardErrorOnly) {
  const std::string expected_out = read_file(golden / "he_in_c/expected/stdout");
  const terminal_run run = run_on_terminal(he_input, {}, false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expected_out);
  for (const auto& [name, content] : run.files) {
    EXPECT_EQ(content, read_file(golden / "he_in_c/expected/files" / name)) << name;
  }
  // Drawn as the first pair begins, and taken away at the end.
  ASSERT_EQ(run.terminal.rfind("\rpair 1 of 2: He-4 in C-12\x1b[K", 0), 0u) << run.terminal;
  EXPECT_EQ(run.terminal.substr(run.terminal.size() - erase.size()), erase);
  std::vector<std::string> drawn;
  EXPECT_EQ(without_status(run.terminal, drawn), "");
  // The pair naming of --check.
  for (const std::string& d : drawn) {
    EXPECT_TRUE(d.rfind("pair 1 of 2: He-4 in C-12", 0) == 0 ||
                d.rfind("pair 2 of 2: C-12 in C-12", 0) == 0)
        << d;
  }
}

// Redrawn at most five times a second: a run long enough to be redrawn shows the share of the work
// with the time left once points are measured (He in C above runs in less than that on a fast
// machine).
TEST(StatusLine, ShowsTheShareAndTheTimeLeft) {
  std::string input = read_file(golden / "fe_self_burenkov/input");
  input.replace(input.find("1 1 0.3 1"), 9, "1 1 5000 1");
  const terminal_run run = run_on_terminal(input, {}, false);
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> drawn;
  without_status(run.terminal, drawn);
  // (The line is cut to the terminal's width, 80 columns here, which a long time left may reach.)
  bool with_time = false;
  for (const std::string& d : drawn) {
    with_time = with_time || d.find("% of the work done, about ") != std::string::npos;
  }
  EXPECT_TRUE(with_time) << run.terminal;
}

TEST(StatusLine, TakenAwayBeforeEveryConsoleLineOnTheSameTerminal) {
  const std::string expected_out = read_file(golden / "he_in_c/expected/stdout");
  const terminal_run run = run_on_terminal(he_input, {}, true);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  std::vector<std::string> drawn;
  EXPECT_EQ(without_status(run.terminal, drawn), expected_out);
  EXPECT_FALSE(drawn.empty());
  // Once it is drawn, every console line starts on an erased line, right after the erase, and
  // the status line is drawn again after it.
  std::size_t first = run.terminal.find("\rpair 1 of 2");
  ASSERT_NE(first, std::string::npos);
  for (std::size_t at = run.terminal.find('\n', first); at != std::string::npos;
       at = run.terminal.find('\n', at + 1)) {
    const std::size_t line_start = run.terminal.rfind('\x1b', at) + 3;
    EXPECT_EQ(run.terminal.compare(line_start - erase.size(), erase.size(), erase), 0)
        << run.terminal.substr(line_start - 10, 40);
    EXPECT_EQ(run.terminal.compare(at + 1, 5, "\rpair"), 0) << run.terminal.substr(at, 40);
  }
}

TEST(StatusLine, AbsentWhenAskedOrWhenStandardErrorIsNoTerminal) {
  const std::string expected_out = read_file(golden / "he_in_c/expected/stdout");
  const terminal_run off = run_on_terminal(he_input, {"--no-progress"}, true);
  EXPECT_EQ(off.terminal, expected_out);
  // A terminal that may not take the escape sequences is none for the status line; --progress
  // gives its plain lines there.
  for (const char* term : {"dumb", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(term == nullptr ? "TERM unset" : term);
    EXPECT_EQ(run_on_terminal(he_input, {}, true, term).terminal, expected_out);
    const terminal_run lines = run_on_terminal(he_input, {"--progress"}, false, term);
    EXPECT_EQ(lines.out, expected_out);
    EXPECT_EQ(lines.terminal.find('\x1b'), std::string::npos) << lines.terminal;
    EXPECT_EQ(lines.terminal.rfind("pair 1 of 2 done: He-4 in C-12, ", 0), 0u) << lines.terminal;
  }

  fs::path dir = make_temp_dir("progress");
  write_file(dir / "input", he_input);
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    std::vector<std::string> args;
    if (asked) args.push_back("--progress");
    const run_result run = run_with_args(dir, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected_out);
    if (!asked) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    // A plain line per finished pair.
    ASSERT_EQ(run.err.rfind("pair 1 of 2 done: He-4 in C-12, ", 0), 0u) << run.err;
    const std::size_t second =
        run.err.find("\npair 2 of 2 done: C-12 in C-12, 100.0% of the work, ");
    ASSERT_NE(second, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - 8), " in all\n");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2);
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
  }
  for (const auto& [name, content] : regular_files(dir)) {
    EXPECT_EQ(content, read_file(golden / "he_in_c/expected/files" / name)) << name;
  }
  fs::remove_all(dir);
}

// A run stopped by SIGINT or SIGTERM blanks its status line and says how to continue, then ends
// killed by the signal as without the line.
TEST(StatusLine, StoppedRunSaysHowToContinue) {
  std::string input = read_file(golden / "fe_self_burenkov/input");
  input.replace(input.find("1 1 0.3 1"), 9, "1 1 5000 1");
  const std::string note =
      "korvex: stopped; korvex --resume in this folder continues the run, keeping the tables "
      "written\n";
  for (const int stop : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(stop);
    const terminal_run run = run_on_terminal(input, {}, false, "xterm", stop);
    EXPECT_EQ(run.signal, stop);
    ASSERT_GE(run.terminal.size(), note.size());
    EXPECT_EQ(run.terminal.substr(run.terminal.size() - note.size()), note) << run.terminal;
    // The last status line drawn is blanked to its width before the note.
    const std::string drawn = run.terminal.substr(0, run.terminal.size() - note.size());
    const std::size_t last = drawn.rfind("\rpair");
    ASSERT_NE(last, std::string::npos) << run.terminal;
    const std::size_t columns = drawn.find("\x1b[K", last) - last - 1;
    std::string blanked(columns + 2, ' ');
    blanked.front() = blanked.back() = '\r';
    EXPECT_TRUE(drawn.ends_with(blanked)) << run.terminal;
  }
}

// After --resume the kept pairs count as done from the first line on: the share never falls and
// never jumps from 0, and the last line is the whole work.
TEST(PairLines, ResumedRunCountsKeptPairsAsDone) {
  fs::path dir = make_temp_dir("resumed");
  const fs::path expected = golden / "sic_srim/expected/files";
  write_file(dir / "input", read_file(golden / "sic_srim/input"));
  // The first four of the six tables whole, the fifth cut after its header and 100 lines.
  const std::vector<std::string> names = {"n_si.dat", "n_c.dat", "si_si.dat", "si_c.dat",
                                          "k_si.dat"};
  for (const std::string& name : names) write_file(dir / name, read_file(expected / name));
  std::string cut = read_file(expected / "k_si.dat");
  std::size_t at = 0;
  for (int line = 0; line < 108; ++line) at = cut.find('\n', at) + 1;
  write_file(dir / "k_si.dat", cut.substr(0, at));
  const run_result run = run_with_args(dir, {"--resume", "--progress"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<double> shares;
  for (std::size_t start = 0; start < run.err.size();) {
    const std::size_t end = run.err.find('\n', start);
    const std::string line = run.err.substr(start, end - start);
    start = end + 1;
    const std::size_t percent = line.find("% of the work");
    ASSERT_NE(percent, std::string::npos) << line;
    const std::size_t from = line.rfind(", ", percent) + 2;
    shares.push_back(std::stod(line.substr(from, percent - from)));
  }
  ASSERT_EQ(shares.size(), 6u) << run.err;
  EXPECT_GT(shares[0], 0) << run.err;
  EXPECT_EQ(shares[0], shares[3]) << run.err;
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << run.err;
  EXPECT_EQ(shares[5], 100) << run.err;
  // Every table as the reference run leaves it (the resume journal beside them is not one).
  for (const auto& [name, content] : regular_files(dir)) {
    if (name != "input" && name != "korvex.journal") {
      EXPECT_EQ(content, read_file(expected / name)) << name;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
