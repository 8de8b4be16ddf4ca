// The integrands of many sample points at a time: every power of a batch goes through one batch
// call, and everything else is the arithmetic of the one-point functions, point by point.
#include "physics/integrands.h"

#include <algorithm>
#include <array>

#include "physics/stopping.h"

namespace korvex {

namespace {

// The points of a batch call, in chunks of this many.
constexpr std::size_t chunk = 64;
using chunk_values = std::array<double, chunk>;

void lns_f_chunk(const double* x, std::size_t n, const Jupiter& jupiter, numeric::pow_form pow,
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

}  // namespace

void stopping_f_many(const double* x, std::size_t n, const stopping_form& form,
                     numeric::pow_form pow, double* f) {
  for (std::size_t start = 0; start < n; start += chunk) {
    const std::size_t m = std::min(chunk, n - start);
    if (form.lns()) {
      lns_f_chunk(x + start, m, form.jupiter, pow, f + start);
    } else {
      fbur_chunk(x + start, m, pow, f + start);
    }
  }
}

void ftrn_many(const double* f, const double* x, std::size_t n, const Nrt1& nrt1, const Ed1& ed1,
               const Nrt2& nrt2, numeric::pow_form pow, double* ftrn) {
  const double td = nrt_threshold(ed1);
  for (std::size_t start = 0; start < n; start += chunk) {
    const std::size_t m = std::min(chunk, n - start);
    chunk_values tk, clamped, three_quarters, one_sixth_power;
    for (std::size_t i = 0; i < m; ++i) {
      tk[i] = recoil_kev(x[start + i], nrt2);
      clamped[i] = tk[i] <= td ? td : tk[i];
    }
    numeric::pow_many_two(pow, clamped.data(), m, 0.75, one_sixth, three_quarters.data(),
                          one_sixth_power.data());
    for (std::size_t i = 0; i < m; ++i) {
      const double nu = nrt_nu_of(clamped[i], three_quarters[i], one_sixth_power[i], nrt1, td);
      ftrn[start + i] = ftrn_from_nu(f[start + i], nu, tk[i]);
    }
  }
}

}  // namespace korvex
