// The result file of a projectile-target pair: eight header lines and one line per energy.
#pragma once

#include <array>

namespace korvex {


// Opens the result file of the pair (projectile p, target component i) and writes its header from
// the current pair in `basic`, `zaeff`, `param01` and `aux1`. A name that is the input file or the
// check file ends the run through the failure report before that file is touched.
void open_result_file(int p, int i);

// One data line: the energy and the five column values.
void write_result_line(double energy, const std::array<double, 5>& columns);

void close_result_file();

}  // namespace korvex
