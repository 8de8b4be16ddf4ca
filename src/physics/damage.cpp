#include "physics/damage.h"

namespace korvex {

namespace {

// Single-precision constants widened to double.
constexpr double pi = 3.1415925f;
constexpr double bohr_radius = 5.2918e-9f;      // cm
constexpr double elementary_charge = 4.8e-10f;  // esu
constexpr double erg_per_mev = 1.6e-6f;
constexpr double lindhard_factor = 0.0793f;
constexpr double two_thirds_low = 0.6666666f;   // on zr in k and in the screening length
constexpr double two_thirds_high = 0.6666667f;  // inside the sum of k's denominator
constexpr double one_third = 1.0f / 3.0f;
constexpr double one_sixth = 1.0f / 6.0f;
constexpr double coefficient_three_quarters = 0.40244f;
constexpr double coefficient_one_sixth = 3.4008f;

static_assert(pi == 3.141592502593994);
static_assert(bohr_radius == 5.291799887174875e-09);
static_assert(elementary_charge == 4.799999842042268e-10);
static_assert(erg_per_mev == 1.6000000186977559e-06);
static_assert(lindhard_factor == 0.07930000126361847);
static_assert(two_thirds_low == 0.6666666269302368);
static_assert(two_thirds_high == 0.6666666865348816);
static_assert(one_third == 0.3333333432674408);
static_assert(one_sixth == 0.1666666716337204);
static_assert(coefficient_three_quarters == 0.40244001150131226);
static_assert(coefficient_one_sixth == 3.4007999897003174);

}  // namespace

void nrt_coeff(const double& zr, const double& zm, const double& ar, const double& am, double& c1,
               double& c2, double& c3) {
  // Lindhard's electronic-stopping coefficient.
  double k = lindhard_factor * std::pow(zr, two_thirds_low) * std::sqrt(zm) *
             std::pow(ar + am, 1.5) /
             (std::pow(ar, 1.5) * std::sqrt(am) *
              std::pow(std::pow(zr, two_thirds_high) + std::pow(zm, two_thirds_high), 0.75));
  // Screening length, cm.
  double a = std::pow((pi * 9 * pi) / 128, one_third) * bohr_radius /
             std::sqrt(std::pow(zr, two_thirds_low) + std::pow(zm, two_thirds_low));
  // Energy of the moving atom at which the reduced energy is 1: erg, then MeV, then keV.
  double s = zr * zm * (elementary_charge * elementary_charge) * (ar + am) / (a * am);
  s = s / erg_per_mev;
  s = s * 1000;
  double fl = 1 / s;  // reduced energy per keV
  c1 = k * fl;
  c2 = std::pow(fl, 0.75) * (k * coefficient_three_quarters);
  c3 = std::pow(fl, one_sixth) * (k * coefficient_one_sixth);
}

}  // namespace korvex
