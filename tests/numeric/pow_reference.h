// The platform's pow as the reference of the own one: glibc's on x86-64, in its variant for
// processors with AVX2 and FMA, which glibc picks on exactly those processors.
#pragma once

#include <cstdint>
#include <string>

#include "numeric/double_bits.h"
#include "numeric/pow.h"

namespace korvex::testing {

// Empty when the platform's pow is that reference, else why not.
inline std::string pow_reference_missing() {
#if !defined(__GLIBC__) || !defined(__x86_64__)
  return "the platform's pow is not glibc's on x86-64: no reference to compare the own pow with";
#else
  if (!numeric::pow_vector_form_available()) {
    return "this processor lacks AVX2 or FMA: glibc's pow is its variant without fused "
           "multiply-adds here, whose bits the own pow does not follow";
  }
  return {};
#endif
}

// The program's own reading of a double's bits.
inline std::uint64_t bits(double x) { return numeric::bits_of(x); }
using numeric::from_bits;

// The same bits, NaNs included (payload and sign).
inline bool same_bits(double a, double b) {
  return bits(a) == bits(b);
}

}  // namespace korvex::testing
