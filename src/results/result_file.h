// The result file of a projectile-target pair: eight header lines and one line per energy.
#pragma once

#include "physics/pair.h"
#include "task/records.h"
#include "task/stopping_form.h"

namespace korvex {

// Opens the result file `name` of the pair and writes its header: the pair, the material's means
// `zaeff`, the columns and the stopping form. A name that is the input file or the check file ends
// the run through the failure report before that file is touched.
void open_result_file(const text12& name, const pair_constants& pair, const Zaeff& zaeff,
                      const stopping_form& form);

// One data line: the energy and the values of the other columns.
void write_result_line(double energy, const point_values& columns);

void close_result_file();

}  // namespace korvex
