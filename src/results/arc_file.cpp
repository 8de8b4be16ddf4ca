#include "results/arc_file.h"

#include "physics/columns.h"
#include "results/kept_open.h"
#include "task/unit_numbers.h"
#include "textio/textio.h"

namespace korvex {

std::string arc_file_name(const text12& result_name) {
  return std::string(result_name.trimmed()) + ".arc";
}

void open_arc_file(const text12& result_name, const pair_constants& pair, const Zaeff& zaeff) {
  const std::string name = arc_file_name(result_name);
  refuse_kept_file(arc_unit, name, "the arc-dpa table");
  open_unit(arc_unit, name, unit_role::output);
  write_fmt(
      arc_unit,
      "(2F6.1,5X,2F6.1,'    Z1, A1 + Z2,A2  for Zeff,Aeff=',2F6.1,'      (8 lines:comments)')",
      {pair.z1, pair.a1, pair.z2, pair.a2, zaeff.zeff, zaeff.aeff});
  write_fmt(arc_unit, "(' ARC-DPA   Ed=',F8.2,' eV    b=',F9.4,'    c=',F9.4)",
            {pair.ed1.ed * 1e6, pair.arc->b, pair.arc->c});
  for (std::string_view line : arc_count_lines) write_text(arc_unit, line);
  for (std::string_view line : arc_column_lines) write_text(arc_unit, line);
}

namespace {
constexpr std::string_view data_line_format = "(5g12.5)";
}  // namespace

void append_arc_line(double energy, const point_values& values, std::string& out) {
  static const statement_format data_line(data_line_format);
  const double standard_rate = values[standard_nrt_value];
  const double arc_rate = values[arc_value];
  const double ratio = standard_rate != 0 ? arc_rate / standard_rate : 0.0;
  const fmt_value line[] = {energy, values[nrt], standard_rate, arc_rate, ratio};
  data_line.render(line, out);
}

void write_arc_lines(std::string_view lines) {
  write_rendered_lines(arc_unit, data_line_format, lines);
}

void close_arc_file() {
  close_unit(arc_unit);
}

}  // namespace korvex
