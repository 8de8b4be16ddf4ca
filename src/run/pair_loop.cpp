// The pair loop: every projectile-target pair of the task, its result file, its console lines and
// one result line per grid energy up to emax, written strictly in grid order as the scheduler hands
// out the points, so the bytes are those of the serial loop whatever computes them. The table
// lines go out in batches (run/table_writer.h).
#include "run/pair_loop.h"

#include <cmath>

#include "material/elements.h"
#include "material/setup.h"
#include "results/arc_file.h"
#include "results/result_file.h"
#include "run/arc_setup.h"
#include "run/resume.h"
#include "run/table_writer.h"
#include "task/task.h"
#include "task/unit_numbers.h"
#include "textio/textio.h"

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

std::string particle_name(double z, double a) {
  return std::string(element_symbol(element_index(z, element_lookup_offset))) + "-" +
         std::to_string(std::lround(a));
}

std::string pair_name(const pair_constants& pair) {
  return particle_name(pair.z1, pair.a1) + " in " + particle_name(pair.z2, pair.a2);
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

// Writes every pair; `resume` (empty in a normal run) says what to keep of each file.
void write_all_pairs(const pair_work& work, const Filenames& names, const Zaeff& zaeff,
                     point_scheduler& scheduler, const std::vector<pair_resume>& resume,
                     run_progress* progress) {
  using action = pair_resume::action;
  const std::size_t n = work.energies.size();
  table_batch batch;
  point_lines rendered;  // a point's lines where the scheduler hands out none
  for (std::size_t q = 0; q < work.pairs.size(); ++q) {
    const pair_constants& pair = work.pairs[q];
    const text12& name = names.fname(pair.p, pair.i);
    const pair_resume kept = resume.empty() ? pair_resume{} : resume[q];
    if (progress != nullptr) progress->pair_begins(q);
    // Lines a resumed run keeps are not written again: the header and `first` data lines.
    std::size_t first = 0;
    bool open = true;
    if (kept.what == action::keep) {
      first = n;
      open = false;
    } else if (kept.what == action::continue_) {
      first = kept.kept;
      continue_result_file(name, 8 + static_cast<std::int64_t>(first));
    } else {
      open_result_file(name, pair, zaeff, work.form);
    }
    // A resumed run writes the arc-dpa table again from its start, so it computes every point.
    if (work.arc) open_arc_file(name, pair, zaeff);
    write_pair_console_lines(pair, work.form);
    if (const std::string line = resume_line(std::string(name.trimmed()), kept, n); !line.empty()) {
      write_list(console_unit, {line});
    }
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
      if (j < first && !work.arc) continue;
      const std::uint64_t k = q * n + j;
      if (scheduler.would_wait(k)) batch.write();
      const point_values values = scheduler.take(k);
      const point_lines* lines = scheduler.last_lines();
      if (lines == nullptr) {
        render_point_lines(work, k, values, rendered);
        lines = &rendered;
      }
      batch.add(*lines, j >= first);
      if (batch.due()) batch.write();
      if (progress != nullptr) progress->point_done(k, scheduler.last_evaluations());
    }
    batch.write();
    if (open) close_result_file();
    if (work.arc) close_arc_file();
    if (progress != nullptr) progress->pair_done(q);
  }
}

// The round of a resumed run that computes the last kept line of every file it would keep.
void settle_checks(const pair_work& work, std::vector<pair_resume>& resume,
                   const run_options& options, const scheduler_maker& make,
                   const scheduler_finished& finished, std::uint64_t& evaluations) {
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
    settle_check(work, scheduler->take(plan[c].first), resume[q]);
  }
  evaluations += scheduler->finish();
  if (finished) finished(*scheduler);
}

}  // namespace

void write_pairs(const pair_work& work, const Filenames& names, const Zaeff& zaeff,
                 point_scheduler& scheduler) {
  write_all_pairs(work, names, zaeff, scheduler, {}, nullptr);
}

std::uint64_t run_pair_loop(const pair_work& work, const Filenames& names, const Zaeff& zaeff,
                            const run_options& options, const scheduler_maker& make,
                            const scheduler_finished& finished) {
  const resume_note stopped(options.progress, options.program);
  std::uint64_t evaluations = 0;
  std::vector<pair_resume> resume;
  std::vector<point_interval> plan;
  pair_work remaining = work;
  if (options.resume) {
    resume = judge_result_files(work, names, zaeff);
    settle_checks(work, resume, options, make, finished, evaluations);
    // The arc-dpa tables are written again whole, which takes every point; else only the points
    // the result files do not keep are computed.
    if (!work.arc) {
      plan = remaining_plan(work, resume);
      remaining.plan = plan;
    }
  }
  std::unique_ptr<point_scheduler> scheduler = make(remaining);
  {
    run_progress progress(options.progress, remaining);
    write_all_pairs(remaining, names, zaeff, *scheduler, resume,
                    options.progress == progress_kind::none ? nullptr : &progress);
  }
  evaluations += scheduler->finish();
  if (finished) finished(*scheduler);
  return evaluations;
}

std::uint64_t pair_loop(const task_records& task, const grid_array& tarray, std::int32_t count,
                        int threads, const run_options& options, const arc_table* arc) {
  pair_table storage;
  pair_work work = task_work(task, tarray, count, storage, arc);
  return run_pair_loop(work, task.filenames, task.zaeff, options,
                       [threads](const pair_work& w) { return make_thread_scheduler(w, threads); });
}

}  // namespace korvex
