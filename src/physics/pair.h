// A projectile-target pair's constants and the five values of one of its energy points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "numeric/pow.h"
#include "physics/arc.h"
#include "physics/columns.h"
#include "physics/integration.h"
#include "physics/stopping.h"
#include "task/records.h"

namespace korvex {

// The constants of one projectile-target pair, built once by make_pair_constants.
struct pair_constants {
  int p = 0;         // projectile index: 0 the primary particle, else component p as projectile
  int i = 0;         // target component, 1..nk
  double z1 = 0;     // atomic number of the projectile
  double a1 = 0;     // mass of the projectile, u
  double z2 = 0;     // atomic number of the target component
  double a2 = 0;     // mass of the target component, u
  Nrt1 nrt1;         // Lindhard partition coefficients of the target atom in the material
  Ed1 ed1;           // displacement energy of the target component, MeV
  double a = 0;      // screening length, cm
  double el = 0;     // projectile energy at which the reduced energy is 1, MeV
  double gamma = 0;  // mass factor 4 a1 a2 / (a1 + a2)^2: T_max = gamma E
  double pia2 = 0;   // pi a^2, cm2

  // The arc-dpa efficiency of the target, when the arc-dpa rates are asked for.
  std::optional<arc_parameters> arc;
};

// The constants of projectile p (z1, a1) on target component i (z2, a2, displacement energy ed in
// MeV) in a material of means `zaeff`, for the screening length of the stopping-function form.
pair_constants make_pair_constants(int p, int i, double z1, double a1, double z2, double a2,
                                   double ed, const Zaeff& zaeff, const stopping_form& form);

// One energy point of a pair: the projectile energy and what follows from it.
struct energy_point {
  double e = 0;   // projectile energy, MeV
  Nrt2 nrt2;      // recoil energy per unit x^2, MeV
  double xd = 0;  // x of the displacement energy
  double xm = 0;  // x of the largest energy transfer
};

energy_point make_energy_point(const pair_constants& pair, double e);

// The values of a result line after the energy, at the places of point_column (physics/columns.h):
// displacements (1/cm), stopping in all collisions, below Ed and above Ed (MeV/cm), displacement
// cross-section (barn); then, when asked for, the displacements of the standard NRT count at
// standard_nrt_value and the arc-dpa displacements at arc_value (1/cm).
inline constexpr std::size_t standard_nrt_value = point_columns;
inline constexpr std::size_t arc_value = point_columns + 1;
using point_values = std::array<double, arc_value + 1>;

// The integrals of an energy point come in three groups. The damage group, 0: the displacement
// rate, the stopping above Ed and the cross-section all run from x_d to x_m and share the stopping
// function at every sample point, so they are integrated together; with the pair's arc-dpa
// parameters the standard NRT and arc-dpa rates too (their integrals run from T_dam = Ed and are
// split where T_dam reaches 2 Ed / 0.8: their sample points are not the group's, but they come
// with the group's point as one task). The total stopping, 1, and the stopping below Ed, 2, have
// intervals of their own. Groups are independent: any thread or process may compute any of them.
inline constexpr int point_groups = 3;

// Computes group `group` (0..2) of the point into its entries of `values`, for a material of
// atomic density n0 (atoms per cm3). Adds the integrand values used to `evaluations`.
// The sample points of several sub-intervals go through the power function's batch form `pow` at
// once; every form gives the same bits. With `share`, the long passes of the integrals are shared
// out (physics/integration.h), with the same bits.
void compute_point_group(const pair_constants& pair, const stopping_form& form, double n0,
                         const energy_point& point, int group, point_values& values,
                         std::uint64_t& evaluations,
                         numeric::pow_form pow = numeric::preferred_pow_form(),
                         job_sharing* share = nullptr);

}  // namespace korvex
