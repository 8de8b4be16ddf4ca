// The pair loop: every projectile-target pair of the task, its result file, its console lines and
// one result line per grid energy up to emax, written strictly in grid order as the scheduler hands
// out the points, so the bytes are those of the serial loop whatever computes them. The table
// lines go out in batches (run/table_writer.h).
#include "run/pair_loop.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "results/arc_file.h"
#include "results/result_file.h"
#include "run/arc_setup.h"
#include "run/journal.h"
#include "run/pair_name.h"
#include "run/resume.h"
#include "run/table_writer.h"
#include "task/task.h"
#include "task/unit_numbers.h"
#include "textio/checksum.h"
#include "textio/files.h"
#include "textio/format.h"
#include "textio/run_end.h"
#include "textio/status_line.h"
#include "textio/units.h"

namespace korvex {

namespace {

// Energies above this one are listed on the console as they are done, MeV.
constexpr double listing_threshold = 0.1f;
static_assert(listing_threshold == 0.10000000149011612);

void write_pair_console_lines(const pair_constants& pair, const stopping_form& form) {
  write_list(console_unit, {" "});
  write_list(console_unit, {form.console_line()});
  write_list(console_unit, {" "});
  write_fmt(console_unit, "(' INTERACTION  ',2F6.1,' +',2F6.1,'    energies:')",
            {pair.z1, pair.a1, pair.z2, pair.a2});
}

}  // namespace

bool is_the_primary(const Zaini& zaini, double z, double a) {
  // Within this in atomic number and mass, a component is the primary particle.
  constexpr double same_particle = 0.001;
  return std::fabs(z - zaini.zini) < same_particle && std::fabs(a - zaini.aini) < same_particle;
}

int set_up_pairs(const Zaini& zaini, const Z2a2& z2a2, const Zaeff& zaeff,
                 const stopping_form& form, pair_table& pairs) {
  int count = 0;
  for (int p = 0; p <= z2a2.nk; ++p) {
    double z1 = zaini.zini;
    double a1 = zaini.aini;
    if (p > 0) {
      z1 = z2a2.zk(p);
      a1 = z2a2.ak(p);
      if (is_the_primary(zaini, z1, a1)) continue;
    }
    for (int i = 1; i <= z2a2.nk; ++i) {
      pairs[static_cast<std::size_t>(count++)] =
          make_pair_constants(p, i, z1, a1, z2a2.zk(i), z2a2.ak(i), z2a2.edk(i), zaeff, form);
    }
  }
  return count;
}

std::size_t walked_energies(const grid_array& tarray, std::int32_t count, double emax) {
  // An energy equal to emax is computed.
  std::size_t walked = 0;
  while (walked < static_cast<std::size_t>(count) && !(tarray[walked] > emax)) ++walked;
  return walked;
}

pair_work task_work(const task_records& task, const grid_array& tarray, std::int32_t count,
                    pair_table& storage, const arc_table* arc) {
  pair_work work;
  work.form = task.form;
  work.n0 = task.basic.n0;
  work.energies =
      std::span<const double>(tarray.data(), walked_energies(tarray, count, task.param01.emax));
  int pairs = set_up_pairs(task.zaini, task.z2a2, task.zaeff, work.form, storage);
  if (arc != nullptr) {
    work.arc = true;
    for (int k = 0; k < pairs; ++k) {
      pair_constants& pair = storage[static_cast<std::size_t>(k)];
      // A task with a component without parameters is refused before the pair loop.
      pair.arc = arc_parameters_of(*arc, pair.z2).value_or(arc_parameters{});
    }
  }
  work.pairs = std::span<const pair_constants>(storage.data(), static_cast<std::size_t>(pairs));
  return work;
}

namespace {

using action = file_resume::action;

std::size_t header_lines(const std::string& header) {
  return static_cast<std::size_t>(std::count(header.begin(), header.end(), '\n'));
}

// One file of a pair as the loop writes it: whether it is written, from which data line on (the
// lines before it are kept), and its slot in the journal.
struct table_in_hand {
  bool open = false;
  std::size_t first = 0;
  std::optional<std::size_t> slot;

  void lines_written(resume_journal* journal, std::string_view bytes) const {
    if (slot) journal->lines_written(*slot, bytes);
  }
};

// Opens a file of a pair as `kept` says: from its start with `header`, written by `open`, or after
// its kept lines with `reopen`; or not at all.
template <class Open, class Reopen>
table_in_hand open_table(const file_resume& kept, std::size_t n, const std::string& header,
                         int unit, table_kind kind, const pair_constants& pair,
                         const std::string& name, resume_journal* journal, Open open,
                         Reopen reopen) {
  table_in_hand t;
  t.first = first_written(kept, n);
  if (kept.what == action::keep || kept.what == action::replaced) return t;
  t.open = true;
  if (kept.what == action::continue_) {
    reopen(static_cast<std::int64_t>(header_lines(header) + kept.kept));
    if (journal != nullptr) t.slot = journal->slot_of(identity_of_unit(unit));
    return t;
  }
  open();
  if (journal != nullptr) {
    t.slot = journal->track(
        {identity_of_unit(unit).value_or(file_id{}), kind, pair.p, pair.i, 0, 0, 0, name});
    t.lines_written(journal, header);
  }
  return t;
}

// Writes every pair; `resume` (none in a normal run) says what to keep of each file, and
// `journal` (none in a normal run) records what is written.
void write_all_pairs(const pair_work& work, const Filenames& names, const Zaeff& zaeff,
                     point_scheduler& scheduler, const resume_state* resume,
                     resume_journal* journal, run_progress* progress) {
  const std::size_t n = work.energies.size();
  bool noted = false;
  table_batch batch;
  point_lines rendered;  // a point's lines where the scheduler hands out none
  // The current pair's files; the journal records the lines of every batch written to them.
  table_in_hand result;
  table_in_hand arc;
  if (journal != nullptr) {
    batch.written = [&](table_kind kind, std::string_view lines) {
      (kind == table_kind::result ? result : arc).lines_written(journal, lines);
    };
  }
  for (std::size_t q = 0; q < work.pairs.size(); ++q) {
    const pair_constants& pair = work.pairs[q];
    const text12& name = names.fname(pair.p, pair.i);
    const std::string result_name(name.trimmed());
    const pair_resume kept = resume == nullptr ? pair_resume{} : resume->pairs[q];
    if (progress != nullptr) progress->pair_begins(q);
    result = open_table(
        kept.result, n, result_header_text(pair, zaeff, work.form), result_unit, table_kind::result,
        pair, result_name, journal, [&] { open_result_file(name, pair, zaeff, work.form); },
        [&](std::int64_t lines) { continue_result_file(name, lines); });
    arc = {};
    if (work.arc) {
      arc = open_table(
          kept.arc, n, arc_header_text(pair, zaeff), arc_unit, table_kind::arc, pair,
          arc_file_name(name), journal, [&] { open_arc_file(name, pair, zaeff); },
          [&](std::int64_t lines) { continue_arc_file(name, lines); });
    }
    write_pair_console_lines(pair, work.form);
    if (resume != nullptr) {
      for (const auto& [file, r] :
           {std::pair{result_name, &kept.result}, std::pair{arc_file_name(name), &kept.arc}}) {
        const std::string line = resume_line(file, *r, n);
        if (line.empty()) continue;
        write_list(console_unit, {line});
        // Without a journal, what is kept was judged by less: said once.
        if (!noted && !resume->by_journal &&
            (r->what == action::keep || r->what == action::continue_)) {
          noted = true;
          write_list(console_unit, {"resume: " + resume->no_journal_note});
        }
      }
    }
    const std::size_t first = work.arc ? std::min(result.first, arc.first) : result.first;
    bool listed = false;
    for (std::size_t j = 0; j < n; ++j) {
      const double e = work.energies[j];
      if (e > listing_threshold) {
        // After the table lines of the points before, as when every line is written at once.
        batch.write();
        if (!listed) {
          write_list(console_unit, {" "});
          write_list(console_unit, {"low energies were treated."});
        }
        listed = true;
        write_fmt(console_unit, "(1P,G10.2)", {e});
      }
      if (j < first) continue;
      const std::uint64_t k = q * n + j;
      if (scheduler.would_wait(k)) batch.write();
      const point_values values = scheduler.take(k);
      const point_lines* lines = scheduler.last_lines();
      if (lines == nullptr) {
        render_point_lines(work, k, values, rendered);
        lines = &rendered;
      }
      batch.add(*lines, result.open && j >= result.first, arc.open && j >= arc.first);
      if (batch.due()) batch.write();
      if (progress != nullptr) progress->point_done(k, scheduler.last_evaluations());
    }
    batch.write();
    if (result.open) close_result_file();
    if (arc.open) close_arc_file();
    if (journal != nullptr) journal->table_done();
    if (progress != nullptr) progress->pair_done(q);
  }
}

// The round of a resumed run that computes the last kept line of every file it would keep.
void settle_checks(const pair_work& work, resume_state& resume, const run_options& options,
                   const scheduler_maker& make, const scheduler_finished& finished,
                   std::uint64_t& evaluations) {
  const std::vector<point_interval> plan = check_plan(work, resume);
  if (plan.empty()) return;
  pair_work checks = work;
  checks.plan = plan;
  std::unique_ptr<point_scheduler> scheduler = make(checks);
  const bool shown = options.progress == progress_kind::status_line;
  for (std::size_t c = 0; c < plan.size(); ++c) {
    const std::size_t q = plan[c].first / work.energies.size();
    if (shown) {
      show_status("resume: checking the last line of " + std::to_string(c + 1) + " of " +
                  std::to_string(plan.size()) + " kept tables (" + pair_name(work.pairs[q]) + ")");
    }
    settle_check(work, scheduler->take(plan[c].first), resume.pairs[q].result);
  }
  evaluations += scheduler->finish();
  if (finished) finished(*scheduler);
}

// A file that is the result file of one pair and the arc-dpa table of another (or of its own
// pair) would lose one of them: refused before any table is written.
void refuse_arc_name_clashes(const pair_work& work, const Filenames& names) {
  if (!work.arc) return;
  const std::vector<arc_name_clash> clashes = arc_name_clashes(work.pairs, names);
  if (!clashes.empty()) {
    fail_open(arc_unit, clashes.front().arc_name, arc_clash_text(clashes.front(), names));
  }
}

}  // namespace

void write_pairs(const pair_work& work, const Filenames& names, const Zaeff& zaeff,
                 point_scheduler& scheduler) {
  write_all_pairs(work, names, zaeff, scheduler, nullptr, nullptr, nullptr);
}

std::uint64_t run_pair_loop(const pair_work& work, const task_records& task,
                            const run_options& options, const scheduler_maker& make,
                            const scheduler_finished& finished) {
  refuse_arc_name_clashes(work, task.filenames);
  const resume_note stopped(options.progress, options.program);
  std::uint64_t evaluations = 0;
  std::optional<resume_state> resume;
  std::optional<resume_journal> journal;
  std::vector<point_interval> plan;
  pair_work remaining = work;
  if (options.resume) {
    resume = judge_files(work, task);
    settle_checks(work, *resume, options, make, finished, evaluations);
    if (checksums_available()) journal.emplace(starting_journal(work, task, *resume));
    plan = remaining_plan(work, *resume);
    remaining.plan = plan;
  }
  std::unique_ptr<point_scheduler> scheduler = make(remaining);
  {
    run_progress progress(options.progress, remaining);
    write_all_pairs(remaining, task.filenames, task.zaeff, *scheduler, resume ? &*resume : nullptr,
                    journal ? &*journal : nullptr,
                    options.progress == progress_kind::none ? nullptr : &progress);
  }
  if (journal) journal->finish();
  evaluations += scheduler->finish();
  if (finished) finished(*scheduler);
  return evaluations;
}

std::uint64_t pair_loop(const task_records& task, const grid_array& tarray, std::int32_t count,
                        int threads, const run_options& options, const arc_table* arc) {
  pair_table storage;
  pair_work work = task_work(task, tarray, count, storage, arc);
  return run_pair_loop(work, task, options,
                       [threads](const pair_work& w) { return make_thread_scheduler(w, threads); });
}

}  // namespace korvex
