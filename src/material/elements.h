// The built-in element table, Z = 1..92.
#pragma once

#include <cstdint>
#include <string_view>

#include "task/records.h"

namespace korvex {

// The chemical symbol of element z (1..118), or "?" for any other index.
std::string_view element_symbol(std::int32_t z);

// Fills `datatab1` with the element table: atomic weight wt (u), density ro (g/cm3), mean
// excitation energy ri (eV) and principal mass number ia for Z = 1..92; zero for Z = 93..101.
void datatab(Datatab1& datatab1);

}  // namespace korvex
