/*
 * Settles which arc-dpa parameters a run uses and refuses a task they do not cover. The table is
 * loaded into the request once, the built-in values first and a file's over them, and the task's
 * components are then looked up in it by element index. The refusal messages are collected apart
 * from the stop, so a check can show them in its own form while a run prints them and ends.
 */
#include "run/arc_setup.h"

#include "material/elements.h"
#include "run/pair_name.h"
#include "textio/files.h"
#include "textio/json.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace korvex {

arc_table load_arc_table(std::string_view file, std::string_view program) {
  arc_table table = arc_table::built_in();
  if (file.empty()) return table;
  const std::string lead =
      std::string(program) + ": the arc-dpa parameter file " + std::string(file);
  // Room for every element's line, with comments.
  constexpr std::size_t largest_file = 1 << 20;
  std::string text;
  std::string problem = read_regular_file(file, largest_file, text);
  if (!problem.empty()) {
    write_error_line(lead + " cannot be read: " + problem);
    stop_run(status_failure);
  }
  std::vector<arc_file_error> errors = read_arc_parameters(text, table);
  if (errors.empty()) return table;
  // Every bad line is reported before the stop, so one attempt shows them all. The table is not
  // returned after an error.
  for (const arc_file_error& e : errors) {
    write_error_line(lead + ", line " + std::to_string(e.line) + ": " + e.reason);
  }
  write_error_line(std::string(program) + ": the file is to hold " + std::string(arc_file_syntax));
  stop_run(status_failure);
}

run_request with_arc_parameters(run_request request) {
  // Parameters that the request already carries are kept, so passing it through here again does
  // not read the file a second time.
  if (request.arc && !request.arc_parameters) {
    request.arc_parameters = load_arc_table(request.arc_file, request.program);
  }
  return request;
}

void refuse_unusable_arc(const task_records& task, const arc_table& table) {
  const std::vector<std::string> lines = arc_refusal_lines(task, table);
  if (lines.empty()) return;
  for (const std::string& line : lines) write_text(console_unit, line);
  stop_run(status_error);
}

std::optional<arc_parameters> arc_parameters_of(const arc_table& table, double z) {
  const std::int32_t index = element_index(z, element_lookup_offset);
  // The table is asked whether it holds the element before its entry is fetched; absence becomes
  // an empty optional that callers must test.
  if (!table.has(index)) return std::nullopt;
  return table.of(index);
}

std::vector<std::string> arc_refusal_lines(const task_records& task, const arc_table& table) {
  std::vector<std::string> lines;
  // The damage energy of a recoil is below the projectile's energy, and that at most emax.
  const double top = task.param01.emax * 1000;
  for (int k = 1; k <= task.z2a2.nk; ++k) {
    const std::int32_t z = element_index(task.z2a2.zk(k), element_lookup_offset);
    const std::string component = std::string(element_symbol(z)) + " (Z " + std::to_string(z) +
                                  "), component " + std::to_string(k) + " of the material";
    const std::optional<arc_parameters> p = arc_parameters_of(table, task.z2a2.zk(k));
    // This test comes first because the next branch dereferences p.
    if (!p) {
      lines.push_back("no arc-dpa parameters for " + component);
    } else if (!arc_efficiency_computable(*p, Ed1{task.z2a2.edk(k)}, top)) {
      lines.push_back("the arc-dpa parameters of " + component + ", b " + shortest_text(p->b) +
                      " and c " + shortest_text(p->c) +
                      ", give an efficiency that a double cannot hold: (2 Ed/0.8)^b or "
                      "T_dam^b up to emax lies beyond its range");
    }
  }
  // The hint comes last and only after a refusal, so an empty result means the task is usable and
  // one bad component gives two lines. The text form of the check relies on this order: it marks
  // every line but the last as an error.
  if (!lines.empty()) {
    lines.push_back("give them with --arc-dpa=FILE, a file of " + std::string(arc_file_syntax));
  }
  return lines;
}

std::string arc_clash_text(const arc_name_clash& clash, const Filenames& names) {
  const std::string result_name(names.fname(clash.result_pair->p, clash.result_pair->i).trimmed());
  // The result file's own name is added only where it is spelled differently, as when ./a.arc and
  // a.arc are one file.
  const std::string same = result_name == clash.arc_name ? "" : " " + result_name;
  return "the arc-dpa table " + clash.arc_name + " of " + pair_name(*clash.arc_pair) +
         " is the result file" + same + " of " +
         (clash.result_pair == clash.arc_pair ? "the same pair" : pair_name(*clash.result_pair));
}

}  // namespace korvex
