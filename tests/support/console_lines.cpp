/*
 * Scans captured output for resume lines: one function collects them, the other copies the
 * remaining text unchanged.
 */
#include "support/console_lines.h"

namespace korvex::testing {

std::vector<std::string> resume_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = out.find("\n resume: "); at != std::string::npos;
       at = out.find("\n resume: ", at + 1)) {
    // Without a closing newline, find gives npos and substr cuts the huge length at the end of the
    // text.
    lines.push_back(out.substr(at + 2, out.find('\n', at + 1) - at - 2));
  }
  return lines;
}

std::string without_resume_lines(const std::string& out) {
  std::string kept;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    if (out.compare(at, 9, " resume: ") != 0) kept.append(out, at, end - at);
    at = end;
  }
  return kept;
}

}  // namespace korvex::testing
