// The processor's fused multiply-add, the reference of the own one: this unit alone is built with
// -mfma, and is called only where the processor has the instruction.
#include <immintrin.h>

namespace korvex::testing {

double hardware_fma(double a, double b, double c) {
  return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}

}  // namespace korvex::testing
