// The three integrands of an energy point, functions of x = t^1/2. Besides x they depend on the
// stopping-function form, the energy point's recoil-energy scale (nrt2: T = tfac * x^2, MeV) and,
// for the displacements, the pair's partition coefficients (nrt1) and displacement energy (ed1).
#pragma once

#include "physics/damage.h"
#include "physics/stopping.h"
#include "task/records.h"

namespace korvex {

// ftrn and cs from the value f = f(x) of the stopping function, for callers that need f(x) for
// several integrands at the same x.
inline double ftrn_of(double f, double x, const Nrt1& nrt1, const Ed1& ed1, const Nrt2& nrt2) {
  double tk = (nrt2.tfac * 1000) * (x * x);
  double nu = nrt_nu(tk, nrt1, ed1);
  return (f * nu) / (tk / 1000);
}
inline double cs_of(double f, double x, const Nrt2& nrt2) {
  return f / ((x * x) * nrt2.tfac);
}

// f(x) * nu(T) / T: integrated for the NRT number of displacements.
inline double ftrn(double x, const stopping_form& form, const Nrt1& nrt1, const Ed1& ed1,
                   const Nrt2& nrt2) {
  return ftrn_of(stopping_f(x, form), x, nrt1, ed1, nrt2);
}

// f(x): integrated for the energy given to struck atoms.
inline double f_integrand(double x, const stopping_form& form) {
  return stopping_f(x, form);
}

// f(x) / T: integrated for the cross-section.
inline double cs(double x, const stopping_form& form, const Nrt2& nrt2) {
  return cs_of(stopping_f(x, form), x, nrt2);
}

}  // namespace korvex
