// The own pow against glibc's bits from a file made on Linux (numeric/glibc_bits.h), so that it
// runs where glibc is absent: the run-time choice, the portable form (forced) and, where the
// processor has it, the vector form, scalar, four lanes and in batches. KORVEX_GLIBC_BITS names
// the file (default: the sample in the sources).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "numeric/glibc_bits.h"
#include "numeric/pow.h"
#include "numeric/pow_forms.h"

namespace {

using namespace korvex;
using namespace korvex::testing;

TEST(PowAgainstGlibcBits, EveryFormGivesTheBitsOfTheFile) {
  const char* named = std::getenv("KORVEX_GLIBC_BITS");
  const std::string path = named != nullptr ? named : KORVEX_GLIBC_BITS_SAMPLE;
  const std::optional<std::vector<std::uint64_t>> expected = read_glibc_bits(path);
  ASSERT_TRUE(expected) << path << " is missing or no file of glibc's pow bits";
  ASSERT_GT(expected->size(), 0u);
  const bool vector = numeric::pow_vector_form_available();
  checker chosen, portable, lanes, batches;
  std::vector<double> xs(4), ys(4);
  for (std::uint64_t n = 0; n < expected->size(); ++n) {
    const pow_arguments a = sample_arguments(n);
    const double glibc = from_bits((*expected)[n]);
    chosen.check("run-time choice", a.x, a.y, numeric::pow(a.x, a.y), glibc);
    portable.check("portable pow", a.x, a.y, numeric::portable_kernels.pow(a.x, a.y), glibc);
    const numeric::lanes4 four = numeric::pow4({a.x, a.x * 0.5, a.x, 2.0}, a.y);
    lanes.check("pow4, lane 0", a.x, a.y, four[0], glibc);
    lanes.check("pow4, lane 2", a.x, a.y, four[2], glibc);
    for (numeric::pow_form form : {numeric::pow_form::portable, numeric::pow_form::vector}) {
      if (form == numeric::pow_form::vector && !vector) continue;
      double out[3];
      const double bases[3] = {a.x, 3.0, a.x};
      numeric::pow_many(form, bases, 3, a.y, out);
      batches.check("pow_many", a.x, a.y, out[0], glibc);
      batches.check("pow_many", a.x, a.y, out[2], glibc);
    }
  }
  std::cout << path << ": " << expected->size() << " cases; vector form "
            << (vector ? "run" : "absent on this processor") << "\n";
  EXPECT_EQ(chosen.different, 0u) << chosen.examples.str();
  EXPECT_EQ(portable.different, 0u) << portable.examples.str();
  EXPECT_EQ(lanes.different, 0u) << lanes.examples.str();
  EXPECT_EQ(batches.different, 0u) << batches.examples.str();
}

}  // namespace
