// The arc-dpa table of a projectile-target pair, beside its result file: nine header lines and
// one line per energy with the program's NRT rate, the standard NRT rate, the arc-dpa rate and
// the ratio of the last two.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "physics/pair.h"
#include "task/records.h"

namespace korvex {

// The arc-dpa table's name: the result file's with ".arc" added.
std::string arc_file_name(const text12& result_name);

// The header lines of the counts: the standard NRT count and the arc-dpa count of a recoil of
// damage energy Tdam.
inline constexpr std::string_view arc_count_lines[] = {
    " NRT standard: nu = 0 for Tdam < Ed, 1 for Ed <= Tdam < 2Ed/0.8, 0.8*Tdam/(2Ed) above",
    " arc-dpa: nu * xi, xi = (1-c)/(2Ed/0.8)**b * Tdam**b + c  for Tdam >= 2Ed/0.8, else 1",
};

// The header lines of the table's columns.
inline constexpr std::string_view arc_column_lines[] = {
    " 1 col: energy",
    " 2 col: N0 * ( Int[Ed to Tmax] nu(T)sig(T)dt )  (units: 1/cm)",
    " 3 col: N0 * ( Int nu(Tdam(T))sig(T)dt ), NRT standard  (units: 1/cm)",
    " 4 col: N0 * ( Int nu(Tdam(T))xi(Tdam(T))sig(T)dt ), arc-dpa  (units: 1/cm)",
    " 5 col: col 4 / col 3  (0 where col 3 is 0)",
};

// Opens the arc-dpa table of the pair whose result file is `result_name` and writes its header:
// the pair, the material's means `zaeff`, the displacement energy and the efficiency's parameters,
// the counts and the columns. A name that is the input file or the check file ends the run
// through the failure report before that file is touched.
void open_arc_file(const text12& result_name, const pair_constants& pair, const Zaeff& zaeff);

// The header's lines as open_arc_file writes them, each ended by '\n'.
std::string arc_header_text(const pair_constants& pair, const Zaeff& zaeff);

// Opens the arc-dpa table that a resumed run goes on writing after its first `lines` lines
// (header and data lines), which it keeps.
void continue_arc_file(const text12& result_name, std::int64_t lines);

// The length of a data line: five fields of twelve characters.
inline constexpr std::size_t arc_line_length = 5 * 12;

// One data line (the energy, the program's NRT rate, the standard NRT and the arc-dpa rates of
// the point and the ratio of the last two) appended to `out`; on any thread.
void append_arc_line(double energy, const point_values& values, std::string& out);

// Writes data lines made by append_arc_line (whole lines, any number) in one write.
void write_arc_lines(std::string_view lines);

void close_arc_file();

// A file that is both a result file and an arc-dpa table of the run (by name or as one file):
// the pair whose result file it is and the pair whose arc-dpa table (the same pair when a table
// would replace its own result file).
struct arc_name_clash {
  const pair_constants* result_pair;
  const pair_constants* arc_pair;
  std::string arc_name;
};

// Every such file of the pairs, in loop order of the arc-dpa tables.
std::vector<arc_name_clash> arc_name_clashes(std::span<const pair_constants> pairs,
                                             const Filenames& names);

}  // namespace korvex
