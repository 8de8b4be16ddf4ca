// The tables take the largest energy transfer of a collision without relativity, gamma E with
// gamma = 4 a1 a2 / (a1 + a2)^2. Fast light projectiles transfer more: these say how much, and from
// which projectile energy the difference exceeds a given share.
#pragma once

#include <optional>

namespace korvex {

// The energy of one atomic mass unit at rest, MeV (CODATA 2018).
inline constexpr double mev_per_u = 931.49410242;

// The largest energy (MeV) a projectile of mass a1 u and kinetic energy e MeV transfers to an atom
// of mass a2 u at rest, relativistically: 2 M e (e + 2 m1) / ((m1 + M)^2 + 2 M e).
inline double relativistic_largest_transfer(double a1, double a2, double e) {
  const double m1 = a1 * mev_per_u;
  const double m2 = a2 * mev_per_u;
  return 2 * m2 * e * (e + 2 * m1) / ((m1 + m2) * (m1 + m2) + 2 * m2 * e);
}

// The kinetic energy (MeV) of the projectile above which gamma e falls short of the relativistic
// largest transfer by more than `share` of it; none when it never does (equal masses transfer
// alike at every energy). The ratio relativistic / gamma e is 1 + k e / (1 + q e), with
// k = (m2 - m1)^2 / (2 m1 (m1 + m2)^2) and q = 2 m2 / (m1 + m2)^2.
inline std::optional<double> kinematics_limit(double a1, double a2, double share) {
  const double m1 = a1 * mev_per_u;
  const double m2 = a2 * mev_per_u;
  const double sum2 = (m1 + m2) * (m1 + m2);
  const double k = (m2 - m1) * (m2 - m1) / (2 * m1 * sum2);
  const double q = 2 * m2 / sum2;
  const double excess = share / (1 - share);  // the ratio minus 1 at the limit
  if (!(k > excess * q)) return std::nullopt;
  return excess / (k - excess * q);
}

}  // namespace korvex
