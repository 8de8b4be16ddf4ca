// The pair loop: every projectile-target pair of the task, its result file, its console lines and
// one result line per grid energy up to emax, written strictly in grid order as the scheduler hands
// out the points, so the bytes are those of the serial loop whatever computes them.
#include "run/pair_loop.h"

#include <cmath>

#include "results/result_file.h"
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

std::size_t walked_energies(const grid_array& tarray, std::int32_t count, double emax) {
  // An energy equal to emax is computed.
  std::size_t walked = 0;
  while (walked < static_cast<std::size_t>(count) && !(tarray[walked] > emax)) ++walked;
  return walked;
}

pair_work task_work(const task_records& task, const grid_array& tarray, std::int32_t count,
                    pair_table& storage) {
  pair_work work;
  work.form = task.form;
  work.n0 = task.basic.n0;
  work.energies =
      std::span<const double>(tarray.data(), walked_energies(tarray, count, task.param01.emax));
  int pairs = set_up_pairs(task.zaini, task.z2a2, task.zaeff, work.form, storage);
  work.pairs = std::span<const pair_constants>(storage.data(), static_cast<std::size_t>(pairs));
  return work;
}

void write_pairs(const pair_work& work, const Filenames& names, const Zaeff& zaeff,
                 point_scheduler& scheduler) {
  std::uint64_t point = 0;
  for (const pair_constants& pair : work.pairs) {
    open_result_file(names.fname(pair.p, pair.i), pair, zaeff, work.form);
    write_pair_console_lines(pair, work.form);
    bool listed = false;
    for (double e : work.energies) {
      if (e > listing_threshold) {
        if (!listed) {
          write_list(console_unit, {" "});
          write_list(console_unit, {"low energies were treated."});
        }
        listed = true;
        write_fmt(console_unit, "(1P,G10.2)", {e});
      }
      write_result_line(e, scheduler.take(point++));
    }
    close_result_file();
  }
}

std::uint64_t pair_loop(const task_records& task, const grid_array& tarray, std::int32_t count,
                        int threads) {
  pair_table storage;
  pair_work work = task_work(task, tarray, count, storage);
  std::unique_ptr<point_scheduler> scheduler = make_thread_scheduler(work, threads);
  write_pairs(work, task.filenames, task.zaeff, *scheduler);
  return scheduler->finish();
}

}  // namespace korvex
