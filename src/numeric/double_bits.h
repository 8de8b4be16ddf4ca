// The bits of a double and back, for the units of the power function and the own fma (internal
// linkage: each unit keeps its own copy, compiled with its own flags).
#pragma once

#include <cstdint>
#include <cstring>

namespace korvex::numeric {
namespace {

inline std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

}  // namespace
}  // namespace korvex::numeric
