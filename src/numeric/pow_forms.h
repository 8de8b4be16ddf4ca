// The forms behind numeric/pow.h, for the tests and the benchmark: the portable one (compiled with
// the build's flags, fused multiply-adds through std::fma), the one compiled for AVX2 and FMA,
// which may be called only where pow_vector_form_available(), and the batch functions compiled
// for AVX-512, only where pow_wide_form_available(). Plain pointers to four doubles:
// the AVX2 unit takes no inline functions of the standard library, whose out-of-line copies could
// otherwise be shared with the rest of the program.
#pragma once

#include <cstddef>

#include "numeric/pow.h"

namespace korvex::numeric {

namespace portable_form {
double pow(double x, double y);
void log_for_pow(double x, pow_log& out);
double pow_from_log(const pow_log& log, double y);
void log_for_pow4(const double* x, pow_log4& out);
void pow4_from_log(const pow_log4& log, double y, double* out);
void pow4(const double* x, double y, double* out);
void pow4_two(const double* x, double y1, double y2, double* out1, double* out2);
void pow_many(const double* x, std::size_t n, double y, double* out);
void pow_many_two(const double* x, std::size_t n, double y1, double y2, double* out1, double* out2);
}  // namespace portable_form

namespace avx2_form {
double pow(double x, double y);
void log_for_pow(double x, pow_log& out);
double pow_from_log(const pow_log& log, double y);
void log_for_pow4(const double* x, pow_log4& out);
void pow4_from_log(const pow_log4& log, double y, double* out);
void pow4(const double* x, double y, double* out);
void pow4_two(const double* x, double y1, double y2, double* out1, double* out2);
void pow_many(const double* x, std::size_t n, double y, double* out);
void pow_many_two(const double* x, std::size_t n, double y1, double y2, double* out1, double* out2);
}  // namespace avx2_form

namespace avx512_form {
void pow_many(const double* x, std::size_t n, double y, double* out);
void pow_many_two(const double* x, std::size_t n, double y1, double y2, double* out1, double* out2);
}  // namespace avx512_form

}  // namespace korvex::numeric
