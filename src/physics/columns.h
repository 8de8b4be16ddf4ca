// The six columns of a result table, named once: their number in the file, the header line that
// describes them and their unit. The result file writes its header from this list and a point's
// values stand in it at the places named here; the Python reader carries a copy that its tests
// hold against this one.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace korvex {

struct result_column {
  int number;               // column in the file, 1..6
  std::string_view header;  // its line in the result header
  std::string_view unit;    // its unit
};

inline constexpr std::array<result_column, 6> result_columns = {{
    {1, " 1 col: energy", "MeV"},
    {2, " 2 col: N0 * ( Int[Ed to Tmax] nu(T)sig(T)dt )  (units: 1/cm)", "1/cm"},
    {3, " 3 col: N0 * ( Int[ 0 to Tmax]   T* sig(T)dt )  (units: MeV/cm)", "MeV/cm"},
    {4, " 4 col: N0 * ( Int[ 0 to Ed  ]   T* sig(T)dt )  (units: MeV/cm)", "MeV/cm"},
    {5, " 5 col: N0 * ( Int[Ed to Tmax]   T* sig(T)dt )  (units: MeV/cm)", "MeV/cm"},
    {6, " 6 col:      ( Int[Ed to Tmax]   sig(T)dt    )  (units: barn  )", "barn"},
}};

// The places of the columns after the energy among a point's values (column number - 2).
enum point_column : std::size_t {
  nrt = 0,   // NRT displacements per unit path, 1/cm
  sn_total,  // nuclear stopping in all collisions, MeV/cm
  sn_below,  // nuclear stopping in collisions below Ed, MeV/cm
  sn_above,  // nuclear stopping in collisions above Ed, MeV/cm
  sigma_d,   // displacement cross-section, barn
};

// The values of a point: every column but the energy.
inline constexpr std::size_t point_columns = result_columns.size() - 1;
static_assert(sigma_d + 1 == point_columns);

}  // namespace korvex
