// The power function: the platform's pow against the own one, scalar and four lanes, for one
// exponent and for two exponents of one base (the integrand's x^p1 and x^p2), with its log kept.
// Counted in pow results a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "numeric/pow.h"
#include "numeric/pow_forms.h"

namespace {

using namespace korvex;

// The LNS set of idsdt 0: p1 = 1 - 2m, p2 = 2 (1 - m).
const double m = 1.0f / 3.0f;
// m is a float third widened to double, about 0.33333334, so p1 comes to about 0.33333331 rather
// than the double nearest 1/3, and p2 to about 1.33333331, one more than p1.
const double p1 = 1 - (m + m);
const double p2 = (1 - m) + (1 - m);

// Bases log-uniform over 1e-3..1e3, as the reduced energies of an integral.
const std::vector<double>& bases() {
  // Built on the first call and shared afterwards; the benchmarks take the reference before their
  // timed loops, so making the set is not timed.
  static const std::vector<double> xs = [] {
    // The size must stay a multiple of four: the four-lane loops read up to xs[i + 3] and have no
    // loop for a remainder.
    std::vector<double> v(4096);
    for (std::size_t i = 0; i < v.size(); ++i) {
      // The multiplier is odd, so modulo 4096 it permutes 0..4095: each step of the log scale
      // occurs once, in scattered order. i = 0 gives exp(-6.9), about 0.001; i = 1 gives step
      // 2481, hence exp(1.459), about 4.3.
      v[i] = std::exp(-6.9 + 13.8 * static_cast<double>((i * 2654435761u) % 4096) / 4096);
    }
    return v;
  }();
  return xs;
}

// per_iteration is the pow results of one pass over the bases, 4096 for one exponent and 8192 for
// two, which makes the rates comparable. Call it after the timed loop, when iterations() holds the
// passes made.
void count(benchmark::State& state, std::size_t per_iteration) {
  state.counters["pow/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * per_iteration), benchmark::Counter::kIsRate);
}

// The function is a template argument, so each instance has a callee known at compile time, which
// may be inlined where its body is visible.
template <double (*Pow)(double, double)>
void one_exponent(benchmark::State& state) {
  const std::vector<double>& xs = bases();
  for (auto _ : state) {
    for (double x : xs) benchmark::DoNotOptimize(Pow(x, p1));
  }
  count(state, xs.size());
}

// std::pow is overloaded; the wrapper is a single function of exactly the type the template takes.
double platform_pow(double x, double y) {
  return std::pow(x, y);
}
BENCHMARK(one_exponent<platform_pow>)->Name("one_exponent/platform");
BENCHMARK(one_exponent<numeric::pow>)->Name("one_exponent/own_scalar");
double portable_pow(double x, double y) {
  return numeric::portable_kernels.pow(x, y);
}
BENCHMARK(one_exponent<portable_pow>)->Name("one_exponent/own_portable_scalar");

void one_exponent_four_lanes(benchmark::State& state) {
  const std::vector<double>& xs = bases();
  for (auto _ : state) {
    for (std::size_t i = 0; i < xs.size(); i += 4) {
      // One call yields four results, so a pass makes 1024 calls but still counts 4096.
      benchmark::DoNotOptimize(numeric::pow4({xs[i], xs[i + 1], xs[i + 2], xs[i + 3]}, p1));
    }
  }
  count(state, xs.size());
}
BENCHMARK(one_exponent_four_lanes)->Name("one_exponent/own_four_lanes");

void two_exponents_platform(benchmark::State& state) {
  const std::vector<double>& xs = bases();
  for (auto _ : state) {
    for (double x : xs) {
      benchmark::DoNotOptimize(std::pow(x, p1));
      benchmark::DoNotOptimize(std::pow(x, p2));
    }
  }
  count(state, 2 * xs.size());
}
BENCHMARK(two_exponents_platform)->Name("two_exponents/platform");

void two_exponents_scalar(benchmark::State& state) {
  const std::vector<double>& xs = bases();
  for (auto _ : state) {
    for (double x : xs) {
      // The logarithm depends on the base alone, so one serves both exponents.
      const numeric::pow_log log = numeric::log_for_pow(x);
      benchmark::DoNotOptimize(numeric::pow_from_log(log, p1));
      benchmark::DoNotOptimize(numeric::pow_from_log(log, p2));
    }
  }
  count(state, 2 * xs.size());
}
BENCHMARK(two_exponents_scalar)->Name("two_exponents/own_scalar_log_kept");

void two_exponents_four_lanes(benchmark::State& state) {
  const std::vector<double>& xs = bases();
  for (auto _ : state) {
    for (std::size_t i = 0; i < xs.size(); i += 4) {
      const numeric::pow_log4 log = numeric::log_for_pow4({xs[i], xs[i + 1], xs[i + 2], xs[i + 3]});
      benchmark::DoNotOptimize(numeric::pow4_from_log(log, p1));
      benchmark::DoNotOptimize(numeric::pow4_from_log(log, p2));
    }
  }
  count(state, 2 * xs.size());
}
BENCHMARK(two_exponents_four_lanes)->Name("two_exponents/own_four_lanes_log_kept");

void two_exponents_four_lanes_fused(benchmark::State& state) {
  const std::vector<double>& xs = bases();
  // Filled by reference on each call; both go to DoNotOptimize, or the work for an unread one
  // could be dropped.
  numeric::lanes4 out1;
  numeric::lanes4 out2;
  for (auto _ : state) {
    for (std::size_t i = 0; i < xs.size(); i += 4) {
      numeric::pow4_two({xs[i], xs[i + 1], xs[i + 2], xs[i + 3]}, p1, p2, out1, out2);
      benchmark::DoNotOptimize(out1);
      benchmark::DoNotOptimize(out2);
    }
  }
  count(state, 2 * xs.size());
}
BENCHMARK(two_exponents_four_lanes_fused)->Name("two_exponents/own_pow4_two");

// The batch forms on the whole set of bases at once, as the integration calls them (groups of
// eight in the vector form, of eight lanes in the wide one); argument: the form (0 portable,
// 1 vector, 2 wide).
bool form_runs(benchmark::State& state, numeric::pow_form form) {
  if (numeric::pow_form_available(form)) return true;
  state.SkipWithError("this processor lacks the form's instructions");
  return false;
}

void one_exponent_batch(benchmark::State& state) {
  const auto form = static_cast<numeric::pow_form>(state.range(0));
  // Returning here keeps instructions the processor lacks from being executed; the other arguments
  // still run.
  if (!form_runs(state, form)) return;
  const std::vector<double>& xs = bases();
  // Allocated outside the timed loop, so each pass overwrites the same storage and only the powers
  // are timed.
  std::vector<double> out(xs.size());
  for (auto _ : state) {
    numeric::pow_many(form, xs.data(), xs.size(), p1, out.data());
    // Letting the pointer escape makes the compiler assume the array is read, so the stores into
    // it stay.
    benchmark::DoNotOptimize(out.data());
  }
  count(state, xs.size());
}
BENCHMARK(one_exponent_batch)->Name("one_exponent/own_batch")->DenseRange(0, 2);

void two_exponents_batch(benchmark::State& state) {
  const auto form = static_cast<numeric::pow_form>(state.range(0));
  if (!form_runs(state, form)) return;
  const std::vector<double>& xs = bases();
  std::vector<double> out1(xs.size());
  std::vector<double> out2(xs.size());
  for (auto _ : state) {
    numeric::pow_many_two(form, xs.data(), xs.size(), p1, p2, out1.data(), out2.data());
    benchmark::DoNotOptimize(out1.data());
    benchmark::DoNotOptimize(out2.data());
  }
  count(state, 2 * xs.size());
}
BENCHMARK(two_exponents_batch)->Name("two_exponents/own_batch")->DenseRange(0, 2);

}  // namespace
