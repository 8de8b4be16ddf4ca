#include "run/arc_setup.h"

#include "material/elements.h"
#include "material/setup.h"
#include "textio/textio.h"

namespace korvex {

arc_table load_arc_table(std::string_view file, std::string_view program) {
  arc_table table = arc_table::built_in();
  if (file.empty()) return table;
  const std::string lead =
      std::string(program) + ": the arc-dpa parameter file " + std::string(file);
  std::string text;
  std::string problem = read_whole_file(file, text);
  if (!problem.empty()) {
    write_error_line(lead + " cannot be read: " + problem);
    stop_run(status_failure);
  }
  std::vector<arc_file_error> errors = read_arc_parameters(text, table);
  if (errors.empty()) return table;
  for (const arc_file_error& e : errors) {
    write_error_line(lead + ", line " + std::to_string(e.line) + ": " + e.reason);
  }
  write_error_line(std::string(program) + ": the file is to hold " + std::string(arc_file_syntax));
  stop_run(status_failure);
}

std::optional<arc_parameters> arc_parameters_of(const arc_table& table, double z) {
  const std::int32_t index = element_index(z, element_lookup_offset);
  if (!table.has(index)) return std::nullopt;
  return table.of(index);
}

std::vector<std::string> missing_arc_lines(const task_records& task, const arc_table& table) {
  std::vector<std::string> lines;
  for (int k = 1; k <= task.z2a2.nk; ++k) {
    if (arc_parameters_of(table, task.z2a2.zk(k))) continue;
    const std::int32_t z = element_index(task.z2a2.zk(k), element_lookup_offset);
    lines.push_back("no arc-dpa parameters for " + std::string(element_symbol(z)) + " (Z " +
                    std::to_string(z) + "), component " + std::to_string(k) + " of the material");
  }
  if (!lines.empty()) {
    lines.push_back("give them with --arc-dpa=FILE, a file of " + std::string(arc_file_syntax));
  }
  return lines;
}

}  // namespace korvex
