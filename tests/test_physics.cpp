// Collision physics: the stopping function and its parameter sets, the partition coefficients and
// the NRT displacements, the integrands, and the Gauss integration on its own.
// Reference values are computed with the held single-precision constants and given to six
// significant digits; tolerances are half a unit of the last digit given.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "physics/damage.h"
#include "physics/integrands.h"
#include "physics/integration.h"
#include "physics/kinematics.h"
#include "physics/stopping.h"
#include "task/records.h"
#include "task/stopping_form.h"
#include "textio/format.h"

namespace korvex {
namespace {

// The form of a selector as the input reader hands it to the run.
stopping_form choose(std::int32_t selector) {
  std::optional<stopping_form> form = choose_stopping_form(selector);
  EXPECT_TRUE(form.has_value()) << selector;
  return form.value_or(stopping_form{});
}

// ---- Stopping function -----------------------------------------------------------------------

// What a selector shows: the parameters as the result header prints them, and f at three points.
// The f values were computed independently (Python, from the published parameters rounded to
// single precision, with the form lam x^(1-2m) (1 + (2 lam x^(2-2m))^q)^(-1/q)).
TEST(PhysicsStopping, EveryLnsSelectorGivesItsParametersAndFunction) {
  struct lns_case {
    std::int32_t selector;
    const char* header;  // " Lambda=..  m=..  q=.." as in the result file
    double f_half, f_one, f_ten;
  };
  // clang-format off
  const lns_case cases[] = {
      {0, "Lambda= 1.309  m= 0.333  q= 0.667", 0.36032992609739756, 0.26512335353052896, 0.0453019976219803},
      {10, "Lambda= 1.309  m= 0.333  q= 0.667", 0.36032992609739756, 0.26512335353052896, 0.0453019976219803},
      {11, "Lambda= 1.700  m= 0.311  q= 0.588", 0.3500041100943305, 0.25465113848471765, 0.044187227897138415},
      {12, "Lambda= 2.370  m= 0.103  q= 0.570", 0.3441311703785445, 0.27299118081110263, 0.046745877463065376},
      {13, "Lambda= 2.920  m= 0.191  q= 0.512", 0.34695727994340536, 0.2573119650442698, 0.04460982986860885},
      {14, "Lambda= 3.070  m= 0.216  q= 0.530", 0.3757869643146627, 0.27148902399430236, 0.0450832931638098},
      // q = 0.4445 is held as 0.44449999..., which rounds down.
      {15, "Lambda= 3.350  m= 0.233  q= 0.444", 0.3075985124153416, 0.22384787128597536, 0.04124903384806449},
  };
  // clang-format on
  for (const lns_case& c : cases) {
    SCOPED_TRACE("idsdt " + std::to_string(c.selector));
    const stopping_form form = choose(c.selector);
    EXPECT_TRUE(form.lns());
    EXPECT_EQ(form.idsdt(), 0);
    const fmt_value shown[] = {form.aux1.lambda, form.aux1.m, form.aux1.q};
    EXPECT_EQ(format_statement("('Lambda=',F6.3,'  m=',F6.3,'  q=',F6.3)", shown),
              std::string(c.header) + "\n");
    EXPECT_EQ(format_statement(form.header_format(), shown),
              " LNS  F(t1/2) FUNCTION IS USED.    " + std::string(c.header) + "\n");
    EXPECT_NEAR(stopping_f(0.5, form), c.f_half, 1e-15);
    EXPECT_NEAR(stopping_f(1, form), c.f_one, 1e-15);
    EXPECT_NEAR(stopping_f(10, form), c.f_ten, 1e-15);
    EXPECT_EQ(stopping_f(0, form), 0);  // every built-in p1 is positive
  }
}

TEST(PhysicsStopping, SelectorTenIsSelectorZero) {
  const stopping_form zero = choose(0);
  const stopping_form ten = choose(10);
  EXPECT_EQ(ten.idsdt(), 0);
  EXPECT_EQ(ten.aux1.lambda, zero.aux1.lambda);
  EXPECT_EQ(ten.aux1.m, zero.aux1.m);
  EXPECT_EQ(ten.aux1.q, zero.aux1.q);
  EXPECT_EQ(ten.jupiter.lam, zero.jupiter.lam);
  EXPECT_EQ(ten.jupiter.twolam, zero.jupiter.twolam);
  EXPECT_EQ(ten.jupiter.p1, zero.jupiter.p1);
  EXPECT_EQ(ten.jupiter.p2, zero.jupiter.p2);
  EXPECT_EQ(ten.jupiter.p3, zero.jupiter.p3);
  EXPECT_EQ(ten.jupiter.p4, zero.jupiter.p4);
}

TEST(PhysicsStopping, SelectorZeroDerivesTheEvaluatedShape) {
  const stopping_form form = choose(0);
  EXPECT_EQ(form.jupiter.lam, 1.309000015258789);
  EXPECT_EQ(form.jupiter.twolam, 2 * 1.309000015258789);
  EXPECT_NEAR(form.jupiter.p1, 0.3333333134651184, 1e-16);
  EXPECT_NEAR(form.jupiter.p2, 1.3333333134651184, 1e-16);
  EXPECT_EQ(form.jupiter.p3, 0.6666666865348816);
  EXPECT_NEAR(form.jupiter.p4, -1.4999999552965178, 4e-16);
}

TEST(PhysicsStopping, BurenkovSelectorLeavesLnsRecordsZero) {
  const stopping_form form = choose(1);
  EXPECT_FALSE(form.lns());
  EXPECT_EQ(form.idsdt(), 1);
  EXPECT_EQ(form.name(), "Burenkov et al. form");
  EXPECT_EQ(format_statement(form.header_format(), {}),
            " BURENKOV ET AL F(t1/2) FUNCTION IS USED  \n");
  EXPECT_EQ(form.aux1.lambda, 0);
  EXPECT_EQ(form.aux1.m, 0);
  EXPECT_EQ(form.aux1.q, 0);
  EXPECT_EQ(form.jupiter.lam, 0);
  EXPECT_EQ(form.jupiter.twolam, 0);
  EXPECT_EQ(form.jupiter.p1, 0);
  EXPECT_EQ(form.jupiter.p2, 0);
  EXPECT_EQ(form.jupiter.p3, 0);
  EXPECT_EQ(form.jupiter.p4, 0);
}

TEST(PhysicsStopping, SelectorsWithoutParametersChooseNoForm) {
  for (std::int32_t selector : {2, 9, 16, -1, 100}) {
    EXPECT_FALSE(choose_stopping_form(selector).has_value()) << selector;
  }
}

struct function_value {
  double x;
  double expected;
  double tolerance;
};

TEST(PhysicsBurenkov, ValuesInEachRange) {
  const function_value cases[] = {
      {0, 0, 0},
      {0.01, 0.201542, 5e-7},
      {static_cast<double>(0.04f), 0.317778, 5e-7},  // the boundary itself: first range
      {0.04, 0.318388, 5e-7},                        // above the single-precision boundary
      {1, 0.269898, 5e-7},
      {10, 0.0430107, 5e-8},
      {40, 0.0112383, 5e-8},
      {std::nextafter(40.0, 41.0), 0.0125, 1e-15},  // 0.5 / x just above 40
      {100, 0.005, 0},
  };
  for (const function_value& c : cases) {
    SCOPED_TRACE("x " + std::to_string(c.x));
    EXPECT_NEAR(fbur(c.x), c.expected, c.tolerance);
  }
}

TEST(PhysicsStoppingForm, KindChoosesTheFormWhateverTheShapeHolds) {
  stopping_form form;
  form.jupiter = Jupiter{1.309, 2.618, 0.333, 1.333, 0.667, -1.5};
  form.kind = stopping_kind::lns;
  EXPECT_EQ(stopping_f(1, form), lns_f(1, form.jupiter));
  form.kind = stopping_kind::burenkov;
  EXPECT_EQ(stopping_f(1, form), fbur(1));
  EXPECT_EQ(f_integrand(1, form), fbur(1));
}

// ---- Partition coefficients and NRT displacements --------------------------------------------

struct reference {
  double expected;
  double tolerance;
};

struct coefficient_case {
  const char* name;
  double zr, zm, ar, am;
  reference c1, c2, c3;
};

TEST(PhysicsDamage, PartitionCoefficients) {
  const double iron = 55.847f;  // atomic weights of the element table
  const double carbon = 12.011f;
  // clang-format off
  const coefficient_case cases[] = {
      {"Fe in Fe", 26, 26, iron, iron, {8.99629e-4, 5e-10}, {1.31512e-3, 5e-9}, {0.225411, 5e-7}},
      {"C in C", 6, 6, carbon, carbon, {0.0223431, 5e-8}, {0.0138856, 5e-8}, {0.323438, 5e-7}},
  };
  // clang-format on
  for (const coefficient_case& c : cases) {
    SCOPED_TRACE(c.name);
    double c1 = -1, c2 = -1, c3 = -1;
    nrt_coeff(c.zr, c.zm, c.ar, c.am, c1, c2, c3);
    EXPECT_NEAR(c1, c.c1.expected, c.c1.tolerance);
    EXPECT_NEAR(c2, c.c2.expected, c.c2.tolerance);
    EXPECT_NEAR(c3, c.c3.expected, c.c3.tolerance);
  }
}

// A light atom in a heavy medium has a large electronic-stopping coefficient.
TEST(PhysicsDamage, HydrogenInIron) {
  const double zr = 1, zm = 26, ar = 1.008, am = 55.847f;
  double c1 = -1, c2 = -1, c3 = -1;
  nrt_coeff(zr, zm, ar, am, c1, c2, c3);
  EXPECT_NEAR(c3, 12.0667, 5e-5);
}

// Iron in iron with Ed = 40 eV, the default displacement energy read through the input.
struct iron_pair {
  Nrt1 nrt1;
  Ed1 ed1{40 * static_cast<double>(1.0e-6f)};
  iron_pair() {
    const double iron = 55.847f;
    const double z = 26;
    nrt_coeff(z, z, iron, iron, nrt1.c1, nrt1.c2, nrt1.c3);
  }
};

TEST(PhysicsDamageNu, IronDisplacements) {
  const iron_pair fe;
  // The recoil energy T in MeV stands as x; nrt_nu takes it in keV.
  // clang-format off
  const function_value cases[] = {
      {0, 0.696722, 5e-7},              // below twice Ed: the value at twice Ed
      {1e-5, 0.696722, 5e-7},
      {2 * fe.ed1.ed, 0.696722, 5e-7},  // exactly at the threshold
      {1e-4, 0.866630, 5e-7},
      {1e-3, 8.14580, 5e-6},
      {1, 3513.32, 5e-3},
  };
  // clang-format on
  for (const function_value& c : cases) {
    SCOPED_TRACE("T " + std::to_string(c.x));
    EXPECT_NEAR(nrt_nu(1000 * c.x, fe.nrt1, fe.ed1), c.expected, c.tolerance);
  }
  // Everything up to twice Ed takes the one value at twice Ed.
  const double td = (fe.ed1.ed + fe.ed1.ed) * 1000;
  EXPECT_EQ(nrt_nu(1000 * 1e-5, fe.nrt1, fe.ed1), nrt_nu(1000 * (2 * fe.ed1.ed), fe.nrt1, fe.ed1));
  EXPECT_EQ(nrt_nu(0, fe.nrt1, fe.ed1), nrt_nu(td, fe.nrt1, fe.ed1));
  EXPECT_GT(nrt_nu(std::nextafter(td, 1.0), fe.nrt1, fe.ed1), nrt_nu(0, fe.nrt1, fe.ed1));
}

// ---- Integrands ------------------------------------------------------------------------------

TEST(PhysicsIntegrands, CrossSectionTimesRecoilEnergyIsF) {
  const double xs[] = {1e-3, 0.02, 0.5, 1, 7.5, 40, 300};
  const Nrt2 point{0.37};
  for (std::int32_t selector : {0, 1, 13}) {
    const stopping_form form = choose(selector);
    for (double x : xs) {
      SCOPED_TRACE("idsdt " + std::to_string(selector) + ", x " + std::to_string(x));
      const double f = f_integrand(x, form);
      EXPECT_EQ(f, stopping_f(x, form));
      EXPECT_NEAR(cs_of(f, x, point) * point.tfac * x * x, f,
                  4 * std::numeric_limits<double>::epsilon() * f);
    }
  }
}

TEST(PhysicsIntegrands, DisplacementIntegrandAtOneHundredEv) {
  const iron_pair fe;
  const stopping_form form = choose(0);
  const Nrt2 point{1};
  const double x = 0.01;  // T = 1e-4 MeV
  const double f = stopping_f(x, form);
  EXPECT_NEAR(ftrn_of(f, x, fe.nrt1, fe.ed1, point) / (f / 1e-4), 0.866630, 5e-7);
}

TEST(PhysicsIntegrandsPure, DisplacementRatioIsConstantUpToTwiceEdThenGrows) {
  const iron_pair fe;
  const stopping_form form = choose(1);
  const Nrt2 point{2};
  const double threshold = nrt_nu(0, fe.nrt1, fe.ed1);
  auto ratio = [&](double x) {
    const double f = stopping_f(x, form);
    return ftrn_of(f, x, fe.nrt1, fe.ed1, point) * point.tfac * x * x / f;
  };
  // T = 2 x^2 MeV stays below 2 Ed = 8e-5 MeV for x below about 0.0063.
  for (double x : {1e-4, 1e-3, 0.005, 0.006}) {
    SCOPED_TRACE("x " + std::to_string(x));
    EXPECT_NEAR(ratio(x), threshold, 1e-14 * threshold);
  }
  double previous = threshold;
  for (double x : {0.0065, 0.01, 0.1, 1.0, 10.0}) {
    SCOPED_TRACE("x " + std::to_string(x));
    EXPECT_GT(ratio(x), previous);
    previous = ratio(x);
  }
}

// ---- Gauss integration -----------------------------------------------------------------------

constexpr double run_tolerance = 0.01f;

// Runs naigus and reports the integrand evaluations it made.
template <class F>
double integrate(double lower, double upper, F&& integrand, double tolerance,
                 std::int32_t pass_limit, std::int32_t& failure, std::uint64_t& evaluations) {
  std::uint64_t calls = 0;
  auto counted = [&](double x) {
    ++calls;
    return integrand(x);
  };
  evaluations = 0;
  double r = naigus(lower, upper, counted, tolerance, pass_limit, failure, evaluations);
  EXPECT_EQ(evaluations, calls);
  return r;
}

TEST(Naigus, TablesAreSymmetricWithUnitWeight) {
  double total = 0;
  for (std::size_t j = 0; j < 8; ++j) {
    EXPECT_NEAR(gauss_nodes[j] + gauss_nodes[7 - j], 1, 1e-15);
    EXPECT_EQ(gauss_weights[j], gauss_weights[7 - j]);
    if (j > 0) {
      EXPECT_LT(gauss_nodes[j - 1], gauss_nodes[j]);
    }
    total += gauss_weights[j];
  }
  EXPECT_NEAR(total, 1, 1e-15);
}

TEST(Naigus, KnownIntegrals) {
  struct integral_case {
    const char* name;
    double (*integrand)(double);
    double lower, upper, expected;
  };
  // The eight-decimal tables bound the accuracy at about 1e-8 relative.
  const integral_case cases[] = {
      {"x^7 on [0,1]", [](double x) { return x * x * x * x * x * x * x; }, 0, 1, 0.125},
      {"exp on [0,2]", [](double x) { return std::exp(x); }, 0, 2, std::exp(2.0) - 1},
      {"sin on [0,pi]", [](double x) { return std::sin(x); }, 0, 3.141592653589793, 2},
      {"1/x on [1,10]", [](double x) { return 1 / x; }, 1, 10, std::log(10.0)},
  };
  for (const integral_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t failure = -1;
    std::uint64_t evaluations = 0;
    double r = naigus(c.lower, c.upper, c.integrand, 1e-10, 15, failure, evaluations);
    EXPECT_EQ(failure, 0);
    EXPECT_NEAR(r, c.expected, 1e-7 * c.expected);
  }
}

TEST(Naigus, EqualLimitsGiveZeroAfterOnePass) {
  std::int32_t failure = -1;
  std::uint64_t evaluations = 0;
  double r = integrate(
      3, 3, [](double x) { return x * x; }, run_tolerance, 15, failure, evaluations);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(failure, 0);
  EXPECT_EQ(evaluations, 8u);
}

TEST(Naigus, TheAgreementTestIsStrict) {
  // Equal limits give 0 on every pass, which never differs from 0 by less than 0.
  std::int32_t failure = -1;
  std::uint64_t evaluations = 0;
  double r = integrate(
      3, 3, [](double) { return 1.0; }, 0, 3, failure, evaluations);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(failure, 1);
  EXPECT_EQ(evaluations, 8u * (1 + 2 + 4 + 8));
}

TEST(Naigus, ReversedLimitsGiveTheSignedIntegral) {
  auto cube = [](double x) { return x * x * x; };
  std::int32_t failure = -1;
  std::uint64_t evaluations = 0;
  double forward = naigus(0, 2, cube, run_tolerance, 15, failure, evaluations);
  EXPECT_EQ(failure, 0);
  double backward = naigus(2, 0, cube, run_tolerance, 15, failure, evaluations);
  EXPECT_EQ(failure, 0);
  EXPECT_NEAR(backward, -4, 1e-7);
  EXPECT_NEAR(backward, -forward, 1e-14);
}

TEST(Naigus, ExactIntegrandStillNeedsTwoPasses) {
  std::int32_t failure = -1;
  std::uint64_t evaluations = 0;
  double r = integrate(
      0, 2, [](double) { return 1.0; }, run_tolerance, 15, failure, evaluations);
  EXPECT_NEAR(r, 2, 1e-15);
  EXPECT_EQ(failure, 0);
  EXPECT_EQ(evaluations, 24u);
}

TEST(Naigus, SmallFirstEstimateIsAcceptedAfterEightEvaluations) {
  std::int32_t failure = -1;
  std::uint64_t evaluations = 0;
  double r = integrate(
      0, 1e-3, [](double x) { return 1 + x; }, run_tolerance, 15, failure, evaluations);
  EXPECT_NEAR(r, 1e-3 + 5e-7, 1e-15);
  EXPECT_EQ(failure, 0);
  EXPECT_EQ(evaluations, 8u);
}

TEST(Naigus, PassLimitZeroMakesOnePass) {
  struct limit_case {
    double upper;
    std::int32_t failure;
  };
  const limit_case cases[] = {{2, 1}, {1e-3, 0}};  // estimate 2 fails, 0.001 is accepted
  for (const limit_case& c : cases) {
    SCOPED_TRACE("upper " + std::to_string(c.upper));
    std::int32_t failure = -1;
    std::uint64_t evaluations = 0;
    double r = integrate(
        0, c.upper, [](double) { return 1.0; }, run_tolerance, 0, failure, evaluations);
    EXPECT_NEAR(r, c.upper, 1e-15);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(evaluations, 8u);
  }
}

TEST(Naigus, NotANumberRunsEveryPassAndFails) {
  std::int32_t failure = -1;
  std::uint64_t evaluations = 0;
  double r = integrate(
      0, 1, [](double) { return std::numeric_limits<double>::quiet_NaN(); }, run_tolerance, 15,
      failure, evaluations);
  EXPECT_TRUE(std::isnan(r));
  EXPECT_EQ(failure, 1);
  EXPECT_EQ(evaluations, 8u * ((1u << 16) - 1));  // 16 passes
}

TEST(Naigus, SamplePointsOfSuccessivePasses) {
  std::vector<double> points;
  std::int32_t failure = -1;
  std::uint64_t evaluations = 0;
  naigus(
      0, 1,
      [&](double x) {
        points.push_back(x);
        return x;
      },
      0, 1, failure, evaluations);
  EXPECT_EQ(failure, 1);
  ASSERT_EQ(points.size(), 24u);
  for (std::size_t j = 0; j < 8; ++j) {
    EXPECT_EQ(points[j], gauss_nodes[j]);                   // one sub-interval: the nodes
    EXPECT_EQ(points[8 + j], 0.5 * gauss_nodes[j]);         // first half
    EXPECT_EQ(points[16 + j], 0.5 * gauss_nodes[j] + 0.5);  // second half
  }
}

// The relative stop test closes an integral whose passes agree to the share of its size, whatever
// the size: with no absolute tolerance, integrals of sizes 4e-4 to 4e20 make the same passes, where
// the absolute test of 0.01 closes the smallest after one pass and never the largest.
TEST(Naigus, RelativeAgreementClosesAtTheSamePassForEverySize) {
  std::uint64_t passes_of_one = 0;
  for (double scale : {1.0, 1e-15, 1e9}) {
    SCOPED_TRACE(scale);
    auto steep = [scale](double x, const std::array<bool, 1>&) {
      return std::array<double, 1>{scale * std::exp(30 * x)};
    };
    const double exact = scale * (std::exp(30.0) - 1) / 30;
    std::array<std::int32_t, 1> failure{};
    std::uint64_t evaluations = 0;
    const double r = naigus_joint<1>(0, 1, steep, 0.0, 15, failure, evaluations, 1e-6)[0];
    EXPECT_EQ(failure[0], 0);
    EXPECT_NEAR(r / exact, 1, 1e-7);
    if (scale == 1.0) passes_of_one = evaluations;
    EXPECT_EQ(evaluations, passes_of_one);
    EXPECT_GT(evaluations, 8u * (1 + 2 + 4));

    if (scale != 1.0) {
      std::uint64_t absolute_evaluations = 0;
      naigus_joint<1>(0, 1, steep, 0.01, 15, failure, absolute_evaluations);
      EXPECT_EQ(failure[0], scale < 1 ? 0 : 1);
      EXPECT_EQ(absolute_evaluations, scale < 1 ? 8u : 8u * ((1u << 16) - 1));
    }
  }
}

// The largest energy transfer without relativity, gamma E, against the relativistic one: equal at
// low energies, short by the share at the limit, and never for equal masses.
TEST(Kinematics, LimitWhereTheLargestTransferFallsShort) {
  struct mass_case {
    double a1, a2;
    double limit_mev;  // where gamma E is 1 % short of the relativistic transfer
  };
  const mass_case cases[] = {
      {4.0026, 12.011, 310.57}, {1.008, 183.85, 19.394}, {183.85, 1.008, 3537.2}};
  for (const mass_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a1) + " in " + std::to_string(c.a2));
    const double gamma = 4 * c.a1 * c.a2 / ((c.a1 + c.a2) * (c.a1 + c.a2));
    EXPECT_NEAR(relativistic_largest_transfer(c.a1, c.a2, 1e-3) / (gamma * 1e-3), 1, 1e-6);
    const std::optional<double> limit = kinematics_limit(c.a1, c.a2, 0.01);
    ASSERT_TRUE(limit.has_value());
    EXPECT_NEAR(*limit / c.limit_mev, 1, 2e-3);
    EXPECT_NEAR(gamma * *limit / relativistic_largest_transfer(c.a1, c.a2, *limit), 0.99, 1e-12);
  }
  EXPECT_FALSE(kinematics_limit(55.847, 55.847, 0.01).has_value());
  // Nearly equal masses never differ by 1 %: the ratio tends to 1 + (m2 - m1)^2 / (4 m1 m2).
  EXPECT_FALSE(kinematics_limit(58.69, 55.847, 0.01).has_value());
}

}  // namespace
}  // namespace korvex
