// korvex --check: the task read and set up as by a run, then what the run would do found in one
// pass (the traps of the input with their lines, the values that look mistaken, the files the run
// could not write, an estimate of the run time from a short sample of the work), and that written
// as text or as JSON.
#include "check/check_task.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_json.h"
#include "check/check_text.h"
#include "check/wording.h"
#include "input/input.h"
#include "material/elements.h"
#include "material/setup.h"
#include "physics/kinematics.h"
#include "results/arc_file.h"
#include "results/kept_open.h"
#include "run/arc_setup.h"
#include "run/pair_name.h"
#include "task/unit_numbers.h"
#include "textio/files.h"
#include "textio/json.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace korvex {

namespace {

void warn(check_findings& found, std::int64_t line, warning_kind kind, std::string_view code,
          std::string text, bool of_files = false) {
  found.warnings.push_back({line, kind, code, std::move(text), of_files});
}

// The traps the reader met, then those that show in the whole file, not in one record.
void note_traps(check_findings& found) {
  for (const input_trap& trap : found.notes.warnings) {
    warn(found, trap.line, warning_kind::trap, trap.code, trap.text);
  }
  if (std::int64_t line = unterminated_last_line(input_file_name)) {
    warn(found, line, warning_kind::trap, "no-line-end",
         "the last line has no line end: the run meets the end of the input there");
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

// The code of a stop of the reading or the set-up: a missing input first (the run would create it
// empty and meet its end), then the refusal the reader or the set-up noted, then the value the run
// cannot read; a read that fails otherwise (a name list cut by the end of the file, say) last.
std::string_view stop_code(const input_notes& notes, bool input_missing) {
  if (input_missing) return "no-input";
  if (!notes.refusal.code.empty()) return notes.refusal.code;
  if (notes.stopped_at) return notes.stopped_at->code;
  return "read-failure";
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
void note_values(check_findings& found) {
  const task_records& task = found.task;
  const input_notes& notes = found.notes;
  const Z2a2& z2a2 = task.z2a2;
  for (int k = 1; k <= z2a2.nk; ++k) {
    const double ed = z2a2.edk(k);
    const bool low = ed < lowest_plausible_ed_ev * ev_to_mev;
    if (!low && !(ed > highest_plausible_ed_ev * ev_to_mev)) continue;
    warn(found, notes.component_lines[static_cast<std::size_t>(k - 1)], warning_kind::value,
         low ? "ed-low" : "ed-high",
         "Ed " + significant(ed * 1e6) + " eV of component " + std::to_string(k) + " (" +
             particle_name(z2a2.zk(k), z2a2.ak(k)) + ") is " +
             (low ? "below " + significant(lowest_plausible_ed_ev) + " eV: is it in keV?"
                  : "above " + significant(highest_plausible_ed_ev) + " eV: is it mistyped?") +
             " Ed is read in eV, and displacement energies lie between about 10 and 100 eV");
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
    warn(found, notes.parameters_line, warning_kind::value, "emax-relativistic",
         "emax " + shortest_text(emax) + " MeV is " + fixed(emax / a1, 1) + " MeV per nucleon of " +
             particle_name(z1, a1) +
             (p == 0 ? " (the primary particle)"
                     : " (component " + std::to_string(p) + " as projectile)") +
             ", above " + fixed(*lowest / a1, 1) +
             " MeV per nucleon, where the tables' largest energy transfer to " +
             particle_name(z2a2.zk(target), z2a2.ak(target)) +
             ", taken without relativity, falls 1 % short of the relativistic one");
  }
  if (std::optional<std::string> note = round_emax_note(found.tarray, found.grid_count, emax)) {
    warn(found, notes.parameters_line, warning_kind::note, "round-emax", *note);
  }
}

// Why the run could not write a file: the code and the words, or nothing when it could.
struct write_verdict {
  std::string_view code;
  std::string problem;
};

std::optional<write_verdict> not_writable(std::string_view name) {
  std::string problem = write_problem(name);
  if (problem.empty()) return std::nullopt;
  return write_verdict{"not-writable", std::move(problem)};
}

std::optional<write_verdict> kept_file_verdict(kept_file kept) {
  switch (kept) {
    case kept_file::input:
      return write_verdict{"is-the-input", "it is the input file"};
    case kept_file::check:
      return write_verdict{"is-the-check-file", "it is the check file"};
    case kept_file::none:
      break;
  }
  return std::nullopt;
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

// Why the run could not write the result file (or arc-dpa table) `name`.
std::optional<write_verdict> result_verdict(const std::string& name) {
  if (std::optional<write_verdict> verdict = not_writable(name)) return verdict;
  return kept_file_verdict(kept_file_of(name));
}

std::optional<write_verdict> check_file_verdict() {
  if (std::optional<write_verdict> verdict = not_writable(check_file_name)) return verdict;
  if (file_the_run_keeps(check_file_name) == kept_file::input ||
      file_identity(check_file_name) == file_identity(input_file_name)) {
    return kept_file_verdict(kept_file::input);
  }
  return std::nullopt;
}

std::int64_t name_line(const input_notes& notes, const pair_constants& pair) {
  return notes.name_lines[static_cast<std::size_t>(pair.p)][static_cast<std::size_t>(pair.i - 1)];
}

// The pairs of the work with their file names, the components skipped as projectiles, and the
// arc-dpa parameters of the components.
void note_pairs(check_findings& found, const arc_table* arc) {
  const task_records& task = found.task;
  for (const pair_constants& pair : found.work.pairs) {
    const text12& result_name = task.filenames.fname(pair.p, pair.i);
    found.pairs.push_back({&pair,
                           name_line(found.notes, pair),
                           std::string(result_name.trimmed()),
                           found.work.arc ? arc_file_name(result_name) : std::string(),
                           {}});
  }
  const Z2a2& z2a2 = task.z2a2;
  for (int p = 1; p <= z2a2.nk; ++p) {
    if (is_the_primary(task.zaini, z2a2.zk(p), z2a2.ak(p))) found.skipped.push_back(p);
  }
  if (arc == nullptr) return;
  for (int k = 1; k <= z2a2.nk; ++k) {
    // Called once every component has its parameters (arc_refusal_lines is empty).
    found.arc.push_back(arc_parameters_of(*arc, z2a2.zk(k)).value_or(arc_parameters{}));
  }
}

// Every file of the run that it could not write: the check file, the result file and arc-dpa
// table of every pair, and a file that would be the result file of one pair and the arc-dpa table
// of another (the run refuses the task).
void judge_files(check_findings& found) {
  if (std::optional<write_verdict> verdict = check_file_verdict()) {
    found.check_file =
        file_error{0, std::string(check_file_name), verdict->code,
                   "the check file check.kvx cannot be written: " + verdict->problem};
  }
  for (pair_files& files : found.pairs) {
    auto judge = [&](const std::string& name, std::string_view what) {
      if (std::optional<write_verdict> verdict = result_verdict(name)) {
        files.errors.push_back({files.line, name, verdict->code,
                                "the " + std::string(what) + " " + name + " of " +
                                    pair_name(*files.pair) +
                                    " cannot be written: " + verdict->problem});
      }
    };
    judge(files.result_name, "result file");
    if (found.work.arc) judge(files.arc_name, "arc-dpa table");
  }
  if (!found.work.arc) return;
  for (const arc_name_clash& clash : arc_name_clashes(found.work.pairs, found.task.filenames)) {
    found.clashes.push_back(
        {name_line(found.notes, *clash.arc_pair), clash.arc_name, "arc-clash",
         arc_clash_text(clash, found.task.filenames) + ": the run refuses the task"});
  }
}

// The traps of the files: a result name that an earlier pair has already (the later table
// replaces the earlier), and a file that is a named pipe (the run waits for its reader).
void note_file_traps(check_findings& found) {
  std::map<std::string, const pair_files*> first_use;
  for (const pair_files& files : found.pairs) {
    const std::string& name = files.result_name;
    // Two names of one file (b.dat and ./b.dat, a link and its target) are one table as well.
    auto [earlier, fresh] = first_use.emplace(file_identity(name), &files);
    if (fresh) continue;
    const pair_files& first = *earlier->second;
    const bool same_name = first.result_name == name;
    const std::string same = same_name ? " is also the name of " + pair_name(*first.pair)
                                       : " names the same file as " + first.result_name + " of " +
                                             pair_name(*first.pair);
    warn(found, files.line, warning_kind::trap, same_name ? "name-twice" : "same-file",
         "the result name " + name + " of " + pair_name(*files.pair) + same +
             ": the later table replaces the earlier",
         true);
  }
  for (const pair_files& files : found.pairs) {
    std::vector<std::pair<std::string, std::string_view>> named = {
        {files.result_name, "result file"}};
    if (found.work.arc) named.push_back({files.arc_name, "arc-dpa table"});
    for (const auto& [name, what] : named) {
      if (!is_named_pipe(name)) continue;
      warn(found, files.line, warning_kind::trap, "named-pipe",
           "the " + std::string(what) + " " + name + " of " + pair_name(*files.pair) +
               " is a named pipe: the run writes into it only when a reader holds it open, and "
               "ends with status 2 when none comes within 10 seconds",
           true);
    }
  }
}

}  // namespace

void find_check(check_findings& found, int threads, const arc_table* arc) {
  input_notes& notes = found.notes;
  // The run's message lines are kept for the report instead of shown at once.
  std::vector<std::string> messages;
  capture_console(&messages);
  const bool input_missing = no_such_file(input_file_name);
  try {
    open_unit(check_unit, check_file_name, unit_role::output);
    found.read = read_input_korvex(&notes);
    found.task = found.read;
    precalculation(found.task, &notes.refusal);
    t0_definition(found.tarray, found.grid_count);
  } catch (const run_end& end) {
    capture_console(nullptr);
    const std::int64_t line = std::max<std::int64_t>(1, line_of_unit(input_unit));
    note_traps(found);
    close_all_units(true);
    found.status = status_error;
    found.run_status = end.status;
    found.stop = check_stop{line,
                            stop_code(notes, input_missing),
                            notes.refusal.component,
                            std::move(messages),
                            why_it_stops(notes, input_missing),
                            notes.stopped_at};
    return;
  }
  capture_console(nullptr);
  found.set_up = true;
  note_traps(found);
  if (notes.srim) {
    warn(found, notes.option_line, warning_kind::trap, "srim-names-unused",
         "under SRIM the stopping-data names are read, but those files are not used");
  }
  note_values(found);
  found.work = task_work(found.task, found.tarray, found.grid_count, found.storage, arc);
  if (arc != nullptr) {
    // The run refuses the task with these lines before it writes any table.
    if (std::vector<std::string> missing = arc_refusal_lines(found.task, *arc); !missing.empty()) {
      close_all_units(true);
      found.status = status_error;
      found.run_status = status_error;
      note_pairs(found, nullptr);
      found.stop = check_stop{0, "arc-parameters", 0, std::move(missing), {}, std::nullopt};
      return;
    }
  }
  note_pairs(found, arc);
  judge_files(found);
  note_file_traps(found);
  close_all_units(true);
  found.status = all_file_errors(found).empty() ? status_normal : status_failure;
  found.run_status = found.status;
  found.estimate = estimate_run(found.work, threads);
}

int check_task(int threads, bool json, const arc_table* arc) {
  check_findings found;
  find_check(found, threads, arc);
  if (json) {
    write_check_json(found);
  } else {
    write_check_text(found);
  }
  return found.status;
}

}  // namespace korvex
