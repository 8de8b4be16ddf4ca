// The own correctly rounded a * b + c (numeric/exact_fma.h, built here with the flags of the
// portable power function) against the processor's FMA instruction on KORVEX_FMA_COUNT random
// triples (default 10^6), by kind: any bit patterns; moderate operands and zeros; products near -c
// (cancellation down to the last bits); sums on or next to a midpoint between two doubles (exact
// products of short mantissas and a c of one bit); results below the normal range and near the
// overflow; the operands of the power function's own fused steps. NaN results must be NaN on both
// sides; every other result the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "numeric/exact_fma.h"
#include "numeric/random_cases.h"

namespace korvex::testing {
double hardware_fma(double a, double b, double c);
}

namespace {

using namespace korvex::testing;

bool processor_has_fma() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  return __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

// A double of random sign and mantissa with its exponent in [low, high].
double with_exponent(random_bits& random, int low, int high) {
  const std::uint64_t r = random();
  const int e = low + static_cast<int>(r % static_cast<std::uint64_t>(high - low + 1));
  const double mantissa = 1 + static_cast<double>(random() >> 12) * 0x1p-52;
  return std::ldexp((r >> 63) != 0 ? -mantissa : mantissa, e);
}

// A short mantissa of `bits` bits (an odd integer), so that products are exact in few bits.
double short_mantissa(random_bits& random, int bits, int exponent) {
  const std::uint64_t m = (random() >> (64 - bits)) | 1 | (std::uint64_t{1} << (bits - 1));
  return std::ldexp(static_cast<double>(m), exponent - (bits - 1));
}

struct triple {
  double a, b, c;
};

triple random_triple(random_bits& random, std::uint64_t n) {
  switch (n % 8) {
    case 0:  // any bit patterns
      return {from_bits(random()), from_bits(random()), from_bits(random())};
    case 1: {  // moderate operands of any relation, some of them zeros of either sign
      triple t{with_exponent(random, -60, 60), with_exponent(random, -60, 60),
               with_exponent(random, -130, 130)};
      const std::uint64_t zero = random() % 16;
      if (zero < 3) (zero == 0 ? t.a : zero == 1 ? t.b : t.c) = (random() & 1) != 0 ? 0.0 : -0.0;
      return t;
    }
    case 2: {  // c near -a*b: the sum cancels down to the product's low part, or to nothing
      const double a = with_exponent(random, -200, 200);
      const double b = with_exponent(random, -200, 200);
      const double p = a * b;
      const std::uint64_t nudge = random() % 5;
      return {a, b, -from_bits(bits(p) + nudge - 2)};
    }
    case 3: {
      if ((random() & 1) != 0) {
        // Exact products of 27 bits each, and c a single bit: sums on midpoints and beside.
        const double a = short_mantissa(random, 27, static_cast<int>(random() % 40) - 20);
        const double b = short_mantissa(random, 27, static_cast<int>(random() % 40) - 20);
        const int shift = static_cast<int>(random() % 8) - 4;
        const double c =
            std::ldexp((random() & 1) != 0 ? 1.0 : -1.0, std::ilogb(a * b) - 53 + shift);
        return {a, b, (random() & 2) != 0 ? c : -c};
      }
      // A product of half c's last place less a part far below it, (1 + 2^-j)(1 - 2^-j) = 1 -
      // 2^-2j: a sum a hair beside a midpoint, which a plain rounding of the low parts would put
      // on it.
      const double c = with_exponent(random, -100, 100);
      const int j = 27 + static_cast<int>(random() % 26);
      const double half_place = std::ldexp((random() & 1) != 0 ? 1.0 : -1.0, std::ilogb(c) - 53);
      const double a = half_place * (1 + std::ldexp(1.0, -j));
      const double b = 1 - std::ldexp(1.0, -j);
      return (random() & 1) != 0 ? triple{a, b, c} : triple{-a, -b, c};
    }
    case 4: {  // results below the normal range, and products there
      const double a = with_exponent(random, -1100, -900);
      const double b = with_exponent(random, -200, 0);
      const double c = (random() & 1) != 0 ? with_exponent(random, -1074, -1000) : -a * b;
      return {a, b, c};
    }
    case 5: {  // near the overflow
      return {with_exponent(random, 500, 540), with_exponent(random, 480, 512),
              with_exponent(random, 1000, 1023)};
    }
    case 6: {  // the log of the power function: z * (1/c) - 1 with z near c
      const double z = 1 + (random.uniform() - 0.5) * 0x1p-6;
      const double invc = 1 / (1 + (random.uniform() - 0.5) * 0x1p-6);
      return {z, invc, -1.0};
    }
    default: {  // its exp: y * hi - y*hi and the small terms beside large ones
      const double y = (random.uniform() * 2 - 1) * 2000;
      const double hi = (random.uniform() * 2 - 1) * 20;
      return {y, hi, -(y * hi)};
    }
  }
}

TEST(FmaAgreement, OwnFmaIsTheProcessorsOnRandomTriples) {
  if (!processor_has_fma()) {
    GTEST_SKIP() << "this processor has no FMA instruction to compare the own fma with";
  }
  const std::uint64_t count = count_from_environment("KORVEX_FMA_COUNT", 1000000);
  constexpr std::uint64_t block_size = 1 << 16;
  tally all;
  in_parallel((count + block_size - 1) / block_size, [&](std::uint64_t block) {
    random_bits random{block * 0x100000001b3 + 7};
    std::uint64_t compared = 0, different = 0;
    std::ostringstream examples;
    const std::uint64_t end = std::min(count, (block + 1) * block_size);
    for (std::uint64_t n = block * block_size; n < end; ++n) {
      const triple t = random_triple(random, n);
      const double own = korvex::numeric::exact_fma(t.a, t.b, t.c);
      const double expected = hardware_fma(t.a, t.b, t.c);
      ++compared;
      if (same_bits(own, expected) || (std::isnan(own) && std::isnan(expected))) continue;
      if (++different <= 5) {
        examples << "kind " << n % 8 << ": fma(" << std::hexfloat << t.a << ", " << t.b << ", "
                 << t.c << ") = " << own << " instead of " << expected << std::defaultfloat << "\n";
      }
    }
    all.add(compared, different, examples.str());
  });
  report("own fma against the FMA instruction", all);
}

}  // namespace
