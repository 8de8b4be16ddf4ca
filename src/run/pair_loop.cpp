// The pair loop: every projectile-target pair of the task, its constants, its result file, its
// console lines and the five integrals at every grid energy up to emax.
//
// Energy points are independent of each other, so with more than one thread they are computed by
// worker threads (one group of integrals per task, handed out in grid order), while this thread
// writes the console lines and result lines strictly in grid order as soon as each point is
// complete. The lines are therefore the same bytes as those of the serial loop, whatever the
// thread count.
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "material/grid.h"
#include "physics/damage.h"
#include "physics/integrands.h"
#include "physics/integration.h"
#include "results/result_file.h"
#include "run/program.h"
#include "task/records.h"
#include "task/units.h"
#include "textio/textio.h"

namespace korvex {

namespace {

// Single-precision constants widened to double.
constexpr double pi = 3.1415925f;
constexpr double elementary_charge = 4.8e-10f;
constexpr double bohr_radius = 5.2918e-9f;
constexpr double one_third = 1.0f / 3.0f;
constexpr double lns_exponent = 0.6666666f;
constexpr double burenkov_exponent = 2.0f / 3.0f;
constexpr double erg_per_mev = 1.6e-6f;
constexpr double listing_threshold = 0.1f;
constexpr double barn_factor = 1e24f;
constexpr double tolerance = 0.01f;
constexpr std::int32_t pass_limit = 15;
constexpr double same_particle = 0.001;

static_assert(pi == 3.141592502593994);
static_assert(one_third == 0.3333333432674408);
static_assert(lns_exponent == 0.6666666269302368);
static_assert(burenkov_exponent == 0.6666666865348816);
static_assert(elementary_charge == 4.799999842042268e-10);
static_assert(bohr_radius == 5.291799887174875e-09);
static_assert(erg_per_mev == 1.6000000186977559e-06);
static_assert(listing_threshold == 0.10000000149011612);
static_assert(barn_factor == 1.0000000138484279e+24);
static_assert(tolerance == 0.009999999776482582);

std::atomic<std::uint64_t> evaluations_of_run{0};

// The constants of one projectile-target pair.
struct pair_setup {
  int p = 0;
  int i = 0;
  double z1 = 0, a1 = 0, z2 = 0, a2 = 0;
  Nrt1 coefficients;
  double ed = 0;
  double el = 0;     // energy at which the reduced energy is 1, MeV
  double gamma = 0;  // mass factor
  double pia2 = 0;   // pi times the square of the screening length, cm2
};

constexpr int columns = 5;
using point_values = std::array<double, columns>;

constexpr int max_pairs = max_projectiles * max_components;
using pair_table = std::array<pair_setup, max_pairs>;

// The pairs of the task in loop order; returns their number.
int set_up_pairs(pair_table& pairs) {
  int count = 0;
  for (int p = 0; p <= z2a2.nk; ++p) {
    if (p == 0) {
      basic.z1 = zaini.zini;
      basic.a1 = zaini.aini;
    } else {
      basic.z1 = z2a2.zk(p);
      basic.a1 = z2a2.ak(p);
      if (std::fabs(basic.z1 - zaini.zini) < same_particle &&
          std::fabs(basic.a1 - zaini.aini) < same_particle) {
        continue;
      }
    }
    for (int i = 1; i <= z2a2.nk; ++i) {
      basic.z2 = z2a2.zk(i);
      basic.a2 = z2a2.ak(i);
      nrt_coeff(basic.z2, zaeff.zeff, basic.a2, zaeff.aeff, nrt1.c1, nrt1.c2, nrt1.c3);
      ed1.ed = z2a2.edk(i);

      pair_setup s;
      s.p = p;
      s.i = i;
      s.z1 = basic.z1;
      s.a1 = basic.a1;
      s.z2 = basic.z2;
      s.a2 = basic.a2;
      s.coefficients = nrt1;
      s.ed = ed1.ed;
      double c = std::pow((9 * pi) * pi / 128, one_third);
      double a;
      if (param01.idsdt == 0) {
        a = (c * bohr_radius) /
            std::sqrt(std::pow(s.z1, lns_exponent) + std::pow(s.z2, lns_exponent));
      } else {
        a = (c * bohr_radius) / std::pow(std::sqrt(s.z1) + std::sqrt(s.z2), burenkov_exponent);
      }
      s.el = (s.z1 * s.z2 * elementary_charge * elementary_charge * (s.a1 + s.a2)) / (a * s.a2);
      s.el = s.el / erg_per_mev;
      s.gamma = (4 * s.a1 * s.a2) / ((s.a1 + s.a2) * (s.a1 + s.a2));
      s.pia2 = a * a * pi;
      pairs[static_cast<std::size_t>(count++)] = s;
    }
  }
  return count;
}

// The integrals of an energy point come in three groups: the displacement rate, the stopping above
// Ed and the cross-section all run from x_d to x_m and share the stopping function at every sample
// point, so they are integrated together; the total stopping and the stopping below Ed have
// intervals of their own.
constexpr int groups = 3;

// Computes group `group` of the energy point `e` of a pair into `values` (values[0] is the second
// column of the result line). Sets this thread's pair and energy-point records for the integrands.
void compute_group(const pair_setup& s, double e, int group, point_values& values) {
  nrt1 = s.coefficients;
  ed1.ed = s.ed;
  double eps = e / s.el;
  double tmax = s.gamma * e;
  nrt2.tfac = (s.gamma * s.el) / eps;
  double xd = std::sqrt((eps * ed1.ed) / (s.gamma * s.el));
  double xm = std::sqrt((eps * tmax) / (s.gamma * s.el));
  const double tfac = nrt2.tfac;
  const double n0 = basic.n0;
  if (group == 0) {
    values[0] = 0;
    values[3] = 0;
    values[4] = 0;
    if (!(xd < xm)) return;
    // ftrn, f and cs at the same x, f(x) computed once.
    auto integrands = [](double x, const std::array<bool, 3>& active) {
      double f = stopping_f(x);
      return std::array<double, 3>{active[0] ? ftrn_of(f, x) : 0.0, f, cs_of(f, x)};
    };
    std::array<std::int32_t, 3> failure{};
    std::array<double, 3> integral =
        naigus_joint<3>(xd, xm, integrands, tolerance, pass_limit, failure);
    values[0] = integral[0] * n0 * s.pia2 * tfac;
    values[3] = integral[1] * n0 * s.pia2 * tfac;
    values[4] = integral[2] * s.pia2 * tfac * barn_factor;
    return;
  }
  std::int32_t failure = 0;
  if (group == 1) {
    values[1] = 0;
    if (0 < xm) {
      values[1] = naigus(0.0, xm, f_integrand, tolerance, pass_limit, failure) * n0 * s.pia2 * tfac;
    }
    return;
  }
  values[2] = 0;
  if (xd > 0) {
    double upper = xd <= xm ? xd : xm;
    values[2] =
        naigus(0.0, upper, f_integrand, tolerance, pass_limit, failure) * n0 * s.pia2 * tfac;
  }
}

// Energy points computed by worker threads and handed to the writer in grid order. Workers may
// run ahead of the writer by at most `window` points, so memory stays small for any task.
struct parallel_points {
  static constexpr std::uint64_t window = 2048;

  struct slot {
    point_values values{};
    std::atomic<int> done{0};
  };

  std::span<const pair_setup> pairs;
  std::span<const double> energies;
  std::uint64_t total_tasks;
  std::vector<slot> slots;
  std::atomic<std::uint64_t> next_task{0};
  std::atomic<std::uint64_t> written{0};
  std::atomic<bool> stopping{false};
  std::vector<std::thread> workers;

  parallel_points(std::span<const pair_setup> p, std::span<const double> e, int threads)
      : pairs(p), energies(e), total_tasks(p.size() * e.size() * groups), slots(window) {
    // When the system grants fewer threads, the loop goes on with those it has.
    for (int t = 0; t < threads; ++t) {
      try {
        workers.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  // Stops and joins every worker, also when the writer ends the run in the middle.
  ~parallel_points() {
    stopping.store(true);
    // Any change of `written` wakes a worker waiting for room; it then sees `stopping`.
    written.fetch_add(1);
    written.notify_all();
    for (std::thread& t : workers) t.join();
  }

  void work() {
    std::uint64_t before = integrand_evaluations;
    const std::uint64_t n_energies = energies.size();
    while (!stopping.load(std::memory_order_relaxed)) {
      std::uint64_t task = next_task.fetch_add(1, std::memory_order_relaxed);
      if (task >= total_tasks) break;
      std::uint64_t point = task / groups;
      int group = static_cast<int>(task % groups);
      for (std::uint64_t w = written.load(std::memory_order_acquire);
           point >= w + window && !stopping.load(); w = written.load(std::memory_order_acquire)) {
        written.wait(w);
      }
      if (stopping.load(std::memory_order_relaxed)) break;
      slot& s = slots[point % window];
      compute_group(pairs[point / n_energies], energies[point % n_energies], group, s.values);
      if (s.done.fetch_add(1, std::memory_order_acq_rel) == groups - 1) s.done.notify_one();
    }
    evaluations_of_run += integrand_evaluations - before;
  }

  point_values take(std::uint64_t point) {
    slot& s = slots[point % window];
    for (int d = s.done.load(std::memory_order_acquire); d < groups;
         d = s.done.load(std::memory_order_acquire)) {
      s.done.wait(d);
    }
    point_values values = s.values;
    s.done.store(0, std::memory_order_relaxed);
    written.store(point + 1, std::memory_order_release);
    written.notify_all();
    return values;
  }
};

void write_pair_console_lines() {
  write_list(console_unit, {" "});
  if (param01.idsdt == 0) {
    write_list(console_unit, {"            LNS F(t1/2) function"});
  } else {
    write_list(console_unit, {"            Burenkov F(t1/2) function"});
  }
  write_list(console_unit, {" "});
  write_fmt(console_unit, "(' INTERACTION  ',2F6.1,' +',2F6.1,'    energies:')",
            {basic.z1, basic.a1, basic.z2, basic.a2});
}

}  // namespace

void pair_loop(const grid_array& tarray, std::int32_t count) {
  // Every pair walks the grid up to emax; an energy equal to emax is computed.
  std::size_t walked = 0;
  while (walked < static_cast<std::size_t>(count) && !(tarray[walked] > param01.emax)) ++walked;
  std::span<const double> energies(tarray.data(), walked);
  evaluations_of_run = 0;
  pair_table table;
  std::span<const pair_setup> pairs(table.data(), static_cast<std::size_t>(set_up_pairs(table)));
  int threads = thread_count();
  std::uint64_t serial_before = integrand_evaluations;
  std::unique_ptr<parallel_points> parallel;
  if (threads > 1 && !energies.empty() && !pairs.empty()) {
    parallel = std::make_unique<parallel_points>(pairs, energies, threads);
    if (parallel->workers.empty()) parallel.reset();
  }
  std::uint64_t point = 0;
  for (const pair_setup& s : pairs) {
    basic.z1 = s.z1;
    basic.a1 = s.a1;
    basic.z2 = s.z2;
    basic.a2 = s.a2;
    nrt1 = s.coefficients;
    ed1.ed = s.ed;
    open_result_file(s.p, s.i);
    write_pair_console_lines();
    bool listed = false;
    for (double e : energies) {
      if (e > listing_threshold) {
        if (!listed) {
          write_list(console_unit, {" "});
          write_list(console_unit, {"low energies were treated."});
        }
        listed = true;
        write_fmt(console_unit, "(1P,G10.2)", {e});
      }
      point_values values;
      if (parallel) {
        values = parallel->take(point);
      } else {
        for (int g = 0; g < groups; ++g) compute_group(s, e, g, values);
      }
      ++point;
      write_result_line(e, values);
    }
    close_result_file();
  }
  parallel.reset();
  evaluations_of_run += integrand_evaluations - serial_before;
}

int thread_count() {
  if (const char* setting = std::getenv("OMP_NUM_THREADS")) {
    char* end = nullptr;
    long n = std::strtol(setting, &end, 10);
    if (end != setting && n >= 1) return static_cast<int>(std::min(n, 1024L));
  }
  // The processors this process may run on (a batch system may grant fewer than the machine has).
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return CPU_COUNT(&allowed);
  }
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(hardware);
}

std::uint64_t last_run_evaluations() {
  return evaluations_of_run.load();
}

}  // namespace korvex
