// Makes the file of glibc's pow bits (numeric/glibc_bits.h) on Linux, or checks that a file is
// what glibc gives here:
//   korvex_make_glibc_bits --write FILE COUNT
//   korvex_make_glibc_bits --check FILE      (exit 0: the same bytes; 1: not; 77: no glibc here)
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "numeric/glibc_bits.h"

namespace {

using namespace korvex::testing;

std::string file_bytes(std::uint64_t count) {
  std::string out(glibc_bits_magic, sizeof glibc_bits_magic);
  put_u64(out, count);
  for (std::uint64_t n = 0; n < count; ++n) {
    const pow_arguments a = sample_arguments(n);
    put_u64(out, bits(std::pow(a.x, a.y)));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!(mode == "--write" && argc == 4) && !(mode == "--check" && argc == 3)) {
    std::cerr << "usage: korvex_make_glibc_bits --write FILE COUNT | --check FILE\n";
    return 2;
  }
  const std::string missing = pow_reference_missing();
  if (!missing.empty()) {
    std::cout << "skipped: " << missing << "\n";
    return 77;
  }
  if (mode == "--write") {
    std::ofstream(argv[2], std::ios::binary) << file_bytes(std::strtoull(argv[3], nullptr, 10));
    return 0;
  }
  const std::optional<std::vector<std::uint64_t>> results = read_glibc_bits(argv[2]);
  if (!results) {
    std::cout << argv[2] << " is no file of glibc's pow bits\n";
    return 1;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool same = held == file_bytes(results->size());
  std::cout << argv[2] << (same ? " holds" : " does not hold") << " glibc's bits of its "
            << results->size() << " cases\n";
  return same ? 0 : 1;
}
