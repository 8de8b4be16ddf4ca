// korvex --check: the task read and set up as by a run, then a summary of what the run would do,
// the traps of the input with their lines, the files the run could not write, and an estimate of
// the run time from a short sample of the work.
#include "run/check_task.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/input.h"
#include "material/elements.h"
#include "material/grid.h"
#include "material/setup.h"
#include "physics/kinematics.h"
#include "results/arc_file.h"
#include "results/kept_open.h"
#include "run/arc_setup.h"
#include "run/check_json.h"
#include "run/pair_loop.h"
#include "run/pair_name.h"
#include "schedule/scheduler.h"
#include "schedule/workers.h"
#include "task/task.h"
#include "task/unit_numbers.h"
#include "textio/files.h"
#include "textio/format.h"
#include "textio/json.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace korvex {

namespace {

std::string trimmed(std::string s) {
  std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// A number in fixed style with `decimals` decimals, without leading blanks.
std::string fixed(double value, int decimals) {
  return trimmed(render_f(value, 40, decimals));
}

// A number in exponent style with `digits` significant digits.
std::string exponent(double value, int digits) {
  return trimmed(render_e(value, 40, digits - 1, 1));
}

// A number as the result tables show it (general style, 5 digits), without the padding.
std::string general(double value) {
  std::string s = trimmed(render_g(value, 12, 5, 0));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void say(const std::string& line) {
  write_text(console_unit, line);
}

void say_warnings(std::vector<numbered_line> warnings) {
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const numbered_line& a, const numbered_line& b) { return a.line < b.line; });
  for (const numbered_line& w : warnings) {
    say("warning: input line " + std::to_string(w.line) + ": " + w.text);
  }
}

// The traps that show in the whole file, not in one record.
void note_file_traps(input_notes& notes) {
  if (std::int64_t line = unterminated_last_line(input_file_name)) {
    notes.warn(line, "the last line has no line end: the run meets the end of the input there");
  }
}

// What the run's message does not say of why the input stops it: the value it cannot read, with
// its place and what was expected there, or the missing input file.
std::vector<std::string> why_it_stops(const input_notes& notes, bool input_missing) {
  std::vector<std::string> reasons;
  if (input_missing) {
    reasons.push_back("there is no file " + std::string(input_file_name) +
                      ": a run would create it empty (and an empty " +
                      std::string(check_file_name) + ") and stop at its end");
  }
  if (const std::optional<stop_note>& at = notes.stopped_at) {
    reasons.push_back("input line " + std::to_string(at->line) +
                      (at->column > 0 ? ", column " + std::to_string(at->column) : std::string()) +
                      ": " + at->text);
  }
  return reasons;
}

// The task as the set-up completed it, told apart from the task as read where the set-up filled
// in a default.
void say_task(const task_records& read, const task_records& task, const input_notes& notes) {
  const Zaini& zaini = task.zaini;
  const Z2a2& z2a2 = task.z2a2;
  say("title: " + std::string(task.earth.title.trimmed()));
  std::int32_t iz1 = element_index(zaini.zini, element_lookup_offset);
  say("primary particle: " + std::string(element_symbol(iz1)) + " (Z " + shortest_text(zaini.zini) +
      "), mass " + fixed(zaini.aini, 4) + " u" +
      (read.zaini.aini <= 0 ? " (the element's atomic weight)" : ""));
  for (int k = 1; k <= z2a2.nk; ++k) {
    std::int32_t z = element_index(z2a2.zk(k), element_lookup_offset);
    say("component " + std::to_string(k) + ": " + std::string(element_symbol(z)) + " (Z " +
        shortest_text(z2a2.zk(k)) + "), mass " + fixed(z2a2.ak(k), 4) + " u" +
        (read.z2a2.ak(k) <= 0 ? " (the element's atomic weight)" : "") + ", atomic fraction " +
        fixed(z2a2.ck(k), 4) + ", Ed " + fixed(z2a2.edk(k) * 1e6, 1) + " eV");
  }
  say("material: density " + fixed(task.basic.dens, 4) + " g/cm3" +
      (read.basic.dens <= 0 ? " (the element's density)" : "") + ", n0 " +
      exponent(task.basic.n0, 6) + " atoms/cm3, Zeff " + fixed(task.zaeff.zeff, 2) + ", Aeff " +
      fixed(task.zaeff.aeff, 2));
  const stopping_form& form = task.form;
  std::string shown = "stopping function: " + std::string(form.name());
  if (form.lns()) {
    shown += ", Lambda " + fixed(form.aux1.lambda, 3) + ", m " + fixed(form.aux1.m, 3) + ", q " +
             fixed(form.aux1.q, 3);
  }
  say(shown);
  say(std::string("dE/dx option: ") +
      (notes.srim ? "SRIM (the stopping-data names are read, the files are not used)" : "SPAR"));
}

// The grid is built by repeated addition: its energy for a round emax may lie just above it. The
// note that says so, when it does.
std::optional<std::string> round_emax_note(const grid_array& tarray, std::int32_t count,
                                           double emax) {
  std::size_t walked = walked_energies(tarray, count, emax);
  if (walked == 0 || walked >= static_cast<std::size_t>(count)) return std::nullopt;
  double next = tarray[walked];
  if (!(next - emax <= 1e-9 * emax)) return std::nullopt;
  return "the grid energy " + general(next) + " MeV is " + shortest_text(next) +
         ", just above emax " + shortest_text(emax) + ", so the last line is at " +
         general(tarray[walked - 1]) + " MeV (a slightly larger emax includes it)";
}

void say_energies(const grid_array& tarray, std::int32_t count, double emax) {
  std::size_t walked = walked_energies(tarray, count, emax);
  std::string line = "energies: emax " + shortest_text(emax) + " MeV, " + std::to_string(walked) +
                     " of the " + std::to_string(count) + " grid energies";
  if (walked == 0) {
    say(line + ": every table holds its header only");
    return;
  }
  say(line + ", from " + shortest_text(tarray[0]) + " MeV; the last line at " +
      general(tarray[walked - 1]) + " MeV");
  if (std::optional<std::string> note = round_emax_note(tarray, count, emax)) say("note: " + *note);
}

// A number with up to six significant digits, as a value of the input would be written.
std::string significant(double value) {
  std::array<char, 32> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                              std::chars_format::general, 6);
  return std::string(buffer.data(), result.ptr);
}

// Displacement energies lie between about 10 and 100 eV; an Ed outside these bounds is likely
// typed in another unit.
constexpr double lowest_plausible_ed_ev = 5;
constexpr double highest_plausible_ed_ev = 200;
// The share by which the tables' largest energy transfer may fall short of the relativistic one.
constexpr double kinematics_share = 0.01;

// The values the run takes as they are but that look mistaken: an Ed given far from any
// displacement energy (typed in keV, say), and an emax per nucleon above the energy where the
// tables' largest energy transfer falls 1 % short of the relativistic one (the lowest over the
// targets, for every projectile); and the note of a round emax just below a grid energy.
void note_values(const task_records& task, const grid_array& tarray, std::int32_t count,
                 input_notes& notes) {
  const Z2a2& z2a2 = task.z2a2;
  for (int k = 1; k <= z2a2.nk; ++k) {
    const double ed = z2a2.edk(k);
    const bool low = ed < lowest_plausible_ed_ev * ev_to_mev;
    if (!low && !(ed > highest_plausible_ed_ev * ev_to_mev)) continue;
    notes.value_warnings.push_back(
        {notes.component_lines[static_cast<std::size_t>(k - 1)],
         "Ed " + significant(ed * 1e6) + " eV of component " + std::to_string(k) + " (" +
             particle_name(z2a2.zk(k), z2a2.ak(k)) + ") is " +
             (low ? "below " + significant(lowest_plausible_ed_ev) + " eV: is it in keV?"
                  : "above " + significant(highest_plausible_ed_ev) + " eV: is it mistyped?") +
             " Ed is read in eV, and displacement energies lie between about 10 and 100 eV"});
  }
  const double emax = task.param01.emax;
  for (int p = 0; p <= z2a2.nk; ++p) {
    const double z1 = p == 0 ? task.zaini.zini : z2a2.zk(p);
    const double a1 = p == 0 ? task.zaini.aini : z2a2.ak(p);
    if (p > 0 && is_the_primary(task.zaini, z1, a1)) continue;
    std::optional<double> lowest;
    int target = 0;
    for (int i = 1; i <= z2a2.nk; ++i) {
      const std::optional<double> limit = kinematics_limit(a1, z2a2.ak(i), kinematics_share);
      if (limit && (!lowest || *limit < *lowest)) {
        lowest = limit;
        target = i;
      }
    }
    if (!lowest || !(emax > *lowest)) continue;
    notes.value_warnings.push_back(
        {notes.parameters_line,
         "emax " + shortest_text(emax) + " MeV is " + fixed(emax / a1, 1) + " MeV per nucleon of " +
             particle_name(z1, a1) +
             (p == 0 ? " (the primary particle)"
                     : " (component " + std::to_string(p) + " as projectile)") +
             ", above " + fixed(*lowest / a1, 1) +
             " MeV per nucleon, where the tables' largest energy transfer to " +
             particle_name(z2a2.zk(target), z2a2.ak(target)) +
             ", taken without relativity, falls 1 % short of the relativistic one"});
  }
  if (std::optional<std::string> note = round_emax_note(tarray, count, emax)) {
    notes.task_notes.push_back({notes.parameters_line, *note});
  }
}

// The warnings of the check: the traps of the input and the values that look mistaken.
std::vector<numbered_line> all_warnings(const input_notes& notes) {
  std::vector<numbered_line> warnings = notes.warnings;
  warnings.insert(warnings.end(), notes.value_warnings.begin(), notes.value_warnings.end());
  return warnings;
}

// Why a file the run keeps open cannot be written over, or empty for none.
std::string kept_file_problem(kept_file kept) {
  switch (kept) {
    case kept_file::input:
      return "it is the input file";
    case kept_file::check:
      return "it is the check file";
    case kept_file::none:
      break;
  }
  return {};
}

// Which file the run keeps open a file of `name` is: as the run asks it when it opens the file,
// and also where the kept file does not exist before the run (a link to check.kvx, which the run
// creates first).
kept_file kept_file_of(const std::string& name) {
  kept_file kept = file_the_run_keeps(name);
  if (kept != kept_file::none) return kept;
  std::string identity = file_identity(name);
  if (identity == file_identity(input_file_name)) return kept_file::input;
  if (identity == file_identity(check_file_name)) return kept_file::check;
  return kept_file::none;
}

// Why the run could not write the result file `name`, or empty when it could.
std::string result_problem(const std::string& name) {
  std::string problem = write_problem(name);
  if (problem.empty()) problem = kept_file_problem(kept_file_of(name));
  return problem;
}

// `what`: "result file" or "arc-dpa table".
std::string result_error(const pair_constants& pair, const std::string& name,
                         const std::string& problem, std::string_view what = "result file") {
  return "the " + std::string(what) + " " + name + " of " + pair_name(pair) +
         " cannot be written: " + problem;
}

std::int64_t name_line(const input_notes& notes, const pair_constants& pair) {
  return notes.name_lines[static_cast<std::size_t>(pair.p)][static_cast<std::size_t>(pair.i - 1)];
}

// A warning for every result name that an earlier pair has already.
std::vector<numbered_line> name_clashes(const task_records& task, const pair_work& work,
                                        const input_notes& notes) {
  std::map<std::string, const pair_constants*> first_use;
  std::vector<numbered_line> warnings;
  for (const pair_constants& pair : work.pairs) {
    std::string name(task.filenames.fname(pair.p, pair.i).trimmed());
    // Two names of one file (b.dat and ./b.dat, a link and its target) are one table as well.
    auto [earlier, fresh] = first_use.emplace(file_identity(name), &pair);
    if (!fresh) {
      const pair_constants& first = *earlier->second;
      std::string first_name(task.filenames.fname(first.p, first.i).trimmed());
      std::string same = first_name == name
                             ? " is also the name of " + pair_name(first)
                             : " names the same file as " + first_name + " of " + pair_name(first);
      warnings.push_back({name_line(notes, pair), "the result name " + name + " of " +
                                                      pair_name(pair) + same +
                                                      ": the later table replaces the earlier"});
    }
  }
  return warnings;
}

// A warning for every file of the run that is a named pipe: the run waits for its reader.
std::vector<numbered_line> pipe_warnings(const task_records& task, const pair_work& work,
                                         const input_notes& notes) {
  std::vector<numbered_line> warnings;
  for (const pair_constants& pair : work.pairs) {
    const text12& result_name = task.filenames.fname(pair.p, pair.i);
    std::vector<std::pair<std::string, std::string_view>> files = {
        {std::string(result_name.trimmed()), "result file"}};
    if (work.arc) files.push_back({arc_file_name(result_name), "arc-dpa table"});
    for (const auto& [name, what] : files) {
      if (!is_named_pipe(name)) continue;
      warnings.push_back({name_line(notes, pair),
                          "the " + std::string(what) + " " + name + " of " + pair_name(pair) +
                              " is a named pipe: the run writes into it only when a reader holds "
                              "it open, and ends with status 2 when none comes within 10 seconds"});
    }
  }
  return warnings;
}

// An error for every file that would be the result file of one pair and the arc-dpa table of
// another: the run refuses the task.
std::vector<file_error> arc_clash_errors(const task_records& task, const pair_work& work,
                                         const input_notes& notes) {
  std::vector<file_error> errors;
  if (!work.arc) return errors;
  for (const arc_name_clash& clash : arc_name_clashes(work.pairs, task.filenames)) {
    errors.push_back({name_line(notes, *clash.arc_pair), clash.arc_name,
                      arc_clash_text(clash, task.filenames) + ": the run refuses the task"});
  }
  return errors;
}

// The arc-dpa parameters of each component, or the refusal of the task when one has none;
// returns whether every component has its parameters.
bool say_arc(const task_records& task, const arc_table& arc) {
  std::vector<std::string> missing = arc_refusal_lines(task, arc);
  if (!missing.empty()) {
    for (std::size_t k = 0; k < missing.size(); ++k) {
      say((k + 1 < missing.size() ? "error: " : "") + missing[k]);
    }
    return false;
  }
  const Z2a2& z2a2 = task.z2a2;
  for (int k = 1; k <= z2a2.nk; ++k) {
    // Every component has its parameters here: a missing one was reported above.
    const arc_parameters p = arc_parameters_of(arc, z2a2.zk(k)).value_or(arc_parameters{});
    say("arc-dpa: component " + std::to_string(k) + " (" + particle_name(z2a2.zk(k), z2a2.ak(k)) +
        "): b " + shortest_text(p.b) + ", c " + shortest_text(p.c) + ", from a damage energy of " +
        fixed(z2a2.edk(k) * 2e6 / 0.8, 1) + " eV (2 Ed / 0.8)");
  }
  return true;
}

// Says why the file `name` of the pair (its `what`) could not be written; false when so.
bool say_write_problem(const pair_constants& pair, const std::string& name, std::string_view what) {
  const std::string problem = result_problem(name);
  if (problem.empty()) return true;
  say("error: " + result_error(pair, name, problem, what));
  return false;
}

// The pairs with their files; returns whether every file can be written.
bool say_pairs(const task_records& task, const pair_work& work, const input_notes& notes) {
  say("pairs: " + std::to_string(work.pairs.size()) + ", in loop order");
  bool writable = true;
  for (const pair_constants& pair : work.pairs) {
    const text12& result_name = task.filenames.fname(pair.p, pair.i);
    std::string name(result_name.trimmed());
    say("  " + pair_name(pair) + ": " + name +
        (work.arc ? " and " + arc_file_name(result_name) : ""));
    writable = say_write_problem(pair, name, "result file") && writable;
    if (work.arc) {
      writable = say_write_problem(pair, arc_file_name(result_name), "arc-dpa table") && writable;
    }
  }
  const Z2a2& z2a2 = task.z2a2;
  for (int p = 1; p <= z2a2.nk; ++p) {
    if (is_the_primary(task.zaini, z2a2.zk(p), z2a2.ak(p))) {
      say("skipped: component " + std::to_string(p) + " (" + particle_name(z2a2.zk(p), z2a2.ak(p)) +
          ") as projectile, since it is the primary particle; its result names are not written");
    }
  }
  for (const file_error& e : arc_clash_errors(task, work, notes)) {
    say("error: " + e.text);
    writable = false;
  }
  std::vector<numbered_line> warnings = name_clashes(task, work, notes);
  for (numbered_line& w : pipe_warnings(task, work, notes)) warnings.push_back(std::move(w));
  say_warnings(std::move(warnings));
  return writable;
}

std::string check_file_problem() {
  std::string problem = write_problem(check_file_name);
  if (problem.empty() && (file_the_run_keeps(check_file_name) == kept_file::input ||
                          file_identity(check_file_name) == file_identity(input_file_name))) {
    problem = kept_file_problem(kept_file::input);
  }
  return problem;
}

bool check_file_writable() {
  std::string problem = check_file_problem();
  if (problem.empty()) return true;
  say("error: the check file check.kvx cannot be written: " + problem);
  return false;
}

// The run time from a sample of the points (estimate_sample), each computed group by group as the
// run computes it, on `threads` threads that take the points dearest first (the highest energies:
// the cost rises with the energy). Its processor time, scaled to all points and spread over the
// threads, is the run's time on this machine with the threads to itself: other work on the machine
// makes the run longer, and comes and goes between the check and the run. (A scheduler of the run
// would keep few of these scattered points in its window and compute them mostly one at a time.)
std::optional<run_estimate> estimate_run(const pair_work& work, int threads) {
  if (work.points() == 0) return std::nullopt;
  std::vector<point_interval> sample = estimate_sample(work);
  const std::uint64_t n = work.energies.size();
  std::stable_sort(
      sample.begin(), sample.end(),
      [n](const point_interval& a, const point_interval& b) { return a.first % n > b.first % n; });
  std::atomic<std::size_t> next{0};
  auto compute = [&] {
    for (std::size_t i = next++; i < sample.size(); i = next++) {
      point_values values{};
      std::uint64_t evaluations = 0;
      for (int g = 0; g < work.groups(); ++g) {
        compute_work_group(work, sample[i].first, g, values, evaluations);
      }
    }
  };
  const std::clock_t start = std::clock();
  {
    worker_pool pool;
    pool.start(threads, compute);
    // Without a thread granted the check computes the sample itself.
    if (pool.empty()) compute();
  }
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  const double estimate =
      seconds * static_cast<double>(work.points()) / static_cast<double>(sample.size()) / threads;
  return run_estimate{estimate, threads, sample.size(), work.points()};
}

void say_estimate(const run_estimate& e) {
  std::string shown = e.seconds < 60     ? fixed(e.seconds, 1) + " s"
                      : e.seconds < 7200 ? fixed(e.seconds / 60, 1) + " min"
                                         : fixed(e.seconds / 3600, 1) + " h";
  say("estimated run time: " + shown + " with " + std::to_string(e.threads) + " thread" +
      (e.threads == 1 ? "" : "s") + " (from " + std::to_string(e.sample_points) + " of the " +
      std::to_string(e.points) + " energy points)");
}

// The check in JSON form: the task read and set up, and what the check found.
int check_json(int threads, check_facts& facts, const task_records& task, const grid_array& tarray,
               std::int32_t count, input_notes& notes, const arc_table* arc) {
  pair_table storage;
  pair_work work = task_work(task, tarray, count, storage, arc);
  facts.tarray = &tarray;
  facts.grid_count = count;
  facts.work = &work;
  if (arc != nullptr) {
    // The run refuses the task with these lines before it writes any table.
    if (std::vector<std::string> missing = arc_refusal_lines(task, *arc); !missing.empty()) {
      close_all_units(true);
      facts.status = status_error;
      facts.run_status = status_error;
      facts.stop_messages = std::move(missing);
      write_check_json(facts, notes);
      return facts.status;
    }
  }
  if (std::string problem = check_file_problem(); !problem.empty()) {
    facts.errors.push_back({0, std::string(check_file_name),
                            "the check file check.kvx cannot be written: " + problem});
  }
  for (const pair_constants& pair : work.pairs) {
    std::string name(task.filenames.fname(pair.p, pair.i).trimmed());
    if (std::string problem = result_problem(name); !problem.empty()) {
      facts.errors.push_back({name_line(notes, pair), name, result_error(pair, name, problem)});
    }
    if (work.arc) {
      const std::string arc_name = arc_file_name(task.filenames.fname(pair.p, pair.i));
      if (std::string problem = result_problem(arc_name); !problem.empty()) {
        facts.errors.push_back({name_line(notes, pair), arc_name,
                                result_error(pair, arc_name, problem, "arc-dpa table")});
      }
    }
  }
  for (file_error& e : arc_clash_errors(task, work, notes)) facts.errors.push_back(std::move(e));
  for (numbered_line& w : name_clashes(task, work, notes)) notes.warnings.push_back(std::move(w));
  for (numbered_line& w : pipe_warnings(task, work, notes)) notes.warnings.push_back(std::move(w));
  close_all_units(true);
  facts.status = facts.errors.empty() ? status_normal : status_failure;
  facts.run_status = facts.status;
  facts.estimate = estimate_run(work, threads);
  write_check_json(facts, notes);
  return facts.status;
}

}  // namespace

// The cost of a point rises by orders of magnitude along the energies and differs from pair to
// pair, so each pair contributes every stride-th energy, each pair starting at another energy so
// that together they cover the grid. The stride keeps the sample near estimate_budget points (and
// is at least 16; one point per pair at the most).
std::vector<point_interval> estimate_sample(const pair_work& work) {
  std::vector<point_interval> plan;
  const std::uint64_t n = work.energies.size();
  if (work.points() == 0) return plan;
  const std::uint64_t stride = std::clamp<std::uint64_t>(
      (work.points() + estimate_budget - 1) / estimate_budget, std::min<std::uint64_t>(16, n), n);
  // Starts spread by the golden ratio, a step prime to the stride: consecutive pairs start far
  // apart, and any `stride` consecutive pairs start at every energy of the stride once.
  auto step = static_cast<std::uint64_t>(0.6180339887 * static_cast<double>(stride));
  while (std::gcd(step, stride) != 1) ++step;
  for (std::uint64_t q = 0; q < work.pairs.size(); ++q) {
    for (std::uint64_t e = (stride / 2 + q * step) % stride; e < n; e += stride) {
      plan.push_back({q * n + e, q * n + e + 1});
    }
  }
  return plan;
}

int check_task(int threads, bool json, const arc_table* arc) {
  input_notes notes;
  task_records read;
  task_records task;
  grid_array tarray{};
  std::int32_t count = 0;
  // In JSON form the run's message lines are kept for the document instead of shown.
  std::vector<std::string> messages;
  if (json) capture_console(&messages);
  const bool input_missing = no_such_file(input_file_name);
  try {
    open_unit(check_unit, check_file_name, unit_role::output);
    read = read_input_korvex(&notes);
    task = read;
    precalculation(task);
    t0_definition(tarray, count);
  } catch (const run_end& end) {
    std::int64_t line = std::max<std::int64_t>(1, line_of_unit(input_unit));
    if (json) {
      capture_console(nullptr);
      note_file_traps(notes);
      close_all_units(true);
      check_facts facts;
      facts.status = status_error;
      facts.run_status = end.status;
      facts.stop_line = line;
      facts.stop_messages = messages;
      facts.stop_reasons = why_it_stops(notes, input_missing);
      write_check_json(facts, notes);
      return status_error;
    }
    note_file_traps(notes);
    say_warnings(notes.warnings);
    for (const std::string& reason : why_it_stops(notes, input_missing)) say("error: " + reason);
    say("input line " + std::to_string(line) + ": the run would stop here");
    close_all_units(true);
    return status_error;
  }
  note_file_traps(notes);
  if (notes.srim) {
    notes.warn(notes.option_line,
               "under SRIM the stopping-data names are read, but those files are not used");
  }
  note_values(task, tarray, count, notes);
  if (json) {
    capture_console(nullptr);
    check_facts facts;
    facts.read = &read;
    facts.task = &task;
    return check_json(threads, facts, task, tarray, count, notes, arc);
  }
  say_task(read, task, notes);
  say_energies(tarray, count, task.param01.emax);
  if (arc != nullptr && !say_arc(task, *arc)) {
    say_warnings(all_warnings(notes));
    close_all_units(true);
    return status_error;
  }
  pair_table storage;
  pair_work work = task_work(task, tarray, count, storage, arc);
  bool writable = check_file_writable();
  writable = say_pairs(task, work, notes) && writable;
  say_warnings(all_warnings(notes));
  close_all_units(true);
  if (std::optional<run_estimate> estimate = estimate_run(work, threads)) say_estimate(*estimate);
  return writable ? status_normal : status_failure;
}

}  // namespace korvex
