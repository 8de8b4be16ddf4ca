// Collision physics: the stopping function and its parameter sets, the partition coefficients and
// the NRT displacements, the integrands, and the Gauss integration on its own.
// Reference values are computed with the held single-precision constants and given to six
// significant digits; tolerances are half a unit of the last digit given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "physics/damage.h"
#include "physics/integrands.h"
#include "physics/integration.h"
#include "physics/stopping.h"
#include "task/records.h"
#include "support/task_fixture.h"

namespace korvex {
namespace {

class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_records(); }
  void TearDown() override { reset_records(); }

  static void choose(std::int32_t selector) {
    param01.idsdt = selector;
    ft12choice(param01.idsdt);
  }
};

// ---- Stopping function -----------------------------------------------------------------------

using PhysicsStopping = RecordsTest;

struct lns_parameters {
  std::int32_t selector;
  double lambda, m, q;  // the held doubles of the parameter table
};

TEST_F(PhysicsStopping, EveryLnsSelectorSetsItsParametersAndBecomesZero) {
  const lns_parameters cases[] = {
      {0, 1.309000015258789, 0.3333333432674408, 0.6666666865348816},
      {10, 1.309000015258789, 0.3333333432674408, 0.6666666865348816},
      {11, 1.7000000476837158, 0.3109999895095825, 0.5879999995231628},
      {12, 2.369999885559082, 0.10300000011920929, 0.5699999928474426},
      {13, 2.9200000762939453, 0.19099999964237213, 0.5120000243186951},
      {14, 3.069999933242798, 0.2160000056028366, 0.5299999713897705},
      {15, 3.3499999046325684, 0.23280000686645508, 0.44449999928474426},
  };
  for (const lns_parameters& c : cases) {
    SCOPED_TRACE("idsdt " + std::to_string(c.selector));
    reset_records();
    choose(c.selector);
    EXPECT_EQ(param01.idsdt, 0);
    EXPECT_EQ(aux1.lambda, c.lambda);
    EXPECT_EQ(aux1.m, c.m);
    EXPECT_EQ(aux1.q, c.q);
    EXPECT_EQ(jupiter.lam, c.lambda);
    EXPECT_EQ(jupiter.twolam, 2 * c.lambda);
    EXPECT_EQ(jupiter.p3, c.q);
  }
}

TEST_F(PhysicsStopping, DerivedLnsShapeOfSetZero) {
  choose(0);
  EXPECT_EQ(jupiter.p1, 0.3333333134651184);
  EXPECT_EQ(jupiter.p2, 1.3333333134651184);
  EXPECT_EQ(jupiter.p4, -1.4999999552965178);
}

TEST_F(PhysicsStopping, SelectorTenIsSelectorZero) {
  choose(0);
  const Aux1 aux_zero = aux1;
  const Jupiter jupiter_zero = jupiter;
  reset_records();
  choose(10);
  EXPECT_EQ(param01.idsdt, 0);
  EXPECT_EQ(aux1.lambda, aux_zero.lambda);
  EXPECT_EQ(aux1.m, aux_zero.m);
  EXPECT_EQ(aux1.q, aux_zero.q);
  EXPECT_EQ(jupiter.lam, jupiter_zero.lam);
  EXPECT_EQ(jupiter.twolam, jupiter_zero.twolam);
  EXPECT_EQ(jupiter.p1, jupiter_zero.p1);
  EXPECT_EQ(jupiter.p2, jupiter_zero.p2);
  EXPECT_EQ(jupiter.p3, jupiter_zero.p3);
  EXPECT_EQ(jupiter.p4, jupiter_zero.p4);
}

TEST_F(PhysicsStopping, BurenkovSelectorLeavesLnsRecordsZero) {
  choose(1);
  EXPECT_EQ(param01.idsdt, 1);
  EXPECT_EQ(aux1.lambda, 0);
  EXPECT_EQ(aux1.m, 0);
  EXPECT_EQ(aux1.q, 0);
  EXPECT_EQ(jupiter.lam, 0);
  EXPECT_EQ(jupiter.twolam, 0);
  EXPECT_EQ(jupiter.p1, 0);
  EXPECT_EQ(jupiter.p2, 0);
  EXPECT_EQ(jupiter.p3, 0);
  EXPECT_EQ(jupiter.p4, 0);
}

struct function_value {
  double x;
  double expected;
  double tolerance;
};

TEST_F(PhysicsStopping, LnsFormValues) {
  struct lns_case {
    std::int32_t selector;
    function_value value;
  };
  // clang-format off
  const lns_case cases[] = {
      {0, {0, 0, 0}},  // every built-in p1 is positive
      {0, {1, 0.265123, 5e-7}},
      {0, {10, 0.0453020, 5e-8}},
      {15, {0, 0, 0}},
      {15, {1, 0.223848, 5e-7}},
  };
  // clang-format on
  for (const lns_case& c : cases) {
    SCOPED_TRACE("idsdt " + std::to_string(c.selector) + ", x " + std::to_string(c.value.x));
    reset_records();
    choose(c.selector);
    EXPECT_NEAR(lns_f(c.value.x), c.value.expected, c.value.tolerance);
    EXPECT_EQ(stopping_f(c.value.x), lns_f(c.value.x));
  }
}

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

TEST_F(PhysicsStopping, SelectorChoosesTheFormWhateverJupiterHolds) {
  choose(0);
  EXPECT_NEAR(stopping_f(1), 0.265123, 5e-7);
  param01.idsdt = 1;
  EXPECT_NEAR(stopping_f(1), 0.269898, 5e-7);
  EXPECT_NEAR(f_integrand(1), 0.269898, 5e-7);
}

// A selector without parameters ends the run with the error lines, the pause and the stop.
class PhysicsStoppingError : public testing::TaskFixture {};

TEST_F(PhysicsStoppingError, UnknownSelectorsEndTheRun) {
  struct error_case {
    std::int32_t selector;
    const char* shown;  // the selector as I5
  };
  const error_case cases[] = {{2, "    2"}, {9, "    9"}, {16, "   16"}, {-1, "   -1"}};
  for (const error_case& c : cases) {
    SCOPED_TRACE("idsdt " + std::to_string(c.selector));
    reset_records();
    answer("go\n");
    const std::size_t earlier = console().size();
    std::int32_t idsdt = c.selector;
    EXPECT_EQ(run_status([&] { ft12choice(idsdt); }), status_error);
    EXPECT_EQ(console().substr(earlier),
              " ERROR:    Parameters of f(t^1/2) are not known !\n"
              "           idsdt=" +
                  std::string(c.shown) +
                  " is not correct.\n"
                  "                      press any key...\n");
    EXPECT_EQ(idsdt, c.selector);
    EXPECT_EQ(aux1.lambda, 0);
    EXPECT_EQ(jupiter.p4, 0);
  }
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
void set_iron_pair() {
  const double iron = 55.847f;
  const double z = 26;
  nrt_coeff(z, z, iron, iron, nrt1.c1, nrt1.c2, nrt1.c3);
  ed1.ed = 40 * static_cast<double>(1.0e-6f);
}

using PhysicsDamageNu = RecordsTest;

TEST_F(PhysicsDamageNu, IronDisplacements) {
  set_iron_pair();
  // The recoil energy T in MeV stands as x.
  // clang-format off
  const function_value cases[] = {
      {0, 0.696722, 5e-7},           // below twice Ed: the value at twice Ed
      {1e-5, 0.696722, 5e-7},
      {2 * ed1.ed, 0.696722, 5e-7},  // exactly at the threshold
      {1e-4, 0.866630, 5e-7},
      {1e-3, 8.14580, 5e-6},
      {1, 3513.32, 5e-3},
  };
  // clang-format on
  for (const function_value& c : cases) {
    SCOPED_TRACE("T " + std::to_string(c.x));
    EXPECT_NEAR(nrt_nu_mev(c.x), c.expected, c.tolerance);
  }
  // Everything up to twice Ed takes the one value at twice Ed.
  EXPECT_EQ(nrt_nu_mev(1e-5), nrt_nu_mev(2 * ed1.ed));
  EXPECT_EQ(nrt_nu(0), nrt_nu((ed1.ed + ed1.ed) * 1000));
  EXPECT_GT(nrt_nu(std::nextafter((ed1.ed + ed1.ed) * 1000, 1.0)), nrt_nu(0));
}

// ---- Integrands ------------------------------------------------------------------------------

using PhysicsIntegrands = RecordsTest;

TEST_F(PhysicsIntegrands, CrossSectionTimesRecoilEnergyIsF) {
  const double xs[] = {1e-3, 0.02, 0.5, 1, 7.5, 40, 300};
  for (std::int32_t selector : {0, 1, 13}) {
    reset_records();
    choose(selector);
    nrt2.tfac = 0.37;
    for (double x : xs) {
      SCOPED_TRACE("idsdt " + std::to_string(selector) + ", x " + std::to_string(x));
      const double f = f_integrand(x);
      EXPECT_EQ(f, stopping_f(x));
      EXPECT_NEAR(cs(x) * nrt2.tfac * x * x, f, 4 * std::numeric_limits<double>::epsilon() * f);
    }
  }
}

TEST_F(PhysicsIntegrands, DisplacementIntegrandAtOneHundredEv) {
  set_iron_pair();
  choose(0);
  nrt2.tfac = 1;
  const double x = 0.01;  // T = 1e-4 MeV
  EXPECT_NEAR(ftrn(x) / (f_integrand(x) / 1e-4), 0.866630, 5e-7);
}

TEST_F(PhysicsIntegrands, DisplacementRatioIsConstantUpToTwiceEdThenGrows) {
  set_iron_pair();
  choose(1);
  nrt2.tfac = 2;
  const double threshold = nrt_nu(0);
  auto ratio = [](double x) { return ftrn(x) * nrt2.tfac * x * x / f_integrand(x); };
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
  std::uint64_t before = integrand_evaluations;
  std::uint64_t calls = 0;
  auto counted = [&](double x) {
    ++calls;
    return integrand(x);
  };
  double r = naigus(lower, upper, counted, tolerance, pass_limit, failure);
  evaluations = integrand_evaluations - before;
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
    double r = naigus(c.lower, c.upper, c.integrand, 1e-10, 15, failure);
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
  double forward = naigus(0, 2, cube, run_tolerance, 15, failure);
  EXPECT_EQ(failure, 0);
  double backward = naigus(2, 0, cube, run_tolerance, 15, failure);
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
  naigus(
      0, 1,
      [&](double x) {
        points.push_back(x);
        return x;
      },
      0, 1, failure);
  EXPECT_EQ(failure, 1);
  ASSERT_EQ(points.size(), 24u);
  for (std::size_t j = 0; j < 8; ++j) {
    EXPECT_EQ(points[j], gauss_nodes[j]);                   // one sub-interval: the nodes
    EXPECT_EQ(points[8 + j], 0.5 * gauss_nodes[j]);         // first half
    EXPECT_EQ(points[16 + j], 0.5 * gauss_nodes[j] + 0.5);  // second half
  }
}

}  // namespace
}  // namespace korvex
