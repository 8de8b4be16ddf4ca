// The program's own power function x^y: the same bits as the GNU C Library's pow (2.28 and later,
// its variant for processors with fused multiply-add) on every machine, so that the tables do not
// depend on the platform's math library. Table-driven: log(x) in two parts (128-entry table and a
// polynomial), times y, then exp (2^(i/128) table and a polynomial), with fused multiply-adds at
// the same places. The log of a base can be kept and used for several exponents, and four bases go
// at a time. Where the processor has AVX2 and FMA the four-lane form runs in vector registers, else
// lane by lane; where it has AVX-512 the batch functions take eight lanes at a time. Every form
// gives the same bits.
//
// Results only: errno and the floating-point exception flags are not set as glibc sets them.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace korvex::numeric {

using lanes4 = std::array<double, 4>;

// The log of a base, in two parts hi + lo; bases that are not positive normal numbers keep only x,
// and every exponent of them goes through the general path.
struct pow_log {
  double x = 0;
  double hi = 0;
  double lo = 0;
  bool regular = false;
};

// The same for four bases; bit i of `irregular` is set for a base that is not positive normal.
struct pow_log4 {
  alignas(32) double x[4] = {};
  alignas(32) double hi[4] = {};
  alignas(32) double lo[4] = {};
  unsigned irregular = 0;
};

double pow(double x, double y);
pow_log log_for_pow(double x);
// pow(log.x, y).
double pow_from_log(const pow_log& log, double y);

lanes4 pow4(const lanes4& x, double y);
// pow(x[i], y1) and pow(x[i], y2), the log of each base taken once.
void pow4_two(const lanes4& x, double y1, double y2, lanes4& out1, lanes4& out2);
pow_log4 log_for_pow4(const lanes4& x);
// pow(log.x[i], y) for each lane.
lanes4 pow4_from_log(const pow_log4& log, double y);

// True where the four-lane form runs in AVX2 registers (x86-64 with AVX2 and FMA).
bool pow_vector_form_available();

// True where the batch functions can take eight lanes in AVX-512 registers: x86-64 whose processor
// has AVX-512 (foundation, doubleword and quadword) and whose operating system keeps its registers.
bool pow_wide_form_available();

// The form of the batch functions below, chosen by the caller: the vector form (four lanes, AVX2)
// only where pow_vector_form_available(), the wide form (eight lanes, AVX-512) only where
// pow_wide_form_available(). All give the same bits; passing the form lets a test run each.
enum class pow_form { portable, vector, wide };
// The widest form the processor has.
pow_form preferred_pow_form();
// Whether this processor can run the form.
bool pow_form_available(pow_form form);
// The forms this processor can run, the portable one first.
std::vector<pow_form> runnable_pow_forms();
// "portable", "vector" (AVX2) or "wide" (AVX-512).
const char* pow_form_name(pow_form form);

// pow(x[i], y) for i < n.
void pow_many(pow_form form, const double* x, std::size_t n, double y, double* out);
// pow(x[i], y1) and pow(x[i], y2) for i < n, the log of each base taken once.
void pow_many_two(pow_form form, const double* x, std::size_t n, double y1, double y2, double* out1,
                  double* out2);

}  // namespace korvex::numeric
