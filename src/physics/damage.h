// Lindhard's partition of a recoil's energy and the NRT number of displaced atoms.
#pragma once

#include "numeric/pow.h"
#include "physics/constants.h"
#include "task/records.h"

namespace korvex {

// The partition coefficients of a recoil atom (zr, ar) moving in a medium (zm, am): with them the
// denominator of the damage energy is 1 + c1*T + c2*T^0.75 + c3*T^(1/6), T in keV.
void nrt_coeff(const double& zr, const double& zm, const double& ar, const double& am, double& c1,
               double& c2, double& c3);

// Recoil energies up to twice the displacement energy count as twice the displacement energy: that
// threshold in keV.
inline double nrt_threshold(const Ed1& ed1) {
  return (ed1.ed + ed1.ed) * 1000;
}

// NRT displacements of a recoil of energy tk >= td = nrt_threshold in keV, from tk^0.75 and
// tk^(1/6).
inline double nrt_denominator(double tk, double tk_three_quarters, double tk_one_sixth,
                              const Nrt1& nrt1) {
  return 1 + nrt1.c1 * tk + nrt1.c2 * tk_three_quarters + nrt1.c3 * tk_one_sixth;
}
inline double nrt_nu_of(double tk, double tk_three_quarters, double tk_one_sixth, const Nrt1& nrt1,
                        double td) {
  return ((nrt_efficiency / td) * tk) / nrt_denominator(tk, tk_three_quarters, tk_one_sixth, nrt1);
}

// NRT displacements of a recoil of energy tk in keV, from the pair's partition coefficients and
// displacement energy. Recoil energies up to twice the displacement energy count as twice the
// displacement energy.
inline double nrt_nu(double tk, const Nrt1& nrt1, const Ed1& ed1) {
  double td = nrt_threshold(ed1);
  if (tk <= td) tk = td;
  const numeric::pow_log log = numeric::log_for_pow(tk);
  return nrt_nu_of(tk, numeric::pow_from_log(log, 0.75), numeric::pow_from_log(log, one_sixth),
                   nrt1, td);
}

// The NRT displacements of a recoil (the bits of nrt_nu) and its damage energy in keV, both of
// the recoil energy after the raise to twice the displacement energy.
struct nrt_recoil {
  double nu = 0;
  double tdam = 0;
};
inline nrt_recoil nrt_nu_and_damage(double tk, const Nrt1& nrt1, const Ed1& ed1) {
  double td = nrt_threshold(ed1);
  if (tk <= td) tk = td;
  const numeric::pow_log log = numeric::log_for_pow(tk);
  double denominator = nrt_denominator(tk, numeric::pow_from_log(log, 0.75),
                                       numeric::pow_from_log(log, one_sixth), nrt1);
  return {((nrt_efficiency / td) * tk) / denominator, tk / denominator};
}

}  // namespace korvex
