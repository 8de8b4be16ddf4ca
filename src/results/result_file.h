// The result file of a projectile-target pair: eight header lines and one line per energy.
#pragma once

#include <cstdint>

#include "physics/pair.h"
#include "task/records.h"

namespace korvex {

// Opens the result file `name` of the pair and writes its header: the pair, the material's means
// `zaeff`, and the stopping-function form (idsdt, with the LNS parameters `aux1`). A name that is
// the input file or the check file ends the run through the failure report before that file is
// touched.
void open_result_file(const text12& name, const pair_constants& pair, const Zaeff& zaeff,
                      std::int32_t idsdt, const Aux1& aux1);

// One data line: the energy and the five column values.
void write_result_line(double energy, const point_values& columns);

void close_result_file();

}  // namespace korvex
