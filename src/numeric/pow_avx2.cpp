// The AVX2 and FMA form: four lanes in vector registers, built with -mavx2 -mfma for this unit
// only (see CMakeLists.txt); called only where the processor has both. The lanes compute the same
// operations as the scalar kernel, in the same order; a lane off the plain path (a base that is not
// positive normal, an exponent outside 2^-65 <= |y| < 2^63, or a product y log(x) outside
// 2^-54 <= |.| < 512) is recomputed by the scalar kernel, compiled here with the same flags.
#include "numeric/pow_forms.h"

#if defined(__x86_64__) && defined(__AVX2__) && defined(__FMA__)

#include <immintrin.h>

#include "numeric/pow_kernel.h"

namespace korvex::numeric::avx2_form {
namespace {

namespace pd = pow_data;

// The byte offsets of four lanes in general registers, two moves out of the vector registers.
struct lane_offsets {
  std::uint64_t o[4];
};
inline lane_offsets offsets_of(__m256i bytes) {
  const __m128i low = _mm256_castsi256_si128(bytes);
  const __m128i high = _mm256_extracti128_si256(bytes, 1);
  return {{static_cast<std::uint64_t>(_mm_cvtsi128_si64(low)),
           static_cast<std::uint64_t>(_mm_extract_epi64(low, 1)),
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(high)),
           static_cast<std::uint64_t>(_mm_extract_epi64(high, 1))}};
}

// The log's rows of four lanes (`bytes`: their offsets in the table), one 32-byte load a row, the
// fields then gathered by lane (unpacked, halves swapped); on the processors measured this beats
// the gather instructions and loads field by field.
inline void log_rows(__m256i bytes, __m256d& invc, __m256d& logc, __m256d& logctail) {
  const lane_offsets at = offsets_of(bytes);
  const char* table = reinterpret_cast<const char*>(pd::log_table);
  auto row = [&](int l) {
    return _mm256_load_pd(reinterpret_cast<const double*>(table + at.o[l]));
  };
  const __m256d r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  // invc and logctail of lanes 0, 1 and of 2, 3; logc likewise.
  const __m256d even01 = _mm256_unpacklo_pd(r0, r1);
  const __m256d even23 = _mm256_unpacklo_pd(r2, r3);
  const __m256d odd01 = _mm256_unpackhi_pd(r0, r1);
  const __m256d odd23 = _mm256_unpackhi_pd(r2, r3);
  invc = _mm256_permute2f128_pd(even01, even23, 0x20);
  logctail = _mm256_permute2f128_pd(even01, even23, 0x31);
  logc = _mm256_permute2f128_pd(odd01, odd23, 0x20);
}

// The exp's rows of four lanes likewise, one 16-byte load a row.
inline void exp_rows(__m256i bytes, __m256i& tail, __m256i& scale) {
  const lane_offsets at = offsets_of(bytes);
  const char* table = reinterpret_cast<const char*>(pd::exp_table);
  auto row = [&](int l) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table + at.o[l]));
  };
  // Rows 0 and 2, 1 and 3 side by side, then their low and high halves interleaved.
  const __m256i even = _mm256_inserti128_si256(_mm256_castsi128_si256(row(0)), row(2), 1);
  const __m256i odd = _mm256_inserti128_si256(_mm256_castsi128_si256(row(1)), row(3), 1);
  tail = _mm256_unpacklo_epi64(even, odd);
  scale = _mm256_unpackhi_epi64(even, odd);
}

// log of four positive normal bases (other lanes give unused figures).
inline void log4(__m256d x, __m256d& hi_out, __m256d& lo_out) {
  const __m256i ix = _mm256_castpd_si256(x);
  const __m256i tmp =
      _mm256_sub_epi64(ix, _mm256_set1_epi64x(static_cast<long long>(pd::log_offset)));
  // The rows' byte offsets: the table index times 32.
  static_assert(sizeof(pd::log_entry) == 32);
  const __m256i bytes = _mm256_and_si256(_mm256_srli_epi64(tmp, 52 - pd::table_bits - 5),
                                         _mm256_set1_epi64x((pd::table_size - 1) << 5));
  // k: the arithmetic shift of tmp by 52, from the upper halves of the lanes.
  const __m256i upper = _mm256_permutevar8x32_epi32(tmp, _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7));
  const __m256d kd = _mm256_cvtepi32_pd(_mm_srai_epi32(_mm256_castsi256_si128(upper), 20));
  const __m256d z = _mm256_castsi256_pd(_mm256_sub_epi64(
      ix, _mm256_and_si256(
              tmp, _mm256_set1_epi64x(static_cast<long long>(std::uint64_t{0xfff} << 52)))));
  __m256d invc;
  __m256d logc;
  __m256d logctail;
  log_rows(bytes, invc, logc, logctail);
  const double* a = pd::log_poly;

  const __m256d r = _mm256_fmadd_pd(z, invc, _mm256_set1_pd(-1.0));
  const __m256d t1 = _mm256_fmadd_pd(kd, _mm256_set1_pd(pd::ln2_hi), logc);
  const __m256d t2 = _mm256_add_pd(t1, r);
  const __m256d lo1 = _mm256_fmadd_pd(kd, _mm256_set1_pd(pd::ln2_lo), logctail);
  const __m256d lo2 = _mm256_add_pd(_mm256_sub_pd(t1, t2), r);
  const __m256d ar = _mm256_mul_pd(_mm256_set1_pd(a[0]), r);
  const __m256d ar2 = _mm256_mul_pd(r, ar);
  const __m256d ar3 = _mm256_mul_pd(r, ar2);
  const __m256d hi = _mm256_add_pd(t2, ar2);
  const __m256d lo3 = _mm256_fmsub_pd(ar, r, ar2);
  const __m256d lo4 = _mm256_add_pd(_mm256_sub_pd(t2, hi), ar2);
  const __m256d p56 = _mm256_fmadd_pd(r, _mm256_set1_pd(a[6]), _mm256_set1_pd(a[5]));
  const __m256d p34 = _mm256_fmadd_pd(r, _mm256_set1_pd(a[4]), _mm256_set1_pd(a[3]));
  const __m256d p12 = _mm256_fmadd_pd(r, _mm256_set1_pd(a[2]), _mm256_set1_pd(a[1]));
  const __m256d p = _mm256_fmadd_pd(ar2, _mm256_fmadd_pd(p56, ar2, p34), p12);
  const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(lo1, lo2), lo3), lo4);
  const __m256d lo = _mm256_fmadd_pd(ar3, p, sum);
  const __m256d y = _mm256_add_pd(hi, lo);
  hi_out = y;
  lo_out = _mm256_add_pd(_mm256_sub_pd(hi, y), lo);
}

// Lanes whose x is a positive normal number.
inline int regular_lanes(__m256d x) {
  const __m256d ge = _mm256_cmp_pd(x, _mm256_set1_pd(0x1p-1022), _CMP_GE_OQ);
  const __m256d le = _mm256_cmp_pd(x, _mm256_set1_pd(0x1.fffffffffffffp1023), _CMP_LE_OQ);
  return _mm256_movemask_pd(_mm256_and_pd(ge, le));
}

// exp(y (hi + lo)) of four lanes; `plain` gets the lanes whose product lies in 2^-54 <= |.| < 512
// (the others give unused figures).
inline __m256d exp4(__m256d y, __m256d hi, __m256d lo, int& plain) {
  const __m256d ehi = _mm256_mul_pd(y, hi);
  const __m256d elo = _mm256_fmadd_pd(y, lo, _mm256_fmsub_pd(y, hi, ehi));
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), ehi);
  plain = _mm256_movemask_pd(
      _mm256_and_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(0x1p-54), _CMP_GE_OQ),
                    _mm256_cmp_pd(magnitude, _mm256_set1_pd(512.0), _CMP_LT_OQ)));

  const __m256d shift = _mm256_set1_pd(pd::round_shift);
  __m256d kd = _mm256_fmadd_pd(ehi, _mm256_set1_pd(pd::inv_ln2_n), shift);
  const __m256i ki = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, shift);
  __m256d r = _mm256_fmadd_pd(kd, _mm256_set1_pd(pd::neg_ln2_lo_n),
                              _mm256_fmadd_pd(kd, _mm256_set1_pd(pd::neg_ln2_hi_n), ehi));
  r = _mm256_add_pd(r, elo);
  // The rows' byte offsets: the table index times 16.
  static_assert(sizeof(pd::exp_entry) == 16);
  const __m256i bytes =
      _mm256_slli_epi64(_mm256_and_si256(ki, _mm256_set1_epi64x(pd::table_size - 1)), 4);
  __m256i tail_bits;
  __m256i scale_bits;
  exp_rows(bytes, tail_bits, scale_bits);
  const __m256d tail = _mm256_castsi256_pd(tail_bits);
  const __m256i sbits = _mm256_add_epi64(scale_bits, _mm256_slli_epi64(ki, 52 - pd::table_bits));
  const double* c = pd::exp_poly;
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d c23 = _mm256_fmadd_pd(r, _mm256_set1_pd(c[1]), _mm256_set1_pd(c[0]));
  const __m256d c45 = _mm256_fmadd_pd(r, _mm256_set1_pd(c[3]), _mm256_set1_pd(c[2]));
  const __m256d tmp =
      _mm256_fmadd_pd(c45, _mm256_mul_pd(r2, r2), _mm256_fmadd_pd(c23, r2, _mm256_add_pd(tail, r)));
  const __m256d scale = _mm256_castsi256_pd(sbits);
  return _mm256_fmadd_pd(scale, tmp, scale);
}

// Exponents whose every lane can take the plain path.
inline bool plain_exponent(double y) {
  return regular_exponent(top12(y));
}

void log_for_pow4(const double* x, pow_log4& out) {
  const __m256d xv = _mm256_loadu_pd(x);
  const int regular = regular_lanes(xv);
  __m256d hi;
  __m256d lo;
  log4(xv, hi, lo);
  const __m256d keep = _mm256_castsi256_pd(_mm256_cmpeq_epi64(
      _mm256_and_si256(_mm256_set1_epi64x(regular), _mm256_setr_epi64x(1, 2, 4, 8)),
      _mm256_setr_epi64x(1, 2, 4, 8)));
  _mm256_store_pd(out.x, xv);
  _mm256_store_pd(out.hi, _mm256_and_pd(hi, keep));
  _mm256_store_pd(out.lo, _mm256_and_pd(lo, keep));
  out.irregular = static_cast<unsigned>(~regular & 0xf);
}

void pow4_from_log(const pow_log4& log, double y, double* out) {
  if (!plain_exponent(y)) {
    for (int i = 0; i < 4; ++i) out[i] = pow_general(log.x[i], y);
    return;
  }
  int plain = 0;
  const __m256d result =
      exp4(_mm256_set1_pd(y), _mm256_load_pd(log.hi), _mm256_load_pd(log.lo), plain);
  _mm256_storeu_pd(out, result);
  const unsigned redo = (~static_cast<unsigned>(plain) | log.irregular) & 0xf;
  if (redo == 0) return;
  for (int i = 0; i < 4; ++i) {
    if ((redo >> i & 1u) == 0) continue;
    if ((log.irregular >> i & 1u) != 0) {
      out[i] = pow_general(log.x[i], y);
    } else {
      out[i] = exp_of_product(y, {log.hi[i], log.lo[i]}, 0);
    }
  }
}

// log and exp in registers for one or two exponents; a lane off the plain path sends the four
// through the kept log, lane by lane where needed.
void pow4(const double* x, double y, double* out) {
  if (plain_exponent(y)) {
    const __m256d xv = _mm256_loadu_pd(x);
    __m256d hi;
    __m256d lo;
    log4(xv, hi, lo);
    int plain = 0;
    const __m256d result = exp4(_mm256_set1_pd(y), hi, lo, plain);
    if ((regular_lanes(xv) & plain) == 0xf) {
      _mm256_storeu_pd(out, result);
      return;
    }
  }
  pow_log4 log;
  log_for_pow4(x, log);
  pow4_from_log(log, y, out);
}

void pow4_two(const double* x, double y1, double y2, double* out1, double* out2) {
  if (plain_exponent(y1) && plain_exponent(y2)) {
    const __m256d xv = _mm256_loadu_pd(x);
    __m256d hi;
    __m256d lo;
    log4(xv, hi, lo);
    int plain1 = 0;
    int plain2 = 0;
    const __m256d result1 = exp4(_mm256_set1_pd(y1), hi, lo, plain1);
    const __m256d result2 = exp4(_mm256_set1_pd(y2), hi, lo, plain2);
    if ((regular_lanes(xv) & plain1 & plain2) == 0xf) {
      _mm256_storeu_pd(out1, result1);
      _mm256_storeu_pd(out2, result2);
      return;
    }
  }
  pow_log4 log;
  log_for_pow4(x, log);
  pow4_from_log(log, y1, out1);
  pow4_from_log(log, y2, out2);
}

// Two groups of four per step, so that their long chains of dependent operations overlap; a group
// with a lane off the plain path goes through the kept log.
void pow_many(const double* x, std::size_t n, double y, double* out) {
  std::size_t i = 0;
  if (plain_exponent(y)) {
    const __m256d yv = _mm256_set1_pd(y);
    for (; i + 8 <= n; i += 8) {
      const __m256d xa = _mm256_loadu_pd(x + i);
      const __m256d xb = _mm256_loadu_pd(x + i + 4);
      __m256d hia, loa, hib, lob;
      log4(xa, hia, loa);
      log4(xb, hib, lob);
      int plaina = 0;
      int plainb = 0;
      const __m256d ra = exp4(yv, hia, loa, plaina);
      const __m256d rb = exp4(yv, hib, lob, plainb);
      _mm256_storeu_pd(out + i, ra);
      _mm256_storeu_pd(out + i + 4, rb);
      if ((regular_lanes(xa) & plaina) != 0xf) pow4(x + i, y, out + i);
      if ((regular_lanes(xb) & plainb) != 0xf) pow4(x + i + 4, y, out + i + 4);
    }
  }
  for (; i + 4 <= n; i += 4) pow4(x + i, y, out + i);
  for (; i < n; ++i) out[i] = pow_scalar(x[i], y);
}

void pow_many_two(const double* x, std::size_t n, double y1, double y2, double* out1,
                  double* out2) {
  std::size_t i = 0;
  if (plain_exponent(y1) && plain_exponent(y2)) {
    const __m256d y1v = _mm256_set1_pd(y1);
    const __m256d y2v = _mm256_set1_pd(y2);
    for (; i + 8 <= n; i += 8) {
      const __m256d xa = _mm256_loadu_pd(x + i);
      const __m256d xb = _mm256_loadu_pd(x + i + 4);
      __m256d hia, loa, hib, lob;
      log4(xa, hia, loa);
      log4(xb, hib, lob);
      int plain1a = 0, plain2a = 0, plain1b = 0, plain2b = 0;
      _mm256_storeu_pd(out1 + i, exp4(y1v, hia, loa, plain1a));
      _mm256_storeu_pd(out2 + i, exp4(y2v, hia, loa, plain2a));
      _mm256_storeu_pd(out1 + i + 4, exp4(y1v, hib, lob, plain1b));
      _mm256_storeu_pd(out2 + i + 4, exp4(y2v, hib, lob, plain2b));
      if ((regular_lanes(xa) & plain1a & plain2a) != 0xf) {
        pow4_two(x + i, y1, y2, out1 + i, out2 + i);
      }
      if ((regular_lanes(xb) & plain1b & plain2b) != 0xf) {
        pow4_two(x + i + 4, y1, y2, out1 + i + 4, out2 + i + 4);
      }
    }
  }
  for (; i + 4 <= n; i += 4) pow4_two(x + i, y1, y2, out1 + i, out2 + i);
  for (; i < n; ++i) {
    pow_log log;
    log_scalar(x[i], log);
    out1[i] = pow_from_log_scalar(log, y1);
    out2[i] = pow_from_log_scalar(log, y2);
  }
}

}  // namespace
}  // namespace korvex::numeric::avx2_form

namespace korvex::numeric {
constinit const pow_kernels avx2_kernels{&pow_scalar,
                                         &log_scalar,
                                         &pow_from_log_scalar,
                                         &avx2_form::log_for_pow4,
                                         &avx2_form::pow4_from_log,
                                         &avx2_form::pow4,
                                         &avx2_form::pow4_two,
                                         &avx2_form::pow_many,
                                         &avx2_form::pow_many_two};
}  // namespace korvex::numeric

#else

// Without AVX2 and FMA at compile time the vector form is never chosen; this keeps the link whole.
#include "numeric/pow_kernel.h"

namespace korvex::numeric {

constinit const pow_kernels avx2_kernels = lane_kernels();

}  // namespace korvex::numeric

#endif
