// The input reader: the whole task from the file "input".
#pragma once

#include <cstdint>
#include <vector>

#include "input/notes.h"
#include "task/records.h"

namespace korvex {

// The routine that turns the stopping-function selector into its form as soon as the run
// parameters are read (ft12choice of the collision physics); it may end the run.
using form_choice = void (*)(std::int32_t& idsdt);

// Reads every record of "input" into the task records, handing param01.idsdt to `choose_form`
// right after the run parameters; every error ends the run with a message. With `notes`, it also
// notes the traps of the input it meets (for a check before a run); the reading is the same.
void read_input_korvex(form_choice choose_form, input_notes* notes = nullptr);

// Passes over comment lines (first column *, c, C or !) on the input unit. At the end of the file
// it returns when `flag` is 0 and otherwise ends the run with a message. With `skipped`, the
// comment lines passed over are added to it.
void star(std::int32_t& flag, std::vector<numbered_line>* skipped = nullptr);

// The column (1 to 80) of the first `c` in `line`, or 0.
double findp(const text80& line, char c);

}  // namespace korvex
