// The input reader: the whole task from the file "input", as one value.
#pragma once

#include <cstdint>
#include <vector>

#include "input/notes.h"
#include "task/records.h"
#include "task/task.h"

namespace korvex {

// Ed is read in eV and held in MeV: times this single-precision factor.
inline constexpr double ev_to_mev = 1.0e-6f;

// The stopping form of the selector idsdt as read (ft12choice of the collision physics; the reader
// judges the selector right after the run parameters). An unknown selector ends the run with its
// message, noted in `refusal` when given ("unknown-selector").
stopping_form ft12choice(std::int32_t idsdt, refusal_note* refusal = nullptr);

// Opens the input unit on "input" and reads the task from it (read_task_records).
task_records read_input_korvex(input_notes* notes = nullptr);

// Reads every record of the task from the connected input unit: the records as read, before the
// material set-up completes them. Every error ends the run with a message. With `notes`, it also
// notes the traps of the input it meets and the code of a refusal (for a check before a run); the
// reading is the same.
task_records read_task_records(input_notes* notes = nullptr);

// Passes over comment lines (first column *, c, C or !) on the input unit. At the end of the file
// it returns when `flag` is 0 and otherwise ends the run with a message (E1, noted in `refusal`
// when given). With `skipped`, the comment lines passed over are added to it.
void star(std::int32_t& flag, std::vector<numbered_line>* skipped = nullptr,
          refusal_note* refusal = nullptr);

// The column (1 to 80) of the first `c` in `line`, or 0.
double findp(const text80& line, char c);

}  // namespace korvex
