// Completion of the material and the check file "check.kvx".
#pragma once

#include "input/notes.h"
#include "task/task.h"

namespace korvex {

// Completes the task as read: fills the element table, default masses and density, turns the
// amounts into atom fractions, derives zeff, aeff, amean and n0 and writes the check file. An
// undefined value ends the run with a message; with `refusal`, the code of that refusal is noted
// ("no-density", ...).
void precalculation(task_records& task, refusal_note* refusal = nullptr);

}  // namespace korvex
