// The run-time choice between the forms of the power function: the one dispatch of the program, a
// table of kernels chosen once for the scalar and four-lane calls and named by the batch calls.
#include "numeric/pow.h"

#include "numeric/pow_forms.h"

namespace korvex::numeric {

bool pow_vector_form_available() {
#if defined(KORVEX_POW_PORTABLE_ONLY)
  // A build of the program on the portable form alone, for its tests.
  return false;
#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // A read of the feature bits the runtime filled in at start-up; "avx2" includes the system's
  // support of the vector registers.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

bool pow_wide_form_available() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // The runtime's feature bits (cpuid at start-up) count AVX-512 only where the operating system
  // saves its registers (xgetbv: the opmask and all 512-bit registers enabled).
  return pow_vector_form_available() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512dq");
#else
  return false;
#endif
}

namespace {

// The table of the widest form, chosen on the first call.
const pow_kernels& chosen() {
  static const pow_kernels& kernels = kernels_of(preferred_pow_form());
  return kernels;
}

}  // namespace

const pow_kernels& kernels_of(pow_form form) {
  switch (form) {
    case pow_form::wide:
      return avx512_kernels;
    case pow_form::vector:
      return avx2_kernels;
    case pow_form::portable:
      break;
  }
  return portable_kernels;
}

double pow(double x, double y) {
  return chosen().pow(x, y);
}

pow_log log_for_pow(double x) {
  pow_log out;
  chosen().log_for_pow(x, out);
  return out;
}

double pow_from_log(const pow_log& log, double y) {
  return chosen().pow_from_log(log, y);
}

pow_log4 log_for_pow4(const lanes4& x) {
  pow_log4 out;
  chosen().log_for_pow4(x.data(), out);
  return out;
}

lanes4 pow4_from_log(const pow_log4& log, double y) {
  lanes4 out;
  chosen().pow4_from_log(log, y, out.data());
  return out;
}

lanes4 pow4(const lanes4& x, double y) {
  lanes4 out;
  chosen().pow4(x.data(), y, out.data());
  return out;
}

void pow4_two(const lanes4& x, double y1, double y2, lanes4& out1, lanes4& out2) {
  chosen().pow4_two(x.data(), y1, y2, out1.data(), out2.data());
}

pow_form preferred_pow_form() {
  if (pow_wide_form_available()) return pow_form::wide;
  return pow_vector_form_available() ? pow_form::vector : pow_form::portable;
}

bool pow_form_available(pow_form form) {
  switch (form) {
    case pow_form::wide:
      return pow_wide_form_available();
    case pow_form::vector:
      return pow_vector_form_available();
    case pow_form::portable:
      break;
  }
  return true;
}

std::vector<pow_form> runnable_pow_forms() {
  std::vector<pow_form> forms;
  for (pow_form form : {pow_form::portable, pow_form::vector, pow_form::wide}) {
    if (pow_form_available(form)) forms.push_back(form);
  }
  return forms;
}

const char* pow_form_name(pow_form form) {
  switch (form) {
    case pow_form::vector:
      return "vector";
    case pow_form::wide:
      return "wide";
    case pow_form::portable:
      break;
  }
  return "portable";
}

void pow_many(pow_form form, const double* x, std::size_t n, double y, double* out) {
  kernels_of(form).pow_many(x, n, y, out);
}

void pow_many_two(pow_form form, const double* x, std::size_t n, double y1, double y2, double* out1,
                  double* out2) {
  kernels_of(form).pow_many_two(x, n, y1, y2, out1, out2);
}

}  // namespace korvex::numeric
