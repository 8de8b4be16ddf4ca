// Material set-up and the check file, as a function of a task value.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "material/elements.h"
#include "material/setup.h"
#include "support/task_fixture.h"
#include "task/unit_numbers.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace korvex {
namespace {

using testing::TaskFixture;

// Runs precalculation on hand-filled tasks and checks both the values it writes back and the text
// it prints. Tests describe a material through component, call set_up, then look at the task, the
// console or check.kvx. A normal run returns -1 and leaves the missing masses and density filled
// in, the amounts turned into fractions and the means computed. A bad material returns
// status_error with a message and leaves the check file empty. The last test takes the conversion
// of Z to an element index on its own.
class MaterialSetup : public TaskFixture {
 protected:
  task_records task;

  void SetUp() override {
    TaskFixture::SetUp();
    // The title returns in the check file padded to 80 characters, here 7 of text and 73 spaces.
    task.earth.title.assign("He in C");
    task.zaini.zini = 2;
  }
  // k counts from 1, and a mass of 0 asks for the one in the element table. nk only grows, to the
  // highest k given, so a task used again must be reset first.
  void component(int k, double z, double a, double c, double ed_ev) {
    task.z2a2.zk(k) = z;
    task.z2a2.ak(k) = a;
    task.z2a2.ck(k) = c;
    // The factor is the float nearest to 1e-6 widened to double, so the product can differ in its
    // last digits from ed_ev * 1e-6.
    task.z2a2.edk(k) = ed_ev * static_cast<double>(1.0e-6f);
    if (k > task.z2a2.nk) task.z2a2.nk = k;
  }
  int set_up() {
    open_unit(check_unit, "check.kvx", unit_role::output);
    int status = run_status([this] { precalculation(task); });
    // Closed for a failed run too, before the callers read the file back.
    close_unit(check_unit);
    return status;
  }
};

// The He in C example: masses and density from the element table.
TEST_F(MaterialSetup, HeliumInCarbonDefaults) {
  component(1, 6, 0, 100, 40);
  ASSERT_EQ(set_up(), -1) << console();
  EXPECT_EQ(task.zaini.aini, 4.002600193023682);
  EXPECT_EQ(task.z2a2.ak(1), 12.01099967956543);
  EXPECT_EQ(task.basic.dens, 2.253000020980835);
  EXPECT_EQ(task.zaeff.zeff, 6);
  EXPECT_EQ(task.zaeff.aeff, 12.01099967956543);
  EXPECT_EQ(task.basic.amean, task.zaeff.aeff);
  // Density over mean mass times Avogadro's number: 2.253 / 12.011 * 6.022e23 is about 1.1296e23
  // atoms per cm3.
  EXPECT_EQ(task.basic.n0, 1.1295951031550209e23);
  EXPECT_EQ(task.z2a2.ck(1), 1);
  EXPECT_EQ(read_file("check.kvx"),
            "                               KORVEX4  CODE\n"
            "  TASK NAME FOR \"QUON\" CODE IS:\n"
            "He in C" +
                std::string(73, ' ') +
                "\n"
                "  \n"
                " Primary particle (Z,A)  2    4.00\n"
                " Material      at %    Ed (eV)\n"
                "  6   12.01   100.00     40.0\n"
                "\n"
                " Density =  2.2530 g/cm3    n0= 1.12960E+23 1/cm3\n"
                " Z(eff) =  6.00    A(eff)=  12.01\n");
}

// Z 13.9995 lies between the two offsets: adding 0.001 gives index 14 and so the mass 28.086,
// while adding 0.0001 still truncates to the printed 13.
TEST_F(MaterialSetup, AmountsBecomeFractionsAndIndexOffsetsDiffer) {
  task.zaini.aini = 1;
  task.basic.dens = 2.32;
  component(1, 13.9995, 0, 1, 40);  // mass of element 14, printed as 13
  component(2, 8, 0, 2, 40);
  ASSERT_EQ(set_up(), -1) << console();
  EXPECT_EQ(task.z2a2.ak(1), static_cast<double>(28.086f));
  std::string check = read_file("check.kvx");
  EXPECT_NE(check.find(" 13   28.09    33.33     40.0\n  8   16.00    66.67     40.0\n"),
            std::string::npos)
      << check;
  // The mean uses Z as given, not the index: (13.9995 + 2 * 8) / 3 = 9.99983.
  EXPECT_NEAR(task.zaeff.zeff, 9.9998333, 1e-6);
}

TEST_F(MaterialSetup, TwoComponentMeans) {
  task.zaini.aini = 1;
  task.basic.dens = 2.32;
  component(1, 14, 0, 1, 40);
  component(2, 8, 0, 2, 40);
  ASSERT_EQ(set_up(), -1);
  EXPECT_DOUBLE_EQ(task.zaeff.zeff, 10.0);
  // Masses are weighted by the fractions 1/3 and 2/3: (28.086 + 2 * 15.999) / 3 = 20.028.
  EXPECT_EQ(task.zaeff.aeff, 20.027999877929688);
  EXPECT_NE(read_file("check.kvx").find(" Z(eff) = 10.00    A(eff)=  20.03\n"), std::string::npos);
}

TEST_F(MaterialSetup, UndefinedOrUnphysicalValuesStopBeforeTheCheckFile) {
  const std::string press = "                            press any key...\n";
  const std::string above_118 = "  E R R O R :   Z above 118 is not allowed !\n" + press;
  const std::string out_of_range =
      "  E R R O R :   Values of the material are out of range !\n" + press;
  const double infinity = HUGE_VAL;
  struct setup_case {
    const char* what;
    double zini, aini, dens;
    // Each row is Z, mass, amount and Ed in eV, in the order component takes them.
    std::vector<std::array<double, 4>> components;
    std::string console;
  };
  // Some cases supply a value just to get past an earlier check: element 93 has its mass given so
  // that the density is what fails. The amounts 150 and -50 add up to 100, so a test of the sum
  // alone would accept them.
  const std::vector<setup_case> cases = {
      {"A: primary above 92",
       93,
       0,
       1,
       {{6, 0, 100, 40}},
       "  E R R O R :   Aini is not defined !\n" + press},
      {"B: component above 92",
       2,
       0,
       1,
       {{6, 0, 50, 40}, {95, 0, 50, 40}},
       "  E R R O R :   A  for materilal  with  Z= 95 is not defined !\n" + press},
      {"C: density of element 93",
       2,
       0,
       0,
       {{93, 200, 100, 40}},
       "  E R R O R :   Density is not defined !\n" + press},
      {"B: mass 0 and Z 0",
       2,
       0,
       1,
       {{0, 0, 100, 40}},
       "  E R R O R :   A  for materilal  with  Z= 0 is not defined !\n" + press},
      {"primary Z below 1 with its mass",
       0.5,
       4,
       1,
       {{6, 0, 100, 40}},
       "  E R R O R :   Z below 1 is not allowed !\n" + press},
      {"component Z below 1 with its mass",
       2,
       0,
       1,
       {{-3, 12, 100, 40}},
       "  E R R O R :   Z below 1 is not allowed !\n" + press},
      {"negative amount",
       2,
       0,
       1,
       {{6, 0, 150, 40}, {8, 0, -50, 40}},
       "  E R R O R :   Atomic per cents of the components are not positive !\n" + press},
      {"amounts add up to 0",
       2,
       0,
       1,
       {{6, 0, 0, 40}},
       "  E R R O R :   Atomic per cents of the components are not positive !\n" + press},
      // No element above 118: tested with the Z-below-1 test of the same particle.
      {"primary Z 119 with its mass",
       119,
       300,
       1,
       {{6, 0, 100, 40}},
       "  E R R O R :   Z above 118 is not allowed !\n" + press},
      {"primary Z 1e308 with its mass", 1e308, 4, 1, {{6, 0, 100, 40}}, above_118},
      {"second component Z 118.9995 (index 119) with its mass",
       2,
       0,
       1,
       {{6, 0, 50, 40}, {118.9995, 300, 50, 40}},
       above_118},
      // Values beyond a double's range: tested once the material is complete.
      {"amounts summing to infinity",
       2,
       0,
       1,
       {{6, 0, 1e308, 40}, {8, 0, 1e308, 40}},
       out_of_range},
      {"infinite amount", 2, 0, 1, {{6, 0, infinity, 40}}, out_of_range},
      {"infinite density", 2, 0, infinity, {{6, 0, 100, 40}}, out_of_range},
      {"infinite mass", 2, 0, 1, {{6, infinity, 100, 40}}, out_of_range},
      {"infinite Ed", 2, 0, 1, {{6, 0, 100, infinity}}, out_of_range},
      {"n0 overflows", 2, 0, 1e308, {{6, 1e-10, 100, 40}}, out_of_range},
  };
  for (const setup_case& c : cases) {
    SCOPED_TRACE(c.what);
    next_case();
    // Without a fresh task, nk would stay at 2 after a two-component case and a stale second
    // component would join the next one.
    task = task_records{};
    task.zaini.zini = c.zini;
    task.zaini.aini = c.aini;
    task.basic.dens = c.dens;
    for (std::size_t k = 0; k < c.components.size(); ++k) {
      const auto& v = c.components[k];
      component(static_cast<int>(k + 1), v[0], v[1], v[2], v[3]);
    }
    EXPECT_EQ(set_up(), status_error);
    EXPECT_EQ(console(), c.console);
    // set_up opened the file before the run, so empty text shows that nothing was written ahead of
    // the failed check.
    EXPECT_EQ(read_file("check.kvx"), "");
  }
}

TEST(ElementIndex, TruncatesTowardZeroAndHoldsHugeValues) {
  EXPECT_EQ(element_index(13.9995, 0.001f), 14);
  EXPECT_EQ(element_index(13.9995, 0.0001f), 13);
  // The sum -0.499 gives 0, where rounding down would give -1.
  EXPECT_EQ(element_index(-0.5, 0.001f), 0);
  // A value too large for an int is held at the largest one, since a plain cast would be
  // undefined.
  EXPECT_EQ(element_index(1e300, 0.001f), 2147483647);
  EXPECT_EQ(element_index(std::nan(""), 0.001f), 0);
}

}  // namespace
}  // namespace korvex
