// The own pow against the platform's, bit for bit, on the classes of arguments where a power
// function goes wrong: zero, negative, infinite and NaN bases and exponents, x = 1, y = 0,
// subnormal bases and results, overflow, x near 1, exact powers, tiny and huge exponents. Every
// form is compared: the portable one, the AVX2 one and the AVX-512 batches where the processor has
// them, the run-time choice, scalar, four lanes and batches (with the other lanes taken from other
// cases, so that lanes of different classes share a vector). The random arguments are in
// tests/numeric/pow_agreement.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "numeric/pow.h"
#include "numeric/pow_forms.h"
#include "numeric/pow_reference.h"
#include "numeric/random_cases.h"

namespace {

using namespace korvex;
using korvex::testing::bits;
using korvex::testing::from_bits;
using korvex::testing::program_exponents;
using korvex::testing::same_bits;

using case_list = std::vector<std::pair<double, double>>;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double min_normal = std::numeric_limits<double>::min();
constexpr double min_subnormal = std::numeric_limits<double>::denorm_min();
constexpr double max_finite = std::numeric_limits<double>::max();

std::vector<double> special_values() {
  return {0.0,
          -0.0,
          1.0,
          -1.0,
          2.0,
          -2.0,
          3.0,
          -3.0,
          0.5,
          -0.5,
          1.0 / 3,
          -1.0 / 3,
          1.5,
          -1.5,
          inf,
          -inf,
          std::numeric_limits<double>::quiet_NaN(),
          -std::numeric_limits<double>::quiet_NaN(),
          from_bits(0x7ff0000000000001),  // signalling
          from_bits(0xfff4000000000123),  // signalling, negative, a payload
          from_bits(0x7ff8000000abcdef),  // quiet with a payload
          min_normal,
          -min_normal,
          min_subnormal,
          -min_subnormal,
          max_finite,
          -max_finite,
          0x1p53,
          0x1p53 + 2,
          0x1p52 + 1,  // odd
          -(0x1p52 + 1),
          0x1p63,
          -0x1p63,
          0x1p70,
          0x1p-65,
          0x1p-66,
          -0x1p-70,
          0x1.e7b6p-65,
          0x1.749p62,
          1e308,
          -1e308,
          0.75,
          1.0f / 6.0f};
}

// Zero, negative, infinite and NaN values against each other and against ordinary ones.
case_list special_cases() {
  case_list cases;
  std::vector<double> values = special_values();
  for (double y : program_exponents()) values.push_back(y);
  for (double x : values) {
    for (double y : values) cases.emplace_back(x, y);
  }
  return cases;
}

// 1 +- k ulp with exponents that make much of the small log.
case_list near_one_cases() {
  case_list cases;
  std::vector<double> ys = program_exponents();
  ys.insert(ys.end(), {1e6, -1e6, 1e15, -1e15, 0x1p62, -0x1p62, 12345.678, 0x1.fffffffffffffp62});
  std::mt19937_64 random(17);
  for (int k = 1; k <= 4096; k = k < 64 ? k + 1 : k * 2 + 1) {
    for (double y : ys) {
      cases.emplace_back(from_bits(bits(1.0) + k), y);
      cases.emplace_back(from_bits(bits(1.0) - k), y);
    }
  }
  for (int n = 0; n < 20000; ++n) {
    const auto k = static_cast<std::int64_t>(random() % (1u << 24)) - (1 << 23);
    cases.emplace_back(from_bits(bits(1.0) + k), ys[n % ys.size()]);
  }
  return cases;
}

// Powers with exact results, and exact roots.
case_list exact_cases() {
  case_list cases;
  for (int k = -1074; k <= 1023; ++k) {
    for (double y : {1.0, 2.0, -1.0, 0.5, -0.5, 3.0, 0.25, 0.75, 1.5}) {
      cases.emplace_back(std::ldexp(1.0, k), y);
    }
  }
  for (double base : {3.0, 5.0, 7.0, 10.0, -3.0, -10.0, 0.1}) {
    for (int n = -40; n <= 40; ++n) cases.emplace_back(base, n);
  }
  for (double square : {4.0, 9.0, 16.0, 1e6, 0.25, 6.25}) cases.emplace_back(square, 0.5);
  return cases;
}

// Results near and past the end of the normal range, both ends: y log(x) in [-746, -707] and
// [707, 710], for bases at both sides of 1, and negative bases with odd exponents.
case_list range_end_cases() {
  case_list cases;
  std::mt19937_64 random(29);
  std::uniform_real_distribution<double> low(-746.0, -707.0), high(707.0, 710.0);
  std::uniform_real_distribution<double> log_base(-30.0, 30.0);
  for (int n = 0; n < 40000; ++n) {
    const double x = std::exp(log_base(random));
    if (x == 1) continue;
    const double t = n % 2 == 0 ? low(random) : high(random);
    cases.emplace_back(x, t / std::log(x));
  }
  for (double y = -1080; y <= -1015; y += 0.125) cases.emplace_back(2.0, y);
  for (double y = 1015; y <= 1030; y += 0.125) cases.emplace_back(2.0, y);
  for (int y = 1015; y <= 1080; y += 2) cases.emplace_back(0.5, y), cases.emplace_back(-0.5, y);
  for (int y = 1021; y <= 1030; ++y) cases.emplace_back(-2.0, y), cases.emplace_back(-2.0, -y);
  return cases;
}

// Subnormal bases, and exponents below 2^-65 or from 2^63.
case_list subnormal_base_and_extreme_exponent_cases() {
  case_list cases;
  std::mt19937_64 random(41);
  std::vector<double> ys = program_exponents();
  ys.insert(ys.end(), {2.0, -1.0, -2.0, 0.001, -0.001, 3.0, -3.0});
  for (int n = 0; n < 20000; ++n) {
    double x = from_bits(random() & 0x000fffffffffffff);
    if (n % 3 == 0) x = -x;
    cases.emplace_back(x, ys[n % ys.size()]);
  }
  for (int n = 0; n < 20000; ++n) {
    const double x = std::exp(std::uniform_real_distribution<double>(-700, 700)(random));
    const double tiny = from_bits(random() % bits(0x1p-65));
    const double huge = from_bits(bits(0x1p63) + random() % (bits(inf) - bits(0x1p63)));
    const double y = n % 2 == 0 ? tiny : huge;
    cases.emplace_back(n % 4 < 2 ? x : -x, n % 3 == 0 ? -y : y);
  }
  return cases;
}

// Lane l of vector number i holds the base of case (i + l * stride) % size, so that lanes of
// different cases meet; every lane is compared with the platform's pow of its own base.
std::string compare_forms(const case_list& cases) {
  std::ostringstream failures;
  int reported = 0;
  auto check = [&](const char* form, double x, double y, double own) {
    const double expected = std::pow(x, y);
    if (same_bits(own, expected) || reported > 20) return;
    ++reported;
    failures << form << ": pow(" << std::hexfloat << x << ", " << y << ") = " << own
             << " instead of " << expected << std::defaultfloat << "\n";
  };
  const bool vector = numeric::pow_vector_form_available();
  const std::size_t stride = cases.size() / 4 + 1;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto [x, y] = cases[i];
    check("portable pow", x, y, numeric::portable_kernels.pow(x, y));
    numeric::pow_log log;
    numeric::portable_kernels.log_for_pow(x, log);
    check("portable pow_from_log", x, y, numeric::portable_kernels.pow_from_log(log, y));
    check("chosen pow", x, y, numeric::pow(x, y));
    check("chosen pow_from_log", x, y, numeric::pow_from_log(numeric::log_for_pow(x), y));
    if (vector) {
      check("avx2 pow", x, y, numeric::avx2_kernels.pow(x, y));
      numeric::avx2_kernels.log_for_pow(x, log);
      check("avx2 pow_from_log", x, y, numeric::avx2_kernels.pow_from_log(log, y));
    }

    numeric::lanes4 xs;
    for (std::size_t l = 0; l < 4; ++l) xs[l] = cases[(i + l * stride) % cases.size()].first;
    numeric::pow_log4 log4;
    numeric::lanes4 out;
    numeric::portable_kernels.log_for_pow4(xs.data(), log4);
    numeric::portable_kernels.pow4_from_log(log4, y, out.data());
    for (std::size_t l = 0; l < 4; ++l) check("portable pow4_from_log", xs[l], y, out[l]);
    out = numeric::pow4(xs, y);
    for (std::size_t l = 0; l < 4; ++l) check("chosen pow4", xs[l], y, out[l]);
    // A second exponent from another case: the log kept for both.
    const double y2 = cases[(i + stride) % cases.size()].second;
    numeric::lanes4 out2;
    numeric::pow4_two(xs, y, y2, out, out2);
    for (std::size_t l = 0; l < 4; ++l) {
      check("chosen pow4_two, first", xs[l], y, out[l]);
      check("chosen pow4_two, second", xs[l], y2, out2[l]);
    }
    numeric::portable_kernels.pow4_two(xs.data(), y, y2, out.data(), out2.data());
    for (std::size_t l = 0; l < 4; ++l) {
      check("portable pow4_two, first", xs[l], y, out[l]);
      check("portable pow4_two, second", xs[l], y2, out2[l]);
    }
    if (vector) {
      numeric::avx2_kernels.log_for_pow4(xs.data(), log4);
      numeric::avx2_kernels.pow4_from_log(log4, y, out.data());
      for (std::size_t l = 0; l < 4; ++l) check("avx2 pow4_from_log", xs[l], y, out[l]);
    }

    // Batches of 1 to 35 bases: whole steps of eight (four lanes twice, or eight lanes), a group
    // of four, single ones and masked lanes at the end.
    constexpr std::size_t most = 35;
    const std::size_t n = 1 + i % most;
    double many[most], many_out1[most], many_out2[most];
    for (std::size_t l = 0; l < n; ++l) many[l] = cases[(i + l * stride) % cases.size()].first;
    for (numeric::pow_form form : numeric::runnable_pow_forms()) {
      const std::string one = std::string(numeric::pow_form_name(form)) + " pow_many";
      const std::string first = one + "_two, first", second = one + "_two, second";
      numeric::pow_many(form, many, n, y, many_out1);
      for (std::size_t l = 0; l < n; ++l) check(one.c_str(), many[l], y, many_out1[l]);
      numeric::pow_many_two(form, many, n, y, y2, many_out1, many_out2);
      for (std::size_t l = 0; l < n; ++l) {
        check(first.c_str(), many[l], y, many_out1[l]);
        check(second.c_str(), many[l], y2, many_out2[l]);
      }
    }
  }
  return failures.str();
}

struct case_class {
  const char* name;
  case_list (*make)();
};

void PrintTo(const case_class& c, std::ostream* out) {
  *out << c.name;
}

class PowEdgeClasses : public ::testing::TestWithParam<case_class> {};

TEST_P(PowEdgeClasses, SameBitsAsThePlatformPow) {
  const std::string missing = korvex::testing::pow_reference_missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (!numeric::pow_vector_form_available()) {
    std::cout << "the AVX2 form is not compared: this processor lacks AVX2 or FMA\n";
  }
  if (!numeric::pow_wide_form_available()) {
    std::cout << "the AVX-512 form is not compared: this processor or its system lacks AVX-512\n";
  }
  const case_list cases = GetParam().make();
  EXPECT_EQ(compare_forms(cases), "") << cases.size() << " cases of " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Classes, PowEdgeClasses,
    ::testing::Values(case_class{"special", special_cases}, case_class{"near_one", near_one_cases},
                      case_class{"exact", exact_cases}, case_class{"range_end", range_end_cases},
                      case_class{"subnormal_base_extreme_exponent",
                                 subnormal_base_and_extreme_exponent_cases}),
    [](const ::testing::TestParamInfo<case_class>& info) { return std::string(info.param.name); });

// The kept log is the lane's log whichever form made it, and irregular bases are marked.
TEST(PowLog, FormsKeepTheSameLogAndMarkTheBasesOffThePlainPath) {
  const numeric::lanes4 xs = {2.5, -1.0, min_subnormal, 1e300};
  numeric::pow_log4 portable;
  numeric::portable_kernels.log_for_pow4(xs.data(), portable);
  EXPECT_EQ(portable.irregular, 0b0110u);
  for (int l : {0, 3}) {
    const numeric::pow_log lane = numeric::log_for_pow(xs[l]);
    EXPECT_TRUE(lane.regular);
    EXPECT_TRUE(same_bits(portable.hi[l], lane.hi));
    EXPECT_TRUE(same_bits(portable.lo[l], lane.lo));
    // hi + lo is log(x) within the rounding of hi.
    EXPECT_NEAR(lane.hi, std::log(xs[l]), std::abs(std::log(xs[l])) * 0x1p-52);
  }
  if (!numeric::pow_vector_form_available()) GTEST_SKIP() << "this processor lacks AVX2 or FMA";
  numeric::pow_log4 avx2;
  numeric::avx2_kernels.log_for_pow4(xs.data(), avx2);
  EXPECT_EQ(avx2.irregular, portable.irregular);
  for (int l = 0; l < 4; ++l) {
    EXPECT_TRUE(same_bits(avx2.x[l], xs[l]));
    if ((portable.irregular >> l & 1u) != 0) continue;
    EXPECT_TRUE(same_bits(avx2.hi[l], portable.hi[l]));
    EXPECT_TRUE(same_bits(avx2.lo[l], portable.lo[l]));
  }
}

}  // namespace

// The vector forms load the tables' rows lane by lane and then sort their fields into lanes: every
// row of the log's table and of the exp's, at every lane of a step of sixteen bases, gives the bits
// of the portable form. Bases of log row i have their mantissa's top bits above the table's offset
// at i; 2^(k/128) with the exponent 1 takes the exp's row k (and 3 its row 3k mod 128).
TEST(PowTableRows, EveryRowAtEveryLaneOfEveryForm) {
  constexpr std::uint64_t log_offset = 0x3fe6955500000000;
  constexpr std::size_t lanes = 16;
  constexpr std::size_t rows = 128;
  std::vector<double> log_bases(rows), exp_bases(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    log_bases[i] = from_bits(log_offset + (std::uint64_t{i} << 45) + 0x123456789ull * (i + 1));
    exp_bases[i] = std::exp2(static_cast<double>(i) / rows);
  }
  std::ostringstream failures;
  for (const std::vector<double>* family : {&log_bases, &exp_bases}) {
    for (std::size_t shift = 0; shift < rows; ++shift) {
      double x[lanes], out1[lanes], out2[lanes];
      // Lane l holds row (shift + 9 l) mod 128: over the shifts every row visits every lane.
      for (std::size_t l = 0; l < lanes; ++l) x[l] = (*family)[(shift + 9 * l) % rows];
      for (numeric::pow_form form : numeric::runnable_pow_forms()) {
        numeric::pow_many_two(form, x, lanes, 1.0, 3.0, out1, out2);
        for (std::size_t l = 0; l < lanes; ++l) {
          for (auto [y, got] : {std::pair{1.0, out1[l]}, std::pair{3.0, out2[l]}}) {
            const double expected = numeric::portable_kernels.pow(x[l], y);
            if (!same_bits(got, expected)) {
              failures << numeric::pow_form_name(form) << " lane " << l << ": pow("
                       << std::hexfloat << x[l] << ", " << y << ") = " << got << " instead of "
                       << expected << std::defaultfloat << "\n";
            }
          }
        }
        numeric::pow_many(form, x, lanes, 0.75, out1);
        for (std::size_t l = 0; l < lanes; ++l) {
          if (!same_bits(out1[l], numeric::portable_kernels.pow(x[l], 0.75))) {
            failures << numeric::pow_form_name(form) << " pow_many lane " << l << "\n";
          }
        }
      }
    }
  }
  EXPECT_EQ(failures.str(), "");
}
