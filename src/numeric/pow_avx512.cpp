// The AVX-512 form of the batch power functions: eight lanes in vector registers, built with the
// AVX-512 flags for this unit only (see CMakeLists.txt); called only where the processor and the
// operating system support AVX-512 (foundation and doubleword/quadword instructions). The lanes
// compute the operations of the scalar kernel in its order; a lane off the plain path (a base that
// is not positive normal, an exponent outside 2^-65 <= |y| < 2^63, or a product y log(x) outside
// 2^-54 <= |.| < 512) is recomputed by the scalar kernel, compiled here with the same flags.
#include "numeric/pow_forms.h"

#if defined(__x86_64__) && defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__FMA__)

// GCC 12's AVX-512 headers trip its own -Wmaybe-uninitialized on the undefined vectors of their
// masked forms (its bug 105593); the warning is about the headers, not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "numeric/pow_kernel.h"

namespace korvex::numeric::avx512_form {
namespace {

namespace pd = pow_data;

inline __m512d broadcast(double v) {
  return _mm512_set1_pd(v);
}

// The log's rows of eight bases, by the indices taken from the bases' bits in memory by the
// general-purpose unit (no transfer out of the vector registers), one 32-byte load a row, the
// fields then gathered by lane: four rows a register, unpacked, their halves shuffled. Lane l of
// each result belongs to base l.
inline void log_rows(const double* x, __m512d& invc, __m512d& logc, __m512d& logctail) {
  auto row = [x](int l) {
    const auto i =
        static_cast<unsigned>((bits_of(x[l]) - pd::log_offset) >> (52 - pd::table_bits)) %
        pd::table_size;
    return _mm256_load_pd(&pd::log_table[i].invc);
  };
  // Rows 0 and 2, 1 and 3, 4 and 6, 5 and 7 side by side.
  const __m512d r02 = _mm512_insertf64x4(_mm512_castpd256_pd512(row(0)), row(2), 1);
  const __m512d r13 = _mm512_insertf64x4(_mm512_castpd256_pd512(row(1)), row(3), 1);
  const __m512d r46 = _mm512_insertf64x4(_mm512_castpd256_pd512(row(4)), row(6), 1);
  const __m512d r57 = _mm512_insertf64x4(_mm512_castpd256_pd512(row(5)), row(7), 1);
  // invc and logctail of lanes 0 to 3, then of 4 to 7, in pairs; logc likewise.
  const __m512d even03 = _mm512_unpacklo_pd(r02, r13);
  const __m512d even47 = _mm512_unpacklo_pd(r46, r57);
  const __m512d odd03 = _mm512_unpackhi_pd(r02, r13);
  const __m512d odd47 = _mm512_unpackhi_pd(r46, r57);
  invc = _mm512_shuffle_f64x2(even03, even47, 0x88);
  logctail = _mm512_shuffle_f64x2(even03, even47, 0xdd);
  logc = _mm512_shuffle_f64x2(odd03, odd47, 0x88);
}

// The exp's rows of eight lanes (index < table_size), one 16-byte load a row: the byte offsets
// packed to 16 bits leave the vector registers in two moves, four lanes a general register.
inline void exp_rows(__m512i index, __m512i& tail, __m512i& scale) {
  static_assert(sizeof(pd::exp_entry) == 16 && pd::table_size * 16 <= 0x10000);
  const __m128i offsets = _mm512_cvtepi64_epi16(_mm512_slli_epi64(index, 4));
  const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(offsets));
  const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(offsets, 1));
  const char* table = reinterpret_cast<const char*>(pd::exp_table);
  auto row = [&](int l) {
    const std::uint64_t word = l < 4 ? low : high;
    const auto offset = static_cast<unsigned>(word >> (16 * (l % 4))) & 0xffffu;
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table + offset));
  };
  // Rows 0, 2, 4, 6 and 1, 3, 5, 7, then their low and high halves interleaved.
  auto pair = [&](int a, int b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(row(a)), row(b), 1);
  };
  const __m512i even = _mm512_inserti64x4(_mm512_castsi256_si512(pair(0, 2)), pair(4, 6), 1);
  const __m512i odd = _mm512_inserti64x4(_mm512_castsi256_si512(pair(1, 3)), pair(5, 7), 1);
  tail = _mm512_unpacklo_epi64(even, odd);
  scale = _mm512_unpackhi_epi64(even, odd);
}

// log of eight positive normal bases, x the same in memory (other lanes give unused figures).
inline void log8(const double* xp, __m512d x, __m512d& hi_out, __m512d& lo_out) {
  const __m512i ix = _mm512_castpd_si512(x);
  const __m512i tmp =
      _mm512_sub_epi64(ix, _mm512_set1_epi64(static_cast<long long>(pd::log_offset)));
  const __m512d kd = _mm512_cvtepi64_pd(_mm512_srai_epi64(tmp, 52));
  const __m512d z = _mm512_castsi512_pd(_mm512_sub_epi64(
      ix, _mm512_and_si512(tmp,
                           _mm512_set1_epi64(static_cast<long long>(std::uint64_t{0xfff} << 52)))));
  __m512d invc;
  __m512d logc;
  __m512d logctail;
  log_rows(xp, invc, logc, logctail);
  const double* a = pd::log_poly;

  const __m512d r = _mm512_fmadd_pd(z, invc, broadcast(-1.0));
  const __m512d t1 = _mm512_fmadd_pd(kd, broadcast(pd::ln2_hi), logc);
  const __m512d t2 = _mm512_add_pd(t1, r);
  const __m512d lo1 = _mm512_fmadd_pd(kd, broadcast(pd::ln2_lo), logctail);
  const __m512d lo2 = _mm512_add_pd(_mm512_sub_pd(t1, t2), r);
  const __m512d ar = _mm512_mul_pd(broadcast(a[0]), r);
  const __m512d ar2 = _mm512_mul_pd(r, ar);
  const __m512d ar3 = _mm512_mul_pd(r, ar2);
  const __m512d hi = _mm512_add_pd(t2, ar2);
  const __m512d lo3 = _mm512_fmsub_pd(ar, r, ar2);
  const __m512d lo4 = _mm512_add_pd(_mm512_sub_pd(t2, hi), ar2);
  const __m512d p56 = _mm512_fmadd_pd(r, broadcast(a[6]), broadcast(a[5]));
  const __m512d p34 = _mm512_fmadd_pd(r, broadcast(a[4]), broadcast(a[3]));
  const __m512d p12 = _mm512_fmadd_pd(r, broadcast(a[2]), broadcast(a[1]));
  const __m512d p = _mm512_fmadd_pd(ar2, _mm512_fmadd_pd(p56, ar2, p34), p12);
  const __m512d sum = _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(lo1, lo2), lo3), lo4);
  const __m512d lo = _mm512_fmadd_pd(ar3, p, sum);
  const __m512d y = _mm512_add_pd(hi, lo);
  hi_out = y;
  lo_out = _mm512_add_pd(_mm512_sub_pd(hi, y), lo);
}

// Lanes whose x is a positive normal number.
inline __mmask8 regular_lanes(__m512d x) {
  return _mm512_cmp_pd_mask(x, broadcast(0x1p-1022), _CMP_GE_OQ) &
         _mm512_cmp_pd_mask(x, broadcast(0x1.fffffffffffffp1023), _CMP_LE_OQ);
}

// exp(y (hi + lo)) of eight lanes; `plain` gets the lanes whose product lies in
// 2^-54 <= |.| < 512 (the others give unused figures).
inline __m512d exp8(__m512d y, __m512d hi, __m512d lo, __mmask8& plain) {
  const __m512d ehi = _mm512_mul_pd(y, hi);
  const __m512d elo = _mm512_fmadd_pd(y, lo, _mm512_fmsub_pd(y, hi, ehi));
  const __m512d magnitude = _mm512_abs_pd(ehi);
  plain = _mm512_cmp_pd_mask(magnitude, broadcast(0x1p-54), _CMP_GE_OQ) &
          _mm512_cmp_pd_mask(magnitude, broadcast(512.0), _CMP_LT_OQ);

  const __m512d shift = broadcast(pd::round_shift);
  __m512d kd = _mm512_fmadd_pd(ehi, broadcast(pd::inv_ln2_n), shift);
  const __m512i ki = _mm512_castpd_si512(kd);
  kd = _mm512_sub_pd(kd, shift);
  __m512d r = _mm512_fmadd_pd(kd, broadcast(pd::neg_ln2_lo_n),
                              _mm512_fmadd_pd(kd, broadcast(pd::neg_ln2_hi_n), ehi));
  r = _mm512_add_pd(r, elo);
  const __m512i idx = _mm512_and_si512(ki, _mm512_set1_epi64(pd::table_size - 1));
  __m512i tail_bits;
  __m512i scale_bits;
  exp_rows(idx, tail_bits, scale_bits);
  const __m512d tail = _mm512_castsi512_pd(tail_bits);
  const __m512i sbits = _mm512_add_epi64(scale_bits, _mm512_slli_epi64(ki, 52 - pd::table_bits));
  const double* c = pd::exp_poly;
  const __m512d r2 = _mm512_mul_pd(r, r);
  const __m512d c23 = _mm512_fmadd_pd(r, broadcast(c[1]), broadcast(c[0]));
  const __m512d c45 = _mm512_fmadd_pd(r, broadcast(c[3]), broadcast(c[2]));
  const __m512d tmp =
      _mm512_fmadd_pd(c45, _mm512_mul_pd(r2, r2), _mm512_fmadd_pd(c23, r2, _mm512_add_pd(tail, r)));
  const __m512d scale = _mm512_castsi512_pd(sbits);
  return _mm512_fmadd_pd(scale, tmp, scale);
}

// Exponents whose every lane can take the plain path.
inline bool plain_exponent(double y) {
  return regular_exponent(top12(y));
}

// The lanes set in `redo` again by the scalar kernel (bits of the bases from x); out of line, as
// such lanes are rare.
[[gnu::noinline]] void redo_by_scalar(const double* x, unsigned redo, double y, double* out) {
  for (unsigned l = 0; redo != 0; ++l, redo >>= 1) {
    if ((redo & 1u) != 0) out[l] = pow_scalar(x[l], y);
  }
}

// The lanes among `lanes` that are not in `plain`, again by the scalar kernel.
inline void redo_lanes(const double* x, unsigned lanes, unsigned plain, double y, double* out) {
  const unsigned redo = lanes & ~plain & 0xffu;
  if (redo != 0) [[unlikely]]
    redo_by_scalar(x, redo, y, out);
}

constexpr unsigned all_lanes = 0xff;

// The mask of the first `count` of eight lanes.
inline __mmask8 first_lanes(std::size_t count) {
  return count >= 8 ? __mmask8{all_lanes} : static_cast<__mmask8>((1u << count) - 1);
}

// One group of up to eight bases, the lanes past `lanes` masked off: log and exp in registers,
// the lanes off the plain path again.
// The bases of `lanes` (the others zero) and their logs.
inline __m512d log8_of_lanes(const double* x, __mmask8 lanes, __m512d& hi, __m512d& lo) {
  // The bases in memory for the log's rows.
  alignas(64) double bases[8];
  const __m512d xv = _mm512_maskz_loadu_pd(lanes, x);
  _mm512_store_pd(bases, xv);
  log8(bases, xv, hi, lo);
  return xv;
}

inline void pow8(const double* x, __mmask8 lanes, __m512d y, double y_scalar, double* out) {
  __m512d hi;
  __m512d lo;
  const __m512d xv = log8_of_lanes(x, lanes, hi, lo);
  __mmask8 plain = 0;
  _mm512_mask_storeu_pd(out, lanes, exp8(y, hi, lo, plain));
  redo_lanes(x, lanes, regular_lanes(xv) & plain, y_scalar, out);
}

inline void pow8_two(const double* x, __mmask8 lanes, __m512d y1, __m512d y2, double y1_scalar,
                     double y2_scalar, double* out1, double* out2) {
  __m512d hi;
  __m512d lo;
  const __m512d xv = log8_of_lanes(x, lanes, hi, lo);
  __mmask8 plain1 = 0;
  __mmask8 plain2 = 0;
  _mm512_mask_storeu_pd(out1, lanes, exp8(y1, hi, lo, plain1));
  _mm512_mask_storeu_pd(out2, lanes, exp8(y2, hi, lo, plain2));
  const unsigned regular = regular_lanes(xv);
  redo_lanes(x, lanes, regular & plain1, y1_scalar, out1);
  redo_lanes(x, lanes, regular & plain2, y2_scalar, out2);
}

// Two groups of eight bases and their logs.
struct two_groups {
  __m512d xa, xb, hia, loa, hib, lob;
};

inline two_groups logs_of_two_groups(const double* x) {
  two_groups g;
  g.xa = _mm512_loadu_pd(x);
  g.xb = _mm512_loadu_pd(x + 8);
  log8(x, g.xa, g.hia, g.loa);
  log8(x + 8, g.xb, g.hib, g.lob);
  return g;
}

// Runs `exps(i, logs)` on the bases from i to i + 16 for every whole sixteen of the n, the logs of
// the next sixteen taken beside the exps of these (the processor's window of waiting instructions
// does not reach that far ahead by itself); returns the bases done.
template <class Exps>
inline std::size_t by_sixteen(const double* x, std::size_t n, Exps&& exps) {
  if (n < 16) return 0;
  std::size_t i = 0;
  two_groups logs = logs_of_two_groups(x);
  for (;;) {
    const bool more = i + 32 <= n;
    two_groups next{};
    if (more) next = logs_of_two_groups(x + i + 16);
    exps(i, logs);
    i += 16;
    if (!more) return i;
    logs = next;
  }
}

// The scalar kernels are compiled here; four lanes are the AVX2 form's.
void log_for_pow4(const double* x, pow_log4& out) {
  avx2_kernels.log_for_pow4(x, out);
}
void pow4_from_log(const pow_log4& log, double y, double* out) {
  avx2_kernels.pow4_from_log(log, y, out);
}
void pow4(const double* x, double y, double* out) {
  avx2_kernels.pow4(x, y, out);
}
void pow4_two(const double* x, double y1, double y2, double* out1, double* out2) {
  avx2_kernels.pow4_two(x, y1, y2, out1, out2);
}

// Two groups of eight per step, so that their long chains of dependent operations overlap; the
// rest in groups of eight with the lanes past the end masked off.
void pow_many(const double* x, std::size_t n, double y, double* out) {
  if (!plain_exponent(y)) {
    for (std::size_t i = 0; i < n; ++i) out[i] = pow_scalar(x[i], y);
    return;
  }
  const __m512d yv = broadcast(y);
  std::size_t i = by_sixteen(x, n, [&](std::size_t at, const two_groups& g) {
    __mmask8 plaina = 0;
    __mmask8 plainb = 0;
    _mm512_storeu_pd(out + at, exp8(yv, g.hia, g.loa, plaina));
    _mm512_storeu_pd(out + at + 8, exp8(yv, g.hib, g.lob, plainb));
    redo_lanes(x + at, all_lanes, regular_lanes(g.xa) & plaina, y, out + at);
    redo_lanes(x + at + 8, all_lanes, regular_lanes(g.xb) & plainb, y, out + at + 8);
  });
  for (; i < n; i += 8) pow8(x + i, first_lanes(n - i), yv, y, out + i);
}

void pow_many_two(const double* x, std::size_t n, double y1, double y2, double* out1,
                  double* out2) {
  if (!plain_exponent(y1) || !plain_exponent(y2)) {
    for (std::size_t i = 0; i < n; ++i) {
      pow_log log;
      log_scalar(x[i], log);
      out1[i] = pow_from_log_scalar(log, y1);
      out2[i] = pow_from_log_scalar(log, y2);
    }
    return;
  }
  const __m512d y1v = broadcast(y1);
  const __m512d y2v = broadcast(y2);
  std::size_t i = by_sixteen(x, n, [&](std::size_t at, const two_groups& g) {
    __mmask8 plain1a = 0, plain2a = 0, plain1b = 0, plain2b = 0;
    _mm512_storeu_pd(out1 + at, exp8(y1v, g.hia, g.loa, plain1a));
    _mm512_storeu_pd(out2 + at, exp8(y2v, g.hia, g.loa, plain2a));
    _mm512_storeu_pd(out1 + at + 8, exp8(y1v, g.hib, g.lob, plain1b));
    _mm512_storeu_pd(out2 + at + 8, exp8(y2v, g.hib, g.lob, plain2b));
    const unsigned regulara = regular_lanes(g.xa);
    const unsigned regularb = regular_lanes(g.xb);
    redo_lanes(x + at, all_lanes, regulara & plain1a, y1, out1 + at);
    redo_lanes(x + at, all_lanes, regulara & plain2a, y2, out2 + at);
    redo_lanes(x + at + 8, all_lanes, regularb & plain1b, y1, out1 + at + 8);
    redo_lanes(x + at + 8, all_lanes, regularb & plain2b, y2, out2 + at + 8);
  });
  for (; i < n; i += 8) {
    pow8_two(x + i, first_lanes(n - i), y1v, y2v, y1, y2, out1 + i, out2 + i);
  }
}

}  // namespace
}  // namespace korvex::numeric::avx512_form

namespace korvex::numeric {
constinit const pow_kernels avx512_kernels{&pow_scalar,
                                           &log_scalar,
                                           &pow_from_log_scalar,
                                           &avx512_form::log_for_pow4,
                                           &avx512_form::pow4_from_log,
                                           &avx512_form::pow4,
                                           &avx512_form::pow4_two,
                                           &avx512_form::pow_many,
                                           &avx512_form::pow_many_two};
}  // namespace korvex::numeric

#else

// Without AVX-512 at compile time the eight-lane form is never chosen; this keeps the link whole.
#include "numeric/pow_kernel.h"

namespace korvex::numeric {

constinit const pow_kernels avx512_kernels = lane_kernels();

}  // namespace korvex::numeric

#endif
