/*
 * Turns the points a pair loop reports into a share of work done and a time left, shown as a
 * redrawn status line, plain lines or JSON. Each reported point feeds its evaluation count to
 * work_estimate, which keeps a cost per grid energy and prefix sums over one pair, rebuilt on the
 * next query. run_progress sets the estimated remaining evaluations against its own measured rate
 * to get the time. The pair loop is expected to report a pair's begin, its points and its end in
 * loop order.
 */
#include "run/progress.h"

#include <algorithm>
#include <cmath>

#include "run/pair_name.h"
#include "textio/format.h"
#include "textio/json.h"
#include "textio/status_line.h"
#include "textio/units.h"

namespace korvex {

namespace {

// How often the status line may be drawn: often enough to look alive, rarely enough to cost
// nothing next to the console lines.
constexpr std::chrono::milliseconds redraw_interval{200};

// The rise of the cost from one grid energy to the next, for energies not measured yet: the
// integrals of a pair cost about a hundred times more at its last energies than a decade below.
constexpr double cost_rise = 1.02;

// Clamps first, so a share slightly outside 0 to 1 from rounding cannot show as -0.1% or 100.1%.
// The number is rendered 6 wide and its padding removed: 0.1234 gives "12.3%".
std::string percent(double share) {
  std::string s = render_f(100 * std::clamp(share, 0.0, 1.0), 6, 1);
  s.erase(0, s.find_first_not_of(' '));
  return s + "%";
}

}  // namespace

// The order decides: "--no-progress" and "--progress-json" hold even on a terminal, while
// "--progress" gives way to the status line there and yields pair lines elsewhere.
progress_kind progress_for(std::string_view asked, bool error_is_terminal) {
  if (asked == "--no-progress") return progress_kind::none;
  if (asked == "--progress-json") return progress_kind::json_lines;
  if (error_is_terminal) return progress_kind::status_line;
  return asked == "--progress" ? progress_kind::pair_lines : progress_kind::none;
}

// ---- The estimate -----------------------------------------------------------------------------

work_estimate::work_estimate(const pair_work& work)
    : work_(work),
      sum_evaluations_(work.energies.size(), 0.0),
      measured_(work.energies.size(), 0),
      sums_(work.energies.size() + 1, 0.0) {}

void work_estimate::measured(std::uint64_t k, std::uint64_t evaluations) {
  // Points are numbered pair by pair, so the remainder is the grid energy: with 50 energies, point
  // 120 is energy 20 of the third pair.
  const std::size_t e = k % work_.energies.size();
  sum_evaluations_[e] += static_cast<double>(evaluations);
  ++measured_[e];
  ++measured_points_;
  // The sums are rebuilt at the next query, not here, so points measured between two draws cost
  // one rebuild.
  sums_stale_ = true;
}

void work_estimate::update_sums() const {
  if (!sums_stale_) return;
  sums_stale_ = false;
  // A measured energy costs the mean of its points; one above the highest measured below it what
  // that one does risen by cost_rise per energy, and one below the lowest measured what that one
  // does fallen by cost_rise per energy. Without any measured, the same rise from a cost of 1 at
  // the first energy weighs the kept points of a resumed run before its first point is computed.
  const std::size_t n = measured_.size();
  // Stays n when nothing is measured, which leaves the starting cost at 1 below.
  std::size_t first_known = n;
  for (std::size_t e = 0; e < n; ++e) {
    if (measured_[e] > 0) {
      first_known = e;
      break;
    }
  }
  double cost = 1;
  if (first_known < n) {
    cost = sum_evaluations_[first_known] / measured_[first_known];
    // Falls back to energy 0 so that the loop below climbs to the measured value again: a first
    // mean of 104.04 at energy 2 starts at 100, and energy 1 gets 102.
    for (std::size_t e = 0; e < first_known; ++e) cost /= cost_rise;
  }
  for (std::size_t e = 0; e < n; ++e) {
    if (measured_[e] > 0) {
      cost = sum_evaluations_[e] / measured_[e];
    } else if (e > 0) {
      cost *= cost_rise;
    }
    // The floor of 1 keeps the sums strictly rising, even where points measured no evaluations, so
    // total() is positive whenever there are pairs and energies. The unfloored cost is what
    // carries on to the next energy.
    sums_[e + 1] = sums_[e] + std::max(1.0, cost);
  }
}

// Sums the half-open range [first, end) by cutting it at pair boundaries, as sums_ covers a single
// pair. With 10 energies, 7 to 23 becomes energies 7-9, a whole pair, then energies 0-2.
double work_estimate::sum_of(std::uint64_t first, std::uint64_t end) const {
  const std::uint64_t n = work_.energies.size();
  double sum = 0;
  while (first < end) {
    const std::uint64_t pair_end = (first / n + 1) * n;
    const std::uint64_t stop = std::min(end, pair_end);
    // The upper index is taken relative to the pair's start, not as stop % n, which would give 0
    // instead of n at the end of a pair.
    sum += sums_[stop - (pair_end - n)] - sums_[first % n];
    first = stop;
  }
  return sum;
}

double work_estimate::left(std::uint64_t next) const {
  // Without points there may be no energies either, and sum_of would divide by zero.
  if (work_.points() == 0) return 0;
  update_sums();
  // An empty plan stands for all points. `next` may lie past the last one, and the min then makes
  // the range empty.
  if (work_.plan.empty()) return sum_of(std::min(next, work_.points()), work_.points());
  double sum = 0;
  for (const point_interval& run : work_.plan) {
    // Intervals that end at or before `next` are done; one that straddles it counts from `next`
    // on.
    if (run.end > next) sum += sum_of(std::max(run.first, next), run.end);
  }
  return sum;
}

double work_estimate::total() const {
  update_sums();
  return sums_.back() * static_cast<double>(work_.pairs.size());
}

double work_estimate::share_done(std::uint64_t next) const {
  const double all = total();
  // Kept points are in total() but not in left(), which is how they count as done. Work of zero
  // cost is reported as complete.
  return all > 0 ? 1 - left(next) / all : 1;
}

// ---- The display ------------------------------------------------------------------------------

resume_note::resume_note(progress_kind kind, std::string_view program) {
  if (kind == progress_kind::none) return;
  set_stop_note(text(program));
  // Remembered so that the destructor clears the stop note only if this object set one.
  set_ = true;
}

resume_note::~resume_note() {
  if (set_) set_stop_note({});
}

std::string resume_note::text(std::string_view program) {
  const std::string name(program);
  return name + ": stopped; " + name +
         " --resume in this folder continues the run, keeping the tables written";
}

std::string duration_text(double seconds) {
  // Rounds to whole seconds before choosing the form, so 59.6 reads "1 min 0 s" and not "60 s".
  // From an hour on it rounds to minutes: 7790 s gives 130 minutes, "2 h 10 min".
  const auto s = static_cast<long long>(std::llround(std::max(seconds, 0.0)));
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  const long long minutes = (s + 30) / 60;
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

run_progress::run_progress(progress_kind kind, const pair_work& work)
    : kind_(kind), work_(work), estimate_(work), start_(clock::now()) {}

run_progress::~run_progress() {
  if (kind_ == progress_kind::status_line) clear_status();
}

double run_progress::seconds_since_start() const {
  return std::chrono::duration<double>(clock::now() - start_).count();
}

double run_progress::time_left(std::uint64_t next, double seconds) const {
  // -1 marks an unknown time; callers test for a negative value. The first two tests also keep the
  // rate below from being zero or undefined.
  if (evaluations_ <= 0 || seconds <= 0 || estimate_.unknown()) return -1;
  // Remaining evaluations times seconds per evaluation so far: 3 million in 600 s with 1 million
  // left gives 200 s.
  return estimate_.left(next) * seconds / evaluations_;
}

bool run_progress::share_known() const {
  // A resumed run knows its kept share before it measures anything.
  return !estimate_.unknown() || !work_.plan.empty();
}

std::string run_progress::status_text(std::size_t pair, std::uint64_t next, double seconds) const {
  std::string text = "pair " + std::to_string(pair + 1) + " of " +
                     std::to_string(work_.pairs.size()) + ": " + pair_name(work_.pairs[pair]);
  // Without a known share the text stops at the pair name; the time left is added separately,
  // since a resumed run knows its share before it has a rate.
  if (!share_known()) return text;
  text += ", " + percent(estimate_.share_done(next)) + " of the work done";
  const double left = time_left(next, seconds);
  if (left >= 0) text += ", about " + duration_text(left) + " left";
  return text;
}

run_progress::finished_pair run_progress::figures_of(std::size_t pair, double seconds) const {
  finished_pair f;
  f.index = pair;
  f.seconds = seconds;
  // Figures are taken as of the first planned point after this pair, so kept points in between do
  // not hold the count back.
  const std::uint64_t next = work_.next_planned((pair + 1) * work_.energies.size());
  f.last = pair + 1 == work_.pairs.size();
  f.share = share_known() ? std::clamp(estimate_.share_done(next), 0.0, 1.0) : 0.0;
  // Set to exactly 0 after the last pair, even when no rate was measured, so it is not taken for
  // unknown.
  f.left = f.last ? 0.0 : time_left(next, seconds);
  return f;
}

std::string run_progress::line_of(const finished_pair& f) const {
  std::string text = "pair " + std::to_string(f.index + 1) + " of " +
                     std::to_string(work_.pairs.size()) +
                     " done: " + pair_name(work_.pairs[f.index]) + ", " + percent(f.share) +
                     " of the work, " + duration_text(f.seconds);
  if (f.last) return text + " in all";
  text += " so far";
  if (f.left >= 0) text += ", about " + duration_text(f.left) + " left";
  return text;
}

std::string run_progress::pair_line(std::size_t pair, double seconds) const {
  return line_of(figures_of(pair, seconds));
}

std::string run_progress::pair_json(std::size_t pair, double seconds) const {
  const finished_pair f = figures_of(pair, seconds);
  const bool left_known = f.left >= 0;
  return "{\"pair\": " + std::to_string(pair + 1) +
         ", \"pairs\": " + std::to_string(work_.pairs.size()) +
         ", \"name\": " + json_string(pair_name(work_.pairs[pair])) +
         ", \"share\": " + json_number(f.share) + ", \"seconds\": " + json_number(seconds) +
         ", \"left\": " + (left_known ? json_number(f.left) : "null") + ", \"left_text\": " +
         (left_known && !f.last ? json_string(duration_text(f.left)) : "null") +
         ", \"line\": " + json_string(line_of(f)) + "}";
}

void run_progress::draw(bool now) {
  // status_text indexes the pair table, so work without pairs must stop here.
  if (kind_ != progress_kind::status_line || work_.pairs.empty()) return;
  const clock::time_point t = clock::now();
  // `drawn_` lets the first draw through, when last_draw_ holds no real time yet.
  if (!now && drawn_ && t - last_draw_ < redraw_interval) return;
  drawn_ = true;
  last_draw_ = t;
  show_status(status_text(pair_, next_, std::chrono::duration<double>(t - start_).count()));
}

void run_progress::pair_begins(std::size_t index) {
  pair_ = index;
  // The max keeps the position from moving backwards when a pair begins.
  next_ = std::max(next_, work_.next_planned(index * work_.energies.size()));
  draw(false);
}

void run_progress::point_done(std::uint64_t k, std::uint64_t evaluations) {
  // The estimate and the evaluation count are updated before the draw, so the line shown includes
  // this point.
  estimate_.measured(k, evaluations);
  evaluations_ += static_cast<double>(evaluations);
  next_ = work_.next_planned(k + 1);
  draw(false);
}

void run_progress::pair_done(std::size_t index) {
  // With the status line nothing is written here; the next draw shows the change.
  if (kind_ == progress_kind::pair_lines) {
    write_error_line(pair_line(index, seconds_since_start()));
  } else if (kind_ == progress_kind::json_lines) {
    write_error_line(pair_json(index, seconds_since_start()));
  }
}

}  // namespace korvex
