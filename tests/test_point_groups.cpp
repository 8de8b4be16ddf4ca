// The integrals of an energy point evaluated in batches (many sample points through one call of the
// batch power functions) against the same integrals one sample point at a time, bit for bit, in
// every form of the power function: the portable one, the AVX2 and the AVX-512 ones where the
// processor has them, and with the long passes shared out among threads; the arc-dpa group too.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The group as integrated before the batches: naigus_joint and naigus on the integrands of one
// sample point.
point_values group_by_point(const pair_constants& pair, const stopping_form& form, double n0,
                            const energy_point& point, int group, std::uint64_t& evaluations) {
  point_values values{};
  const double tfac = point.nrt2.tfac;
  if (group == 0) {
    if (!(point.xd < point.xm)) return values;
    auto integrands = [&](double x, const std::array<bool, 3>& active) {
      double f = stopping_f(x, form);
      return std::array<double, 3>{active[0] ? ftrn_of(f, x, pair.nrt1, pair.ed1, point.nrt2) : 0.0,
                                   f, cs_of(f, x, point.nrt2)};
    };
    std::array<std::int32_t, 3> failure{};
    std::array<double, 3> integral = naigus_joint<3>(
        point.xd, point.xm, integrands, integral_tolerance, pass_limit, failure, evaluations);
    values[nrt] = integral[0] * n0 * pair.pia2 * tfac;
    values[sn_above] = integral[1] * n0 * pair.pia2 * tfac;
    values[sigma_d] = integral[2] * pair.pia2 * tfac * barn_per_cm2;
    return values;
  }
  std::int32_t failure = 0;
  if (group == arc_group) {
    if (!(point.xd < point.xm)) return values;
    const std::optional<double> x_ed =
        x_of_damage_energy(pair.ed1.ed * 1000, point.xm, pair.nrt1, point.nrt2);
    if (!x_ed) return values;
    const arc_efficiency efficiency = make_arc_efficiency(pair.arc, pair.ed1);
    const std::optional<double> x_split =
        x_of_damage_energy(efficiency.threshold, point.xm, pair.nrt1, point.nrt2);
    // The pieces between the jumps of the stopping function, added in order.
    auto pieces = [&]<std::size_t K>(double lower, double upper, auto integrands,
                                     std::array<double, K>& sum) {
      std::vector<double> ends;
      if (!form.lns()) {
        for (double bound : fbur_bounds) {
          if (bound > lower && bound < upper) ends.push_back(bound);
        }
      }
      ends.push_back(upper);
      for (double end : ends) {
        std::array<std::int32_t, K> flags{};
        auto part = naigus_joint(lower, end, integrands, 0.0, arc_pass_limit, flags, evaluations,
                                 arc_relative_tolerance);
        for (std::size_t q = 0; q < K; ++q) sum[q] = sum[q] + part[q];
        lower = end;
      }
    };
    std::array<double, 1> one{};
    pieces(
        *x_ed, x_split.value_or(point.xm),
        [&](double x, const std::array<bool, 1>&) {
          return std::array<double, 1>{cs_of(stopping_f(x, form), x, point.nrt2)};
        },
        one);
    std::array<double, 2> above{};
    if (x_split) {
      pieces(
          *x_split, point.xm,
          [&](double x, const std::array<bool, 2>& active) {
            const double f = stopping_f(x, form);
            return std::array<double, 2>{
                active[0] ? ftrn_of(f, x, pair.nrt1, pair.ed1, point.nrt2) : 0.0,
                active[1] ? arc_of(f, x, pair.nrt1, pair.ed1, point.nrt2, efficiency) : 0.0};
          },
          above);
    }
    values[standard_nrt_value] = (one[0] + above[0]) * n0 * pair.pia2 * tfac;
    values[arc_value] = (one[0] + above[1]) * n0 * pair.pia2 * tfac;
    return values;
  }
  auto f = [&form](double x) { return f_integrand(x, form); };
  if (group == 1) {
    if (0 < point.xm) {
      values[sn_total] =
          naigus(0.0, point.xm, f, integral_tolerance, pass_limit, failure, evaluations) * n0 *
          pair.pia2 * tfac;
    }
    return values;
  }
  if (point.xd > 0) {
    double upper = point.xd <= point.xm ? point.xd : point.xm;
    values[sn_below] = naigus(0.0, upper, f, integral_tolerance, pass_limit, failure, evaluations) *
                       n0 * pair.pia2 * tfac;
  }
  return values;
}

// Shares out jobs as idle threads of a scheduler would: three threads take them from the last to
// the first, while the calling thread waits.
struct threaded_sharing final : job_sharing {
  std::atomic<std::uint64_t> shared_jobs{0};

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
    pair.arc = {-0.568, 0.286};  // the arc-dpa group with an efficiency below 1
    for (double e : c.energies) {
      const energy_point point = make_energy_point(pair, e);
      for (int group = 0; group <= arc_group; ++group) {
        SCOPED_TRACE(std::string(c.name) + ", E " + std::to_string(e) + " MeV, group " +
                     std::to_string(group));
        std::uint64_t expected_evaluations = 0;
        const point_values expected =
            group_by_point(pair, form, n0, point, group, expected_evaluations);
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
  // The dear points shared their long passes.
  EXPECT_GT(sharing.shared_jobs.load(), 0u);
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
        std::vector<double> f(n), ftrn(n), arc(n);
        stopping_f_many(xs.data(), n, form, pow, f.data());
        ftrn_many(f.data(), xs.data(), n, nrt1, ed1, nrt2, pow, ftrn.data());
        arc_many(f.data(), xs.data(), n, nrt1, ed1, nrt2, efficiency, pow, arc.data());
        std::ostringstream wrong;
        for (std::size_t i = 0; i < n; ++i) {
          if (bits(f[i]) != bits(f_expected[i])) wrong << " f(" << xs[i] << ")";
          if (bits(ftrn[i]) != bits(ftrn_expected[i])) wrong << " ftrn(" << xs[i] << ")";
          if (bits(arc[i]) != bits(arc_expected[i])) wrong << " arc(" << xs[i] << ")";
        }
        EXPECT_EQ(wrong.str(), "") << "idsdt " << selector << ", " << numeric::pow_form_name(pow)
                                   << ", " << n << " points";
      }
    }
  }
}

}  // namespace
}  // namespace korvex
