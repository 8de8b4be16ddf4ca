// Athermal-recombination-corrected displacements (arc-dpa): the NRT count of a recoil times an
// efficiency that falls from 1 towards a constant c as the damage energy grows, since most Frenkel
// pairs of a large cascade recombine. The efficiency's parameters b and c are given by element.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/pow.h"
#include "physics/constants.h"
#include "physics/damage.h"
#include "task/records.h"

namespace korvex {

// The efficiency xi = (1 - c) / (2 Ed / 0.8)^b * T_dam^b + c for a damage energy T_dam of at least
// 2 Ed / 0.8 (where NRT counts one displacement), else 1.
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

// The integrand of the arc-dpa rate, f(x) * nu(T) * xi(T_dam(T)) / T, from the value f = f(x) of
// the stopping function. Where xi is 1 it is ftrn_of to the bit.
inline double arc_of(double f, double x, const Nrt1& nrt1, const Ed1& ed1, const Nrt2& nrt2,
                     const arc_efficiency& a) {
  double tk = (nrt2.tfac * 1000) * (x * x);
  const nrt_recoil r = nrt_nu_and_damage(tk, nrt1, ed1);
  return (f * (r.nu * arc_xi(r.tdam, a))) / (tk / 1000);
}

// arc_of(f[i], x[i], ...) for i < n, to the bit, through the batch power functions of `pow`.
void arc_many(const double* f, const double* x, std::size_t n, const Nrt1& nrt1, const Ed1& ed1,
              const Nrt2& nrt2, const arc_efficiency& a, numeric::pow_form pow, double* out);

}  // namespace korvex
