/*
 * Selects warnings and file errors from one check_findings for the renderers, handing out pointers
 * instead of copies. The pointers stay good only while those findings live and their vectors are
 * not changed.
 */
#include "check/findings.h"

#include <algorithm>

namespace korvex {

std::vector<const check_warning*> in_line_order(
    const check_findings& found, const std::function<bool(const check_warning&)>& take) {
  std::vector<const check_warning*> taken;
  for (const check_warning& w : found.warnings) {
    if (take(w)) taken.push_back(&w);
  }
  // Stability keeps the order found between two warnings of the same line and kind.
  std::stable_sort(taken.begin(), taken.end(), [](const check_warning* a, const check_warning* b) {
    return a->line != b->line ? a->line < b->line : a->kind < b->kind;
  });
  return taken;
}

std::vector<const file_error*> all_file_errors(const check_findings& found) {
  std::vector<const file_error*> errors;
  if (found.check_file) errors.push_back(&*found.check_file);
  for (const pair_files& files : found.pairs) {
    for (const file_error& e : files.errors) errors.push_back(&e);
  }
  for (const file_error& e : found.clashes) errors.push_back(&e);
  return errors;
}

}  // namespace korvex
