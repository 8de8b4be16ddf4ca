// The integrands of many sample points at a time: every power of a batch goes through one batch
// call, and everything else is the arithmetic of the one-point functions, point by point.
//
// The arithmetic between the batch calls is written once and compiled once more for each vector
// form of the power function, with that form's instructions for this function alone (a target
// attribute; what it calls and does not inline keeps the build's flags): the wider registers take
// more points an instruction, four or eight divisions at once instead of two. Every operation of a
// point is the same, in the same order, so every form gives the same bits.
#include "physics/integrands.h"

#include <algorithm>
#include <array>

#include "physics/stopping.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORVEX_VECTOR_TARGETS 1
#define KORVEX_TARGET_VECTOR [[gnu::target("avx2,fma")]]
#define KORVEX_TARGET_WIDE [[gnu::target("avx2,fma,avx512f,avx512dq")]]
#endif

namespace korvex {

namespace {

// The points of a batch call, in chunks of this many.
constexpr std::size_t chunk = 64;
using chunk_values = std::array<double, chunk>;

[[gnu::always_inline]] inline void lns_f_chunk(const double* x, std::size_t n,
                                               const Jupiter& jupiter, numeric::pow_form pow,
                                               double* f) {
  chunk_values u, t, v, w;
  numeric::pow_many_two(pow, x, n, jupiter.p1, jupiter.p2, u.data(), t.data());
  for (std::size_t i = 0; i < n; ++i) t[i] = t[i] * jupiter.twolam;
  numeric::pow_many(pow, t.data(), n, jupiter.p3, v.data());
  for (std::size_t i = 0; i < n; ++i) v[i] = v[i] + 1;
  numeric::pow_many(pow, v.data(), n, jupiter.p4, w.data());
  for (std::size_t i = 0; i < n; ++i) f[i] = w[i] * (u[i] * jupiter.lam);
}

// x^0.5 only for the points whose range wants it (x <= 1; above, x^0 is 1), in one batch call; the
// roots come back in the order of the points.
void fbur_chunk(const double* x, std::size_t n, numeric::pow_form pow, double* f) {
  std::array<fbur_range, chunk> ranges;
  chunk_values rooted{}, root;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ranges[i] = fbur_range_of(x[i]);
    if (ranges[i].b != 0) rooted[count++] = x[i];
  }
  numeric::pow_many(pow, rooted.data(), count, 0.5, root.data());
  for (std::size_t i = 0, r = 0; i < n; ++i) {
    f[i] = fbur_of(x[i], ranges[i].b != 0 ? root[r++] : 1.0, ranges[i]);
  }
}

[[gnu::always_inline]] inline void stopping_f_all(const double* x, std::size_t n,
                                                  const stopping_form& form, numeric::pow_form pow,
                                                  double* f) {
  for (std::size_t start = 0; start < n; start += chunk) {
    const std::size_t m = std::min(chunk, n - start);
    if (form.lns()) {
      lns_f_chunk(x + start, m, form.jupiter, pow, f + start);
    } else {
      fbur_chunk(x + start, m, pow, f + start);
    }
  }
}

[[gnu::always_inline]] inline void ftrn_all(const double* f, const double* x, std::size_t n,
                                            const Nrt1& nrt1, const Ed1& ed1, const Nrt2& nrt2,
                                            numeric::pow_form pow, double* ftrn) {
  const double td = nrt_threshold(ed1);
  for (std::size_t start = 0; start < n; start += chunk) {
    const std::size_t m = std::min(chunk, n - start);
    chunk_values tk, clamped, three_quarters, one_sixth_power;
    recoil_powers(x + start, m, nrt2, td, pow, tk.data(), clamped.data(), three_quarters.data(),
                  one_sixth_power.data());
    for (std::size_t i = 0; i < m; ++i) {
      const double nu = nrt_nu_of(clamped[i], three_quarters[i], one_sixth_power[i], nrt1, td);
      ftrn[start + i] = ftrn_from_nu(f[start + i], nu, tk[i]);
    }
  }
}

[[gnu::always_inline]] inline void cs_all(const double* f, const double* x, std::size_t n,
                                          const Nrt2& nrt2, double* cs) {
  for (std::size_t i = 0; i < n; ++i) cs[i] = cs_of(f[i], x[i], nrt2);
}

void stopping_f_portable(const double* x, std::size_t n, const stopping_form& form, double* f) {
  stopping_f_all(x, n, form, numeric::pow_form::portable, f);
}
void ftrn_portable(const double* f, const double* x, std::size_t n, const Nrt1& nrt1,
                   const Ed1& ed1, const Nrt2& nrt2, double* ftrn) {
  ftrn_all(f, x, n, nrt1, ed1, nrt2, numeric::pow_form::portable, ftrn);
}
void cs_portable(const double* f, const double* x, std::size_t n, const Nrt2& nrt2, double* cs) {
  cs_all(f, x, n, nrt2, cs);
}

#if defined(KORVEX_VECTOR_TARGETS)
KORVEX_TARGET_VECTOR void stopping_f_vector(const double* x, std::size_t n,
                                            const stopping_form& form, double* f) {
  stopping_f_all(x, n, form, numeric::pow_form::vector, f);
}
KORVEX_TARGET_VECTOR void ftrn_vector(const double* f, const double* x, std::size_t n,
                                      const Nrt1& nrt1, const Ed1& ed1, const Nrt2& nrt2,
                                      double* ftrn) {
  ftrn_all(f, x, n, nrt1, ed1, nrt2, numeric::pow_form::vector, ftrn);
}
KORVEX_TARGET_VECTOR void cs_vector(const double* f, const double* x, std::size_t n,
                                    const Nrt2& nrt2, double* cs) {
  cs_all(f, x, n, nrt2, cs);
}
KORVEX_TARGET_WIDE void stopping_f_wide(const double* x, std::size_t n, const stopping_form& form,
                                        double* f) {
  stopping_f_all(x, n, form, numeric::pow_form::wide, f);
}
KORVEX_TARGET_WIDE void ftrn_wide(const double* f, const double* x, std::size_t n, const Nrt1& nrt1,
                                  const Ed1& ed1, const Nrt2& nrt2, double* ftrn) {
  ftrn_all(f, x, n, nrt1, ed1, nrt2, numeric::pow_form::wide, ftrn);
}
KORVEX_TARGET_WIDE void cs_wide(const double* f, const double* x, std::size_t n, const Nrt2& nrt2,
                                double* cs) {
  cs_all(f, x, n, nrt2, cs);
}
#endif

}  // namespace

void stopping_f_many(const double* x, std::size_t n, const stopping_form& form,
                     numeric::pow_form pow, double* f) {
#if defined(KORVEX_VECTOR_TARGETS)
  if (pow == numeric::pow_form::wide) return stopping_f_wide(x, n, form, f);
  if (pow == numeric::pow_form::vector) return stopping_f_vector(x, n, form, f);
#endif
  stopping_f_portable(x, n, form, f);
}

void ftrn_many(const double* f, const double* x, std::size_t n, const Nrt1& nrt1, const Ed1& ed1,
               const Nrt2& nrt2, numeric::pow_form pow, double* ftrn) {
#if defined(KORVEX_VECTOR_TARGETS)
  if (pow == numeric::pow_form::wide) return ftrn_wide(f, x, n, nrt1, ed1, nrt2, ftrn);
  if (pow == numeric::pow_form::vector) return ftrn_vector(f, x, n, nrt1, ed1, nrt2, ftrn);
#endif
  ftrn_portable(f, x, n, nrt1, ed1, nrt2, ftrn);
}

void cs_many(const double* f, const double* x, std::size_t n, const Nrt2& nrt2,
             numeric::pow_form pow, double* cs) {
#if defined(KORVEX_VECTOR_TARGETS)
  if (pow == numeric::pow_form::wide) return cs_wide(f, x, n, nrt2, cs);
  if (pow == numeric::pow_form::vector) return cs_vector(f, x, n, nrt2, cs);
#endif
  cs_portable(f, x, n, nrt2, cs);
}

}  // namespace korvex
