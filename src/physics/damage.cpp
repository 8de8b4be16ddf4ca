#include "physics/damage.h"

#include <cmath>

#include "numeric/pow.h"

namespace korvex {

void nrt_coeff(const double& zr, const double& zm, const double& ar, const double& am, double& c1,
               double& c2, double& c3) {
  // Lindhard's electronic-stopping coefficient.
  double k =
      lindhard_factor * numeric::pow(zr, two_thirds_low) * std::sqrt(zm) *
      numeric::pow(ar + am, 1.5) /
      (numeric::pow(ar, 1.5) * std::sqrt(am) *
       numeric::pow(numeric::pow(zr, two_thirds_high) + numeric::pow(zm, two_thirds_high), 0.75));
  // Screening length, cm (grouped as pi * 9 * pi, unlike the pair constants' 9 * pi * pi).
  double a = numeric::pow((pi * 9 * pi) / 128, one_third) * bohr_radius /
             std::sqrt(numeric::pow(zr, two_thirds_low) + numeric::pow(zm, two_thirds_low));
  // Energy of the moving atom at which the reduced energy is 1: erg, then MeV, then keV.
  double s = zr * zm * (elementary_charge * elementary_charge) * (ar + am) / (a * am);
  s = s / erg_per_mev;
  s = s * 1000;
  double fl = 1 / s;  // reduced energy per keV
  c1 = k * fl;
  c2 = numeric::pow(fl, 0.75) * (k * coefficient_three_quarters);
  c3 = numeric::pow(fl, one_sixth) * (k * coefficient_one_sixth);
}

}  // namespace korvex
