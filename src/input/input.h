// The input reader: the whole task from the file "input".
#pragma once

#include <cstdint>

#include "task/records.h"

namespace korvex {


// Reads every record of "input" into the task records; every error ends the run with a message.
void read_input_korvex();

// Passes over comment lines (first column *, c, C or !) on the input unit. At the end of the file
// it returns when `flag` is 0 and otherwise ends the run with a message.
void star(std::int32_t& flag);

// The column (1 to 80) of the first `c` in `line`, or 0.
double findp(const text80& line, char c);

}  // namespace korvex
