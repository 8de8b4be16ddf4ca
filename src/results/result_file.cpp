/*
 * Builds the header and data lines of a pair's result table from Fortran-style formats and sends
 * them to result_unit. The header is a list of three statements, which is either written to the
 * unit or rendered to a string, so both ways share one source. Data lines go in two steps:
 * rendering into a caller's string, which does not touch the unit, and writing the finished text.
 * The unit is the shared state: a file is opened or continued before lines are written and closed
 * after them.
 */
#include "results/result_file.h"

#include <array>
#include <span>
#include <string>
#include <vector>

#include "physics/columns.h"
#include "results/kept_open.h"
#include "task/unit_numbers.h"
#include "textio/format.h"
#include "textio/units.h"

namespace korvex {

namespace {

// The header lines of the columns as one statement: ' 1 col: energy',/,' 2 col: ...
const std::string& columns_format() {
  // Kept for the rest of the run because header_statement holds only a view of the format; a
  // string local to each call would leave that view dangling.
  static const std::string format = [] {
    std::string f = "(";
    for (const result_column& column : result_columns) {
      if (column.number > 1) f += ",/,";
      f.append("'").append(column.header).append("'");
    }
    return f + ")";
  }();
  return format;
}

constexpr std::string_view pair_line_format =
    "(2F6.1,5X,2F6.1,'    Z1, A1 + Z2,A2  for Zeff,Aeff=',2F6.1,'      (7 lines:comments)')";
constexpr std::string_view data_line_format = "(6g12.5)";

// One statement of the header: its format and its values.
struct header_statement {
  std::string_view format;
  std::vector<fmt_value> values;
};

// The header of a pair's result file, statement by statement: the pair line, the column lines,
// the stopping-function line (with Lambda, m and q of the LNS form).
std::array<header_statement, 3> header_statements(const pair_constants& pair, const Zaeff& zaeff,
                                                  const stopping_form& form) {
  std::vector<fmt_value> form_values;
  // Any other form leaves the list empty, and its header format is then rendered without values.
  if (form.lns()) form_values = {form.aux1.lambda, form.aux1.m, form.aux1.q};
  return {{{pair_line_format, {pair.z1, pair.a1, pair.z2, pair.a2, zaeff.zeff, zaeff.aeff}},
           {columns_format(), {}},
           {form.header_format(), std::move(form_values)}}};
}

std::array<fmt_value, result_columns.size()> data_line_values(double energy,
                                                              const point_values& columns) {
  // A column added to result_columns stops the build here until data_line_format gets a field for
  // it.
  static_assert(result_columns.size() == 6, "the format of a data line has six fields");
  std::array<fmt_value, result_columns.size()> line;
  line[0] = energy;
  // Field 0 holds the energy, so value k goes to field k + 1.
  for (std::size_t k = 0; k < point_columns; ++k) line[k + 1] = columns[k];
  return line;
}

}  // namespace

void open_result_file(const text12& name, const pair_constants& pair, const Zaeff& zaeff,
                      const stopping_form& form) {
  refuse_kept_file(result_unit, name.view(), "the result file");
  open_unit(result_unit, name.view(), unit_role::output);
  for (const header_statement& statement : header_statements(pair, zaeff, form)) {
    write_fmt(result_unit, statement.format, statement.values);
  }
}

std::string result_header_text(const pair_constants& pair, const Zaeff& zaeff,
                               const stopping_form& form) {
  std::string text;
  for (const header_statement& statement : header_statements(pair, zaeff, form)) {
    text += format_statement(statement.format, statement.values);
  }
  return text;
}

void continue_result_file(const text12& name, std::int64_t lines) {
  open_unit_after_lines(result_unit, name.view(), lines);
}

std::string result_line_text(double energy, const point_values& columns) {
  std::string line;
  append_result_line(energy, columns, line);
  return line;
}

void append_result_line(double energy, const point_values& columns, std::string& out) {
  // Constructed once, on the first call; the language makes that initialization thread-safe, so
  // threads may arrive here together, each with its own `out`.
  static const statement_format data_line(data_line_format);
  data_line.render(data_line_values(energy, columns), out);
}

void write_result_lines(std::string_view lines) {
  write_rendered_lines(result_unit, data_line_format, lines);
}

void close_result_file() {
  close_unit(result_unit);
}

}  // namespace korvex
