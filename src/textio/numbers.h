// Numbers to text and text to numbers for the text layer, all through <charconv>: the characters
// are those of the C library's decimal conversion ("%.*f", "%.*e", strtod, strtoll), without
// locale and without a hidden buffer.
#pragma once

#include <cstdint>
#include <string>

namespace korvex::textio_detail {

// Decimal digits of `value`, with "-" in front when negative.
std::string integer_text(std::int64_t value);

// What "%.*f" and "%.*e" give for a finite `value` with `precision` digits after the point.
std::string fixed_digits(double value, int precision);
std::string scientific_digits(double value, int precision);

// A decimal number of list-directed input, taken one character at a time as the reader meets it,
// so that a value of any length needs bounded memory and still converts exactly: the first
// `kept_digits` significant digits are kept, and of the rest only their count (for the power of
// ten) and whether any is not 0 (so a value just above a rounding boundary stays above it). Every
// boundary between two doubles has fewer significant digits than that, so the nearest double is
// the one of the whole text.
class decimal_value {
 public:
  static constexpr std::size_t kept_digits = 800;

  void sign(char c) { negative_ = c == '-'; }
  void integer_digit(char c);
  void point() { has_point_ = true; }
  void fraction_digit(char c);
  void exponent_sign(char c) { exponent_negative_ = c == '-'; }
  void exponent_digit(char c);
  // An exponent introduced by a letter (E, e, D, d) or by its sign alone.
  void mark_exponent(bool letter) { exponent_letter_ = letter; }

  bool has_point() const { return has_point_; }
  bool has_exponent_letter() const { return exponent_letter_; }

  // The nearest double, as strtod gives it: a value too large is an infinity, one too small 0,
  // each with the sign of the text.
  double to_double() const;
  // The value as a 32-bit integer: the nearest double truncated toward zero; one outside the
  // range is -2147483648, which is what the processor's conversion gives.
  std::int32_t to_int32() const;

 private:
  std::string digits_;            // significant digits, the first one not 0
  std::int64_t scale_ = 0;        // the value is digits_ times 10^scale_ (before the exponent)
  bool dropped_nonzero_ = false;  // a digit past the kept ones was not 0
  std::string exponent_digits_;   // without leading zeros
  bool exponent_huge_ = false;    // more exponent digits than any finite result needs
  bool negative_ = false;
  bool exponent_negative_ = false;
  bool has_point_ = false;
  bool exponent_letter_ = false;
};

}  // namespace korvex::textio_detail
