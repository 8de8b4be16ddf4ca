// The three integrands of an energy point, functions of x = t^1/2. They read the stopping-function
// form (param01, jupiter), the energy-point scale tfac (nrt2, MeV per unit x^2), and the pair's ed
// (ed1) and partition coefficients (nrt1). The recoil energy of x is T = tfac * x^2.
#pragma once

#include "physics/damage.h"
#include "physics/stopping.h"
#include "task/records.h"

namespace korvex {

// ftrn and cs from the value f = f(x) of the stopping function, for callers that need f(x) for
// several integrands at the same x.
inline double ftrn_of(double f, double x) {
  double tk = (nrt2.tfac * 1000) * (x * x);
  double nu = nrt_nu(tk);
  return (f * nu) / (tk / 1000);
}
inline double cs_of(double f, double x) {
  return f / ((x * x) * nrt2.tfac);
}

// f(x) * nu(T) / T: integrated for the NRT number of displacements.
inline double ftrn(double x) {
  return ftrn_of(stopping_f(x), x);
}

// f(x): integrated for the energy given to struck atoms.
inline double f_integrand(double x) {
  return stopping_f(x);
}

// f(x) / T: integrated for the cross-section.
inline double cs(double x) {
  return cs_of(stopping_f(x), x);
}

}  // namespace korvex
