// The constants of the collision physics. Most are written with few digits and held as
// single-precision numbers widened to double; the tables depend on the widened values, so each is
// checked here against the double it must be.
#pragma once

#include <cstdint>

namespace korvex {

inline constexpr double pi = 3.1415925f;
inline constexpr double bohr_radius = 5.2918e-9f;      // cm
inline constexpr double elementary_charge = 4.8e-10f;  // esu
inline constexpr double erg_per_mev = 1.6e-6f;
inline constexpr double barn_per_cm2 = 1e24f;

// Exponents of the screening length and of Lindhard's coefficient.
inline constexpr double one_third = 1.0f / 3.0f;
inline constexpr double one_sixth = 1.0f / 6.0f;
inline constexpr double two_thirds_low = 0.6666666f;   // the LNS screening length; zr in k
inline constexpr double two_thirds_high = 0.6666667f;  // inside the sum of k's denominator
inline constexpr double two_thirds = 2.0f / 3.0f;      // the Burenkov et al. screening length

// Lindhard's partition and the NRT model.
inline constexpr double lindhard_factor = 0.0793f;
inline constexpr double coefficient_three_quarters = 0.40244f;
inline constexpr double coefficient_one_sixth = 3.4008f;
inline constexpr double nrt_efficiency = 0.8f;

// The integration of an energy point: the agreement of two passes and the halvings allowed.
inline constexpr double integral_tolerance = 0.01f;
inline constexpr std::int32_t pass_limit = 15;

static_assert(pi == 3.141592502593994);
static_assert(bohr_radius == 5.291799887174875e-09);
static_assert(elementary_charge == 4.799999842042268e-10);
static_assert(erg_per_mev == 1.6000000186977559e-06);
static_assert(barn_per_cm2 == 1.0000000138484279e+24);
static_assert(one_third == 0.3333333432674408);
static_assert(one_sixth == 0.1666666716337204);
static_assert(two_thirds_low == 0.6666666269302368);
static_assert(two_thirds_high == 0.6666666865348816);
static_assert(two_thirds == 0.6666666865348816);
static_assert(lindhard_factor == 0.07930000126361847);
static_assert(coefficient_three_quarters == 0.40244001150131226);
static_assert(coefficient_one_sixth == 3.4007999897003174);
static_assert(nrt_efficiency == 0.800000011920928955078125);
static_assert(integral_tolerance == 0.009999999776482582);

}  // namespace korvex
