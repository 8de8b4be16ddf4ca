// The element table: single-precision data widened to double, Z = 93..101 empty.
#include <gtest/gtest.h>

#include <string>

#include "material/elements.h"
#include "task/records.h"

namespace korvex {

namespace {

class Elements : public ::testing::Test {
 protected:
  Datatab1 datatab1;
  void SetUp() override { datatab(datatab1); }
};

TEST_F(Elements, ValuesAreSinglePrecisionWidened) {
  EXPECT_EQ(datatab1.wt(1), 1.0078999996185303);
  EXPECT_EQ(datatab1.ro(1), 0.07148600369691849);
  EXPECT_EQ(datatab1.ro(6), 2.253000020980835);
  EXPECT_EQ(datatab1.wt(92), 238.02999877929688);
  EXPECT_EQ(datatab1.ia(92), 238);
  EXPECT_EQ(datatab1.ia(6), 12);
  EXPECT_EQ(datatab1.ia(86), 222);
  EXPECT_EQ(datatab1.wt(2), static_cast<double>(4.0026f));  // the helium mass of a default run
  EXPECT_EQ(datatab1.wt(26), static_cast<double>(55.847f));
  EXPECT_EQ(datatab1.ri(85), static_cast<double>(756.95f));
  EXPECT_EQ(datatab1.ro(80), static_cast<double>(13.5462f));
}

TEST_F(Elements, SharedValues) {
  EXPECT_EQ(datatab1.wt(84), 210);
  EXPECT_EQ(datatab1.wt(85), 210);
  EXPECT_EQ(datatab1.ia(18), 40);
  EXPECT_EQ(datatab1.ia(20), 40);
  EXPECT_EQ(datatab1.ri(18), 190);
  EXPECT_EQ(datatab1.ri(19), 190);
}

TEST_F(Elements, NoDataBeyondUranium) {
  for (int z = 93; z <= max_elements; ++z) {
    datatab1.wt(z) = 1;
    datatab1.ro(z) = 1;
    datatab1.ri(z) = 1;
    datatab1.ia(z) = 1;
  }
  datatab(datatab1);
  for (int z = 93; z <= max_elements; ++z) {
    SCOPED_TRACE("Z " + std::to_string(z));
    EXPECT_EQ(datatab1.wt(z), 0);
    EXPECT_EQ(datatab1.ro(z), 0);
    EXPECT_EQ(datatab1.ri(z), 0);
    EXPECT_EQ(datatab1.ia(z), 0);
  }
}

// Checks of the whole table against physics, which catch a shifted row or swapped columns: every
// element has data, the principal mass number lies within 3 of the atomic weight and is at least
// Z, and the atomic weight rises with Z except at the four known inversions (Ar-K, Co-Ni, Te-I,
// Th-Pa) and the equal weights of Po and At.
TEST_F(Elements, TableIsPhysicallyOrdered) {
  for (int z = 1; z <= 92; ++z) {
    SCOPED_TRACE("Z " + std::to_string(z));
    EXPECT_GT(datatab1.wt(z), 0);
    EXPECT_GT(datatab1.ro(z), 0);
    EXPECT_GT(datatab1.ri(z), 0);
    EXPECT_GE(datatab1.ia(z), z);
    EXPECT_NEAR(datatab1.ia(z), datatab1.wt(z), 3);
    if (z == 1) continue;
    if (z == 19 || z == 28 || z == 53 || z == 91) {
      EXPECT_LT(datatab1.wt(z), datatab1.wt(z - 1));
    } else if (z == 85) {
      EXPECT_EQ(datatab1.wt(z), datatab1.wt(z - 1));
    } else {
      EXPECT_GT(datatab1.wt(z), datatab1.wt(z - 1));
    }
  }
}

}  // namespace
}  // namespace korvex
