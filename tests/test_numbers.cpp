// Number text of the text layer against the C library, over a large table of values: the
// conversions through <charconv> give the characters of snprintf "%.*f" and "%.*e", and list-
// directed reads give the doubles and integers of strtod and strtoll.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/task_fixture.h"
#include "textio/format.h"
#include "textio/numbers.h"
#include "textio/units.h"

namespace korvex {
namespace {

using textio_detail::fixed_digits;
using textio_detail::integer_text;
using textio_detail::scientific_digits;

std::string c_library(const char* conversion, int precision, double value) {
  int n = std::snprintf(nullptr, 0, conversion, precision, value);
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), conversion, precision, value);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// The decimal of a long double with every digit it has (glibc prints the exact expansion).
std::string exact_decimal(long double value) {
  int n = std::snprintf(nullptr, 0, "%.800Le", value);
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), "%.800Le", value);
  s.resize(static_cast<std::size_t>(n));
  // Trailing zeros of the mantissa say nothing.
  std::size_t e = s.find('e');
  std::size_t last = s.find_last_not_of('0', e - 1);
  if (s[last] == '.') --last;
  return s.substr(0, last + 1) + s.substr(e);
}

// Values of every kind that matter for rounding: powers of ten and their neighbours, exact ties
// of binary fractions, decimal near-ties, the extremes and subnormals, and random doubles of any
// magnitude.
std::vector<double> value_table() {
  std::vector<double> values = {0.0,
                                0.5,
                                1.0,
                                0.125,
                                0.375,
                                2.5,
                                0.15,
                                0.25,
                                0.35,
                                2.675,
                                1.005,
                                1.0000005,
                                9.99996,
                                99999.6,
                                0.0999999999,
                                9.5,
                                99.95,
                                999.9999999,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::epsilon(),
                                std::nextafter(std::numeric_limits<double>::max(), 0.0),
                                std::nextafter(std::numeric_limits<double>::min(), 0.0),
                                5199.999999999998,
                                1.1295951031550209e23,
                                6.0221e22};
  for (int k = -325; k <= 308; ++k) {
    double p = std::pow(10.0, k);
    values.push_back(p);
    values.push_back(std::nextafter(p, 0.0));
    values.push_back(std::nextafter(p, INFINITY));
  }
  // Exact ties at every precision used: n + m/2^j.
  for (int n = 0; n < 40; ++n) {
    for (int j = 1; j <= 12; ++j) values.push_back(n + std::ldexp(2 * (n % 7) + 1, -j));
  }
  for (int k = 1; k < 200; ++k) values.push_back(std::numeric_limits<double>::denorm_min() * k);
  std::mt19937_64 random(20261221);
  std::uniform_real_distribution<double> exponent(-12, 12);
  for (int i = 0; i < 4000; ++i) {
    std::uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
    values.push_back(std::pow(10.0, exponent(random)));
  }
  return values;
}

// The field precisions of the program's format texts: F6.1 to F9.2 and the fixed forms of G12.5
// and G10.2 give 0 to 5 decimals; E12.5 with 1P, G12.5 and 1P,G10.2 give 5, 4 and 2 digits after
// the point of the exponent form. A few more for margin.
const int fixed_precisions[] = {0, 1, 2, 3, 4, 5, 6, 8, 12, 17};
const int scientific_precisions[] = {0, 1, 2, 3, 4, 5, 6, 8, 12, 16, 17, 20};

TEST(NumberText, SameCharactersAsTheCLibrary) {
  int compared = 0;
  for (double a : value_table()) {
    for (double v : {a, -a}) {
      for (int p : scientific_precisions) {
        ASSERT_EQ(scientific_digits(v, p), c_library("%.*e", p, v)) << "%." << p << "e of " << v;
        ++compared;
      }
      // Fixed text of huge values is hundreds of digits long; the fields see values of up to
      // 10^5, but the conversion must be right everywhere.
      for (int p : fixed_precisions) {
        ASSERT_EQ(fixed_digits(v, p), c_library("%.*f", p, v)) << "%." << p << "f of " << v;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 200000);
}

TEST(NumberText, IntegersAsTheCLibrary) {
  std::vector<std::int64_t> values = {
      0, 1, -1, 9, 10, -10, 99, 100, 1000, 123456, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN};
  std::mt19937_64 random(7);
  for (int i = 0; i < 1000; ++i) values.push_back(static_cast<std::int64_t>(random()) >> (i % 63));
  for (std::int64_t v : values) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%" PRId64, v);
    EXPECT_EQ(integer_text(v), expected);
  }
}

// ---- Reading --------------------------------------------------------------------------------

class NumberReading : public testing::TaskFixture {
 protected:
  // Reads every text as a list-directed value from a file of one text per line.
  template <class T>
  std::vector<std::pair<read_outcome, T>> read_each(const std::vector<std::string>& texts) {
    std::string file;
    for (const std::string& t : texts) file += t + "\n";
    write_file("values", file);
    open_unit(2, "values");
    std::vector<std::pair<read_outcome, T>> results;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      T value = -1;
      read_outcome outcome = read_list(2, {&value}, true);
      results.emplace_back(outcome, value);
    }
    close_unit(2);
    return results;
  }
};

// strtod's reading of a list value: the exponent letters D and d, and a sign straight after the
// digits, stand for "e".
double c_library_real(const std::string& text) {
  std::string c_text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool digit_before = i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9';
    if (c == 'd' || c == 'D') {
      c = 'e';
    } else if ((c == '+' || c == '-') && digit_before) {
      c_text += 'e';
    }
    c_text += c;
  }
  return std::strtod(c_text.c_str(), nullptr);
}

bool same_double(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(NumberReading, RealsAsStrtod) {
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "+0.0",
                                    "5.",
                                    ".5",
                                    "-.5",
                                    "2.5D-3",
                                    "2.5d+3",
                                    "2.5-3",
                                    "2.5+3",
                                    "1e400",
                                    "-1e400",
                                    "1e-400",
                                    "-1e-400",
                                    "2.4703282292062327e-324",
                                    "2.4703282292062328e-324",
                                    "1.7976931348623157e308",
                                    "1.7976931348623158e308",
                                    "1.7976931348623158079e308",
                                    "1.797693134862315807937289714053e308",
                                    "0e999999",
                                    "000000.000000e-5",
                                    "1e99999999999999999999999",
                                    "1e-99999999999999999999999",
                                    "0.0000000000000000000001e22",
                                    "123456789012345678901234567890",
                                    "4.9e-324",
                                    "3e-324",
                                    "2e-324",
                                    "7.8658",
                                    "55.847",
                                    "1.0e-6",
                                    "4.0026"};
  // Exact midpoints between neighbouring doubles (ties to even), and just above and below them:
  // the hard cases of correct rounding. Subnormal midpoints have over 750 significant digits.
  std::mt19937_64 random(11);
  std::vector<double> samples = {1.0,
                                 0.1,
                                 5200.0,
                                 std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::min(),
                                 3e-310,
                                 std::nextafter(std::numeric_limits<double>::max(), 0.0)};
  for (int i = 0; i < 300; ++i) {
    std::uint64_t bits = random() & ~(std::uint64_t{1} << 63);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) samples.push_back(d);
  }
  for (double d : samples) {
    long double mid = (static_cast<long double>(d) + std::nextafter(d, INFINITY)) / 2;
    std::string exact = exact_decimal(mid);
    std::size_t e = exact.find('e');
    std::string mantissa = exact.substr(0, e);
    std::string exponent = exact.substr(e);
    texts.push_back(exact);
    texts.push_back(mantissa + "1" + exponent);
    // Far behind the kept digits: only whether they are all zero tells up from down.
    texts.push_back(mantissa + std::string(2000, '0') + exponent);
    texts.push_back(mantissa + std::string(2000, '0') + "1" + exponent);
    texts.push_back(std::string(3000, '0') + mantissa + exponent);
    std::string shorter = mantissa;
    if (shorter.size() > 3 && shorter.back() != '.') shorter.back() = '4';
    texts.push_back(shorter + exponent);
  }
  // Long integers and fractions in every place.
  texts.push_back(std::string(5000, '9'));
  texts.push_back("0." + std::string(400, '0') + std::string(500, '7'));
  texts.push_back(std::string(310, '1') + "." + std::string(1000, '3'));
  texts.push_back("-" + std::string(200, '5') + "e-500");

  auto results = read_each<double>(texts);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].substr(0, 120));
    EXPECT_EQ(results[i].first, read_outcome::done);
    double expected = c_library_real(texts[i]);
    EXPECT_TRUE(same_double(results[i].second, expected))
        << results[i].second << " instead of " << expected;
  }
}

// An integer of any length is read; one outside 32 bits becomes -2147483648, as the processor's
// conversion of a double out of range gives.
TEST_F(NumberReading, IntegersAsStrtollOutOfRangeIsTheLowest) {
  const std::vector<std::string> texts = {"0",
                                          "-0",
                                          "+17",
                                          "2147483647",
                                          "2147483648",
                                          "-2147483648",
                                          "-2147483649",
                                          "4294967296",
                                          "4294967297",
                                          "-4294967295",
                                          "99999999999",
                                          "-99999999999",
                                          "00000000000000000000123",
                                          "-0000000000000000000000000000042",
                                          "99999999999999999999999",
                                          std::string(3000, '9'),
                                          "-" + std::string(3000, '9')};
  auto results = read_each<std::int32_t>(texts);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].substr(0, 60));
    errno = 0;
    long long value = std::strtoll(texts[i].c_str(), nullptr, 10);
    bool fits = errno != ERANGE && value >= INT32_MIN && value <= INT32_MAX;
    EXPECT_EQ(results[i].first, read_outcome::done);
    EXPECT_EQ(results[i].second, fits ? value : INT32_MIN);
  }
}

// A sign straight after the digits is an exponent also in an integer; the value is truncated
// toward zero. Only a point or an exponent letter makes an integer invalid.
TEST_F(NumberReading, IntegersWithASignExponent) {
  struct integer_case {
    std::string text;
    read_outcome outcome;
    std::int32_t value;  // -1: unchanged
  };
  const std::vector<integer_case> cases = {
      {"3-1", read_outcome::done, 0},
      {"-3-1", read_outcome::done, 0},
      {"25-1", read_outcome::done, 2},
      {"-25-1", read_outcome::done, -2},
      {"7-0", read_outcome::done, 7},
      {"12+0", read_outcome::done, 12},
      {"1+9", read_outcome::done, 1000000000},
      {"21474836479-1", read_outcome::done, INT32_MAX},
      {"-21474836489-1", read_outcome::done, INT32_MIN},
      {"5-400", read_outcome::done, 0},
      {"1+20", read_outcome::done, INT32_MIN},
      {"-1+20", read_outcome::done, INT32_MIN},
      {"3+9", read_outcome::done, INT32_MIN},
      {"1+400", read_outcome::done, INT32_MIN},
      {"3e-1", read_outcome::error, -1},
      {"3D1", read_outcome::error, -1},
      {"3.-1", read_outcome::error, -1},
  };
  std::vector<std::string> texts;
  for (const integer_case& c : cases) texts.push_back(c.text);
  auto results = read_each<std::int32_t>(texts);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(results[i].first, cases[i].outcome);
    EXPECT_EQ(results[i].second, cases[i].value);
  }
}

}  // namespace
}  // namespace korvex
