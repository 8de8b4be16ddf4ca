// The thirteen task records: everything one routine hands to another besides call arguments.
// Each is a plain struct with one instance; arrays keep the system's sizes and index bases through
// small accessors (zk(i) for i = 1..21, fname(p, i) for p = 0..21, i = 1..21).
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

struct Earth {
  text80 title;
};

struct Param01 {
  double emax = 0;
  std::int32_t idsdt = 0;
};

struct Zaini {
  double zini = 0;
  double aini = 0;
};

struct Z2a2 {
  array1<double, max_components> zk;
  array1<double, max_components> ak;
  array1<double, max_components> ck;
  array1<double, max_components> edk;
  std::int32_t nk = 0;
};

struct Filenames {
  // fname(p, i): projectile p = 0..21, target component i = 1..21.
  std::array<std::array<text12, max_components>, max_projectiles> fname_;
  // sname(p): projectile p = 0..21.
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

struct Basic {
  double z1 = 0;
  double a1 = 0;
  double z2 = 0;
  double a2 = 0;
  double amean = 0;
  double dens = 0;
  double n0 = 0;
};

struct Zaeff {
  double zeff = 0;
  double aeff = 0;
};

struct Datatab1 {
  array1<double, max_elements> wt;
  array1<double, max_elements> ro;
  array1<double, max_elements> ri;
  array1<std::int32_t, max_elements> ia;
};

struct Aux1 {
  double lambda = 0;
  double m = 0;
  double q = 0;
};

struct Jupiter {
  double lam = 0;
  double twolam = 0;
  double p1 = 0;
  double p2 = 0;
  double p3 = 0;
  double p4 = 0;
};

struct Nrt1 {
  double c1 = 0;
  double c2 = 0;
  double c3 = 0;
};

struct Nrt2 {
  double tfac = 0;
};

struct Ed1 {
  double ed = 0;
};

inline Earth earth;
inline Param01 param01;
inline Zaini zaini;
inline Z2a2 z2a2;
inline Filenames filenames;
inline Basic basic;
inline Zaeff zaeff;
inline Datatab1 datatab1;
inline Aux1 aux1;
inline Jupiter jupiter;
// The values of the pair and energy point being computed are read by the integrands. When energy
// points are computed on several threads, each thread holds its own copy of them.
inline thread_local Nrt1 nrt1;
inline thread_local Nrt2 nrt2;
inline thread_local Ed1 ed1;

// Back to the state at the start of a run (all zero, texts blank); for tests.
void reset_records();

}  // namespace korvex
