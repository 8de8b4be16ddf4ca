// The run-time choice between the forms of the power function: the one dispatch of the program.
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

double pow(double x, double y) {
  return pow_vector_form_available() ? avx2_form::pow(x, y) : portable_form::pow(x, y);
}

pow_log log_for_pow(double x) {
  pow_log out;
  if (pow_vector_form_available()) {
    avx2_form::log_for_pow(x, out);
  } else {
    portable_form::log_for_pow(x, out);
  }
  return out;
}

double pow_from_log(const pow_log& log, double y) {
  return pow_vector_form_available() ? avx2_form::pow_from_log(log, y)
                                     : portable_form::pow_from_log(log, y);
}

pow_log4 log_for_pow4(const lanes4& x) {
  pow_log4 out;
  if (pow_vector_form_available()) {
    avx2_form::log_for_pow4(x.data(), out);
  } else {
    portable_form::log_for_pow4(x.data(), out);
  }
  return out;
}

lanes4 pow4_from_log(const pow_log4& log, double y) {
  lanes4 out;
  if (pow_vector_form_available()) {
    avx2_form::pow4_from_log(log, y, out.data());
  } else {
    portable_form::pow4_from_log(log, y, out.data());
  }
  return out;
}

lanes4 pow4(const lanes4& x, double y) {
  lanes4 out;
  if (pow_vector_form_available()) {
    avx2_form::pow4(x.data(), y, out.data());
  } else {
    portable_form::pow4(x.data(), y, out.data());
  }
  return out;
}

void pow4_two(const lanes4& x, double y1, double y2, lanes4& out1, lanes4& out2) {
  if (pow_vector_form_available()) {
    avx2_form::pow4_two(x.data(), y1, y2, out1.data(), out2.data());
  } else {
    portable_form::pow4_two(x.data(), y1, y2, out1.data(), out2.data());
  }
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
  switch (form) {
    case pow_form::wide:
      return avx512_form::pow_many(x, n, y, out);
    case pow_form::vector:
      return avx2_form::pow_many(x, n, y, out);
    case pow_form::portable:
      return portable_form::pow_many(x, n, y, out);
  }
}

void pow_many_two(pow_form form, const double* x, std::size_t n, double y1, double y2, double* out1,
                  double* out2) {
  switch (form) {
    case pow_form::wide:
      return avx512_form::pow_many_two(x, n, y1, y2, out1, out2);
    case pow_form::vector:
      return avx2_form::pow_many_two(x, n, y1, y2, out1, out2);
    case pow_form::portable:
      return portable_form::pow_many_two(x, n, y1, y2, out1, out2);
  }
}

}  // namespace korvex::numeric
