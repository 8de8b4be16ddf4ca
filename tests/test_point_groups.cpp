// The integrals of an energy point evaluated in batches (many sample points through one call of the
// batch power functions) against the same integrals one sample point at a time, bit for bit, in
// every form of the power function: the portable one, the AVX2 and the AVX-512 ones where the
// processor has them, and with the long passes shared out among threads; the damage group with
// and without the arc-dpa integrals against each of its integrals alone.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "numeric/pow.h"
#include "physics/arc.h"
#include "physics/constants.h"
#include "physics/integrands.h"
#include "physics/integration.h"
#include "physics/pair.h"
#include "physics/stopping.h"
#include "task/records.h"
#include "task/stopping_form.h"

namespace korvex {
namespace {

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The forms this processor can run.
std::vector<numeric::pow_form> runnable_forms() {
  if (!numeric::pow_vector_form_available()) {
    std::cout << "the AVX2 form is not compared: this processor lacks AVX2 or FMA\n";
  }
  if (!numeric::pow_wide_form_available()) {
    std::cout << "the AVX-512 form is not compared: this processor or its system lacks AVX-512\n";
  }
  return numeric::runnable_pow_forms();
}

stopping_form choose(std::int32_t selector) {
  std::optional<stopping_form> form = choose_stopping_form(selector);
  EXPECT_TRUE(form.has_value()) << selector;
  return form.value_or(stopping_form{});
}

// The plain bisection on the bits of x for the first x in (0, upper] whose recoil's damage energy
// (scalar powers) reaches tdam.
std::optional<double> bisected_x_of_damage(double tdam, double upper, const Nrt1& nrt1,
                                           const Nrt2& nrt2) {
  auto reached = [&](double x) { return damage_energy(recoil_kev(x, nrt2), nrt1) >= tdam; };
  if (!(upper > 0) || !reached(upper)) return std::nullopt;
  std::uint64_t low = 0;
  std::uint64_t high = bits(upper);
  while (high - low > 1) {
    const std::uint64_t middle = low + (high - low) / 2;
    (reached(std::bit_cast<double>(middle)) ? high : low) = middle;
  }
  return std::bit_cast<double>(high);
}

// One integral alone, one sample point at a time, from lower to upper: by the rule of the table
// columns (relative 0) or of the arc-dpa integrals, then in the pieces between the jumps of the
// stopping function, added in order.
double alone(double lower, double upper, const std::function<double(double)>& integrand,
             double relative, const stopping_form& form, std::uint64_t& evaluations) {
  auto one = [&](double x, const std::array<bool, 1>&) {
    return std::array<double, 1>{integrand(x)};
  };
  std::vector<double> ends;
  if (relative > 0 && !form.lns()) {
    for (double bound : fbur_bounds) {
      if (bound > lower && bound < upper) ends.push_back(bound);
    }
  }
  ends.push_back(upper);
  double sum = 0;
  for (double end : ends) {
    std::array<std::int32_t, 1> flags{};
    sum = sum + (relative > 0 ? naigus_joint<1>(lower, end, one, 0.0, arc_pass_limit, flags,
                                                evaluations, relative)[0]
                              : naigus_joint<1>(lower, end, one, integral_tolerance, pass_limit,
                                                flags, evaluations)[0]);
    lower = end;
  }
  return sum;
}

// The values of a group with every integral computed alone, one sample point at a time.
point_values group_by_integral(const pair_constants& pair, const stopping_form& form, double n0,
                               const energy_point& point, int group, std::uint64_t& evaluations) {
  point_values values{};
  const double tfac = point.nrt2.tfac;
  // The factors in the order of the program's.
  auto rate = [&](double integral) { return integral * n0 * pair.pia2 * tfac; };
  auto f = [&](double x) { return stopping_f(x, form); };
  auto ftrn = [&](double x) { return ftrn_of(f(x), x, pair.nrt1, pair.ed1, point.nrt2); };
  auto cs = [&](double x) { return cs_of(f(x), x, point.nrt2); };
  if (group == 1) {
    if (0 < point.xm) values[sn_total] = rate(alone(0, point.xm, f, 0, form, evaluations));
    return values;
  }
  if (group == 2) {
    if (point.xd > 0) {
      const double upper = point.xd <= point.xm ? point.xd : point.xm;
      values[sn_below] = rate(alone(0, upper, f, 0, form, evaluations));
    }
    return values;
  }
  if (!(point.xd < point.xm)) return values;
  values[nrt] = rate(alone(point.xd, point.xm, ftrn, 0, form, evaluations));
  values[sn_above] = rate(alone(point.xd, point.xm, f, 0, form, evaluations));
  values[sigma_d] =
      alone(point.xd, point.xm, cs, 0, form, evaluations) * pair.pia2 * tfac * barn_per_cm2;
  if (!pair.arc) return values;
  const arc_efficiency efficiency = make_arc_efficiency(*pair.arc, pair.ed1);
  const std::optional<double> x_ed =
      bisected_x_of_damage(pair.ed1.ed * 1000, point.xm, pair.nrt1, point.nrt2);
  if (!x_ed) return values;
  const std::optional<double> x_split =
      bisected_x_of_damage(efficiency.threshold, point.xm, pair.nrt1, point.nrt2);
  const double r = arc_relative_tolerance;
  const double single = alone(*x_ed, x_split.value_or(point.xm), cs, r, form, evaluations);
  double standard = single;
  double arc = single;
  if (x_split) {
    auto arc_integrand = [&](double x) {
      return arc_of(f(x), x, pair.nrt1, pair.ed1, point.nrt2, efficiency);
    };
    standard = standard + alone(*x_split, point.xm, ftrn, r, form, evaluations);
    arc = arc + alone(*x_split, point.xm, arc_integrand, r, form, evaluations);
  }
  values[standard_nrt_value] = rate(standard);
  values[arc_value] = rate(arc);
  return values;
}

// Shares out jobs as idle threads of a scheduler would: three threads take them from the last to
// the first, while the calling thread waits. Helpers wait for every other window of a pass, so
// passes switch between windows shared out and windows computed on the calling thread.
struct threaded_sharing final : job_sharing {
  std::atomic<std::uint64_t> shared_jobs{0};
  mutable std::atomic<std::uint64_t> asked{0};
  mutable std::atomic<std::uint64_t> own_windows{0};

  bool helpers_waiting() const override {
    const bool waiting = asked.fetch_add(1) % 2 == 0;
    if (!waiting) ++own_windows;
    return waiting;
  }

  void run(std::size_t count, const std::function<void(std::size_t)>& job) override {
    std::atomic<std::size_t> left{count};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        for (std::size_t n; (n = left.fetch_sub(1)) > 0 && n <= count;) job(n - 1);
      });
    }
    for (std::thread& thread : threads) thread.join();
    shared_jobs += count;
  }
};

// A pair, its material and energies from below the displacement threshold (no group 0) to where
// every pass is used.
struct pair_case {
  const char* name;
  std::int32_t selector;
  double z1, a1, z2, a2, ed;
  Zaeff material;
  std::vector<double> energies;  // MeV
};

TEST(PointGroups, BatchesGiveTheBitsOfOnePointAtATime) {
  // clang-format off
  const pair_case cases[] = {
      {"Fe in Fe, LNS", 0, 26, 55.847f, 26, 55.847f, 40e-6f, {26, 55.847f},
       {1e-4, 2e-4, 0.01, 1, 100, 5200}},
      {"He in C, LNS of idsdt 13", 13, 2, 4.0026f, 6, 12.011f, 28e-6f, {6, 12.011f},
       {1e-5, 0.003, 0.5, 60, 5000}},
      {"Cr in a Fe/Cr/Ni steel, Burenkov et al.", 1, 24, 51.996f, 28, 58.69f, 40e-6f,
       {26.1f, 56.2f}, {5e-5, 0.02, 3, 100}},
  };
  // clang-format on
  const double n0 = 8.5e22;
  const std::vector<numeric::pow_form> forms = runnable_forms();
  threaded_sharing sharing;
  for (const pair_case& c : cases) {
    const stopping_form form = choose(c.selector);
    pair_constants pair = make_pair_constants(0, 1, c.z1, c.a1, c.z2, c.a2, c.ed, c.material, form);
    // Without arc-dpa, and with it at an efficiency below 1 (in the damage group).
    const std::optional<arc_parameters> arcs[] = {std::nullopt, arc_parameters{-0.568, 0.286}};
    for (const std::optional<arc_parameters>& arc : arcs) {
      pair.arc = arc;
      for (double e : c.energies) {
        const energy_point point = make_energy_point(pair, e);
        for (int group = 0; group < point_groups; ++group) {
          SCOPED_TRACE(std::string(c.name) + (arc ? ", arc-dpa" : "") + ", E " + std::to_string(e) +
                       " MeV, group " + std::to_string(group));
          std::uint64_t expected_evaluations = 0;
          const point_values expected =
              group_by_integral(pair, form, n0, point, group, expected_evaluations);
          // Every form alone, and the preferred one with its long passes shared out.
          for (std::size_t f = 0; f <= forms.size(); ++f) {
            const bool shared = f == forms.size();
            const numeric::pow_form pow = shared ? numeric::preferred_pow_form() : forms[f];
            const std::string how =
                std::string(numeric::pow_form_name(pow)) + (shared ? ", shared" : "");
            point_values values{};
            std::uint64_t evaluations = 0;
            compute_point_group(pair, form, n0, point, group, values, evaluations, pow,
                                shared ? &sharing : nullptr);
            EXPECT_EQ(evaluations, expected_evaluations) << how;
            for (std::size_t v = 0; v < values.size(); ++v) {
              EXPECT_EQ(bits(values[v]), bits(expected[v]))
                  << how << ", value " << v << ": " << values[v] << " instead of " << expected[v];
            }
          }
        }
      }
    }
  }
  // The dear points shared their long passes, and computed windows of them on their own.
  EXPECT_GT(sharing.shared_jobs.load(), 0u);
  EXPECT_GT(sharing.own_windows.load(), 0u);
}

// The batched integrands at the ends of their ranges (zero, subnormal and huge x, Burenkov's range
// bounds, recoil energies at the displacement threshold) and in batches of every length around
// the steps of the batch power functions.
TEST(PointGroups, BatchedIntegrandsGiveTheBitsOfOnePointAtATime) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  std::vector<double> xs = {0,
                            tiny,
                            1e-300,
                            1e-160,
                            1e-9,
                            0.001,
                            0.0063,
                            0.0198,
                            0.04f,
                            std::nextafter(static_cast<double>(0.04f), 1.0),
                            0.5,
                            1,
                            std::nextafter(1.0, 2.0),
                            7.5,
                            40,
                            40.5,
                            1e3,
                            1e150,
                            1e300};
  for (int i = 0; i < 150; ++i) xs.push_back(std::exp(-12 + 0.13 * i));
  const Nrt1 nrt1{0.0013, 0.52, 4.1};
  const Ed1 ed1{40e-6f};
  const Nrt2 nrt2{2};  // T = 2 x^2 MeV: below twice Ed for x under about 0.0063
  // Damage energies from 2 Ed / 0.8 on fall to the efficiency below 1.
  const arc_efficiency efficiency = make_arc_efficiency({-0.68, 0.16}, ed1);
  const std::vector<numeric::pow_form> forms = runnable_forms();
  for (std::int32_t selector : {0, 15, 1}) {
    const stopping_form form = choose(selector);
    std::vector<double> f_expected, ftrn_expected, arc_expected;
    for (double x : xs) {
      f_expected.push_back(stopping_f(x, form));
      ftrn_expected.push_back(ftrn_of(f_expected.back(), x, nrt1, ed1, nrt2));
      arc_expected.push_back(arc_of(f_expected.back(), x, nrt1, ed1, nrt2, efficiency));
    }
    for (numeric::pow_form pow : forms) {
      for (std::size_t n :
           {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{7}, std::size_t{8},
            std::size_t{13}, std::size_t{17}, std::size_t{64}, std::size_t{65}, xs.size()}) {
        // ftrn alone, and beside arc-dpa sharing its powers; arc-dpa with it and alone.
        std::vector<double> f(n), ftrn(n), ftrn_beside(n), arc(n), arc_alone(n);
        stopping_f_many(xs.data(), n, form, pow, f.data());
        ftrn_many(f.data(), xs.data(), n, nrt1, ed1, nrt2, pow, ftrn.data());
        arc_many(f.data(), xs.data(), n, nrt1, ed1, nrt2, efficiency, pow, arc.data(),
                 ftrn_beside.data());
        arc_many(f.data(), xs.data(), n, nrt1, ed1, nrt2, efficiency, pow, arc_alone.data());
        std::ostringstream wrong;
        for (std::size_t i = 0; i < n; ++i) {
          if (bits(f[i]) != bits(f_expected[i])) wrong << " f(" << xs[i] << ")";
          if (bits(ftrn[i]) != bits(ftrn_expected[i])) wrong << " ftrn(" << xs[i] << ")";
          if (bits(ftrn_beside[i]) != bits(ftrn_expected[i])) wrong << " ftrn+arc(" << xs[i] << ")";
          if (bits(arc[i]) != bits(arc_expected[i])) wrong << " arc(" << xs[i] << ")";
          if (bits(arc_alone[i]) != bits(arc_expected[i])) wrong << " arc alone(" << xs[i] << ")";
        }
        EXPECT_EQ(wrong.str(), "") << "idsdt " << selector << ", " << numeric::pow_form_name(pow)
                                   << ", " << n << " points";
      }
    }
  }
}

// Both bounds of the arc-dpa integrals found together against two plain bisections, to the bit:
// for recoils from far below Ed at x_m to far above, targets whose bisections share most of their
// first steps or none, equal targets, and an upper end at which one or neither is reached.
TEST(PointGroups, BoundsTogetherGiveTheBitsOfTwoBisections) {
  Nrt1 nrt1;
  nrt_coeff(26, 26, 55.847, 55.847, nrt1.c1, nrt1.c2, nrt1.c3);
  const std::array<double, 2> target_pairs[] = {{0.04, 0.1},   {0.1, 0.04}, {0.04, 0.04},
                                                {0.028, 0.07}, {1e-3, 5.0}, {0.04, 1e300}};
  int compared = 0;
  for (double tfac : {1e-9, 3.7e-3, 1.0, 250.0}) {
    const Nrt2 nrt2{tfac};
    for (double upper : {0.0, 1e-3, 0.2, 1.0, 40.0, 1e3}) {
      for (const std::array<double, 2>& targets : target_pairs) {
        SCOPED_TRACE("tfac " + std::to_string(tfac) + ", upper " + std::to_string(upper) +
                     ", targets " + std::to_string(targets[0]) + " " + std::to_string(targets[1]));
        const std::array<std::optional<double>, 2> found =
            x_of_damage_energies(targets, upper, nrt1, nrt2);
        for (std::size_t s = 0; s < 2; ++s) {
          const std::optional<double> want = bisected_x_of_damage(targets[s], upper, nrt1, nrt2);
          ASSERT_EQ(found[s].has_value(), want.has_value()) << s;
          if (want) {
            EXPECT_EQ(bits(*found[s]), bits(*want)) << s;
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 50);
}

}  // namespace
}  // namespace korvex
