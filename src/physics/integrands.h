// The three integrands of an energy point, functions of x = t^1/2. Besides x they depend on the
// stopping-function form, the energy point's recoil-energy scale (nrt2: T = tfac * x^2, MeV) and,
// for the displacements, the pair's partition coefficients (nrt1) and displacement energy (ed1).
#pragma once

#include <cstddef>

#include "numeric/pow.h"
#include "physics/damage.h"
#include "physics/stopping.h"
#include "task/records.h"

namespace korvex {

// The integrands ftrn, f(x) * nu(T) / T (for the NRT number of displacements), and cs, f(x) / T
// (for the cross-section), from the value f = f(x) of the stopping function, which the
// integrations of a point share at every x.
inline double recoil_kev(double x, const Nrt2& nrt2) {
  return (nrt2.tfac * 1000) * (x * x);
}
inline double ftrn_from_nu(double f, double nu, double tk) {
  return (f * nu) / (tk / 1000);
}
inline double ftrn_of(double f, double x, const Nrt1& nrt1, const Ed1& ed1, const Nrt2& nrt2) {
  double tk = recoil_kev(x, nrt2);
  return ftrn_from_nu(f, nrt_nu(tk, nrt1, ed1), tk);
}
inline double cs_of(double f, double x, const Nrt2& nrt2) {
  return f / ((x * x) * nrt2.tfac);
}

// What the NRT and arc-dpa integrands of m sample points share: the recoil energies tk, tk raised
// to the threshold td where below it, and that clamped energy's powers 0.75 and 1/6 from one batch
// call of `pow`.
[[gnu::always_inline]] inline void recoil_powers(const double* x, std::size_t m, const Nrt2& nrt2,
                                                 double td, numeric::pow_form pow, double* tk,
                                                 double* clamped, double* three_quarters,
                                                 double* one_sixth_power) {
  for (std::size_t i = 0; i < m; ++i) {
    tk[i] = recoil_kev(x[i], nrt2);
    clamped[i] = tk[i] <= td ? td : tk[i];
  }
  numeric::pow_many_two(pow, clamped, m, 0.75, one_sixth, three_quarters, one_sixth_power);
}

// f(x): integrated for the energy given to struck atoms.
inline double f_integrand(double x, const stopping_form& form) {
  return stopping_f(x, form);
}

// ftrn_of(f[i], x[i], ...) for i < n, through the batch power functions of `pow`.
void ftrn_many(const double* f, const double* x, std::size_t n, const Nrt1& nrt1, const Ed1& ed1,
               const Nrt2& nrt2, numeric::pow_form pow, double* ftrn);
// cs_of(f[i], x[i], nrt2) for i < n, with the instructions of the form `pow` (cs may be f).
void cs_many(const double* f, const double* x, std::size_t n, const Nrt2& nrt2,
             numeric::pow_form pow, double* cs);

}  // namespace korvex
