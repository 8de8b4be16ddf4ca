// Integrand evaluations per second: the three integrands alone, one point at a time and in batches
// through the power function's batch forms, and naigus over a whole integral that runs out of
// passes, as at the high energies of a task, likewise.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "numeric/pow.h"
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

// The point group of the dear integrals at 32 points of a Gauss pass (f once, then ftrn and cs), as
// compute_point_group evaluates them; counted in integrand values (three a point).
void group_integrands_batched(benchmark::State& state) {
  const iron_point point(static_cast<std::int32_t>(state.range(0)));
  const auto pow = static_cast<numeric::pow_form>(state.range(1));
  if (!numeric::pow_form_available(pow)) {
    state.SkipWithError("this processor lacks the form's instructions");
    return;
  }
  std::array<double, 32> x, f, ftrn, cs;
  double start = 0.5;
  for (auto _ : state) {
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = start + 0.03 * static_cast<double>(i);
    stopping_f_many(x.data(), x.size(), point.form, pow, f.data());
    ftrn_many(f.data(), x.data(), x.size(), point.nrt1, point.ed1, point.nrt2, pow, ftrn.data());
    for (std::size_t i = 0; i < x.size(); ++i) cs[i] = cs_of(f[i], x[i], point.nrt2);
    benchmark::DoNotOptimize(ftrn.data());
    benchmark::DoNotOptimize(cs.data());
    start = start < 100 ? start * 1.01 : 0.5;
  }
  state.counters["evaluations/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * 3 * x.size()), benchmark::Counter::kIsRate);
}
// Arguments: the selector (0 LNS, 1 Burenkov et al.) and the form (0 portable, 1 vector, 2 wide).
BENCHMARK(group_integrands_batched)->ArgsProduct({{0, 1}, {0, 1, 2}});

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

// The same integral of ftrn in batches, with the form of the power function preferred here.
void naigus_full_batched(benchmark::State& state) {
  static const iron_point point(0);
  const numeric::pow_form pow = numeric::preferred_pow_form();
  auto integrand = [pow](const double* x, std::size_t count, const std::array<bool, 1>&,
                         batch_values<1>& values) {
    std::array<double, batch_points> f;
    stopping_f_many(x, count, point.form, pow, f.data());
    ftrn_many(f.data(), x, count, point.nrt1, point.ed1, point.nrt2, pow, values[0].data());
  };
  std::uint64_t evaluations = 0;
  for (auto _ : state) {
    std::array<std::int32_t, 1> failure{};
    benchmark::DoNotOptimize(
        naigus_joint_batched<1>(0.001, 3000.0, integrand, 0.0, 15, failure, evaluations));
  }
  state.counters["evaluations/s"] =
      benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
}
BENCHMARK(naigus_full_batched)
    ->Unit(benchmark::kMillisecond)
    ->Threads(1)
    ->ThreadPerCpu()
    ->UseRealTime();

}  // namespace
