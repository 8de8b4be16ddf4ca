/*
 * Produces the arc-dpa table that stands beside a result file: a heading with the constants of the
 * pair, then lines of energy and rates. A table is either started with its heading or taken up
 * again after a given number of lines; lines rendered to text beforehand are then written to the
 * same unit until it is closed. The heading can also be had as text alone. A separate check
 * compares table names with result names before they can collide.
 */
#include "results/arc_file.h"

#include <array>
#include <map>

#include "physics/columns.h"
#include "results/kept_open.h"
#include "task/unit_numbers.h"
#include "textio/files.h"
#include "textio/format.h"
#include "textio/units.h"

namespace korvex {

namespace {

constexpr std::string_view pair_line_format =
    "(2F6.1,5X,2F6.1,'    Z1, A1 + Z2,A2  for Zeff,Aeff=',2F6.1,'      (8 lines:comments)')";
constexpr std::string_view parameter_line_format =
    "(' ARC-DPA   Ed=',F8.2,' eV    b=',F9.4,'    c=',F9.4)";

std::array<fmt_value, 6> pair_line_values(const pair_constants& pair, const Zaeff& zaeff) {
  return {pair.z1, pair.a1, pair.z2, pair.a2, zaeff.zeff, zaeff.aeff};
}

// pair.arc must be set, as it is read without a test. The factor 1e6 turns ed into the eV of the
// heading: 4e-5 prints as 40.00.
std::array<fmt_value, 3> parameter_line_values(const pair_constants& pair) {
  return {pair.ed1.ed * 1e6, pair.arc->b, pair.arc->c};
}

}  // namespace

std::string arc_file_name(const text12& result_name) {
  return std::string(result_name.trimmed()) + ".arc";
}

void open_arc_file(const text12& result_name, const pair_constants& pair, const Zaeff& zaeff) {
  const std::string name = arc_file_name(result_name);
  refuse_kept_file(arc_unit, name, "the arc-dpa table");
  open_unit(arc_unit, name, unit_role::output);
  write_fmt(arc_unit, pair_line_format, pair_line_values(pair, zaeff));
  write_fmt(arc_unit, parameter_line_format, parameter_line_values(pair));
  for (std::string_view line : arc_count_lines) write_text(arc_unit, line);
  for (std::string_view line : arc_column_lines) write_text(arc_unit, line);
}

// Must stay in step with open_arc_file, which writes the same lines in the same order to the unit.
std::string arc_header_text(const pair_constants& pair, const Zaeff& zaeff) {
  std::string text = format_statement(pair_line_format, pair_line_values(pair, zaeff));
  text += format_statement(parameter_line_format, parameter_line_values(pair));
  for (std::string_view line : arc_count_lines) text.append(line).append("\n");
  for (std::string_view line : arc_column_lines) text.append(line).append("\n");
  return text;
}

void continue_arc_file(const text12& result_name, std::int64_t lines) {
  open_unit_after_lines(arc_unit, arc_file_name(result_name), lines);
}

namespace {
constexpr std::string_view data_line_format = "(5g12.5)";
}  // namespace

void append_arc_line(double energy, const point_values& values, std::string& out) {
  // Built on the first call and reused, so the format is not parsed again for each line.
  static const statement_format data_line(data_line_format);
  const double standard_rate = values[standard_nrt_value];
  const double arc_rate = values[arc_value];
  // A standard rate of zero gives a ratio of 0 instead of a division by zero; rates of 30 and 40
  // give 0.75.
  const double ratio = standard_rate != 0 ? arc_rate / standard_rate : 0.0;
  const fmt_value line[] = {energy, values[nrt], standard_rate, arc_rate, ratio};
  data_line.render(line, out);
}

// The lines must come from append_arc_line, which renders with this same format.
void write_arc_lines(std::string_view lines) {
  write_rendered_lines(arc_unit, data_line_format, lines);
}

void close_arc_file() {
  close_unit(arc_unit);
}

std::vector<arc_name_clash> arc_name_clashes(std::span<const pair_constants> pairs,
                                             const Filenames& names) {
  std::map<std::string, const pair_constants*> result_of;
  for (const pair_constants& pair : pairs) {
    // emplace keeps the first pair where two share a result file.
    result_of.emplace(file_identity(names.fname(pair.p, pair.i).view()), &pair);
  }
  std::vector<arc_name_clash> clashes;
  for (const pair_constants& pair : pairs) {
    const std::string arc_name = arc_file_name(names.fname(pair.p, pair.i));
    // A result named x has the table x.arc, which clashes if another pair's result is itself named
    // x.arc. Identities are compared, not spellings.
    auto it = result_of.find(file_identity(arc_name));
    if (it != result_of.end()) clashes.push_back({it->second, &pair, arc_name});
  }
  return clashes;
}

}  // namespace korvex
