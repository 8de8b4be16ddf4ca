/*
 * Builds the energy grid by scaling one list of mantissas through successive powers of ten.
 */
#include "material/grid.h"

namespace korvex {

namespace {

constexpr int mantissa_count = 90;
constexpr int decades = 11;

}  // namespace

void t0_definition(grid_array& tarray, std::int32_t& count) {
  // Mantissas by repeated addition of 0.1; the sum that reaches 9.9999 ends the list.
  std::array<double, mantissa_count> tbas{};
  int mantissas = 0;
  double value = 0.9;
  for (;;) {
    value = value + 0.1;
    // The 91st sum is about 10 but may fall just short of it through rounding, so the limit lies
    // slightly lower.
    if (value >= 9.9999 || mantissas == mantissa_count) break;
    tbas[static_cast<std::size_t>(mantissas)] = value;
    ++mantissas;
  }

  double factor = 1e-7;
  count = 0;
  for (int decade = 0; decade < decades; ++decade) {
    // Scaling comes before use: the first decade starts at 1e-6.
    factor = factor * 10;
    for (int j = 0; j < mantissas; ++j) {
      tarray[static_cast<std::size_t>(count)] = tbas[static_cast<std::size_t>(j)] * factor;
      ++count;
    }
  }
}

}  // namespace korvex
