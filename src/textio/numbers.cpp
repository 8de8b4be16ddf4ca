#include "textio/numbers.h"

#include <charconv>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace korvex::textio_detail {

namespace {

// Every fixed or exponent text of a double with up to `max_precision` decimals fits.
constexpr int max_precision = 200;
constexpr std::size_t text_room = 330 + max_precision;

std::string double_text(double value, std::chars_format form, int precision) {
  if (precision < 0 || precision > max_precision) {
    throw std::logic_error("decimal precision out of range");
  }
  char text[text_room];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, form, precision);
  if (error != std::errc()) throw std::logic_error("decimal conversion did not fit");
  return std::string(text, end);
}

// Beyond this power of ten every value with kept_digits digits is infinite or 0 as a double, so a
// larger exponent changes nothing.
constexpr std::int64_t exponent_bound = 100000;
// More exponent digits than this are beyond exponent_bound whatever the digits.
constexpr std::size_t exponent_digit_bound = 15;

}  // namespace

std::string integer_text(std::int64_t value) {
  char text[24];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

std::string fixed_digits(double value, int precision) {
  return double_text(value, std::chars_format::fixed, precision);
}

std::string scientific_digits(double value, int precision) {
  return double_text(value, std::chars_format::scientific, precision);
}

void decimal_value::integer_digit(char c) {
  if (digits_.empty() && c == '0') return;  // a leading zero
  if (digits_.size() < kept_digits) {
    digits_ += c;
    return;
  }
  ++scale_;
  dropped_nonzero_ = dropped_nonzero_ || c != '0';
}

void decimal_value::fraction_digit(char c) {
  if (digits_.empty() && c == '0') {
    --scale_;  // a zero between the point and the first significant digit
    return;
  }
  if (digits_.size() < kept_digits) {
    digits_ += c;
    --scale_;
    return;
  }
  dropped_nonzero_ = dropped_nonzero_ || c != '0';
}

void decimal_value::exponent_digit(char c) {
  if (exponent_digits_.empty() && c == '0') return;
  if (exponent_digits_.size() < exponent_digit_bound) {
    exponent_digits_ += c;
  } else {
    exponent_huge_ = true;
  }
}

double decimal_value::to_double() const {
  if (digits_.empty()) return negative_ ? -0.0 : 0.0;
  std::int64_t exponent = 0;
  if (exponent_huge_) {
    exponent = exponent_bound;
  } else if (!exponent_digits_.empty()) {
    std::from_chars(exponent_digits_.data(), exponent_digits_.data() + exponent_digits_.size(),
                    exponent);
  }
  if (exponent_negative_) exponent = -exponent;
  exponent += scale_;
  std::string text;
  text.reserve(digits_.size() + 32);
  if (negative_) text += '-';
  text += digits_;
  std::int64_t significant = static_cast<std::int64_t>(digits_.size());
  if (dropped_nonzero_) {
    // A 1 just behind the kept digits stands for the dropped ones that were not all 0.
    text += '1';
    ++significant;
    --exponent;
  }
  if (exponent > exponent_bound) exponent = exponent_bound;
  if (exponent < -exponent_bound) exponent = -exponent_bound;
  text += 'e';
  text += integer_text(exponent);
  double value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value as it was; strtod gives an infinity for a value too large and
    // 0 for one too small. The value is 0.d1d2... times 10^(significant + exponent): from 0.1 up
    // it can only be too large, below 1 only too small.
    double limit = significant + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative_ ? -limit : limit;
  }
  if (error != std::errc() || end != text.data() + text.size()) {
    throw std::logic_error("decimal value did not convert");
  }
  return value;
}

std::int32_t decimal_value::to_int32() const {
  double value = to_double();
  // The comparisons are false for an infinity as well.
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
  return std::numeric_limits<std::int32_t>::min();
}

}  // namespace korvex::textio_detail
