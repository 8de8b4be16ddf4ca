// The result file of a projectile-target pair: eight header lines and one line per energy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "physics/pair.h"
#include "task/records.h"
#include "task/stopping_form.h"

namespace korvex {

// Opens the result file `name` of the pair and writes its header: the pair, the material's means
// `zaeff`, the columns and the stopping form. A name that is the input file or the check file ends
// the run through the failure report before that file is touched.
void open_result_file(const text12& name, const pair_constants& pair, const Zaeff& zaeff,
                      const stopping_form& form);

// The header's lines as open_result_file writes them, each ended by '\n'.
std::string result_header_text(const pair_constants& pair, const Zaeff& zaeff,
                               const stopping_form& form);

// Opens the result file `name` that a resumed run goes on writing after its first `lines` lines
// (header and data lines), which it keeps.
void continue_result_file(const text12& name, std::int64_t lines);

// The text of a data line (the energy and the values of the other columns), ended by '\n'.
std::string result_line_text(double energy, const point_values& columns);

// The same text appended to `out`; on any thread.
void append_result_line(double energy, const point_values& columns, std::string& out);

// Writes data lines made by append_result_line (whole lines, any number) in one write.
void write_result_lines(std::string_view lines);

void close_result_file();

}  // namespace korvex
