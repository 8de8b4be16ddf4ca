// The energy grid: 990 energies in 11 decades of 90 mantissas, built by repeated addition, so
// most entries are not the nearest doubles of their decimals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "material/grid.h"

namespace korvex {
namespace {

grid_array build(std::int32_t& count) {
  grid_array tarray{};
  count = -1;
  t0_definition(tarray, count);
  return tarray;
}

TEST(Grid, NineHundredNinetyAscendingEnergies) {
  std::int32_t count = 0;
  const grid_array tarray = build(count);
  EXPECT_EQ(count, 990);
  for (std::size_t j = 1; j < tarray.size(); ++j) {
    ASSERT_LT(tarray[j - 1], tarray[j]) << "entry " << j + 1;
  }
}

TEST(Grid, EntriesHeldAsAccumulated) {
  struct entry {
    int position;  // 1-based
    double energy;
  };
  const entry entries[] = {
      {1, 1e-06},
      {90, 9.899999999999981e-06},
      {91, 9.999999999999999e-06},  // the second decade factor
      {541, 1.0},
      // The decade of factor 1 shows the mantissas themselves.
      {542, 1.1},
      {543, 1.2000000000000002},
      {551, 2.000000000000001},
      {578, 4.7},
      {579, 4.8},
      {581, 4.999999999999999},
      {582, 5.099999999999999},
      {630, 9.899999999999983},
      {853, 5199.999999999998},  // the last energy walked with the largest emax, 5200
      {854, 5299.999999999998},
      {990, 98999.99999999983},
  };
  std::int32_t count = 0;
  const grid_array tarray = build(count);
  for (const entry& e : entries) {
    SCOPED_TRACE("entry " + std::to_string(e.position));
    EXPECT_EQ(tarray[static_cast<std::size_t>(e.position - 1)], e.energy);
  }
  // The energy standing for 1.2 MeV lies above an emax of 1.2.
  EXPECT_GT(tarray[542], 1.2);
}

}  // namespace
}  // namespace korvex
