// Integrand evaluations per second: the three integrands alone and naigus over a whole
// integral that runs out of passes, as at the high energies of a task.
#include <benchmark/benchmark.h>

#include "physics/damage.h"
#include "physics/integrands.h"
#include "physics/integration.h"
#include "physics/stopping.h"
#include "task/records.h"
#include "task/stopping_form.h"

namespace {

using namespace korvex;

// Fe in Fe at an energy point of a few GeV, LNS form or the Burenkov et al. form.
struct iron_point {
  stopping_form form;
  Nrt1 nrt1;
  Ed1 ed1{40 * static_cast<double>(1.0e-6f)};
  Nrt2 nrt2{1e-3};

  explicit iron_point(std::int32_t selector) {
    form = *choose_stopping_form(selector);
    double z = 26, a = 55.847f;
    nrt_coeff(z, z, a, a, nrt1.c1, nrt1.c2, nrt1.c3);
  }
  double ftrn_at(double x) const { return ftrn_of(stopping_f(x, form), x, nrt1, ed1, nrt2); }
  double f_at(double x) const { return f_integrand(x, form); }
  double cs_at(double x) const { return cs_of(stopping_f(x, form), x, nrt2); }
};

template <double (iron_point::*Integrand)(double) const>
void integrand(benchmark::State& state) {
  const iron_point point(static_cast<std::int32_t>(state.range(0)));
  double x = 0.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize((point.*Integrand)(x));
    x = x < 100 ? x * 1.0001 : 0.5;
  }
  state.counters["evaluations/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(integrand<&iron_point::ftrn_at>)->Arg(0)->Arg(1);
BENCHMARK(integrand<&iron_point::f_at>)->Arg(0)->Arg(1);
BENCHMARK(integrand<&iron_point::cs_at>)->Arg(0)->Arg(1);

// One integral that makes all 16 passes (524,280 evaluations); also on every hardware thread at
// once, which shows how far the machine itself lets independent integrals scale.
void naigus_full(benchmark::State& state) {
  static const iron_point point(0);
  std::uint64_t evaluations = 0;
  for (auto _ : state) {
    std::int32_t failure = 0;
    benchmark::DoNotOptimize(naigus(
        0.001, 3000.0, [](double x) { return point.ftrn_at(x); }, 0.0, 15, failure, evaluations));
  }
  state.counters["evaluations/s"] =
      benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
}
BENCHMARK(naigus_full)->Unit(benchmark::kMillisecond)->Threads(1)->ThreadPerCpu()->UseRealTime();

}  // namespace
