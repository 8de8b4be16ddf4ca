/*
 * Gathers the lines of computed points and passes each table's share on in one call, once enough
 * bytes or time have built up.
 */
#include "run/table_writer.h"

#include "results/arc_file.h"
#include "results/result_file.h"

namespace korvex {

void write_table_lines(table_kind table, std::string_view lines) {
  if (lines.empty()) return;
  if (table == table_kind::result) {
    write_result_lines(lines);
  } else {
    write_arc_lines(lines);
  }
}

void table_batch::add(const point_lines& lines, bool result, bool arc) {
  // The age runs from the first lines added to an empty batch, so later ones do not put off the
  // write.
  if (result_.empty() && arc_.empty()) oldest_ = clock::now();
  if (result) result_ += lines.result;
  if (arc) arc_ += lines.arc;
}

bool table_batch::due() const {
  if (result_.empty() && arc_.empty()) return false;
  return result_.size() + arc_.size() >= max_bytes || clock::now() - oldest_ >= max_delay;
}

void table_batch::write() {
  for (auto [kind, lines] : {std::pair{table_kind::result, &result_}, {table_kind::arc, &arc_}}) {
    if (lines->empty()) continue;
    write_table_lines(kind, *lines);
    // Called before the clear, which would empty the text it is given.
    if (written) written(kind, *lines);
    lines->clear();
  }
}

}  // namespace korvex
