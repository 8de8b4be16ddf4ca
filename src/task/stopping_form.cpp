/*
 * Turns the selector of the run parameters into a stopping form and answers questions about it.
 * choose_stopping_form looks the selector up in a constant table, copies the parameters found to
 * aux1 and derives the jupiter coefficients from them; the other methods depend on the kind alone.
 */
#include "task/stopping_form.h"

#include <array>

namespace korvex {

namespace {

constexpr std::int32_t burenkov_selector = 1;

// One built-in LNS parameter set, single-precision constants widened to double.
struct lns_set {
  std::int32_t idsdt;
  double lambda;
  double m;
  double q;
};

constexpr std::array<lns_set, 7> lns_sets = {{
    {0, 1.309f, 1.0f / 3.0f, 2.0f / 3.0f},
    {10, 1.309f, 1.0f / 3.0f, 2.0f / 3.0f},
    {11, 1.7f, 0.311f, 0.588f},
    {12, 2.37f, 0.103f, 0.57f},
    {13, 2.92f, 0.191f, 0.512f},
    {14, 3.07f, 0.216f, 0.53f},
    {15, 3.35f, 0.2328f, 0.4445f},
}};

// These exact comparisons hold only for values rounded to single precision first: dropping an f
// suffix, so that 1.309 is a double, stops the build.
static_assert(lns_sets[0].lambda == 1.309000015258789);
static_assert(lns_sets[0].m == 0.3333333432674408);
static_assert(lns_sets[0].q == 0.6666666865348816);
static_assert(lns_sets[2].lambda == 1.7000000476837158);
static_assert(lns_sets[2].m == 0.3109999895095825);
static_assert(lns_sets[2].q == 0.5879999995231628);
static_assert(lns_sets[3].lambda == 2.369999885559082);
static_assert(lns_sets[3].m == 0.10300000011920929);
static_assert(lns_sets[3].q == 0.5699999928474426);
static_assert(lns_sets[4].lambda == 2.9200000762939453);
static_assert(lns_sets[4].m == 0.19099999964237213);
static_assert(lns_sets[4].q == 0.5120000243186951);
static_assert(lns_sets[5].lambda == 3.069999933242798);
static_assert(lns_sets[5].m == 0.2160000056028366);
static_assert(lns_sets[5].q == 0.5299999713897705);
static_assert(lns_sets[6].lambda == 3.3499999046325684);
static_assert(lns_sets[6].m == 0.23280000686645508);
static_assert(lns_sets[6].q == 0.44449999928474426);

}  // namespace

// The parameter set cannot be recovered from this: a form chosen with 12 answers 0.
std::int32_t stopping_form::idsdt() const {
  return lns() ? 0 : burenkov_selector;
}

std::string_view stopping_form::name() const {
  return lns() ? "LNS form" : "Burenkov et al. form";
}

std::string_view stopping_form::console_line() const {
  return lns() ? "            LNS F(t1/2) function" : "            Burenkov F(t1/2) function";
}

// The LNS text has three value elements; passing any value with the other text makes
// render_statement throw std::logic_error.
std::string_view stopping_form::header_format() const {
  return lns() ? "(' LNS  F(t1/2) FUNCTION IS USED.    Lambda=',F6.3,'  m=',F6.3,'  q=',F6.3)"
               : "(' BURENKOV ET AL F(t1/2) FUNCTION IS USED  ')";
}

std::optional<stopping_form> choose_stopping_form(std::int32_t idsdt) {
  stopping_form form;
  if (idsdt == burenkov_selector) {
    form.kind = stopping_kind::burenkov;
    return form;
  }
  const lns_set* chosen = nullptr;
  for (const lns_set& set : lns_sets) {
    if (set.idsdt == idsdt) chosen = &set;
  }
  // A selector outside the table, such as 2, yields no form rather than a default one.
  if (chosen == nullptr) return std::nullopt;
  Aux1& aux1 = form.aux1;
  aux1.lambda = chosen->lambda;
  aux1.m = chosen->m;
  aux1.q = chosen->q;

  Jupiter& jupiter = form.jupiter;
  jupiter.lam = aux1.lambda;
  // With m = 1/3 and q = 2/3 the exponents come to about p1 = 1/3, p2 = 4/3 and p4 = -1.5.
  jupiter.p1 = 1 - (aux1.m + aux1.m);
  jupiter.twolam = aux1.lambda + aux1.lambda;
  jupiter.p2 = (1 - aux1.m) + (1 - aux1.m);
  jupiter.p3 = aux1.q;
  jupiter.p4 = -(1 / aux1.q);
  return form;
}

}  // namespace korvex
