// What the long agreement tests of the numbers share: a seeded random stream, the arguments of the
// power function drawn from it, the work split over the machine's threads, and a tally of the
// cases compared and the first differences.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "numeric/pow_reference.h"
#include "task/stopping_form.h"

namespace korvex::testing {

// splitmix64: fast, and each block of cases gets its own stream whatever the thread.
struct random_bits {
  std::uint64_t state;
  std::uint64_t operator()() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>((*this)() >> 11) * 0x1p-53; }
};

// Bases: log-uniform over 2^-34..2^34 (about 1e-10..1e10), uniform over 0.5..2, 1 +- up to 2^23
// ulp, and random bit patterns (any double), by n % 4. Bits and arithmetic only, no function of
// the platform's math library: the same bases on every platform.
inline double random_base(random_bits& random, std::uint64_t n) {
  switch (n % 4) {
    case 0: {
      const std::uint64_t r = random();
      const std::uint64_t exponent = 1023 - 34 + (r >> 57) % 68;
      return from_bits(exponent << 52 | (r & ((std::uint64_t{1} << 52) - 1)));
    }
    case 1:
      return 0.5 + 1.5 * random.uniform();
    case 2:
      return from_bits(bits(1.0) + (random() % (1u << 24)) - (1u << 23));
    default:
      return from_bits(random());
  }
}

// General exponents: uniform over +-2000 and +-4, whole numbers up to 100, any double.
inline double random_exponent(random_bits& random, std::uint64_t n) {
  switch (n % 4) {
    case 0:
      return (random.uniform() * 2 - 1) * 2000;
    case 1:
      return (random.uniform() * 2 - 1) * 4;
    case 2:
      return static_cast<double>(static_cast<std::int64_t>(random() % 201) - 100);
    default:
      return from_bits(random());
  }
}

// The exponents of the program: the LNS sets' 1-2m, 2(1-m), q, -1/q as the program's choice of
// the stopping form evaluates them, the partition's 0.75 and 1/6, Burenkov's 0 and 0.5.
inline std::vector<double> program_exponents() {
  std::vector<double> ys = {0.75, 1.0f / 6.0f, 1.0 / 6.0, 0.0, 0.5};
  for (std::int32_t idsdt = 10; idsdt <= 15; ++idsdt) {
    const stopping_form form = choose_stopping_form(idsdt).value();
    const Jupiter& j = form.jupiter;
    ys.insert(ys.end(), {j.p1, j.p2, j.p3, j.p4});
  }
  return ys;
}

// The count of cases from the environment variable `name`, else `fallback`.
inline std::uint64_t count_from_environment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  return std::strtoull(text, nullptr, 10);
}

// Counts and the first differences, gathered from the threads.
struct tally {
  std::mutex mutex;
  std::uint64_t compared = 0;
  std::uint64_t different = 0;
  std::string first;

  void add(std::uint64_t n, std::uint64_t d, const std::string& examples) {
    std::lock_guard lock(mutex);
    compared += n;
    different += d;
    if (first.size() < 2000) first += examples;
  }
};

// One thread's count of a pow-like function (x, y) -> result against the expected results.
struct checker {
  std::uint64_t compared = 0;
  std::uint64_t different = 0;
  std::ostringstream examples;

  void check(const char* form, double x, double y, double own, double expected) {
    ++compared;
    if (same_bits(own, expected)) return;
    if (++different <= 5) {
      examples << form << ": pow(" << std::hexfloat << x << ", " << y << ") = " << own
               << " instead of " << expected << std::defaultfloat << "\n";
    }
  }
};

// Runs body(b) for every block b in [0, blocks), split between the machine's threads.
template <class Body>
void in_parallel(std::uint64_t blocks, Body body) {
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  std::atomic<std::uint64_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::uint64_t b; (b = next.fetch_add(1)) < blocks;) body(b);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

inline void report(const char* what, tally& t) {
  std::cout << what << ": " << t.compared << " compared, " << t.different << " different\n";
  EXPECT_EQ(t.different, 0u) << t.first;
}

}  // namespace korvex::testing
