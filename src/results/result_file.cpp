#include "results/result_file.h"

#include <string>

#include "physics/columns.h"
#include "task/unit_numbers.h"
#include "textio/textio.h"

namespace korvex {

namespace {

// The header lines of the columns as one statement: ' 1 col: energy',/,' 2 col: ...
const std::string& columns_format() {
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

}  // namespace

void open_result_file(const text12& name, const pair_constants& pair, const Zaeff& zaeff,
                      const stopping_form& form) {
  switch (file_the_run_keeps(name.view())) {
    case kept_file::input:
      fail_open(result_unit, name.view(), "the result file is the input file");
    case kept_file::check:
      fail_open(result_unit, name.view(), "the result file is the check file");
    case kept_file::none:
      break;
  }
  open_unit(result_unit, name.view());

  write_fmt(
      result_unit,
      "(2F6.1,5X,2F6.1,'    Z1, A1 + Z2,A2  for Zeff,Aeff=',2F6.1,'      (7 lines:comments)')",
      {pair.z1, pair.a1, pair.z2, pair.a2, zaeff.zeff, zaeff.aeff});
  write_fmt(result_unit, columns_format());
  if (form.lns()) {
    write_fmt(result_unit, form.header_format(), {form.aux1.lambda, form.aux1.m, form.aux1.q});
  } else {
    write_fmt(result_unit, form.header_format());
  }
}

void write_result_line(double energy, const point_values& columns) {
  static_assert(result_columns.size() == 6, "the format of a data line has six fields");
  std::array<fmt_value, result_columns.size()> line;
  line[0] = energy;
  for (std::size_t k = 0; k < columns.size(); ++k) line[k + 1] = columns[k];
  write_fmt(result_unit, "(6g12.5)", std::span<const fmt_value>(line));
}

void close_result_file() {
  close_unit(result_unit);
}

}  // namespace korvex
