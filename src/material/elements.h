// The elements: the index of a real atomic number, the symbols, the names of particles, and the
// built-in element table, Z = 1..92.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "task/records.h"

namespace korvex {

// The offset of the element lookup: the element of atomic number z is z + 0.001 truncated.
inline constexpr double element_lookup_offset = 0.001f;

// Element index of a real atomic number: z + offset truncated toward zero. Values beyond the
// range of an integer are held at its limits (they have no element either way).
std::int32_t element_index(double z, double offset);

// "He-4": the element's symbol of atomic number z (as read, see element_lookup_offset) and the
// mass a rounded to a whole number.
std::string particle_name(double z, double a);

// The chemical symbol of element z (1..118), or "?" for any other index.
std::string_view element_symbol(std::int32_t z);

// Fills `datatab1` with the element table: atomic weight wt (u), density ro (g/cm3), mean
// excitation energy ri (eV) and principal mass number ia for Z = 1..92; zero for Z = 93..101.
void datatab(Datatab1& datatab1);

}  // namespace korvex
