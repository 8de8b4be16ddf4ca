// The scalar power function, and the lane-by-lane kernels built on it, included by the form units
// only (pow_portable.cpp, pow_avx2.cpp and pow_avx512.cpp): everything here has internal linkage,
// so that each unit keeps its own copy compiled with its own flags. Fused multiply-adds are
// explicit; the build's -ffp-contract=off keeps every other operation rounded on its own, in the
// order written.
#pragma once

#include <cmath>
#include <cstdint>

#include "numeric/double_bits.h"
#include "numeric/exact_fma.h"
#include "numeric/pow.h"
#include "numeric/pow_data.h"
#include "numeric/pow_forms.h"

namespace korvex::numeric {
namespace {

namespace pd = pow_data;

// The processor's instruction where the unit is built for it; glibc's fma, which is correctly
// rounded; elsewhere (MinGW-w64's is not) the own construction.
inline double fused(double a, double b, double c) {
#if defined(__FMA__) || defined(__GLIBC__)
  return std::fma(a, b, c);
#else
  return exact_fma(a, b, c);
#endif
}

// Sign and exponent bits.
inline std::uint32_t top12(double x) {
  return static_cast<std::uint32_t>(bits_of(x) >> 52);
}

constexpr std::uint64_t bits_one = 0x3ff0000000000000;
constexpr std::uint64_t bits_inf = 0x7ff0000000000000;
constexpr std::uint64_t sign_mask = 0x8000000000000000;
// Added to the table index: moves the result's sign bit through the exponent arithmetic.
constexpr std::uint64_t negative_result = std::uint64_t{0x800} << pd::table_bits;

inline double overflow(std::uint64_t sign) {
  return sign != 0 ? -INFINITY : INFINITY;
}
inline double underflow(std::uint64_t sign) {
  return sign != 0 ? -0.0 : 0.0;
}

struct log_parts {
  double hi;
  double lo;
};

// log(x) = hi + lo, lo about 15 bits beyond hi. ix: the bits of a positive normal x, or of a
// subnormal one scaled up with the exponent field gone negative (wrapped).
inline log_parts log_kernel(std::uint64_t ix) {
  const std::uint64_t tmp = ix - pd::log_offset;
  const auto i = static_cast<int>((tmp >> (52 - pd::table_bits)) % pd::table_size);
  const auto k = static_cast<int>(static_cast<std::int64_t>(tmp) >> 52);
  const double z = from_bits(ix - (tmp & (std::uint64_t{0xfff} << 52)));
  const double kd = k;
  const double* a = pd::log_poly;

  // z/c - 1 is exact; k ln2hi + logc too (logc has its low bits cleared).
  const double r = fused(z, pd::log_table[i].invc, -1.0);
  const double t1 = fused(kd, pd::ln2_hi, pd::log_table[i].logc);
  const double t2 = t1 + r;
  const double lo1 = fused(kd, pd::ln2_lo, pd::log_table[i].logctail);
  const double lo2 = t1 - t2 + r;
  const double ar = a[0] * r;
  const double ar2 = r * ar;
  const double ar3 = r * ar2;
  const double hi = t2 + ar2;
  const double lo3 = fused(ar, r, -ar2);
  const double lo4 = t2 - hi + ar2;
  const double p =
      fused(ar2, fused(fused(r, a[6], a[5]), ar2, fused(r, a[4], a[3])), fused(r, a[2], a[1]));
  const double lo = fused(ar3, p, lo1 + lo2 + lo3 + lo4);
  const double y = hi + lo;
  return {y, hi - y + lo};
}

// scale * (1 + tmp) where it may overflow or fall into the subnormal range; sbits: the bits of
// scale with an exponent that may have wrapped, ki: the reduction's k (its sign tells which end).
inline double exp_special(double tmp, std::uint64_t sbits, std::uint64_t ki) {
  if ((ki & 0x80000000) == 0) {
    const double scale = from_bits(sbits - (std::uint64_t{1009} << 52));
    return 0x1p1009 * fused(scale, tmp, scale);
  }
  // The sign of scale, which the wrapped exponent may have flipped, is right again after this.
  const std::uint64_t signed_sbits = sbits + (std::uint64_t{1022} << 52);
  const double scale = from_bits(signed_sbits);
  const double scaled_tmp = scale * tmp;
  double y = scale + scaled_tmp;
  if (std::fabs(y) < 1.0) {
    // Round to the subnormal precision once, not twice.
    const double one = y < 0.0 ? -1.0 : 1.0;
    double lo = scale - y + scaled_tmp;
    const double hi = one + y;
    lo = one - hi + y + lo;
    y = hi + lo - one;
    if (y == 0.0) y = from_bits(signed_sbits & sign_mask);
  }
  return 0x1p-1022 * y;
}

// exp(x + xtail), negated when sign_bias is negative_result; |xtail| is tiny against |x|.
inline double exp_kernel(double x, double xtail, std::uint64_t sign_bias) {
  std::uint32_t abstop = top12(x) & 0x7ff;
  // Outside 2^-54 <= |x| < 512.
  if (abstop - 0x3c9 >= 0x408 - 0x3c9) {
    if (abstop - 0x3c9 >= 0x80000000) {
      const double one = 1.0 + x;
      return sign_bias != 0 ? -one : one;
    }
    if (abstop >= 0x409)
      return (bits_of(x) >> 63) != 0 ? underflow(sign_bias) : overflow(sign_bias);
    abstop = 0;
  }
  double kd = fused(x, pd::inv_ln2_n, pd::round_shift);
  const std::uint64_t ki = bits_of(kd);
  kd -= pd::round_shift;
  double r = fused(kd, pd::neg_ln2_lo_n, fused(kd, pd::neg_ln2_hi_n, x));
  r += xtail;
  const auto idx = static_cast<int>(ki % pd::table_size);
  const std::uint64_t top = (ki + sign_bias) << (52 - pd::table_bits);
  const double tail = from_bits(pd::exp_table[idx].tail);
  const std::uint64_t sbits = pd::exp_table[idx].scale + top;
  const double* c = pd::exp_poly;
  const double r2 = r * r;
  const double tmp =
      fused(fused(r, c[3], c[2]), r2 * r2, fused(fused(r, c[1], c[0]), r2, tail + r));
  if (abstop == 0) return exp_special(tmp, sbits, ki);
  const double scale = from_bits(sbits);
  return fused(scale, tmp, scale);
}

// exp(y * (hi + lo)).
inline double exp_of_product(double y, const log_parts& log, std::uint64_t sign_bias) {
  const double ehi = y * log.hi;
  const double elo = fused(y, log.lo, fused(y, log.hi, -ehi));
  return exp_kernel(ehi, elo, sign_bias);
}

// 0: not an integer, 1: odd, 2: even; iy: the bits of a finite non-zero y.
inline int integer_kind(std::uint64_t iy) {
  const auto e = static_cast<int>(iy >> 52 & 0x7ff);
  if (e < 0x3ff) return 0;
  if (e > 0x3ff + 52) return 2;
  if ((iy & ((std::uint64_t{1} << (0x3ff + 52 - e)) - 1)) != 0) return 0;
  if ((iy & (std::uint64_t{1} << (0x3ff + 52 - e))) != 0) return 1;
  return 2;
}

// Zero, infinity or NaN.
inline bool zero_inf_nan(std::uint64_t i) {
  return 2 * i - 1 >= 2 * bits_inf - 1;
}

inline bool signaling_nan(std::uint64_t i) {
  return 2 * (i ^ 0x0008000000000000) > 2 * std::uint64_t{0x7ff8000000000000};
}

// x positive normal and y in 2^-65 <= |y| < 2^63: the plain path.
inline bool regular_base(std::uint32_t topx) {
  return topx - 0x001 < 0x7ff - 0x001;
}
inline bool regular_exponent(std::uint32_t topy) {
  return (topy & 0x7ff) - 0x3be < 0x43e - 0x3be;
}

// x + y where one of them is a NaN, by the rule of x86-64's addition: the first NaN, made quiet.
// Written out, because the compiler may swap the operands of an addition.
inline double nan_sum(double x, double y) {
  const std::uint64_t ix = bits_of(x);
  return from_bits((2 * ix > 2 * bits_inf ? ix : bits_of(y)) | 0x0008000000000000);
}

// Every x and y that is not on the plain path.
inline double pow_general(double x, double y) {
  std::uint64_t sign_bias = 0;
  std::uint64_t ix = bits_of(x);
  const std::uint64_t iy = bits_of(y);
  std::uint32_t topx = top12(x);
  const std::uint32_t topy = top12(y);
  if (zero_inf_nan(iy)) {
    if (2 * iy == 0) return signaling_nan(ix) ? nan_sum(x, y) : 1.0;
    if (ix == bits_one) return signaling_nan(iy) ? nan_sum(x, y) : 1.0;
    if (2 * ix > 2 * bits_inf || 2 * iy > 2 * bits_inf) return nan_sum(x, y);
    if (2 * ix == 2 * bits_one) return 1.0;
    // |x| < 1 and y = inf, or |x| > 1 and y = -inf.
    if ((2 * ix < 2 * bits_one) == ((iy >> 63) == 0)) return 0.0;
    return y * y;
  }
  if (zero_inf_nan(ix)) {
    double x2 = x * x;
    std::uint64_t sign = 0;
    if ((ix >> 63) != 0 && integer_kind(iy) == 1) {
      x2 = -x2;
      sign = 1;
    }
    if (2 * ix == 0 && (iy >> 63) != 0) return overflow(sign);
    return (iy >> 63) != 0 ? 1 / x2 : x2;
  }
  if ((ix >> 63) != 0) {
    const int kind = integer_kind(iy);
    // A negative base to a non-integer power: the processor's default NaN, as glibc gives on
    // x86-64 (0/0), whatever this machine's default NaN.
    if (kind == 0) return from_bits(0xfff8000000000000);
    if (kind == 1) sign_bias = negative_result;
    ix &= ~sign_mask;
    topx &= 0x7ff;
  }
  if (!regular_exponent(topy)) {
    if (ix == bits_one) return 1.0;
    // |y| < 2^-65: 1 + y log(x), rounded.
    if ((topy & 0x7ff) < 0x3be) return ix > bits_one ? 1.0 + y : 1.0 - y;
    return (ix > bits_one) == (topy < 0x800) ? overflow(0) : underflow(0);
  }
  if (topx == 0) {
    // Subnormal: normalised, with the exponent field below zero.
    ix = bits_of(x * 0x1p52) & ~sign_mask;
    ix -= std::uint64_t{52} << 52;
  }
  return exp_of_product(y, log_kernel(ix), sign_bias);
}

inline double pow_scalar(double x, double y) {
  if (!regular_base(top12(x)) || !regular_exponent(top12(y))) return pow_general(x, y);
  return exp_of_product(y, log_kernel(bits_of(x)), 0);
}

inline void log_scalar(double x, pow_log& out) {
  out.x = x;
  out.regular = regular_base(top12(x));
  if (!out.regular) {
    out.hi = 0;
    out.lo = 0;
    return;
  }
  const log_parts log = log_kernel(bits_of(x));
  out.hi = log.hi;
  out.lo = log.lo;
}

inline double pow_from_log_scalar(const pow_log& log, double y) {
  if (!log.regular || !regular_exponent(top12(y))) return pow_general(log.x, y);
  return exp_of_product(y, {log.hi, log.lo}, 0);
}

// ---- Lane by lane: the portable form, and the vector forms where the build has no vector code --

inline void log4_lanes(const double* x, pow_log4& out) {
  out.irregular = 0;
  for (int i = 0; i < 4; ++i) {
    pow_log lane;
    log_scalar(x[i], lane);
    out.x[i] = lane.x;
    out.hi[i] = lane.hi;
    out.lo[i] = lane.lo;
    if (!lane.regular) out.irregular |= 1u << i;
  }
}

inline void pow4_from_log_lanes(const pow_log4& log, double y, double* out) {
  for (int i = 0; i < 4; ++i) {
    const pow_log lane{log.x[i], log.hi[i], log.lo[i], (log.irregular >> i & 1u) == 0};
    out[i] = pow_from_log_scalar(lane, y);
  }
}

inline void pow4_lanes(const double* x, double y, double* out) {
  pow_log4 log;
  log4_lanes(x, log);
  pow4_from_log_lanes(log, y, out);
}

inline void pow4_two_lanes(const double* x, double y1, double y2, double* out1, double* out2) {
  pow_log4 log;
  log4_lanes(x, log);
  pow4_from_log_lanes(log, y1, out1);
  pow4_from_log_lanes(log, y2, out2);
}

inline void pow_many_lanes(const double* x, std::size_t n, double y, double* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = pow_scalar(x[i], y);
}

inline void pow_many_two_lanes(const double* x, std::size_t n, double y1, double y2, double* out1,
                               double* out2) {
  for (std::size_t i = 0; i < n; ++i) {
    pow_log log;
    log_scalar(x[i], log);
    out1[i] = pow_from_log_scalar(log, y1);
    out2[i] = pow_from_log_scalar(log, y2);
  }
}

// The kernels of this unit's scalar code, lane by lane.
constexpr pow_kernels lane_kernels() {
  return {&pow_scalar,     &log_scalar,          &pow_from_log_scalar,
          &log4_lanes,     &pow4_from_log_lanes, &pow4_lanes,
          &pow4_two_lanes, &pow_many_lanes,      &pow_many_two_lanes};
}

}  // namespace
}  // namespace korvex::numeric
