// Numbers as the check writes them in its sentences.
#pragma once

#include <string>

namespace korvex {

// In fixed style with `decimals` decimals, without leading blanks.
std::string fixed(double value, int decimals);

// In exponent style with `digits` significant digits.
std::string exponent(double value, int digits);

// As the result tables show it (general style, 5 digits), without the padding.
std::string general(double value);

// With up to six significant digits, as a value of the input would be written.
std::string significant(double value);

}  // namespace korvex
