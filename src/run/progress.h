// The progress of a run for a person to follow: a status line at the bottom of the terminal of the
// error stream (the pair, the share of the work done, the time left), or one plain line per
// finished pair for a batch log. Nothing of it reaches standard output or a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "schedule/pair_work.h"

namespace korvex {

enum class progress_kind {
  none,         // nothing (standard error is no terminal, or --no-progress)
  status_line,  // one status line redrawn on the terminal of standard error
  pair_lines,   // one line per finished pair on standard error (--progress without a terminal)
  json_lines,   // one JSON object per finished pair on standard error (--progress-json)
};

// What a run shows: `asked` is the last of "--progress", "--progress-json" and "--no-progress"
// given, empty when none was; without any a status line is shown when standard error is a
// terminal.
progress_kind progress_for(std::string_view asked, bool error_is_terminal);

// The work of a task weighed by the measured cost of its points: a point costs about as much as
// the points of the same grid energy in other pairs (the cost rises by orders of magnitude along
// the energies of a pair), so each energy's cost is the mean of its measured points, and an energy
// not measured yet is extrapolated from the highest one measured below it.
class work_estimate {
 public:
  explicit work_estimate(const pair_work& work);

  // Point k took `evaluations` integrand evaluations.
  void measured(std::uint64_t k, std::uint64_t evaluations);

  // Nothing is measured yet.
  bool unknown() const { return measured_points_ == 0; }

  // The estimated evaluations of the points still to compute from point `next` on (those of the
  // plan only), and of every point of the task, kept points included.
  double left(std::uint64_t next) const;
  double total() const;

  // The share of the task's work done when the points before `next` are, kept points counting as
  // done: 0 to 1.
  double share_done(std::uint64_t next) const;

 private:
  // The estimated cost of each energy and their sums: sums_[e] is the cost of energies 0 to e-1.
  void update_sums() const;
  double sum_of(std::uint64_t first, std::uint64_t end) const;

  pair_work work_;
  std::vector<double> sum_evaluations_;  // per energy, of the measured points
  std::vector<std::uint32_t> measured_;  // per energy, points measured
  std::uint64_t measured_points_ = 0;
  mutable std::vector<double> sums_;
  mutable bool sums_stale_ = true;
};

// While it lives, a run that shows its progress answers SIGINT and SIGTERM with the status line
// taken away and one line saying that `program --resume` continues the run; the signal then ends
// the run as it does without.
class resume_note {
 public:
  resume_note(progress_kind kind, std::string_view program);
  ~resume_note();
  resume_note(const resume_note&) = delete;
  resume_note& operator=(const resume_note&) = delete;

  // The line: "korvex: stopped; korvex --resume continues the run, keeping the tables written".
  static std::string text(std::string_view program);

 private:
  bool set_ = false;
};

// "12 s", "3 min 5 s", "2 h 10 min".
std::string duration_text(double seconds);

// Shows the progress of a pair loop; the pair loop tells it what it does.
class run_progress {
 public:
  using clock = std::chrono::steady_clock;

  run_progress(progress_kind kind, const pair_work& work);
  // Takes the status line away.
  ~run_progress();
  run_progress(const run_progress&) = delete;
  run_progress& operator=(const run_progress&) = delete;

  // Pair `index` (0-based, loop order) begins.
  void pair_begins(std::size_t index);
  // Point k was taken and written; it cost `evaluations`.
  void point_done(std::uint64_t k, std::uint64_t evaluations);
  // Pair `index` is done.
  void pair_done(std::size_t index);

  // The status-line text after the points before `next` were taken, `seconds` into the loop.
  std::string status_text(std::size_t pair, std::uint64_t next, double seconds) const;
  // The line of a finished pair.
  std::string pair_line(std::size_t pair, double seconds) const;
  // The same as one JSON object, the line among its members.
  std::string pair_json(std::size_t pair, double seconds) const;

 private:
  // What the line and the JSON object of a finished pair say: its share of the work done (0 to
  // 1), the seconds so far and left (negative while not known, 0 after the last pair).
  struct finished_pair {
    std::size_t index = 0;
    bool last = false;
    double share = 0;
    double seconds = 0;
    double left = 0;
  };
  finished_pair figures_of(std::size_t pair, double seconds) const;
  std::string line_of(const finished_pair& f) const;

  double seconds_since_start() const;
  // Whether the share of the work done can be told: once a point is measured, or from the start
  // in a resumed run, whose kept points count as done.
  bool share_known() const;
  // The time left, from the rate of this run's measured work; negative when not known yet.
  double time_left(std::uint64_t next, double seconds) const;
  void draw(bool now);

  progress_kind kind_;
  pair_work work_;
  work_estimate estimate_;
  clock::time_point start_;
  clock::time_point last_draw_{};
  bool drawn_ = false;
  std::size_t pair_ = 0;
  std::uint64_t next_ = 0;
  double evaluations_ = 0;  // measured in this run
};

}  // namespace korvex
