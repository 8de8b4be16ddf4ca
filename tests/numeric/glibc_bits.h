// A file of glibc's pow bits, made on Linux, for the agreement of the own pow where glibc is
// absent (the Windows build under wine): a seeded sample of arguments, regenerated from the seed
// on reading, and for each glibc's result. The file: "kvxpow1\n", the count of cases and each
// result's bits, 64-bit little-endian numbers.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "numeric/random_cases.h"

namespace korvex::testing {

struct pow_arguments {
  double x;
  double y;
};

// Case n: even n a base with one of the program's exponents, odd n a general pair.
inline pow_arguments sample_arguments(std::uint64_t n) {
  static const std::vector<double> exponents = program_exponents();
  random_bits random{n * 0x9e3779b97f4a7c15 + 11};
  const std::uint64_t k = n / 2;
  if (n % 2 == 0) return {random_base(random, k), exponents[k % exponents.size()]};
  const double y = random_exponent(random, k);
  return {random_base(random, k / 4 + k), y};
}

inline constexpr char glibc_bits_magic[8] = {'k', 'v', 'x', 'p', 'o', 'w', '1', '\n'};

inline void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
}

inline std::uint64_t get_u64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

// The results of the file `path`, or none when it is missing or not such a file.
inline std::optional<std::vector<std::uint64_t>> read_glibc_bits(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 16 || bytes.compare(0, 8, glibc_bits_magic, 8) != 0) return std::nullopt;
  const std::uint64_t count = get_u64(bytes.data() + 8);
  if (bytes.size() != 16 + 8 * count) return std::nullopt;
  std::vector<std::uint64_t> results(count);
  for (std::uint64_t n = 0; n < count; ++n) results[n] = get_u64(bytes.data() + 16 + 8 * n);
  return results;
}

}  // namespace korvex::testing
