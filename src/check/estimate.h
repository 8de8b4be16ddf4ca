// The run-time estimate of the check: a sample of the work computed as the run computes it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "schedule/pair_work.h"

namespace korvex {

// The run time estimated from a sample of the points.
struct run_estimate {
  double seconds = 0;
  int threads = 1;
  std::uint64_t sample_points = 0;
  std::uint64_t points = 0;
};

// About this many points make the sample of the run-time estimate.
inline constexpr std::uint64_t estimate_budget = 1024;

// The points of the work that the run-time estimate computes: a few energies of every pair,
// spread so that the pairs together cover the whole grid, about estimate_budget in all (every
// 16th energy of every pair for a small task). Ascending and one point each.
std::vector<point_interval> estimate_sample(const pair_work& work);

// The run time of the work on `threads` threads from its sample; none without energy points.
std::optional<run_estimate> estimate_run(const pair_work& work, int threads);

}  // namespace korvex
