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
#include <cstring>

namespace korvex::numeric {
namespace {

struct double_pair {
  double hi;
  double lo;
};

inline std::uint64_t fma_bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline double fma_from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// hi + lo == a + b exactly, hi the rounded sum (Knuth's two-sum: no condition on the order).
inline double_pair two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double err = (a - (s - bb)) + (b - bb);
  return {s, err};
}

// hi + lo == a * b exactly, for |a|, |b| in [1, 2) (no overflow of the split, no underflow).
inline double_pair two_product(double a, double b) {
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
inline double add_rounded_to_odd(double a, double b) {
  const double_pair s = two_sum(a, b);
  if (s.lo == 0 || (fma_bits(s.hi) & 1) != 0) return s.hi;
  // The rounded sum is even: the exact one lies between it and its neighbour towards s.lo.
  const bool away_from_zero = (s.lo > 0) == (s.hi > 0);
  return fma_from_bits(away_from_zero ? fma_bits(s.hi) + 1 : fma_bits(s.hi) - 1);
}

inline double exact_fma(double a, double b, double c) {
  if (!std::isfinite(a) || !std::isfinite(b)) return a * b + c;
  if (!std::isfinite(c)) return c + c;
  // An exact zero product, or nothing to add: a single rounding already.
  if (a == 0 || b == 0) return a * b + c;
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

}  // namespace
}  // namespace korvex::numeric
