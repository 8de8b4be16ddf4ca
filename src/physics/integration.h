// Composite 8-point Gauss-Legendre integration with interval halving.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace korvex {

// Nodes of the 8-point rule on [0, 1] and their weights (summing to 1), to eight decimals.
inline constexpr std::array<double, 8> gauss_nodes = {
    0.01985507, 0.10166676, 0.23723379, 0.40828268, 0.59171732, 0.76276621, 0.89833324, 0.98014493};
inline constexpr std::array<double, 8> gauss_weights = {
    0.05061427, 0.11119052, 0.15685332, 0.18134189, 0.18134189, 0.15685332, 0.11119052, 0.05061427};

// Several integrals over the same interval at once, for integrands that share their costly part.
// `integrands(x, active)` returns the K values at x (it may leave the values of integrals that are
// no longer active uncomputed). Each integral follows the rule of naigus below (which is the case
// of one integral) with its own running sum, estimates, stop test and failure flag; the passes go
// on while any of them is still open. Adds the number of integrand values used to `evaluations`.
template <std::size_t K, class F>
std::array<double, K> naigus_joint(double lower, double upper, F&& integrands, double tolerance,
                                   std::int32_t pass_limit, std::array<std::int32_t, K>& failure,
                                   std::uint64_t& evaluations) {
  std::array<double, K> sum{};
  std::array<double, K> previous{};
  std::array<double, K> result{};
  std::array<bool, K> active;
  active.fill(true);
  failure.fill(0);
  std::size_t open = K;
  double h = upper - lower;
  std::int64_t n = 1;
  std::int32_t k = 1;
  double s = lower;
  for (;;) {
    evaluations += static_cast<std::uint64_t>(8 * n) * open;
    for (std::int64_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < gauss_nodes.size(); ++j) {
        std::array<double, K> values = integrands(h * gauss_nodes[j] + s, active);
        for (std::size_t q = 0; q < K; ++q) {
          if (active[q]) sum[q] = sum[q] + values[q] * gauss_weights[j];
        }
      }
      s = s + h;
    }
    for (std::size_t q = 0; q < K; ++q) {
      if (!active[q]) continue;
      double r = h * sum[q];
      if (std::fabs(r - previous[q]) < tolerance) {
        result[q] = r;
        active[q] = false;
        --open;
      } else if (k > pass_limit) {
        failure[q] = 1;
        result[q] = r;
        active[q] = false;
        --open;
      } else {
        previous[q] = r;
        sum[q] = 0;
      }
    }
    if (open == 0) return result;
    k = k + 1;
    n = 2 * n;
    h = h / 2;
    s = lower;
  }
}

// The integral of `integrand` from `lower` to `upper`. The first pass takes the whole interval as
// one sub-interval; each further pass halves the sub-intervals, until two successive estimates
// differ by less than `tolerance` (failure = 0) or `pass_limit` halvings are used up (failure = 1,
// the finest estimate is returned). Adds the number of integrand values used to `evaluations`.
template <class F>
double naigus(double lower, double upper, F&& integrand, double tolerance, std::int32_t pass_limit,
              std::int32_t& failure, std::uint64_t& evaluations) {
  std::array<std::int32_t, 1> flags{};
  auto one = [&integrand](double x, const std::array<bool, 1>&) {
    return std::array<double, 1>{integrand(x)};
  };
  double r = naigus_joint<1>(lower, upper, one, tolerance, pass_limit, flags, evaluations)[0];
  failure = flags[0];
  return r;
}

}  // namespace korvex
