// Completion of the material and the check file "check.kvx".
#pragma once

#include "task/task.h"

namespace korvex {

// Completes the task as read: fills the element table, default masses and density, turns the
// amounts into atom fractions, derives zeff, aeff, amean and n0 and writes the check file. An
// undefined value ends the run with a message.
void precalculation(task_records& task);

}  // namespace korvex
