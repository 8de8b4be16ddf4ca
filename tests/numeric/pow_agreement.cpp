// The own pow against the platform's on random arguments: KORVEX_POW_COUNT bases (default 10^6)
// for each exponent of the program, through the run-time choice (scalar), the portable form (a
// tenth of the count), the AVX2 form in four lanes (each base's log kept for all exponents, and
// log and exp in registers for two exponents at a time) and in batches of eight, and the AVX-512
// form in batches of sixteen and of fewer (lanes masked off); then as many
// random pairs (x, y) of general exponents. The bases: log-uniform over 2^-34..2^34, uniform over
// 0.5..2, 1 +- up to 2^23 ulp, and random bit patterns (any double). Reports the counts compared
// and the differences, which must be none.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "numeric/pow.h"
#include "numeric/pow_forms.h"
#include "numeric/pow_reference.h"
#include "numeric/random_cases.h"

namespace {

using namespace korvex;
using namespace korvex::testing;

constexpr std::uint64_t block_size = 1 << 16;

// The most bases of one batch checked at a time.
constexpr std::size_t max_bases = 16;

// The batch functions of `form` on the n <= max_bases bases xs, every exponent alone and the
// exponents two at a time, against the platform's results expected[exponent][lane].
void check_batches(numeric::pow_form form, const double* xs, std::size_t n,
                   const std::vector<double>& exponents,
                   const std::vector<std::array<double, max_bases>>& expected, checker& c) {
  const std::string one = std::string(numeric::pow_form_name(form)) + " pow_many";
  const std::string two = one + "_two";
  double out1[max_bases];
  double out2[max_bases];
  for (std::size_t e = 0; e + 1 < exponents.size(); e += 2) {
    numeric::pow_many_two(form, xs, n, exponents[e], exponents[e + 1], out1, out2);
    for (std::size_t l = 0; l < n; ++l) {
      c.check(two.c_str(), xs[l], exponents[e], out1[l], expected[e][l]);
      c.check(two.c_str(), xs[l], exponents[e + 1], out2[l], expected[e + 1][l]);
    }
  }
  for (std::size_t e = 0; e < exponents.size(); ++e) {
    numeric::pow_many(form, xs, n, exponents[e], out1);
    for (std::size_t l = 0; l < n; ++l) {
      c.check(one.c_str(), xs[l], exponents[e], out1[l], expected[e][l]);
    }
  }
}

// The platform's pow of the n bases for every exponent.
void expected_powers(const double* xs, std::size_t n, const std::vector<double>& exponents,
                     std::vector<std::array<double, max_bases>>& expected) {
  expected.resize(exponents.size());
  for (std::size_t e = 0; e < exponents.size(); ++e) {
    for (std::size_t l = 0; l < n; ++l) expected[e][l] = std::pow(xs[l], exponents[e]);
  }
}

class PowAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = korvex::testing::pow_reference_missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  const std::uint64_t count = count_from_environment("KORVEX_POW_COUNT", 1000000);
  const std::vector<double> exponents = program_exponents();
};

TEST_F(PowAgreement, ScalarFormsOnTheProgramsExponents) {
  tally chosen, portable;
  in_parallel((count + block_size - 1) / block_size, [&](std::uint64_t block) {
    random_bits random{block * 0x100000001b3 + 1};
    checker c, p;
    const std::uint64_t end = std::min(count, (block + 1) * block_size);
    for (std::uint64_t n = block * block_size; n < end; ++n) {
      const double x = random_base(random, n);
      for (double y : exponents) {
        const double expected = std::pow(x, y);
        c.check("chosen pow", x, y, numeric::pow(x, y), expected);
        if (n % 10 == 0)
          p.check("portable pow", x, y, numeric::portable_kernels.pow(x, y), expected);
      }
    }
    chosen.add(c.compared, c.different, c.examples.str());
    portable.add(p.compared, p.different, p.examples.str());
  });
  std::cout << count << " bases for each of " << exponents.size() << " exponents\n";
  report("run-time choice, scalar", chosen);
  report("portable form, scalar", portable);
}

TEST_F(PowAgreement, VectorFormOnTheProgramsExponentsWithTheLogKept) {
  if (!numeric::pow_vector_form_available()) {
    GTEST_SKIP() << "this processor lacks AVX2 or FMA: the vector form is not run here";
  }
  tally vector, batch;
  in_parallel((count + block_size - 1) / block_size, [&](std::uint64_t block) {
    random_bits random{block * 0x100000001b3 + 2};
    checker v, b;
    std::vector<std::array<double, max_bases>> expected_buffer;
    const std::uint64_t end = std::min(count, (block + 1) * block_size);
    for (std::uint64_t n = block * block_size; n < end; n += 8) {
      double xs[8];
      for (std::uint64_t l = 0; l < 8; ++l) xs[l] = random_base(random, n + l);
      // The platform's results once; then the kept log for all exponents, and log and exp in
      // registers for two of them at a time, four lanes and a batch of eight.
      std::vector<std::array<double, max_bases>>& expected = expected_buffer;
      expected_powers(xs, 8, exponents, expected);
      for (int half = 0; half < 8; half += 4) {
        numeric::pow_log4 log;
        numeric::avx2_kernels.log_for_pow4(xs + half, log);
        for (std::size_t e = 0; e < exponents.size(); ++e) {
          double out[4];
          numeric::avx2_kernels.pow4_from_log(log, exponents[e], out);
          for (int l = 0; l < 4; ++l) {
            v.check("avx2 pow4_from_log", xs[half + l], exponents[e], out[l],
                    expected[e][half + l]);
          }
        }
      }
      for (std::size_t e = 0; e + 1 < exponents.size(); e += 2) {
        double out1[8];
        double out2[8];
        for (int half = 0; half < 8; half += 4) {
          numeric::avx2_kernels.pow4_two(xs + half, exponents[e], exponents[e + 1], out1 + half,
                                         out2 + half);
        }
        for (int l = 0; l < 8; ++l) {
          v.check("avx2 pow4_two", xs[l], exponents[e], out1[l], expected[e][l]);
          v.check("avx2 pow4_two", xs[l], exponents[e + 1], out2[l], expected[e + 1][l]);
        }
      }
      check_batches(numeric::pow_form::vector, xs, 8, exponents, expected, b);
    }
    vector.add(v.compared, v.different, v.examples.str());
    batch.add(b.compared, b.different, b.examples.str());
  });
  std::cout << count << " bases for each of " << exponents.size() << " exponents\n";
  report("AVX2 form, four lanes (kept log, and two exponents at a time)", vector);
  report("AVX2 form, batches of eight (one exponent, and two at a time)", batch);
}

TEST_F(PowAgreement, WideFormOnTheProgramsExponents) {
  if (!numeric::pow_wide_form_available()) {
    GTEST_SKIP() << "this processor or its operating system lacks AVX-512 (foundation, doubleword "
                    "and quadword instructions, or the saving of their registers): the eight-lane "
                    "form is not run here";
  }
  tally full, part;
  in_parallel((count + block_size - 1) / block_size, [&](std::uint64_t block) {
    random_bits random{block * 0x100000001b3 + 4};
    checker f, p;
    std::vector<std::array<double, max_bases>> expected;
    const std::uint64_t end = std::min(count, (block + 1) * block_size);
    for (std::uint64_t n = block * block_size; n < end; n += max_bases) {
      double xs[max_bases];
      for (std::uint64_t l = 0; l < max_bases; ++l) xs[l] = random_base(random, n + l);
      expected_powers(xs, max_bases, exponents, expected);
      // Two groups of eight in a step, and every eighth batch as fewer bases: a group of eight
      // and the rest with the lanes past the end masked off.
      check_batches(numeric::pow_form::wide, xs, max_bases, exponents, expected, f);
      if (n / max_bases % 8 == 0) {
        check_batches(numeric::pow_form::wide, xs, 1 + n / (8 * max_bases) % (max_bases - 1),
                      exponents, expected, p);
      }
    }
    full.add(f.compared, f.different, f.examples.str());
    part.add(p.compared, p.different, p.examples.str());
  });
  std::cout << count << " bases for each of " << exponents.size() << " exponents\n";
  report("AVX-512 form, batches of sixteen (one exponent, and two at a time)", full);
  report("AVX-512 form, batches of one to fifteen", part);
}

TEST_F(PowAgreement, AllFormsOnGeneralExponents) {
  const bool vector = numeric::pow_vector_form_available();
  const bool wide = numeric::pow_wide_form_available();
  tally scalar, lanes, batch;
  in_parallel((count + block_size - 1) / block_size, [&](std::uint64_t block) {
    random_bits random{block * 0x100000001b3 + 3};
    checker s, v, w;
    const std::uint64_t end = std::min(count, (block + 1) * block_size);
    for (std::uint64_t n = block * block_size; n < end; n += 4) {
      const double y = random_exponent(random, n / 4);
      numeric::lanes4 xs;
      for (std::uint64_t l = 0; l < 4; ++l) xs[l] = random_base(random, n + l + n / 4);
      const numeric::lanes4 out = numeric::pow4(xs, y);
      double eight_lanes[4];
      if (wide) numeric::pow_many(numeric::pow_form::wide, xs.data(), 4, y, eight_lanes);
      for (int l = 0; l < 4; ++l) {
        const double expected = std::pow(xs[l], y);
        s.check("portable pow", xs[l], y, numeric::portable_kernels.pow(xs[l], y), expected);
        v.check(vector ? "avx2 pow4" : "portable pow4", xs[l], y, out[l], expected);
        if (wide) w.check("wide pow_many", xs[l], y, eight_lanes[l], expected);
      }
    }
    scalar.add(s.compared, s.different, s.examples.str());
    lanes.add(v.compared, v.different, v.examples.str());
    batch.add(w.compared, w.different, w.examples.str());
  });
  report("general exponents, portable scalar form", scalar);
  report(vector ? "general exponents, AVX2 form" : "general exponents, portable four lanes", lanes);
  if (wide) report("general exponents, AVX-512 form (four lanes of eight)", batch);
}

}  // namespace
