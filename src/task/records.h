// The task records: what the input reader and the material set-up fill, read by the rest of the
// run. They are members of one value, task_records, which the reader builds, the set-up completes
// and everything after takes by const reference; arrays keep the system's sizes and index bases
// through small accessors (zk(i) for i = 1..21, fname(p, i) for p = 0..21, i = 1..21).
//
// The values of the pair and energy point being computed (the pair's z1..a2, nrt1, ed1, and the
// point's nrt2) are not part of the task: the pair loop carries them as values (physics/pair.h),
// so any thread or process can compute any point.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvex {

inline constexpr int max_components = 21;
inline constexpr int max_projectiles = 22;
inline constexpr int max_elements = 101;

// A fixed-length text, blank-padded on the right.
template <std::size_t N>
struct fixed_text {
  std::array<char, N> chars;

  constexpr fixed_text() { chars.fill(' '); }
  static constexpr std::size_t size() { return N; }
  std::string_view view() const { return std::string_view(chars.data(), N); }
  // The text without its trailing blanks.
  std::string_view trimmed() const {
    std::string_view v = view();
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
  }
  void assign(std::string_view s) {
    chars.fill(' ');
    for (std::size_t i = 0; i < N && i < s.size(); ++i) chars[i] = s[i];
  }
  bool operator==(const fixed_text&) const = default;
};

using text12 = fixed_text<12>;
using text80 = fixed_text<80>;

// A 1-based array of fixed size: a(1) .. a(N).
template <typename T, int N>
struct array1 {
  std::array<T, N> v{};
  T& operator()(int i) { return v[static_cast<std::size_t>(i - 1)]; }
  const T& operator()(int i) const { return v[static_cast<std::size_t>(i - 1)]; }
};

// The task title.
struct Earth {
  text80 title;  // first record of the input, columns 1 to 80
};

// The run parameters. The stopping-function selector idsdt read with them is held by the chosen
// stopping form (task/stopping_form.h), which alone tells the forms apart.
struct Param01 {
  double emax = 0;  // highest projectile energy tabulated, MeV (5000 when not above 0)
};

// The primary particle.
struct Zaini {
  double zini = 0;  // atomic number Z1
  double aini = 0;  // mass, u (the element's atomic weight when not above 0)
};

// The material components, i = 1..nk.
struct Z2a2 {
  array1<double, max_components> zk;  // atomic number of component i
  array1<double, max_components> ak;  // mass of component i, u
  array1<double, max_components> ck;  // amount: atomic per cent as read, atom fraction after set-up
  array1<double, max_components> edk;  // displacement energy Ed of component i, MeV
  std::int32_t nk = 0;                 // number of components, 1 to 21
};

// The file names of the input.
struct Filenames {
  // fname(p, i): result file of projectile p = 0..21 (0 the primary) on target component i = 1..21.
  std::array<std::array<text12, max_components>, max_projectiles> fname_;
  // sname(p): stopping-data file of projectile p = 0..21 (SRIM option; stored, never read).
  std::array<text12, max_projectiles> sname_;

  text12& fname(int p, int i) {
    return fname_[static_cast<std::size_t>(p)][static_cast<std::size_t>(i - 1)];
  }
  const text12& fname(int p, int i) const {
    return fname_[static_cast<std::size_t>(p)][static_cast<std::size_t>(i - 1)];
  }
  text12& sname(int p) { return sname_[static_cast<std::size_t>(p)]; }
  const text12& sname(int p) const { return sname_[static_cast<std::size_t>(p)]; }
};

// The bulk values of the material. (The current pair's z1, a1, z2, a2 are the pair constants'.)
struct Basic {
  double amean = 0;  // mean atomic mass of the material, u (equal to aeff)
  double dens = 0;   // mass density, g/cm3 (the element's when not above 0, one component only)
  double n0 = 0;     // atomic number density, atoms per cm3
};

// Atom-fraction-weighted means of the material.
struct Zaeff {
  double zeff = 0;  // mean atomic number
  double aeff = 0;  // mean mass, u
};

// The element table, element index Z = 1..101 (93..101 are zero).
struct Datatab1 {
  array1<double, max_elements> wt;        // atomic weight, u
  array1<double, max_elements> ro;        // density in condensed form, g/cm3
  array1<double, max_elements> ri;        // mean excitation energy, eV (not used)
  array1<std::int32_t, max_elements> ia;  // mass number of the principal isotope (not used)
};

// The LNS parameters as chosen (zero with the Burenkov et al. form).
struct Aux1 {
  double lambda = 0;  // Lambda
  double m = 0;       // m
  double q = 0;       // q
};

// The LNS form in evaluated shape: f(x) = lam * x^p1 * (1 + (twolam * x^p2)^p3)^p4.
struct Jupiter {
  double lam = 0;     // Lambda
  double twolam = 0;  // 2 Lambda
  double p1 = 0;      // 1 - 2m
  double p2 = 0;      // 2 (1 - m)
  double p3 = 0;      // q
  double p4 = 0;      // -1/q
};

// Lindhard partition coefficients of a pair: T_dam = T / (1 + c1 T + c2 T^0.75 + c3 T^(1/6)),
// T in keV. Held by the pair's constants.
struct Nrt1 {
  double c1 = 0;  // coefficient of T, 1/keV
  double c2 = 0;  // coefficient of T^0.75
  double c3 = 0;  // coefficient of T^(1/6)
};

// The recoil-energy scale of an energy point. Held by the energy point.
struct Nrt2 {
  double tfac = 0;  // recoil energy per unit x^2, MeV: T = tfac * x^2
};

// The displacement energy of a pair's target component. Held by the pair's constants.
struct Ed1 {
  double ed = 0;  // Ed, MeV
};

}  // namespace korvex
