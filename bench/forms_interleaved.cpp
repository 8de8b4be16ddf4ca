// The forms of the power function side by side in one process: korvex_bench_forms [ROUNDS]. Each
// round times every runnable form once on the same work, in turn, and the best round of each is
// kept, so that a machine shared with other work still shows the forms' own speed (the rounds are
// short: a neighbour's burst spoils some of them, rarely all). The work: the batch powers as the
// integration calls them (batches of 64 bases, log-uniform over 1e-3..1e3, the exponents of the LNS
// set of idsdt 0) and the damage group's three integrands at 64 points of Fe in Fe (f once, then
// ftrn and cs). Prints nanoseconds a base or a point, and each form against the AVX2 one.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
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

// The points of a batch of the integration.
constexpr std::size_t batch = batch_points;

struct work_item {
  std::string name;
  std::size_t per_round;  // bases or points
  std::function<void(numeric::pow_form)> run;
};

}  // namespace

int main(int argc, char** argv) {
  const long rounds = argc > 1 ? std::atol(argv[1]) : 3000;
  const stopping_form form = *choose_stopping_form(0);
  const Jupiter& jupiter = form.jupiter;

  std::vector<double> bases(4096), out1(bases.size()), out2(bases.size());
  for (std::size_t i = 0; i < bases.size(); ++i) {
    bases[i] = std::exp(-6.9 + 13.8 * static_cast<double>((i * 2654435761u) % 4096) / 4096);
  }
  // Fe in Fe at an energy point of a few GeV.
  Nrt1 nrt1;
  nrt_coeff(26, 26, 55.847f, 55.847f, nrt1.c1, nrt1.c2, nrt1.c3);
  const Ed1 ed1{40 * static_cast<double>(1.0e-6f)};
  const Nrt2 nrt2{1e-3};
  std::array<double, batch> f, ftrn, cs;

  const std::vector<work_item> items = {
      {"pow_many (one exponent), ns a base", bases.size(),
       [&](numeric::pow_form pow) {
         for (std::size_t s = 0; s < bases.size(); s += batch) {
           numeric::pow_many(pow, &bases[s], batch, jupiter.p3, &out1[s]);
         }
       }},
      {"pow_many_two (two exponents), ns a base", bases.size(),
       [&](numeric::pow_form pow) {
         for (std::size_t s = 0; s < bases.size(); s += batch) {
           numeric::pow_many_two(pow, &bases[s], batch, jupiter.p1, jupiter.p2, &out1[s], &out2[s]);
         }
       }},
      {"damage group's integrands, ns a point", bases.size(),
       [&](numeric::pow_form pow) {
         for (std::size_t s = 0; s < bases.size(); s += batch) {
           const double* x = &bases[s];
           stopping_f_many(x, batch, form, pow, f.data());
           ftrn_many(f.data(), x, batch, nrt1, ed1, nrt2, pow, ftrn.data());
           cs_many(f.data(), x, batch, nrt2, pow, cs.data());
           out1[s] = ftrn[0] + cs[0];
         }
       }},
  };

  const std::vector<numeric::pow_form> forms = numeric::runnable_pow_forms();
  std::vector<std::vector<double>> best(items.size(), std::vector<double>(forms.size(), 1e30));
  for (long r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (std::size_t k = 0; k < forms.size(); ++k) {
        const auto start = std::chrono::steady_clock::now();
        items[i].run(forms[k]);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best[i][k] = std::min(best[i][k], seconds);
      }
    }
  }
  // Each form against the four-lane one where the processor has it, else against the portable one.
  const auto vector = std::find(forms.begin(), forms.end(), numeric::pow_form::vector);
  const std::size_t reference = vector != forms.end() ? vector - forms.begin() : 0;
  std::printf("best of %ld rounds, forms in turn\n", rounds);
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::printf("%s\n", items[i].name.c_str());
    for (std::size_t k = 0; k < forms.size(); ++k) {
      std::printf("  %-8s %7.3f  (%.3f x %s)\n", numeric::pow_form_name(forms[k]),
                  best[i][k] / static_cast<double>(items[i].per_round) * 1e9,
                  best[i][k] / best[i][reference], numeric::pow_form_name(forms[reference]));
    }
  }
  return 0;
}
