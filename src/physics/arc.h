// Athermal-recombination-corrected displacements (arc-dpa, K. Nordlund et al., Nature
// Communications 9, 1084 (2018)): the standard NRT count of a recoil of damage energy T_dam,
//   0 for T_dam < Ed, 1 for Ed <= T_dam < 2 Ed / 0.8, 0.8 T_dam / (2 Ed) above,
// where it is more than one also times an efficiency xi that falls from 1 towards a constant c as
// the damage energy grows, since most Frenkel pairs of a large cascade recombine. The efficiency's
// parameters b and c are given by element.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/pow.h"
#include "physics/constants.h"
#include "physics/damage.h"
#include "physics/integration.h"
#include "physics/stopping.h"
#include "task/records.h"

namespace korvex {

// The efficiency xi = (1 - c) / (2 Ed / 0.8)^b * T_dam^b + c for a damage energy T_dam of at least
// 2 Ed / 0.8 (below it the standard NRT count is 0 or 1).
struct arc_parameters {
  double b = 0;
  double c = 0;
};

// The parameters of the atomic numbers 1..118, those that are known.
class arc_table {
 public:
  static constexpr std::int32_t largest_z = 118;

  // Only the parameters built into the program.
  static arc_table built_in();

  bool has(std::int32_t z) const { return valid(z) && known_[static_cast<std::size_t>(z)]; }
  arc_parameters of(std::int32_t z) const { return parameters_[static_cast<std::size_t>(z)]; }
  void set(std::int32_t z, arc_parameters p);

  static bool valid(std::int32_t z) { return z >= 1 && z <= largest_z; }

 private:
  std::array<arc_parameters, largest_z + 1> parameters_{};
  std::array<bool, largest_z + 1> known_{};
};

// One refused line of a parameter file.
struct arc_file_error {
  std::int64_t line = 0;
  std::string reason;
};

// The syntax of a parameter file, for messages.
inline constexpr std::string_view arc_file_syntax =
    "lines \"Z b c\", one per element: the atomic number (1 to 118), b (0 or less) and c (0 to "
    "1), separated by blanks; '#' starts a comment that runs to the end of the line, blank lines "
    "are skipped";

// Reads the lines of a parameter file held in `text` into `table`, over what it holds (a later
// line for the same element replaces an earlier one). Returns the refused lines; none is taken
// into the table when any is refused.
std::vector<arc_file_error> read_arc_parameters(std::string_view text, arc_table& table);

// What the efficiency of a pair needs: its parameters, the damage energy 2 Ed / 0.8 (keV) from
// which it falls, and the factor (1 - c) / (2 Ed / 0.8)^b.
struct arc_efficiency {
  arc_parameters p;
  double threshold = 0;
  double factor = 1;
};

inline arc_efficiency make_arc_efficiency(const arc_parameters& p, const Ed1& ed1) {
  arc_efficiency a;
  a.p = p;
  a.threshold = ((ed1.ed + ed1.ed) * 1000) / nrt_efficiency;
  a.factor = (1 - p.c) / numeric::pow(a.threshold, p.b);
  return a;
}

// True when the efficiency of `p` for a target of displacement energy `ed1` can be computed in
// double precision for every damage energy from 2 Ed / 0.8 up to `top` keV: (2 Ed / 0.8)^b, the
// factor (1 - c) / (2 Ed / 0.8)^b (0 where c is 1) and top^b are normal doubles, and with c 0 the
// falling part at the top too. A large negative b makes (2 Ed / 0.8)^b overflow (for 2 Ed / 0.8
// below 1 keV, and the factor 0 * inf later NaN) or top^b underflow.
bool arc_efficiency_computable(const arc_parameters& p, const Ed1& ed1, double top);

// xi of a damage energy tdam in keV. With b = 0 and c = 0 it is exactly 1.
inline double arc_xi(double tdam, const arc_efficiency& a) {
  if (!(tdam >= a.threshold)) return 1;
  return a.factor * numeric::pow(tdam, a.p.b) + a.p.c;
}

// The damage energy in keV of a recoil of energy tk keV (Lindhard's partition, without the raise
// of the program's NRT count to twice Ed).
inline double damage_energy(double tk, const Nrt1& nrt1) {
  const numeric::pow_log log = numeric::log_for_pow(tk);
  return tk / nrt_denominator(tk, numeric::pow_from_log(log, 0.75),
                              numeric::pow_from_log(log, one_sixth), nrt1);
}

// The standard NRT count of a recoil of damage energy tdam keV, the 0.8 as the program's NRT
// count holds it.
inline double standard_nrt_nu(double tdam, const Ed1& ed1) {
  const double ed = ed1.ed * 1000;
  if (!(tdam >= ed)) return 0;
  const double td = nrt_threshold(ed1);
  if (tdam < td / nrt_efficiency) return 1;
  return (nrt_efficiency / td) * tdam;
}

// The arc-dpa integrals start where the damage energy of the recoil T = tfac x^2 reaches Ed and
// split where it reaches 2 Ed / 0.8, and each is taken to this relative agreement of two passes
// (see arc_rates).
inline constexpr double arc_relative_tolerance = 1e-6;
inline constexpr std::int32_t arc_pass_limit = 15;

// The smallest x in (0, upper] at which the damage energy of the recoil T = tfac x^2 of the point
// `nrt2` reaches `tdam` keV, found by bisection on the bits of x with the damage energy as the
// integrands compute it; none when it stays below `tdam` up to `upper`.
std::optional<double> x_of_damage_energy(double tdam, double upper, const Nrt1& nrt1,
                                         const Nrt2& nrt2);

// x_of_damage_energy of both damage energies, to the bit: each bisection takes the steps it takes
// alone, and while they stand at the same step (their first steps, until the targets part) one
// damage energy serves both.
std::array<std::optional<double>, 2> x_of_damage_energies(const std::array<double, 2>& tdam,
                                                          double upper, const Nrt1& nrt1,
                                                          const Nrt2& nrt2);

// The standard NRT rate and the arc-dpa rate of a point, before the factor n0 pi a^2 tfac: the
// integrals over x of f(x) nu_std(T_dam(T)) / T and of f(x) nu_std xi / T. Between the x of
// T_dam = Ed and that of T_dam = 2 Ed / 0.8 (at most `xm`) both integrands are f(x) / T, one
// integral; above it up to `xm` they are the program's NRT integrand (ftrn, whose count there is
// the standard one) and arc_of, integrated together with their own sums and stop tests, sharing
// f(x) and the recoil's powers. Every integral stops at a relative agreement of
// arc_relative_tolerance between two passes. With `share`, long passes are shared out
// (physics/integration.h), with the same bits.
struct arc_integrals {
  double standard_nrt = 0;
  double arc = 0;
};
arc_integrals arc_rates(const stopping_form& form, const Nrt1& nrt1, const Ed1& ed1,
                        const arc_parameters& parameters, const Nrt2& nrt2, double xm,
                        std::uint64_t& evaluations, numeric::pow_form pow,
                        job_sharing* share = nullptr);

// The integrand of the arc-dpa rate, f(x) * nu(T) * xi(T_dam(T)) / T, from the value f = f(x) of
// the stopping function. Where xi is 1 it is ftrn_of to the bit.
inline double arc_of(double f, double x, const Nrt1& nrt1, const Ed1& ed1, const Nrt2& nrt2,
                     const arc_efficiency& a) {
  double tk = (nrt2.tfac * 1000) * (x * x);
  const nrt_recoil r = nrt_nu_and_damage(tk, nrt1, ed1);
  return (f * (r.nu * arc_xi(r.tdam, a))) / (tk / 1000);
}

// arc_of(f[i], x[i], ...) into arc[i] and ftrn_of(f[i], x[i], ...) into ftrn[i] for i < n, to the
// bit, through the batch power functions of `pow`; the two share the recoil's powers. Either
// output may be null: it is then not computed.
void arc_many(const double* f, const double* x, std::size_t n, const Nrt1& nrt1, const Ed1& ed1,
              const Nrt2& nrt2, const arc_efficiency& a, numeric::pow_form pow, double* arc,
              double* ftrn = nullptr);

}  // namespace korvex
