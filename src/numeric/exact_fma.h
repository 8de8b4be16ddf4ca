// a * b + c rounded once, from plain double operations: for the portable power function where the
// platform's fma is not correctly rounded (MinGW-w64's). The product is split exactly into two
// doubles (Veltkamp and Dekker), added to c exactly (two-sum), and the two low parts are added
// with rounding to odd, so that the last rounding to nearest is the only one that counts
// (Boldo and Melquiond, "Emulation of a FMA and correctly-rounded sums: proved algorithms using
// rounding to odd", IEEE Trans. Computers 57, 2008). The operands are scaled first so that no
// step overflows or underflows, and a result below the normal range is rounded once on its own
// grid. Needs round-to-nearest and no contraction of a * b + c into an fma (the build's
// -ffp-contract=off).
//
// Internal linkage: each unit that includes it keeps its own copy, compiled with its own flags.
#pragma once

#include <cmath>
#include <cstdint>

#include "numeric/double_bits.h"

namespace korvex::numeric {
namespace {

struct double_pair {
  double hi;
  double lo;
};

// hi + lo == a + b exactly, hi the rounded sum (Knuth's two-sum: no condition on the order).
[[gnu::always_inline]] inline double_pair two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double err = (a - (s - bb)) + (b - bb);
  return {s, err};
}

// hi + lo == a * b exactly, where the split cannot overflow and the low part does not underflow.
[[gnu::always_inline]] inline double_pair two_product(double a, double b) {
  constexpr double split = 134217729.0;  // 2^27 + 1
  const double pa = a * split;
  const double ah = pa - (pa - a);
  const double al = a - ah;
  const double pb = b * split;
  const double bh = pb - (pb - b);
  const double bl = b - bh;
  const double p = a * b;
  const double err = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  return {p, err};
}

// a + b rounded to odd: exact when it fits, else the neighbour of the exact sum whose last bit is
// 1 (it keeps the information that the sum was not exact for a later rounding).
[[gnu::always_inline]] inline double add_rounded_to_odd(double a, double b) {
  const double_pair s = two_sum(a, b);
  // When the sum is not exact and its rounding is even, the exact sum lies between it and its
  // neighbour towards s.lo, which is odd: one step away from zero where s.lo has the sign of the
  // sum, else one towards it. Without branches, which would go either way at random.
  const std::uint64_t hi = bits_of(s.hi);
  const std::uint64_t step = static_cast<std::uint64_t>(s.lo != 0) & ~hi & 1;
  const std::uint64_t towards_zero = (hi ^ bits_of(s.lo)) >> 63;
  return from_bits(hi + step - 2 * (step & towards_zero));
}

// The biased exponent field.
inline int exponent_field(double x) {
  return static_cast<int>(bits_of(x) >> 52 & 0x7ff);
}

// Of moderate size, |x| in [2^-450, 2^451), as nearly every operand of the power function.
[[gnu::always_inline]] inline bool moderate(double x) {
  return static_cast<unsigned>(exponent_field(x) - (1023 - 450)) <= 2 * 450u;
}

// The other operands: special values, zeros, and sizes that need scaling.
inline double scaled_fma(double a, double b, double c) {
  // An exact zero product, or nothing to add: a single rounding already.
  if (a == 0 || b == 0 || !std::isfinite(a) || !std::isfinite(b)) return a * b + c;
  if (!std::isfinite(c)) return c + c;
  if (c == 0) return a * b;
  const int ea = std::ilogb(a);
  const int eb = std::ilogb(b);
  const int ec = std::ilogb(c);
  const int ep = ea + eb;  // |a * b| lies in [2^ep, 2^(ep + 2))
  // c far above the product: the product is below a quarter of c's last place.
  if (ec - ep > 2 * 53 + 4) return c;
  // c far below the product counts only as a sign beyond the product's last bits: any number as
  // small does the same.
  const int scaled_ec = ec - ep < -(2 * 53 + 4) ? -(2 * 53 + 4) : ec - ep;
  const double sa = std::scalbn(a, -ea);
  const double sb = std::scalbn(b, -eb);
  const double sc = std::scalbn(std::scalbn(c, -ec), scaled_ec);
  const double_pair u = two_product(sa, sb);
  const double_pair t = two_sum(sc, u.hi);
  const double v = add_rounded_to_odd(t.lo, u.lo);
  const double r = t.hi + v;
  if (r == 0) return r;
  if (std::ilogb(r) + ep >= -1022) return std::scalbn(r, ep);  // exact, or an overflow as it should
  // Below the normal range the grid of results is 2^-1074, g here. Beside K, the smallest normal
  // number of the sign of the result, the doubles have exactly that spacing: rounding K + the
  // result there and taking K away again rounds once on the grid, and the scaling back is exact.
  // v keeps, rounded to odd, what the exact sum holds below t.hi, far below g.
  const double k = std::copysign(std::scalbn(1.0, -1022 - ep), r);
  const double_pair h = two_sum(k, t.hi);
  const double on_grid = (h.hi + add_rounded_to_odd(h.lo, v)) - k;
  // A result rounded to zero keeps the sign of the exact one.
  return on_grid == 0 ? std::copysign(0.0, r) : std::scalbn(on_grid, ep);
}

[[gnu::always_inline]] inline double exact_fma(double a, double b, double c) {
  // With a and b moderate and c moderate or zero, nothing overflows, the product's low part does
  // not underflow, and a sum that does not cancel to zero is a multiple of 2^-1005, a normal
  // number: no scaling is needed.
  if (moderate(a) && moderate(b) && (moderate(c) || c == 0)) [[likely]] {
    const double_pair u = two_product(a, b);
    const double_pair t = two_sum(c, u.hi);
    return t.hi + add_rounded_to_odd(t.lo, u.lo);
  }
  return scaled_fma(a, b, c);
}

}  // namespace
}  // namespace korvex::numeric
