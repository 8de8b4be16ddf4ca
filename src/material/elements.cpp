/*
 * Turns a real atomic number into a whole index and gives the symbol, printed name or built-in
 * data that belong to it. A particle name takes the index first, then the symbol, then the rounded
 * mass. The constants sit in zero-based arrays while callers count from Z = 1, so each access
 * shifts by one. Nothing here changes between calls; the numeric data leaves only through the
 * arrays a caller hands in to be filled.
 */
#include "material/elements.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "task/records.h"

namespace korvex {

std::int32_t element_index(double z, double offset) {
  double v = z + offset;
  // A not-a-number fails both comparisons below and would reach the cast, where its conversion is
  // undefined. Index 0 has no element.
  if (std::isnan(v)) return 0;
  // Converting a double outside the integer's range is undefined, so both ends are cut off before
  // the cast. Infinities end here too.
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Z = 2 and mass 4.0026 give "He-4". Halves round away from zero, so a mass of 72.5 prints as 73.
// A Z without a symbol still gives a name, with "?" before the dash.
std::string particle_name(double z, double a) {
  return std::string(element_symbol(element_index(z, element_lookup_offset))) + "-" +
         std::to_string(std::lround(a));
}

namespace {

constexpr int table_elements = 92;

// One element: principal mass number, atomic weight (u), density (g/cm3), mean excitation energy
// (eV). The reals are single-precision values.
struct element_row {
  std::int32_t ia;
  // The float type is part of the data: widened to double, 1.0079f differs from 1.0079 after about
  // seven digits. Storing these columns as double would shift the results computed from them
  // slightly.
  float wt;
  float ro;
  float ri;
};

// Row Z - 1 holds element Z.
constexpr std::array<element_row, table_elements> element_table = {{
    {1, 1.0079f, 0.071486f, 19.6f},    // 1
    {4, 4.0026f, 0.12588f, 39.0f},     // 2
    {7, 6.941f, 0.534f, 42.2f},        // 3
    {9, 9.0122f, 1.848f, 63.7f},       // 4
    {11, 10.811f, 2.3502f, 76.0f},     // 5
    {12, 12.011f, 2.253f, 79.1f},      // 6
    {14, 14.007f, 1.026f, 84.2f},      // 7
    {16, 15.999f, 1.426f, 96.0f},      // 8
    {19, 18.998f, 1.1111f, 107.0f},    // 9
    {20, 20.1797f, 1.204f, 133.0f},    // 10
    {23, 22.9898f, 0.97f, 149.0f},     // 11
    {24, 24.305f, 1.7366f, 156.0f},    // 12
    {27, 26.9815f, 2.702f, 170.0f},    // 13
    {28, 28.086f, 2.3212f, 171.0f},    // 14
    {31, 30.9737f, 1.8219f, 173.0f},   // 15
    {32, 32.066f, 2.0686f, 184.0f},    // 16
    {35, 35.453f, 1.8956f, 178.0f},    // 17
    {40, 39.948f, 1.6504f, 190.0f},    // 18
    {39, 39.0983f, 0.86318f, 190.0f},  // 19
    {40, 40.08f, 1.54f, 198.0f},       // 20
    {45, 44.956f, 2.989f, 225.0f},     // 21
    {48, 47.9f, 4.5189f, 231.0f},      // 22
    {51, 50.942f, 5.96f, 249.0f},      // 23
    {52, 51.996f, 7.2f, 265.0f},       // 24
    {55, 54.938f, 7.4341f, 275.0f},    // 25
    {56, 55.847f, 7.8658f, 286.0f},    // 26
    {59, 58.933f, 8.9f, 306.0f},       // 27
    {58, 58.69f, 8.8955f, 321.0f},     // 28
    {63, 63.546f, 8.92f, 332.0f},      // 29
    {64, 65.39f, 7.14f, 330.0f},       // 30
    {69, 69.72f, 5.904f, 334.0f},      // 31
    {74, 72.61f, 5.35f, 335.0f},       // 32
    {75, 74.922f, 5.727f, 353.0f},     // 33
    {80, 78.96f, 4.81f, 351.0f},       // 34
    {79, 79.904f, 3.199f, 317.0f},     // 35
    {84, 83.8f, 2.6021f, 348.0f},      // 36
    {85, 85.47f, 1.532f, 364.0f},      // 37
    {88, 87.62f, 2.6f, 366.0f},        // 38
    {89, 88.905f, 4.469f, 375.0f},     // 39
    {90, 91.22f, 6.49f, 389.0f},       // 40
    {93, 92.906f, 8.57f, 417.0f},      // 41
    {98, 95.94f, 10.206f, 423.0f},     // 42
    {97, 97.0f, 11.5f, 428.0f},        // 43
    {102, 101.07f, 12.3f, 441.0f},     // 44
    {103, 102.91f, 12.399f, 468.0f},   // 45
    {106, 106.4f, 12.02f, 476.0f},     // 46
    {107, 107.87f, 10.473f, 488.0f},   // 47
    {114, 112.4f, 8.642f, 441.0f},     // 48
    {115, 114.82f, 7.3f, 481.0f},      // 49
    {120, 118.71f, 7.2816f, 478.0f},   // 50
    {121, 121.75f, 6.684f, 472.0f},    // 51
    {130, 127.6f, 6.25f, 485.0f},      // 52
    {127, 126.9f, 4.9373f, 455.0f},    // 53
    {132, 131.3f, 3.0589f, 440.0f},    // 54
    {133, 132.91f, 1.8785f, 488.0f},   // 55
    {138, 137.327f, 3.51f, 491.0f},    // 56
    {139, 138.91f, 6.1738f, 472.0f},   // 57
    {140, 140.12f, 6.6724f, 501.0f},   // 58
    {141, 140.91f, 6.773f, 513.0f},    // 59
    {142, 144.24f, 7.008f, 546.0f},    // 60
    {148, 148.0f, 6.475f, 560.0f},     // 61
    {152, 150.36f, 7.52f, 566.0f},     // 62
    {153, 151.97f, 5.244f, 580.0f},    // 63
    {158, 157.25f, 7.901f, 586.0f},    // 64
    {159, 158.93f, 8.23f, 614.0f},     // 65
    {164, 162.5f, 8.551f, 603.0f},     // 66
    {165, 164.93f, 8.795f, 641.0f},    // 67
    {166, 167.26f, 9.066f, 661.0f},    // 68
    {169, 168.93f, 9.321f, 683.0f},    // 69
    {174, 173.04f, 6.96f, 684.0f},     // 70
    {175, 174.97f, 9.841f, 694.0f},    // 71
    {180, 178.49f, 13.31f, 675.0f},    // 72
    {181, 180.95f, 16.601f, 729.0f},   // 73
    {184, 183.85f, 19.35f, 735.0f},    // 74
    {187, 186.2f, 20.53f, 749.0f},     // 75
    {192, 190.2f, 22.48f, 746.0f},     // 76
    {193, 192.2f, 22.421f, 757.0f},    // 77
    {195, 195.08f, 21.45f, 792.0f},    // 78
    {197, 196.97f, 19.311f, 789.0f},   // 79
    {202, 200.59f, 13.5462f, 800.0f},  // 80
    {205, 204.38f, 11.85f, 810.0f},    // 81
    {208, 207.19f, 11.3437f, 787.0f},  // 82
    {209, 208.98f, 9.8f, 819.0f},      // 83
    {209, 210.0f, 9.2511f, 830.0f},    // 84
    {210, 210.0f, 10.0f, 756.95f},     // 85
    {222, 222.0f, 9.91f, 736.54f},     // 86
    {223, 223.0f, 10.0f, 827.0f},      // 87
    {226, 226.0f, 5.0222f, 826.0f},    // 88
    {227, 227.0f, 10.0f, 841.0f},      // 89
    {232, 232.0f, 11.658f, 847.0f},    // 90
    {231, 231.0f, 15.37f, 878.0f},     // 91
    {238, 238.03f, 19.043f, 842.0f},   // 92
}};

// Position is the only link to Z: entry Z - 1 holds the symbol. With the size fixed at 118, a
// dropped entry would still compile, shift the later symbols and leave an empty one at the end.
constexpr std::array<std::string_view, 118> symbols = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re",
    "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db",
    "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og",
};

}  // namespace

std::string_view element_symbol(std::int32_t z) {
  // The lower bound is tested first, so the cast and the subtraction see positive values only. The
  // limits that element_index returns for huge inputs both end in "?".
  return z >= 1 && static_cast<std::size_t>(z) <= symbols.size()
             ? symbols[static_cast<std::size_t>(z - 1)]
             : std::string_view("?");
}

void datatab(Datatab1& datatab1) {
  for (int z = 1; z <= table_elements; ++z) {
    const element_row& row = element_table[static_cast<std::size_t>(z - 1)];
    datatab1.ia(z) = row.ia;
    datatab1.wt(z) = row.wt;
    datatab1.ro(z) = row.ro;
    datatab1.ri(z) = row.ri;
  }
  // The rest of the arrays is cleared so that no earlier content survives. The material set-up
  // takes a zero mass or density as having no built-in value, which makes the input supply it for
  // these elements.
  for (int z = table_elements + 1; z <= max_elements; ++z) {
    datatab1.ia(z) = 0;
    datatab1.wt(z) = 0;
    datatab1.ro(z) = 0;
    datatab1.ri(z) = 0;
  }
}

}  // namespace korvex
