// The built-in element table, Z = 1..92.
#pragma once

namespace korvex {

// Fills datatab1 with the element table: atomic weight wt (u), density ro (g/cm3), mean excitation
// energy ri (eV) and principal mass number ia for Z = 1..92; zero for Z = 93..101.
void datatab();

}  // namespace korvex
