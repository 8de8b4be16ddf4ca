// libFuzzer target: the bytes as doubles, read as (y, x0, x1, x2, x3) groups, and all bases as one
// batch; every form of the own pow must give the platform's bits for each base with that exponent
// (where the platform's pow is glibc's on an AVX2/FMA processor; elsewhere only crashes and
// undefined behaviour are findings).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "numeric/pow.h"
#include "numeric/pow_forms.h"
#include "numeric/pow_reference.h"

namespace {

using namespace korvex;

void expect_same(double own, double x, double y, bool compare) {
  if (compare && !korvex::testing::same_bits(own, std::pow(x, y))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool compare = korvex::testing::pow_reference_missing().empty();
  const bool vector = numeric::pow_vector_form_available();
  constexpr std::size_t group = 5 * sizeof(double);
  for (std::size_t at = 0; at + group <= size; at += group) {
    double values[5];
    std::memcpy(values, data + at, group);
    const double y = values[0];
    numeric::lanes4 xs = {values[1], values[2], values[3], values[4]};
    for (double x : xs) {
      expect_same(numeric::portable_kernels.pow(x, y), x, y, compare);
      expect_same(numeric::pow_from_log(numeric::log_for_pow(x), y), x, y, compare);
      if (vector) expect_same(numeric::avx2_kernels.pow(x, y), x, y, compare);
    }
    numeric::pow_log4 log;
    numeric::lanes4 out;
    numeric::portable_kernels.log_for_pow4(xs.data(), log);
    numeric::portable_kernels.pow4_from_log(log, y, out.data());
    for (int l = 0; l < 4; ++l) expect_same(out[l], xs[l], y, compare);
    out = numeric::pow4(xs, y);
    for (int l = 0; l < 4; ++l) expect_same(out[l], xs[l], y, compare);
    // The bases' first one as a second exponent.
    numeric::lanes4 out2;
    numeric::pow4_two(xs, y, xs[0], out, out2);
    for (int l = 0; l < 4; ++l) {
      expect_same(out[l], xs[l], y, compare);
      expect_same(out2[l], xs[l], xs[0], compare);
    }
  }
  // Every base of the input as one batch, with the first group's exponent and the second base.
  if (size < group) return 0;
  std::vector<double> bases;
  for (std::size_t at = 0; at + group <= size; at += group) {
    double values[5];
    std::memcpy(values, data + at, group);
    bases.insert(bases.end(), values + 1, values + 5);
  }
  double y;
  std::memcpy(&y, data, sizeof y);
  const double y2 = bases[1];
  std::vector<double> out1(bases.size()), out2(bases.size());
  for (numeric::pow_form form : numeric::runnable_pow_forms()) {
    numeric::pow_many(form, bases.data(), bases.size(), y, out1.data());
    for (std::size_t i = 0; i < bases.size(); ++i) expect_same(out1[i], bases[i], y, compare);
    numeric::pow_many_two(form, bases.data(), bases.size(), y, y2, out1.data(), out2.data());
    for (std::size_t i = 0; i < bases.size(); ++i) {
      expect_same(out1[i], bases[i], y, compare);
      expect_same(out2[i], bases[i], y2, compare);
    }
  }
  return 0;
}
