// The arc-dpa rate: its efficiency and integral, the parameter file, and the tables the program
// writes with --arc-dpa (and refuses to write without parameters).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "material/grid.h"
#include "physics/arc.h"
#include "physics/integrands.h"
#include "physics/pair.h"
#include "physics/stopping.h"
#include "support/program_runner.h"
#include "task/stopping_form.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using namespace korvex::testing;

const fs::path golden = KORVEX_GOLDEN_DIR;

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr double fe_mass = 55.847;
const double ed_40_ev = 40 * static_cast<double>(1.0e-6f);

// Fe in Fe with the given form, and the grid energies up to emax.
struct fe_in_fe {
  stopping_form form;
  pair_constants pair;
  std::vector<double> energies;

  fe_in_fe(std::int32_t selector, double emax, arc_parameters arc)
      : form(*choose_stopping_form(selector)) {
    pair = make_pair_constants(0, 1, 26, fe_mass, 26, fe_mass, ed_40_ev, Zaeff{26, fe_mass}, form);
    pair.arc = arc;
    grid_array tarray{};
    std::int32_t count = 0;
    t0_definition(tarray, count);
    for (std::int32_t k = 0; k < count && tarray[static_cast<std::size_t>(k)] <= emax; ++k) {
      energies.push_back(tarray[static_cast<std::size_t>(k)]);
    }
  }

  // The program's NRT rate, the standard NRT rate and the arc-dpa rate of energy e.
  point_values rates(double e) const {
    const double n0 = 8.49e22;
    point_values values{};
    std::uint64_t evaluations = 0;
    energy_point point = make_energy_point(pair, e);
    compute_point_group(pair, form, n0, point, 0, values, evaluations);
    return values;
  }
};

const arc_parameters fe_parameters = arc_table::built_in().of(26);

// With b = 0 and c = 0 the efficiency is 1 and the arc-dpa rate is the standard NRT rate to the
// bit, at every energy and in both forms of the stopping function. At high energies, where most
// displacements come from recoils that both counts take alike, the standard rate meets the
// program's NRT rate within 2 %.
TEST(ArcRate, EfficiencyOneGivesTheStandardNrtRate) {
  for (std::int32_t selector : {0, 1}) {
    SCOPED_TRACE("selector " + std::to_string(selector));
    fe_in_fe fe(selector, 10, {0, 0});
    int displacing = 0;
    for (std::size_t k = 0; k < fe.energies.size(); k += 7) {
      const point_values v = fe.rates(fe.energies[k]);
      ASSERT_TRUE(same_bits(v[standard_nrt_value], v[arc_value]))
          << fe.energies[k] << ": " << v[standard_nrt_value] << " " << v[arc_value];
      if (v[standard_nrt_value] > 0) ++displacing;
    }
    EXPECT_GT(displacing, 50);
    const point_values high = fe.rates(fe.energies.back());
    EXPECT_NEAR(high[standard_nrt_value] / high[nrt], 1, 0.02);
  }
}

// The displacements of nrt_nu_and_damage are those of nrt_nu, and its damage energy is the one
// they are made of: nu = 0.8 T_dam / (2 Ed).
TEST(ArcRate, DamageEnergyBesideTheNrtCount) {
  Nrt1 nrt1;
  nrt_coeff(26, 26, fe_mass, fe_mass, nrt1.c1, nrt1.c2, nrt1.c3);
  Ed1 ed1{ed_40_ev};
  const double td = (ed1.ed + ed1.ed) * 1000;
  for (double tk = 1e-4; tk < 1e5; tk *= 1.37) {
    nrt_recoil r = nrt_nu_and_damage(tk, nrt1, ed1);
    ASSERT_TRUE(same_bits(r.nu, nrt_nu(tk, nrt1, ed1))) << tk;
    EXPECT_NEAR(r.nu, nrt_efficiency * r.tdam / td, 1e-14 * r.nu) << tk;
  }
  // Up to twice Ed the damage energy is that of 2 Ed.
  EXPECT_EQ(nrt_nu_and_damage(0.01, nrt1, ed1).tdam, nrt_nu_and_damage(td, nrt1, ed1).tdam);
}

// The efficiency is 1 up to the damage energy 2 Ed / 0.8, joins on there, and falls towards c
// above it.
TEST(ArcRate, EfficiencyFallsFromOneTowardsC) {
  const arc_efficiency a = make_arc_efficiency(fe_parameters, Ed1{ed_40_ev});
  EXPECT_NEAR(a.threshold, 0.1, 1e-8);  // keV: 2 * 40 eV / 0.8
  EXPECT_EQ(arc_xi(a.threshold * 0.999, a), 1.0);
  EXPECT_NEAR(arc_xi(a.threshold, a), 1.0, 1e-15);
  double previous = 1;
  for (double t = a.threshold * 1.01; t < 1e6; t *= 1.5) {
    double xi = arc_xi(t, a);
    EXPECT_LT(xi, previous) << t;
    EXPECT_GT(xi, fe_parameters.c) << t;
    previous = xi;
  }
  EXPECT_NEAR(previous, fe_parameters.c, 0.01);
  const arc_efficiency one = make_arc_efficiency({0, 0}, Ed1{ed_40_ev});
  for (double t : {0.1, a.threshold, 1e3, 1e7}) EXPECT_EQ(arc_xi(t, one), 1.0) << t;
}

// The efficiency is computed only where a double holds it: for Ed 40 eV the threshold 2 Ed / 0.8
// is 0.1 keV, so (0.1 keV)^b overflows below b = -308, T_dam^b at 1 MeV (1000 keV) leaves the
// normal doubles below b = -102.6, and with c 0 the falling part (T_dam / 0.1 keV)^b at 1 MeV
// below b = -76.9.
TEST(ArcRate, ParametersADoubleCannotHoldAreFound) {
  struct bound {
    double b, c, ed_ev, top_kev;
    bool computable;
  };
  const bound bounds[] = {
      {0, 0, 40, 1000, true},       {-0.568, 0.286, 40, 5.2e6, true}, {-102, 0.5, 40, 1000, true},
      {-102, 1, 40, 1000, true},    {-76, 0, 40, 1000, true},         {-77, 0, 40, 1000, false},
      {-103, 0.5, 40, 1000, false}, {-400, 0.5, 40, 1000, false},     {-45, 0.3, 40, 5.2e6, true},
      {-46, 0.3, 40, 5.2e6, false}, {-60, 0.3, 1e-3, 1000, false},    {-0.5, 0, 1e6, 1000, true},
  };
  for (const bound& b : bounds) {
    SCOPED_TRACE(std::to_string(b.b) + " " + std::to_string(b.ed_ev) + " " +
                 std::to_string(b.top_kev));
    const Ed1 ed{b.ed_ev * 1e-6};
    EXPECT_EQ(arc_efficiency_computable({b.b, b.c}, ed, b.top_kev), b.computable);
    if (!b.computable) continue;
    // Where it is computable, xi stays between c and 1 at both ends.
    const arc_efficiency a = make_arc_efficiency({b.b, b.c}, ed);
    for (double tdam : {a.threshold, std::max(a.threshold, b.top_kev)}) {
      const double xi = arc_xi(tdam, a);
      EXPECT_TRUE(std::isfinite(xi));
      EXPECT_GE(xi, b.c - 1e-12);
      EXPECT_LE(xi, 1 + 1e-12);
    }
  }
}

// Fe in Fe: the ratio of the arc-dpa rate to the standard NRT rate is 1 while no recoil reaches
// 2 Ed / 0.8 of damage energy, and then lies between c and 1 and falls as the energy rises, up to
// the energies where the recoil spectrum of the fast ion leans towards low recoil energies again
// (about 0.3 MeV).
TEST(ArcRate, FeInFeRatioFallsBetweenCAndOne) {
  for (std::int32_t selector : {0, 1}) {
    SCOPED_TRACE("selector " + std::to_string(selector));
    fe_in_fe fe(selector, 0.2, fe_parameters);
    double previous = 1;
    bool fell = false;
    for (double e : fe.energies) {
      const point_values v = fe.rates(e);
      const double nrt_rate = v[standard_nrt_value], arc_rate = v[arc_value];
      if (nrt_rate == 0) {
        EXPECT_EQ(arc_rate, 0) << e;
        continue;
      }
      double ratio = arc_rate / nrt_rate;
      EXPECT_LE(ratio, 1.0) << e;
      EXPECT_GT(ratio, fe_parameters.c) << e;
      EXPECT_LE(ratio, previous) << e;
      fell = fell || ratio < 1;
      previous = ratio;
    }
    EXPECT_TRUE(fell);
    EXPECT_LT(previous, 0.4);
  }
}

// ---- The rates against a reference integration ------------------------------------------------

// The nodes and weights of the n-point Gauss-Legendre rule on [-1, 1], by Newton's method on the
// Legendre polynomial in long double.
struct legendre_rule {
  std::vector<long double> nodes, weights;
  explicit legendre_rule(int n) {
    const long double pi_l = 3.14159265358979323846264338327950288L;
    for (int k = 1; k <= n; ++k) {
      long double x = std::cos(pi_l * (k - 0.25L) / (n + 0.5L));
      long double derivative = 0;
      for (int step = 0; step < 100; ++step) {
        long double p0 = 1, p1 = x;
        for (int j = 2; j <= n; ++j) {
          const long double p2 = ((2 * j - 1) * x * p1 - (j - 1) * p0) / j;
          p0 = p1;
          p1 = p2;
        }
        derivative = n * (x * p1 - p0) / (x * x - 1);
        const long double dx = p1 / derivative;
        x -= dx;
        if (std::fabs(dx) < 1e-19L) break;
      }
      nodes.push_back(x);
      weights.push_back(2 / ((1 - x * x) * derivative * derivative));
    }
  }
};

// The integral of g over [a, b] (0 < a <= b), taken apart at `breaks` inside it, each piece on
// `parts` sub-intervals of geometrically growing widths (the integrands fall steeply with x).
template <class G>
long double reference_integral(G g, double a, double b, std::vector<double> breaks, int parts,
                               const legendre_rule& rule) {
  std::vector<double> bounds{a};
  std::sort(breaks.begin(), breaks.end());
  for (double x : breaks) {
    if (x > a && x < b) bounds.push_back(x);
  }
  bounds.push_back(b);
  long double sum = 0;
  for (std::size_t piece = 0; piece + 1 < bounds.size(); ++piece) {
    const long double lo = bounds[piece], hi = bounds[piece + 1];
    const long double ratio = std::pow(hi / lo, 1.0L / parts);
    long double start = lo;
    for (int k = 0; k < parts; ++k) {
      const long double end = k + 1 == parts ? hi : start * ratio;
      const long double half = (end - start) / 2, middle = (end + start) / 2;
      for (std::size_t j = 0; j < rule.nodes.size(); ++j) {
        sum += rule.weights[j] * half * g(static_cast<double>(middle + half * rule.nodes[j]));
      }
      start = end;
    }
  }
  return sum;
}

// The x of the point where the damage energy reaches tdam keV, by plain bisection.
double reference_x_of_damage(double tdam, double low, double high, const Nrt1& nrt1,
                             const Nrt2& nrt2) {
  for (int step = 0; step < 200; ++step) {
    const double middle = 0.5 * (low + high);
    (damage_energy((nrt2.tfac * 1000) * (middle * middle), nrt1) < tdam ? low : high) = middle;
  }
  return high;
}

struct reference_pair {
  const char* name;
  double z1, a1, z2, a2, ed_ev;
  Zaeff zaeff;
  arc_parameters arc;
};

// The standard NRT and arc-dpa rates of the program (before the factor n0 pi a^2 tfac) agree
// within 1e-4 with a 20-point Gauss-Legendre integration of the published functions on many
// geometric sub-intervals, split at the bounds of the counts and of the Burenkov et al. ranges,
// over the whole grid, for light and heavy pairs, both forms of the stopping function and
// parameters of both signs of the efficiency's fall. (The reference agrees with itself on twice
// the sub-intervals to 1e-9.)
TEST(ArcRate, RatesAgreeWithAReferenceIntegration) {
  const reference_pair pairs[] = {
      {"Fe in Fe", 26, fe_mass, 26, fe_mass, 40, {26, fe_mass}, {-0.568, 0.286}},
      {"W in W", 74, 183.85, 74, 183.85, 70, {74, 183.85}, {-0.56, 0.12}},
      {"He in C", 2, 4.0026, 6, 12.011, 40, {6, 12.011}, {-1.0, 0.3}},
      {"C in W", 6, 12.011, 74, 183.85, 90, {40, 98.0}, {-0.3, 0.0}},
      {"H in Cu", 1, 1.008, 29, 63.546, 33, {29, 63.546}, {-0.68, 0.16}},
  };
  const legendre_rule rule(20);
  grid_array tarray{};
  std::int32_t count = 0;
  t0_definition(tarray, count);
  double worst = 0;
  for (std::int32_t selector : {0, 1}) {
    const stopping_form form = *choose_stopping_form(selector);
    for (const reference_pair& c : pairs) {
      SCOPED_TRACE(std::string(c.name) + ", selector " + std::to_string(selector));
      const double ed = c.ed_ev * static_cast<double>(1.0e-6f);
      pair_constants pair = make_pair_constants(0, 1, c.z1, c.a1, c.z2, c.a2, ed, c.zaeff, form);
      const arc_efficiency efficiency = make_arc_efficiency(c.arc, pair.ed1);
      int compared = 0;
      for (std::int32_t k = 0; k < 853; k += 11) {
        const energy_point point = make_energy_point(pair, tarray[static_cast<std::size_t>(k)]);
        std::uint64_t evaluations = 0;
        const arc_integrals rates = arc_rates(form, pair.nrt1, pair.ed1, c.arc, point.nrt2,
                                              point.xm, evaluations, numeric::preferred_pow_form());
        const double tdam_max = damage_energy(recoil_kev(point.xm, point.nrt2), pair.nrt1);
        if (!(tdam_max >= ed * 1000)) {
          EXPECT_EQ(rates.standard_nrt, 0) << point.e;
          EXPECT_EQ(rates.arc, 0) << point.e;
          continue;
        }
        const double x_ed = reference_x_of_damage(ed * 1000, 0, point.xm, pair.nrt1, point.nrt2);
        std::vector<double> breaks = {0.04f, 1.0, 40.0};
        if (tdam_max > efficiency.threshold) {
          breaks.push_back(
              reference_x_of_damage(efficiency.threshold, x_ed, point.xm, pair.nrt1, point.nrt2));
        }
        auto integrand = [&](double x, bool arc) {
          const double tk = recoil_kev(x, point.nrt2);
          const double tdam = damage_energy(tk, pair.nrt1);
          const double nu = standard_nrt_nu(tdam, pair.ed1) * (arc ? arc_xi(tdam, efficiency) : 1);
          return stopping_f(x, form) * nu / (tk / 1000);
        };
        auto standard = [&](double x) { return integrand(x, false); };
        auto arc = [&](double x) { return integrand(x, true); };
        const long double want_standard =
            reference_integral(standard, x_ed, point.xm, breaks, 64, rule);
        const long double want_arc = reference_integral(arc, x_ed, point.xm, breaks, 64, rule);
        if (k % 99 == 0) {
          const long double finer = reference_integral(arc, x_ed, point.xm, breaks, 128, rule);
          ASSERT_NEAR(static_cast<double>(finer / want_arc), 1, 1e-9) << point.e;
        }
        const double standard_error = std::fabs(rates.standard_nrt / want_standard - 1);
        const double arc_error = std::fabs(rates.arc / want_arc - 1);
        EXPECT_LT(standard_error, 1e-4) << point.e;
        EXPECT_LT(arc_error, 1e-4) << point.e;
        worst = std::max({worst, standard_error, arc_error});
        ++compared;
      }
      EXPECT_GT(compared, 40);
    }
  }
  std::printf("worst relative error of the arc-dpa integrals: %.3g\n", worst);
}

// Where the damage energy of a recoil reaches a value: the first x at which it does, to the bit.
TEST(ArcRate, BoundsOfTheCountsToTheBit) {
  Nrt1 nrt1;
  nrt_coeff(26, 26, fe_mass, fe_mass, nrt1.c1, nrt1.c2, nrt1.c3);
  for (double tfac : {1e-6, 3.7e-3, 1.0, 250.0}) {
    const Nrt2 nrt2{tfac};
    auto tdam_of = [&](double x) { return damage_energy(recoil_kev(x, nrt2), nrt1); };
    for (double tdam : {0.04, 0.1, 1.0}) {
      SCOPED_TRACE(std::to_string(tfac) + " " + std::to_string(tdam));
      const double upper = 1e3;
      const std::optional<double> x = x_of_damage_energy(tdam, upper, nrt1, nrt2);
      ASSERT_TRUE(x.has_value());
      EXPECT_GE(tdam_of(*x), tdam);
      EXPECT_LT(tdam_of(std::nextafter(*x, 0.0)), tdam);
      // Not reached below the bound; reached exactly at it.
      EXPECT_FALSE(x_of_damage_energy(tdam, std::nextafter(*x, 0.0), nrt1, nrt2).has_value());
      EXPECT_EQ(x_of_damage_energy(tdam, *x, nrt1, nrt2), x);
    }
  }
  EXPECT_FALSE(x_of_damage_energy(0.04, 0.0, nrt1, Nrt2{1.0}).has_value());
}

// ---- The parameter file ------------------------------------------------------------------------

TEST(ArcFile, BuiltInParameters) {
  const arc_table t = arc_table::built_in();
  EXPECT_EQ(t.of(26).b, -0.568);
  EXPECT_EQ(t.of(26).c, 0.286);
  EXPECT_EQ(t.of(29).b, -0.68);
  EXPECT_EQ(t.of(29).c, 0.16);
  EXPECT_EQ(t.of(74).b, -0.56);
  EXPECT_EQ(t.of(74).c, 0.12);
  for (std::int32_t z = -1; z <= 120; ++z) {
    EXPECT_EQ(t.has(z), z == 26 || z == 29 || z == 74) << z;
  }
}

TEST(ArcFile, GoodLines) {
  struct good_case {
    const char* text;
    std::map<std::int32_t, arc_parameters> read;  // besides the built-in Cu and W
  };
  const good_case cases[] = {
      {"", {{26, {-0.568, 0.286}}}},
      {"\n\n   \n# nothing but comments\n\t# and blanks\n", {{26, {-0.568, 0.286}}}},
      {"6 -0.5 0.3\n", {{6, {-0.5, 0.3}}, {26, {-0.568, 0.286}}}},
      {"  6\t-0.5   0.3   # carbon, guessed\n", {{6, {-0.5, 0.3}}, {26, {-0.568, 0.286}}}},
      {"6 -0.5 0.3#no blank before the comment", {{6, {-0.5, 0.3}}, {26, {-0.568, 0.286}}}},
      {"+6 -5e-1 3E-1\r\n", {{6, {-0.5, 0.3}}, {26, {-0.568, 0.286}}}},
      {"26 -0.6 0.3\n", {{26, {-0.6, 0.3}}}},
      {"26 -0.6 0.3\n26 -0.7 0.2\n", {{26, {-0.7, 0.2}}}},
      {"1 0 0\n118 -2 1\n", {{1, {0, 0}}, {118, {-2, 1}}, {26, {-0.568, 0.286}}}},
  };
  for (const good_case& c : cases) {
    SCOPED_TRACE(c.text);
    arc_table t = arc_table::built_in();
    EXPECT_TRUE(read_arc_parameters(c.text, t).empty());
    for (std::int32_t z = 1; z <= arc_table::largest_z; ++z) {
      auto read = c.read.find(z);
      if (read == c.read.end()) {
        EXPECT_EQ(t.has(z), z == 29 || z == 74) << z;
        continue;
      }
      ASSERT_TRUE(t.has(z)) << z;
      EXPECT_EQ(t.of(z).b, read->second.b) << z;
      EXPECT_EQ(t.of(z).c, read->second.c) << z;
    }
  }
}

TEST(ArcFile, BadLinesAreRefusedWithTheirNumbers) {
  struct bad_case {
    const char* line;
    const char* reason;
  };
  const bad_case cases[] = {
      {"6 -0.5", "it has 2 fields, not the three Z b c"},
      {"6", "it has 1 field, not the three Z b c"},
      {"6 -0.5 0.3 1", "it has 4 fields, not the three Z b c"},
      {"0 -0.5 0.3", "Z '0' is no atomic number from 1 to 118"},
      {"119 -0.5 0.3", "Z '119' is no atomic number from 1 to 118"},
      {"-6 -0.5 0.3", "Z '-6' is no atomic number from 1 to 118"},
      {"6.0 -0.5 0.3", "Z '6.0' is no atomic number from 1 to 118"},
      {"C -0.5 0.3", "Z 'C' is no atomic number from 1 to 118"},
      {"6 0.1 0.3", "b '0.1' is no number of 0 or less"},
      {"6 -0.5x 0.3", "b '-0.5x' is no number of 0 or less"},
      {"6 nan 0.3", "b 'nan' is no number of 0 or less"},
      {"6 -inf 0.3", "b '-inf' is no number of 0 or less"},
      {"6 -0.5 1.5", "c '1.5' is no number from 0 to 1"},
      {"6 -0.5 -0.1", "c '-0.1' is no number from 0 to 1"},
      {"6 -0.5 0,3", "c '0,3' is no number from 0 to 1"},
      {"6,-0.5,0.3", "it has 1 field, not the three Z b c"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.line);
    arc_table t = arc_table::built_in();
    // A good line before the bad one is not taken either: the file is refused as a whole.
    std::string text = "# parameters\n28 -0.6 0.2\n" + std::string(c.line) + "\n";
    std::vector<arc_file_error> errors = read_arc_parameters(text, t);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, 3);
    EXPECT_EQ(errors[0].reason, c.reason);
    EXPECT_FALSE(t.has(28));
  }
  arc_table t = arc_table::built_in();
  std::vector<arc_file_error> errors = read_arc_parameters("6 1 1\n\n7 -1 2\n8 -1 1", t);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].line, 1);
  EXPECT_EQ(errors[1].line, 3);
}

// ---- The option --------------------------------------------------------------------------------

TEST(ArcOption, ValueAfterAnEqualsSign) {
  const option_entry table[] = {
      {"--arc-dpa", option_kind::setting, of_both, "", "FILE"},
      {"--check", option_kind::action, of_both, "", {}},
  };
  struct option_case {
    std::vector<const char*> args;
    bool has;
    const char* value;
    const char* unknown;
  };
  const option_case cases[] = {
      {{"--arc-dpa"}, true, "", ""},
      {{"--arc-dpa=params"}, true, "params", ""},
      {{"--arc-dpa=a=b"}, true, "a=b", ""},
      {{"--arc-dpa=a", "--arc-dpa"}, true, "", ""},
      {{"--arc-dpa="}, false, "", "--arc-dpa="},
      {{"--check=params"}, false, "", "--check=params"},
      {{"--arc-dpa-x"}, false, "", "--arc-dpa-x"},
      {{"--check"}, false, "", ""},
  };
  for (const option_case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<char*> args;
    for (const char* a : c.args) args.push_back(const_cast<char*>(a));
    given_options given = read_options(table, program_id::korvex, args);
    EXPECT_EQ(given.has("--arc-dpa"), c.has);
    EXPECT_EQ(given.value_of("--arc-dpa"), c.value);
    EXPECT_EQ(given.refusal,
              *c.unknown == '\0' ? std::string() : unknown_option_message("korvex", c.unknown));
  }
}

// ---- The program -------------------------------------------------------------------------------

struct folder_run {
  run_result result;
  std::map<std::string, std::string> files;
};

// Runs korvex with `args` (and `env`) in a fresh folder holding `input` and `more` files.
folder_run run_task(const std::string& input, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& more = {},
                    const env_additions& env = {}) {
  fs::path dir = make_temp_dir("arc");
  write_file(dir / "input", input);
  for (const auto& [name, content] : more) write_file(dir / name, content);
  folder_run run{run_with_args(dir, args, env), {}};
  run.files = regular_files(dir);
  fs::remove_all(dir);
  return run;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::string fe_task =
    "Fe in Fe\n1 1 0.5 0\n26 0\n7.8658 1 spar\nfe_fe.dat\n26 55.847 100 40\nfe_fe2.dat\n";
const std::string he_task = "He in C\n1 1 0.01 0\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n";

// The option adds the arc-dpa table and changes nothing else: the other files and the console are
// those of the run without it, here and for the reference run of Fe in Fe. The table's column 2
// is the result file's NRT column, its standard NRT rate is above 0 only where that is and meets
// it within 2 % above 1 MeV, and its ratio, arc-dpa over standard NRT, lies between c and 1.
TEST(ArcProgram, AddsTheTableAndChangesNothingElse) {
  const std::string reference = read_file(golden / "fe_self_burenkov/input");
  for (const std::string& input : {fe_task, reference}) {
    folder_run plain = run_task(input, {});
    folder_run arc = run_task(input, {"--arc-dpa"});
    ASSERT_EQ(arc.result.status, 0) << arc.result.out;
    EXPECT_EQ(arc.result.out, plain.result.out);
    EXPECT_EQ(arc.result.err, "");
    ASSERT_TRUE(arc.files.count("fe_fe.dat.arc"));
    std::string table = arc.files["fe_fe.dat.arc"];
    arc.files.erase("fe_fe.dat.arc");
    EXPECT_EQ(arc.files, plain.files);

    std::vector<std::string> lines = lines_of(table);
    std::vector<std::string> result = lines_of(plain.files["fe_fe.dat"]);
    constexpr std::size_t header = 9;
    ASSERT_EQ(lines.size(), result.size() + 1);
    EXPECT_EQ(lines[0], result[0].substr(0, 81) + "(8 lines:comments)");
    EXPECT_EQ(lines[1], " ARC-DPA   Ed=   40.00 eV    b=  -0.5680    c=   0.2860");
    EXPECT_EQ(
        lines[2],
        " NRT standard: nu = 0 for Tdam < Ed, 1 for Ed <= Tdam < 2Ed/0.8, 0.8*Tdam/(2Ed) above");
    EXPECT_EQ(lines[3],
              " arc-dpa: nu * xi, xi = (1-c)/(2Ed/0.8)**b * Tdam**b + c  for Tdam >= 2Ed/0.8, "
              "else 1");
    EXPECT_EQ(lines[5], result[2]);
    std::size_t displacing = 0;
    for (std::size_t k = header; k < lines.size(); ++k) {
      const std::string& line = lines[k];
      ASSERT_EQ(line.size(), 60u) << line;
      EXPECT_EQ(line.substr(0, 24), result[k - 1].substr(0, 24)) << k;
      const double energy = std::stod(line.substr(0, 12));
      const double nrt_rate = std::stod(line.substr(12, 12));
      const double standard = std::stod(line.substr(24, 12));
      const double ratio = std::stod(line.substr(48, 12));
      if (standard == 0) {
        EXPECT_EQ(ratio, 0) << line;
        continue;
      }
      ++displacing;
      EXPECT_GT(nrt_rate, 0) << line;
      if (energy > 1) {
        EXPECT_NEAR(standard / nrt_rate, 1, 0.02) << line;
      }
      EXPECT_GE(ratio, 0.286) << line;
      EXPECT_LE(ratio, 1.0) << line;
    }
    EXPECT_GT(displacing, 100u);
  }
}

// The tables are the same for any number of threads.
TEST(ArcProgram, SameTablesOnThreads) {
  folder_run one = run_task(fe_task, {"--arc-dpa"}, {}, {{"OMP_NUM_THREADS", "1"}});
  folder_run three = run_task(fe_task, {"--arc-dpa"}, {}, {{"OMP_NUM_THREADS", "3"}});
  ASSERT_EQ(one.result.status, 0);
  EXPECT_TRUE(one.files.count("fe_fe.dat.arc"));
  EXPECT_EQ(three.files, one.files);
}

// A component without parameters refuses the task before any table is written, naming the element
// and the way to give its parameters; --check says the same. A file that gives them lets it run.
TEST(ArcProgram, MissingParametersRefuseTheTask) {
  const std::string refusal =
      "no arc-dpa parameters for C (Z 6), component 1 of the material\n"
      "give them with --arc-dpa=FILE, a file of " +
      std::string(arc_file_syntax) + "\n";
  folder_run run = run_task(he_task, {"--arc-dpa"});
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.err, "");
  EXPECT_NE(run.result.out.find(refusal), std::string::npos) << run.result.out;
  EXPECT_FALSE(run.files.count("he_c.dat"));
  EXPECT_FALSE(run.files.count("he_c.dat.arc"));

  folder_run check = run_task(he_task, {"--check", "--arc-dpa"});
  EXPECT_EQ(check.result.status, 1);
  EXPECT_NE(check.result.out.find("error: " + refusal), std::string::npos) << check.result.out;
  EXPECT_EQ(check.files.size(), 1u);  // input

  const std::map<std::string, std::string> carbon = {{"arc.par", "6 -0.5 0.3  # carbon\n"}};
  folder_run given = run_task(he_task, {"--arc-dpa=arc.par"}, carbon);
  EXPECT_EQ(given.result.status, 0) << given.result.out;
  ASSERT_TRUE(given.files.count("he_c.dat.arc"));
  ASSERT_TRUE(given.files.count("6_6.dat.arc"));
  EXPECT_EQ(lines_of(given.files["6_6.dat.arc"])[1],
            " ARC-DPA   Ed=   40.00 eV    b=  -0.5000    c=   0.3000");
  folder_run checked = run_task(he_task, {"--check", "--arc-dpa=arc.par"}, carbon);
  EXPECT_EQ(checked.result.status, 0) << checked.result.out;
  EXPECT_NE(checked.result.out.find("  He-4 in C-12: he_c.dat and he_c.dat.arc\n"),
            std::string::npos)
      << checked.result.out;
}

// --check --json --arc-dpa: a component without parameters is the document's stop, with the run's
// message lines and the task as read; an .arc table that cannot be written is one of its errors,
// as the text check says.
TEST(ArcProgram, JsonCheckReportsWhatTheTextCheckSays) {
  folder_run missing = run_task(he_task, {"--check", "--json", "--arc-dpa"});
  EXPECT_EQ(missing.result.status, 1);
  EXPECT_EQ(missing.result.err, "");
  EXPECT_EQ(missing.files.size(), 1u);  // input
  const std::string& out = missing.result.out;
  EXPECT_EQ(out.rfind("{\n", 0), 0u) << out;
  EXPECT_NE(out.find("\n  \"run_status\": 1,\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  \"task\": {\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  \"errors\": [],\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  \"stop\": {\"line\": null, \"messages\": [\"no arc-dpa parameters for C "
                     "(Z 6), component 1 of the material\", \"give them with --arc-dpa=FILE, a "
                     "file of lines \\\"Z b c\\\", one per element: "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("], \"reasons\": []},\n  \"estimate\": null\n}\n"), std::string::npos) << out;

  const std::map<std::string, std::string> carbon = {{"arc.par", "6 -0.5 0.3\n"}};
  folder_run given = run_task(he_task, {"--check", "--json", "--arc-dpa=arc.par"}, carbon);
  EXPECT_EQ(given.result.status, 0) << given.result.out;
  EXPECT_NE(given.result.out.find("\n  \"stop\": null,\n"), std::string::npos) << given.result.out;

  // The .arc name of the first pair taken by a folder.
  fs::path dir = make_temp_dir("arc-json");
  write_file(dir / "input", he_task);
  write_file(dir / "arc.par", carbon.at("arc.par"));
  fs::create_directory(dir / "he_c.dat.arc");
  const std::string error =
      "the arc-dpa table he_c.dat.arc of He-4 in C-12 cannot be written: it is a folder";
  const run_result json = run_with_args(dir, {"--check", "--json", "--arc-dpa=arc.par"});
  EXPECT_EQ(json.status, 2);
  EXPECT_NE(json.out.find("\n  \"errors\": [\n    {\"line\": 5, \"file\": \"he_c.dat.arc\", "
                          "\"text\": \"" +
                          error + "\"}\n  ],\n"),
            std::string::npos)
      << json.out;
  const run_result text = run_with_args(dir, {"--check", "--arc-dpa=arc.par"});
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.out.find("\nerror: " + error + "\n"), std::string::npos) << text.out;
  fs::remove_all(dir);
}

// A file that would be both a result file and an arc-dpa table refuses the task before any table
// is written, naming both pairs (status 2); --check and --check --json say the same.
TEST(ArcProgram, AResultFileThatIsAnArcTableIsRefused) {
  auto task = [](const std::string& names) {
    return "Fe in FeCu\n1 1 0.01 0\n26 0\n8 2 SPAR\n" + names +
           "\n26 0 50 40\n fe_fe.dat fe_cu.dat\n29 0 50 30\n cu_fe.dat cu_cu.dat\n";
  };
  struct clash {
    const char* what;
    std::string names;
    bool link;  // y.dat.arc a link to y.dat
    std::string text;
  };
  const clash clashes[] = {
      {"a result name that is a later pair's .arc name", " x.dat.arc x.dat", false,
       "the arc-dpa table x.dat.arc of Fe-56 in Cu-64 is the result file of Fe-56 in Fe-56"},
      {"an .arc name that is a later pair's result name", " x.dat x.dat.arc", false,
       "the arc-dpa table x.dat.arc of Fe-56 in Fe-56 is the result file of Fe-56 in Cu-64"},
      {"an .arc table that is a link to its own result file", " y.dat z.dat", true,
       "the arc-dpa table y.dat.arc of Fe-56 in Fe-56 is the result file y.dat of the same pair"},
  };
  for (const clash& c : clashes) {
    SCOPED_TRACE(c.what);
    fs::path dir = make_temp_dir("arc-clash");
    write_file(dir / "input", task(c.names));
    if (c.link) fs::create_symlink("y.dat", dir / "y.dat.arc");
    const run_result run = run_with_args(dir, {"--arc-dpa"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("open: " + c.text + "\n", 0), 0u) << run.err;
    std::map<std::string, std::string> files = regular_files(dir);
    EXPECT_EQ(files.size(), 2u);  // input and check.kvx
    fs::remove(dir / "check.kvx");
    const run_result check = run_with_args(dir, {"--check", "--arc-dpa"});
    EXPECT_EQ(check.status, 2);
    EXPECT_NE(check.out.find("\nerror: " + c.text + ": the run refuses the task\n"),
              std::string::npos)
        << check.out;
    const run_result json = run_with_args(dir, {"--check", "--json", "--arc-dpa"});
    EXPECT_EQ(json.status, 2);
    EXPECT_NE(json.out.find("\"text\": \"" + c.text + ": the run refuses the task\"}"),
              std::string::npos)
        << json.out;
    // Without the option there is no arc-dpa table, and the task runs.
    EXPECT_EQ(run_with_args(dir, {"--check"}).status, 0);
    fs::remove_all(dir);
  }
}

// Parameters whose efficiency a double cannot hold over the task's energies refuse the task, as
// missing ones do; the largest b in magnitude that it can hold gives a table of numbers.
TEST(ArcProgram, ParametersADoubleCannotHoldRefuseTheTask) {
  const std::string input = "Fe\n1 1 1.0 0\n26 0\n0 1 SPAR\nfe_fe.dat\n26 0 100 40\nx.dat\n";
  folder_run refused = run_task(input, {"--arc-dpa=arc.par"}, {{"arc.par", "26 -103 0.5\n"}});
  EXPECT_EQ(refused.result.status, 1);
  EXPECT_NE(refused.result.out.find(
                "the arc-dpa parameters of Fe (Z 26), component 1 of the material, b -103 and c "
                "0.5, give an efficiency that a double cannot hold: (2 Ed/0.8)^b or T_dam^b up "
                "to emax lies beyond its range\ngive them with --arc-dpa=FILE"),
            std::string::npos)
      << refused.result.out;
  EXPECT_FALSE(refused.files.count("fe_fe.dat"));
  folder_run check =
      run_task(input, {"--check", "--arc-dpa=arc.par"}, {{"arc.par", "26 -400 0.5\n"}});
  EXPECT_EQ(check.result.status, 1);
  EXPECT_NE(check.result.out.find("error: the arc-dpa parameters of Fe (Z 26)"), std::string::npos)
      << check.result.out;

  folder_run held = run_task(input, {"--arc-dpa=arc.par"}, {{"arc.par", "26 -102 0.5\n"}});
  ASSERT_EQ(held.result.status, 0) << held.result.out;
  const std::vector<std::string> lines = lines_of(held.files["fe_fe.dat.arc"]);
  ASSERT_EQ(lines.size(), 9u + 541u);
  for (std::size_t k = 9; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].find_first_not_of(" 0123456789.E+-"), std::string::npos) << lines[k];
  }
}

// A parameter file is read only when it is a regular file of at most 1 MiB: a named pipe or a
// device is refused at once, never waited for or read without end.
TEST(ArcProgram, ParameterFileThatIsNoSmallRegularFileIsRefusedAtOnce) {
  fs::path dir = make_temp_dir("arc-special");
  write_file(dir / "input", he_task);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  write_file(dir / "large", std::string((1 << 20) + 1, '#'));
  struct special {
    std::string file;
    std::string reason;
  };
  const special files[] = {
      {"pipe", "it is no regular file"},
      {"/dev/zero", "it is no regular file"},
      {"large", "it holds more than 1048576 bytes"},
  };
  for (const special& f : files) {
    for (const char* check : {"", "--check"}) {
      SCOPED_TRACE(f.file + " " + check);
      std::vector<std::string> args = {"--arc-dpa=" + f.file};
      if (*check != '\0') args.insert(args.begin(), check);
      const run_result run = run_with_args(dir, args);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "korvex: the arc-dpa parameter file " + f.file +
                             " cannot be read: " + f.reason + "\n");
      EXPECT_FALSE(fs::exists(dir / "check.kvx"));
    }
  }
  fs::remove_all(dir);
}

// A parameter file that cannot be read or holds a bad line refuses the run before anything is
// touched (status 2, the reasons on standard error), for a run and a check alike.
TEST(ArcProgram, BadParameterFileTouchesNothing) {
  const std::string syntax = "korvex: the file is to hold " + std::string(arc_file_syntax) + "\n";
  struct bad_file_case {
    std::map<std::string, std::string> files;
    std::string err;
  };
  const bad_file_case cases[] = {
      {{},
       "korvex: the arc-dpa parameter file arc.par cannot be read: No such file or directory\n"},
      {{{"arc.par", "# C\n6 -0.5\n6 -0.5 2\n"}},
       "korvex: the arc-dpa parameter file arc.par, line 2: it has 2 fields, not the three Z b c\n"
       "korvex: the arc-dpa parameter file arc.par, line 3: c '2' is no number from 0 to 1\n" +
           syntax},
  };
  for (const bad_file_case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--arc-dpa=arc.par"},
          std::vector<std::string>{"--check", "--arc-dpa=arc.par"}}) {
      SCOPED_TRACE(args.front());
      folder_run run = run_task(he_task, args, c.files);
      EXPECT_EQ(run.result.status, 2);
      EXPECT_EQ(run.result.out, "");
      EXPECT_EQ(run.result.err, c.err);
      EXPECT_EQ(run.files.size(), 1 + c.files.size());
    }
  }
}

}  // namespace
}  // namespace korvex
