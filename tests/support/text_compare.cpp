/*
 * Finds the first byte at which two texts part and prints the line around it from both, with line
 * and column counted from 1. One offset and one line start, both taken from the expected text,
 * serve for the actual text too, since the two are identical up to that byte. The folder
 * comparison applies this to each name found in both maps, and an empty result means equal
 * throughout.
 */
#include "support/text_compare.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace korvex::testing {
namespace {

constexpr std::size_t shown_width = 160;

std::string escaped(std::string_view text) {
  std::string out;
  // Unsigned, so bytes from 0x80 up don't turn negative, which would make %02x print more than two
  // digits.
  for (unsigned char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char code[8];
          std::snprintf(code, sizeof code, "\\x%02x", c);
          out += code;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

// The line of `text` starting at `start`, quoted, cut to a window around `column` (0-based).
std::string shown_line(const std::string& text, std::size_t start, std::size_t column) {
  if (start >= text.size()) return "<end of text>";
  std::size_t end = text.find('\n', start);
  const bool terminated = end != std::string::npos;
  if (!terminated) end = text.size();
  std::string_view line(text.data() + start, end - start);

  std::string prefix, suffix;
  // The cut comes before escaping, so no escape sequence is split. In a 500-byte line, column 300
  // shows bytes 220 to 379; column 450 would start at 370 but is held back to 340, keeping the
  // window full.
  if (line.size() > shown_width) {
    std::size_t from = column > shown_width / 2 ? column - shown_width / 2 : 0;
    from = std::min(from, line.size() - shown_width);
    if (from > 0) prefix = "...";
    if (from + shown_width < line.size()) suffix = "...";
    line = line.substr(from, shown_width);
  }
  std::string out = prefix + "\"" + escaped(line) + "\"" + suffix;
  if (!terminated) out += " (no newline at the end)";
  return out;
}

}  // namespace

std::string difference_hint(const std::string& expected, const std::string& actual) {
  if (expected == actual) return {};
  // Stops at the end of the shorter text, so when one is a prefix of the other, the difference
  // lies at its end.
  const auto first_diff =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first;
  const std::size_t at = static_cast<std::size_t>(first_diff - expected.begin());

  const std::size_t line =
      static_cast<std::size_t>(std::count(expected.begin(), expected.begin() + at, '\n')) + 1;
  // Searching from at - 1 keeps a newline that itself differs on the line it ends; at 0 that would
  // wrap round and search the whole text.
  const std::size_t line_start = at == 0 ? 0 : expected.rfind('\n', at - 1) + 1;  // npos + 1 == 0
  const std::size_t column = at - line_start;

  std::string hint = "expected " + std::to_string(expected.size()) + " bytes, got " +
                     std::to_string(actual.size()) + "; first difference at line " +
                     std::to_string(line) + ", column " + std::to_string(column + 1) + "\n";
  hint += "  expected: " + shown_line(expected, line_start, column) + "\n";
  hint += "  actual:   " + shown_line(actual, line_start, column) + "\n";
  return hint;
}

std::string folder_difference(const std::map<std::string, std::string>& expected,
                              const std::map<std::string, std::string>& actual) {
  std::string report;
  for (const auto& [name, content] : expected) {
    auto found = actual.find(name);
    if (found == actual.end()) {
      report += "missing file: " + name + "\n";
    } else if (std::string hint = difference_hint(content, found->second); !hint.empty()) {
      report += "file " + name + " differs: " + hint;
    }
  }
  for (const auto& [name, content] : actual) {
    if (!expected.contains(name)) {
      report += "unexpected file: " + name + " (" + std::to_string(content.size()) + " bytes)\n";
    }
  }
  return report;
}

}  // namespace korvex::testing
