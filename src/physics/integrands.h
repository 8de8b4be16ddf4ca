// The three integrands of an energy point, functions of x = t^1/2. They read the stopping-function
// form (param01, jupiter), the energy-point scale tfac (nrt2, MeV per unit x^2), and the pair's ed
// (ed1) and partition coefficients (nrt1). The recoil energy of x is T = tfac * x^2.
#pragma once

#include "physics/damage.h"
#include "physics/stopping.h"
#include "run/records.h"

namespace korvex {

// f(x) * nu(T) / T: integrated for the NRT number of displacements.
inline double ftrn(double x) {
  double f = stopping_f(x);
  double tk = (nrt2.tfac * 1000) * (x * x);
  double nu = nrt_nu(tk);
  return (f * nu) / (tk / 1000);
}

// f(x): integrated for the energy given to struck atoms.
inline double f_integrand(double x) {
  return stopping_f(x);
}

// f(x) / T: integrated for the cross-section.
inline double cs(double x) {
  return stopping_f(x) / ((x * x) * nrt2.tfac);
}

}  // namespace korvex
