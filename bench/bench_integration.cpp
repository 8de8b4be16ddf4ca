// Integrand evaluations per second: the three integrands alone and naigus over a whole
// integral that runs out of passes, as at the high energies of a task.
#include <benchmark/benchmark.h>

#include "physics/damage.h"
#include "physics/integrands.h"
#include "physics/integration.h"
#include "physics/stopping.h"
#include "task/records.h"

namespace {

using namespace korvex;

// Fe in Fe at an energy point of a few GeV, LNS form or the Burenkov et al. form.
void set_up(std::int32_t form) {
  reset_records();
  param01.idsdt = form;
  ft12choice(param01.idsdt);
  double z = 26, a = 55.847f;
  nrt_coeff(z, z, a, a, nrt1.c1, nrt1.c2, nrt1.c3);
  ed1.ed = 40 * static_cast<double>(1.0e-6f);
  nrt2.tfac = 1e-3;
}

template <double (*Integrand)(double)>
void integrand(benchmark::State& state) {
  set_up(static_cast<std::int32_t>(state.range(0)));
  double x = 0.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Integrand(x));
    x = x < 100 ? x * 1.0001 : 0.5;
  }
  state.counters["evaluations/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(integrand<ftrn>)->Arg(0)->Arg(1);
BENCHMARK(integrand<f_integrand>)->Arg(0)->Arg(1);
BENCHMARK(integrand<cs>)->Arg(0)->Arg(1);

// One integral that makes all 16 passes (524,280 evaluations); also on every hardware thread at
// once, which shows how far the machine itself lets independent integrals scale.
void naigus_full(benchmark::State& state) {
  set_up(0);
  std::uint64_t before = integrand_evaluations;
  for (auto _ : state) {
    std::int32_t failure = 0;
    benchmark::DoNotOptimize(naigus(0.001, 3000.0, ftrn, 0.0, 15, failure));
  }
  state.counters["evaluations/s"] = benchmark::Counter(
      static_cast<double>(integrand_evaluations - before), benchmark::Counter::kIsRate);
}
BENCHMARK(naigus_full)->Unit(benchmark::kMillisecond)->Threads(1)->ThreadPerCpu()->UseRealTime();

}  // namespace
