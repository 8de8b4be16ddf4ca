// The universal nuclear stopping function f(x), x = t^1/2, of a stopping form
// (task/stopping_form.h): the LNS analytic form with the form's parameters, or the piecewise fit of
// Burenkov et al.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "numeric/pow.h"
#include "task/records.h"
#include "task/stopping_form.h"

namespace korvex {

// The coefficients of f(x) of Burenkov et al. in the range of x: x^(b/2) * e * (x + c) / (x + g)^2.
struct fbur_range {
  double b, e, c, g;
};

// The upper bounds of the first three ranges of x; f jumps a little at each.
inline constexpr std::array<double, 3> fbur_bounds = {0.04f, 1, 40};

inline fbur_range fbur_range_of(double x) {
  if (x <= fbur_bounds[0]) return {1, 0.088f, 1, 0.2f};
  if (x <= fbur_bounds[1]) return {1, 0.23f, 1.3f, 0.4f};
  if (x <= fbur_bounds[2]) return {0, 0.4563f, 0, 0.3f};
  return {0, 0.5, 0, 0};
}

// f(x) of Burenkov et al. from the range's coefficients and power = x^(b/2).
inline double fbur_of(double x, double power, const fbur_range& r) {
  return power * r.e * (x + r.c) / ((x + r.g) * (x + r.g));
}

// f(x) of Burenkov et al., x >= 0. x^0 is the power function's exact 1, x^0.5 its power (not the
// square root, which differs from it in the last bit for some x).
inline double fbur(double x) {
  const fbur_range r = fbur_range_of(x);
  return fbur_of(x, numeric::pow(x, r.b / 2), r);
}

// f(x) of the LNS form in `jupiter`: lam * x^p1 * (1 + (twolam * x^p2)^p3)^p4; x^p1 and x^p2 from
// one log of x.
inline double lns_f(double x, const Jupiter& jupiter) {
  const numeric::pow_log log = numeric::log_for_pow(x);
  double u = numeric::pow_from_log(log, jupiter.p1);
  double v = numeric::pow(numeric::pow_from_log(log, jupiter.p2) * jupiter.twolam, jupiter.p3);
  double w = numeric::pow(v + 1, jupiter.p4);
  return w * (u * jupiter.lam);
}

// The stopping function of the form.
inline double stopping_f(double x, const stopping_form& form) {
  return form.lns() ? lns_f(x, form.jupiter) : fbur(x);
}

// f(x[i]) for i < n, n bases at a time through the batch power functions of `pow`; the same bits
// as stopping_f.
void stopping_f_many(const double* x, std::size_t n, const stopping_form& form,
                     numeric::pow_form pow, double* f);

}  // namespace korvex
