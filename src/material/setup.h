// Completion of the material and the check file "check.kvx".
#pragma once

#include <cstdint>

#include "input/notes.h"
#include "task/task.h"

namespace korvex {

// The offset of the element lookup: the element of atomic number z is z + 0.001 truncated.
inline constexpr double element_lookup_offset = 0.001f;

// Element index of a real atomic number: z + offset truncated toward zero. Values beyond the
// range of an integer are held at its limits (they have no element either way).
std::int32_t element_index(double z, double offset);

// Completes the task as read: fills the element table, default masses and density, turns the
// amounts into atom fractions, derives zeff, aeff, amean and n0 and writes the check file. An
// undefined value ends the run with a message; with `refusal`, the code of that refusal is noted
// ("no-density", ...).
void precalculation(task_records& task, refusal_note* refusal = nullptr);

}  // namespace korvex
