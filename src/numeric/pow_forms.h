// The forms behind numeric/pow.h, each one table of kernels: the portable one (compiled with the
// build's flags, fused multiply-adds through std::fma), the one compiled for AVX2 and FMA, which
// may be called only where pow_vector_form_available(), and the one whose batch functions are
// compiled for AVX-512, only where pow_wide_form_available() (its scalar kernels compiled with its
// flags, its four-lane ones the AVX2 form's). pow.cpp chooses a table once; the tests and the
// benchmark call each. Plain pointers to four doubles: the AVX2 unit takes no inline functions of
// the standard library, whose out-of-line copies could otherwise be shared with the rest of the
// program.
#pragma once

#include <cstddef>

#include "numeric/pow.h"

namespace korvex::numeric {

// The one prototype list of a form.
struct pow_kernels {
  double (*pow)(double x, double y);
  void (*log_for_pow)(double x, pow_log& out);
  double (*pow_from_log)(const pow_log& log, double y);
  void (*log_for_pow4)(const double* x, pow_log4& out);
  void (*pow4_from_log)(const pow_log4& log, double y, double* out);
  void (*pow4)(const double* x, double y, double* out);
  void (*pow4_two)(const double* x, double y1, double y2, double* out1, double* out2);
  void (*pow_many)(const double* x, std::size_t n, double y, double* out);
  void (*pow_many_two)(const double* x, std::size_t n, double y1, double y2, double* out1,
                       double* out2);
};

// Each constant-initialised (addresses of functions only), so usable from any static initialiser.
extern const pow_kernels portable_kernels;
extern const pow_kernels avx2_kernels;
extern const pow_kernels avx512_kernels;

// The table of a form.
const pow_kernels& kernels_of(pow_form form);

}  // namespace korvex::numeric
