/*
 * Turns a projectile-target pair into constants, a projectile energy into integration bounds, and
 * the two into displacement rates, stopping and cross-section. The pair's constants come first,
 * then an energy point built from them, then one call per group of integrals. Each group writes
 * only its own entries of the values, so the groups may be computed in any order. The integrals
 * run over the dimensionless x, and the factors of pair and point give them their units
 * afterwards.
 */
#include "physics/pair.h"

#include <cmath>

#include "physics/constants.h"
#include "physics/damage.h"
#include "physics/integrands.h"
#include "physics/integration.h"

namespace korvex {

// Leaves `arc` empty: the arc-dpa entries are computed only for a pair whose caller sets it
// afterwards.
pair_constants make_pair_constants(int p, int i, double z1, double a1, double z2, double a2,
                                   double ed, const Zaeff& zaeff, const stopping_form& form) {
  pair_constants s;
  s.p = p;
  s.i = i;
  s.z1 = z1;
  s.a1 = a1;
  s.z2 = z2;
  s.a2 = a2;
  nrt_coeff(z2, zaeff.zeff, a2, zaeff.aeff, s.nrt1.c1, s.nrt1.c2, s.nrt1.c3);
  s.ed1.ed = ed;
  // Grouped as 9 * pi * pi, unlike the screening length of nrt_coeff.
  double c = numeric::pow((9 * pi) * pi / 128, one_third);
  if (form.lns()) {
    s.a = (c * bohr_radius) /
          std::sqrt(numeric::pow(z1, two_thirds_low) + numeric::pow(z2, two_thirds_low));
  } else {
    s.a = (c * bohr_radius) / numeric::pow(std::sqrt(z1) + std::sqrt(z2), two_thirds);
  }
  // In erg at first, from charges in esu and a length in cm; the next step brings it to MeV, the
  // unit of e and ed.
  s.el = (z1 * z2 * elementary_charge * elementary_charge * (a1 + a2)) / (s.a * a2);
  s.el = s.el / erg_per_mev;
  s.gamma = (4 * a1 * a2) / ((a1 + a2) * (a1 + a2));
  s.pia2 = s.a * s.a * pi;
  return s;
}

// Needs e above 0, since tfac divides by eps. A recoil energy is tfac * x^2, which makes xm equal
// to eps but for rounding: at e = 2 el, tfac is gamma el / 2, xm is 2 and tfac * 4 gives back
// gamma e.
energy_point make_energy_point(const pair_constants& pair, double e) {
  energy_point point;
  point.e = e;
  double eps = e / pair.el;
  double tmax = pair.gamma * e;
  point.nrt2.tfac = (pair.gamma * pair.el) / eps;
  point.xd = std::sqrt((eps * pair.ed1.ed) / (pair.gamma * pair.el));
  point.xm = std::sqrt((eps * tmax) / (pair.gamma * pair.el));
  return point;
}

void compute_point_group(const pair_constants& pair, const stopping_form& form, double n0,
                         const energy_point& point, int group, point_values& values,
                         std::uint64_t& evaluations, numeric::pow_form pow, job_sharing* share) {
  const double tfac = point.nrt2.tfac;
  const double xd = point.xd;
  const double xm = point.xm;
  if (group == 0) {
    values[nrt] = 0;
    values[sn_above] = 0;
    values[sigma_d] = 0;
    if (pair.arc) {
      values[standard_nrt_value] = 0;
      values[arc_value] = 0;
    }
    // When the largest transfer does not exceed Ed nothing is displaced, and the zeros set above
    // stand as the result.
    if (!(xd < xm)) return;
    // ftrn, f and cs at the same points, f computed once (and needed by ftrn while the integral of
    // f is closed).
    auto integrands = [&](const double* x, std::size_t count, const std::array<bool, 3>& active,
                          batch_values<3>& v) {
      stopping_f_many(x, count, form, pow, v[1].data());
      if (active[0]) {
        ftrn_many(v[1].data(), x, count, pair.nrt1, pair.ed1, point.nrt2, pow, v[0].data());
      }
      if (active[2]) cs_many(v[1].data(), x, count, point.nrt2, pow, v[2].data());
    };
    // A pass limit that runs out leaves the finest estimate, which the tables show as it is: the
    // failure flags of the integrations (here and in the groups below) are not examined.
    std::array<std::int32_t, 3> failure{};
    std::array<double, 3> integral = naigus_joint_batched<3>(
        xd, xm, integrands, integral_tolerance, pass_limit, failure, evaluations, 0, share);
    values[nrt] = integral[0] * n0 * pair.pia2 * tfac;
    values[sn_above] = integral[1] * n0 * pair.pia2 * tfac;
    // Without n0 this stays an area per atom, converted from cm2 to barn.
    values[sigma_d] = integral[2] * pair.pia2 * tfac * barn_per_cm2;
    if (pair.arc) {
      const arc_integrals rates =
          arc_rates(form, pair.nrt1, pair.ed1, *pair.arc, point.nrt2, xm, evaluations, pow, share);
      values[standard_nrt_value] = rates.standard_nrt * n0 * pair.pia2 * tfac;
      values[arc_value] = rates.arc * n0 * pair.pia2 * tfac;
    }
    return;
  }
  std::array<std::int32_t, 1> failure{};
  auto f = [&form, pow](const double* x, std::size_t count, const std::array<bool, 1>&,
                        batch_values<1>& v) { stopping_f_many(x, count, form, pow, v[0].data()); };
  // The Gauss nodes lie inside each sub-interval, so f is never sampled at x = 0 itself. The
  // tolerance applies to the bare integral, before the factors.
  auto integral = [&](double upper) {
    return naigus_joint_batched<1>(0.0, upper, f, integral_tolerance, pass_limit, failure,
                                   evaluations, 0, share)[0];
  };
  if (group == 1) {
    values[sn_total] = 0;
    if (0 < xm) values[sn_total] = integral(xm) * n0 * pair.pia2 * tfac;
    return;
  }
  values[sn_below] = 0;
  // With xd beyond xm every transfer is below Ed, so the integral stops at xm and equals the total
  // stopping.
  if (xd > 0) values[sn_below] = integral(xd <= xm ? xd : xm) * n0 * pair.pia2 * tfac;
}

}  // namespace korvex
