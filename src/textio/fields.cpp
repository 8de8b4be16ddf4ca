// The field styles of formatted output: pure functions from a value to the characters of its field.
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "textio/format.h"
#include "textio/internal.h"
#include "textio/numbers.h"

namespace korvex {

using textio_detail::fixed_digits;
using textio_detail::integer_text;
using textio_detail::scientific_digits;

namespace textio_detail {

std::string pad_left(std::string_view s, int w) {
  if (static_cast<int>(s.size()) >= w) return std::string(s);
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + std::string(s);
}

}  // namespace textio_detail

using textio_detail::pad_left;

namespace {

std::string stars(int w) {
  return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*');
}

// Infinities and not-a-number values: the word, right-aligned, or asterisks when it does not fit.
std::string render_special(double value, int w) {
  std::string s = std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
  if (static_cast<int>(s.size()) > w && !std::isnan(value)) s = value < 0 ? "-Inf" : "Inf";
  if (static_cast<int>(s.size()) > w) return stars(w);
  return pad_left(s, w);
}

}  // namespace

std::string render_i(std::int64_t value, int w) {
  std::string s = integer_text(value);
  if (static_cast<int>(s.size()) > w) return stars(w);
  return pad_left(s, w);
}

std::string render_f(double value, int w, int d) {
  if (!std::isfinite(value)) return render_special(value, w);
  std::string digits = fixed_digits(std::fabs(value), d);
  if (d == 0) digits += '.';
  bool all_zero = digits.find_first_of("123456789") == std::string::npos;
  std::string sign = (value < 0 && !all_zero) ? "-" : "";
  std::string s = sign + digits;
  int len = static_cast<int>(s.size());
  if (len <= w) return pad_left(s, w);
  // One column short: the leading zero before the point is the one character that may go.
  if (len == w + 1 && digits[0] == '0') return sign + digits.substr(1);
  return stars(w);
}

std::string render_e(double value, int w, int d, int scale) {
  if (!std::isfinite(value)) return render_special(value, w);
  if (scale != 0 && scale != 1) throw std::logic_error("scale factor other than 0 or 1");
  if (d < 1) throw std::logic_error("exponent field without decimals");
  bool negative = value < 0;
  double a = std::fabs(value);
  int significant = scale == 0 ? d : d + 1;
  std::string digits;
  int p = 0;
  if (a == 0) {
    digits.assign(static_cast<std::size_t>(significant), '0');
  } else {
    // d1.d2...e±x from the exact decimal conversion.
    std::string s = scientific_digits(a, significant - 1);
    std::size_t epos = s.find('e');
    for (std::size_t i = 0; i < epos; ++i)
      if (s[i] != '.') digits += s[i];
    // from_chars takes no "+" sign.
    std::size_t first = s[epos + 1] == '+' ? epos + 2 : epos + 1;
    int x = 0;
    std::from_chars(s.data() + first, s.data() + s.size(), x);
    p = scale == 0 ? x + 1 : x;
  }
  std::string mantissa = scale == 0 ? "." + digits : digits.substr(0, 1) + "." + digits.substr(1);
  int ap = p < 0 ? -p : p;
  // Two exponent digits after the letter E; a third digit takes the place of the letter.
  std::string exponent = integer_text(ap);
  if (ap <= 99) {
    exponent = std::string(p < 0 ? "E-" : "E+") + (ap < 10 ? "0" : "") + exponent;
  } else {
    exponent = std::string(p < 0 ? "-" : "+") + exponent;
  }
  int needed = (scale == 0 ? d + 5 : d + 6) + (negative ? 1 : 0);
  if (needed > w) return stars(w);
  if (scale == 0 && needed < w) mantissa = "0" + mantissa;
  return pad_left((negative ? "-" : "") + mantissa + exponent, w);
}

std::string render_g(double value, int w, int d, int scale) {
  if (!std::isfinite(value)) return render_special(value, w);
  double a = std::fabs(value);
  if (a == 0) return render_f(value, w - 4, d - 1) + "    ";
  if (a < 0.1) return render_e(value, w, d, scale);
  // The number of digits before the point, chosen on the unrounded value.
  double power = 1;
  for (int i = 0; i <= d; ++i) {
    if (a < power) return render_f(value, w - 4, d - i) + "    ";
    power *= 10;
  }
  return render_e(value, w, d, scale);
}

}  // namespace korvex
