#include "check/estimate.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <numeric>

#include "schedule/workers.h"

namespace korvex {

// The cost of a point rises by orders of magnitude along the energies and differs from pair to
// pair, so each pair contributes every stride-th energy, each pair starting at another energy so
// that together they cover the grid. The stride keeps the sample near estimate_budget points (and
// is at least 16; one point per pair at the most).
std::vector<point_interval> estimate_sample(const pair_work& work) {
  std::vector<point_interval> plan;
  const std::uint64_t n = work.energies.size();
  if (work.points() == 0) return plan;
  const std::uint64_t stride = std::clamp<std::uint64_t>(
      (work.points() + estimate_budget - 1) / estimate_budget, std::min<std::uint64_t>(16, n), n);
  // Starts spread by the golden ratio, a step prime to the stride: consecutive pairs start far
  // apart, and any `stride` consecutive pairs start at every energy of the stride once.
  auto step = static_cast<std::uint64_t>(0.6180339887 * static_cast<double>(stride));
  while (std::gcd(step, stride) != 1) ++step;
  for (std::uint64_t q = 0; q < work.pairs.size(); ++q) {
    for (std::uint64_t e = (stride / 2 + q * step) % stride; e < n; e += stride) {
      plan.push_back({q * n + e, q * n + e + 1});
    }
  }
  return plan;
}

// Each point of the sample is computed group by group as the run computes it, on `threads`
// threads that take the points dearest first (the highest energies: the cost rises with the
// energy). Its processor time, scaled to all points and spread over the threads, is the run's time
// on this machine with the threads to itself: other work on the machine makes the run longer, and
// comes and goes between the check and the run. (A scheduler of the run would keep few of these
// scattered points in its window and compute them mostly one at a time.)
std::optional<run_estimate> estimate_run(const pair_work& work, int threads) {
  if (work.points() == 0) return std::nullopt;
  std::vector<point_interval> sample = estimate_sample(work);
  const std::uint64_t n = work.energies.size();
  std::stable_sort(
      sample.begin(), sample.end(),
      [n](const point_interval& a, const point_interval& b) { return a.first % n > b.first % n; });
  std::atomic<std::size_t> next{0};
  auto compute = [&] {
    for (std::size_t i = next++; i < sample.size(); i = next++) {
      point_values values{};
      std::uint64_t evaluations = 0;
      for (int g = 0; g < work.groups(); ++g) {
        compute_work_group(work, sample[i].first, g, values, evaluations);
      }
    }
  };
  const std::clock_t start = std::clock();
  {
    worker_pool pool;
    pool.start(threads, compute);
    // Without a thread granted the check computes the sample itself.
    if (pool.empty()) compute();
  }
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  const double estimate =
      seconds * static_cast<double>(work.points()) / static_cast<double>(sample.size()) / threads;
  return run_estimate{estimate, threads, sample.size(), work.points()};
}

}  // namespace korvex
