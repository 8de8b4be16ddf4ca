/*
 * Turns numbers into text without padding: three of the functions render into a wide field and
 * strip its blanks, the last converts directly with to_chars.
 */
#include "check/wording.h"

#include <array>
#include <charconv>

#include "textio/format.h"

namespace korvex {

namespace {

std::string trimmed(std::string s) {
  std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

}  // namespace

std::string fixed(double value, int decimals) {
  return trimmed(render_f(value, 40, decimals));
}

std::string exponent(double value, int digits) {
  // One digit stands before the point, so 6 significant digits ask for 5 decimals.
  return trimmed(render_e(value, 40, digits - 1, 1));
}

std::string general(double value) {
  std::string s = trimmed(render_g(value, 12, 5, 0));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string significant(double value) {
  // Six digits with sign, point and exponent, as in -1.23457e-308, take 13 characters, well within
  // the buffer.
  std::array<char, 32> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                              std::chars_format::general, 6);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace korvex
