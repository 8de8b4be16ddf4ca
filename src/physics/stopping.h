// The universal nuclear stopping function f(x), x = t^1/2, of a stopping form
// (task/stopping_form.h): the LNS analytic form with the form's parameters, or the piecewise fit of
// Burenkov et al.
#pragma once

#include <cmath>
#include <cstdint>

#include "task/records.h"
#include "task/stopping_form.h"

namespace korvex {

// f(x) of Burenkov et al., x >= 0: x^(b/2) * e * (x + c) / (x + g)^2 in four ranges of x.
inline double fbur(double x) {
  constexpr double first_bound = 0.04f;
  double b, e, c, g;
  if (x <= first_bound) {
    b = 1;
    e = 0.088f;
    c = 1;
    g = 0.2f;
  } else if (x <= 1) {
    b = 1;
    e = 0.23f;
    c = 1.3f;
    g = 0.4f;
  } else if (x <= 40) {
    b = 0;
    e = 0.4563f;
    c = 0;
    g = 0.3f;
  } else {
    b = 0;
    e = 0.5;
    c = 0;
    g = 0;
  }
  double s = b / 2;
  return std::pow(x, s) * e * (x + c) / ((x + g) * (x + g));
}

// f(x) of the LNS form in `jupiter`: lam * x^p1 * (1 + (twolam * x^p2)^p3)^p4.
inline double lns_f(double x, const Jupiter& jupiter) {
  double u = std::pow(x, jupiter.p1);
  double v = std::pow(std::pow(x, jupiter.p2) * jupiter.twolam, jupiter.p3);
  double w = std::pow(v + 1, jupiter.p4);
  return w * (u * jupiter.lam);
}

// The stopping function of the form.
inline double stopping_f(double x, const stopping_form& form) {
  return form.lns() ? lns_f(x, form.jupiter) : fbur(x);
}

}  // namespace korvex
