// The fixed grid of projectile energies: 90 mantissas 1.0, 1.1, ..., 9.9 in each of the 11 decades
// from 1e-6 MeV to 1e4 MeV.
#pragma once

#include <array>
#include <cstdint>

namespace korvex {

inline constexpr int grid_size = 990;

using grid_array = std::array<double, grid_size>;

// Fills tarray with the grid energies in MeV, ascending from tarray[0], and sets count to the
// number stored (990).
void t0_definition(grid_array& tarray, std::int32_t& count);

}  // namespace korvex
