// The work of a run: its energy points, each a pair at a grid energy, what a point needs to be
// computed, and its table lines. What the schedulers hand out and the pair loop writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "physics/pair.h"
#include "physics/stopping.h"

namespace korvex {

// Points [first, end) of a work.
struct point_interval {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

// Everything an energy point needs: the pairs in loop order, the energies each pair walks, the
// stopping-function form and the material's atomic density. Point k is energy k % n of pair
// k / n, n the number of energies.
struct pair_work {
  std::span<const pair_constants> pairs;
  std::span<const double> energies;
  stopping_form form;
  double n0 = 0;     // atoms per cm3
  bool arc = false;  // the arc-dpa rates too (in the damage group, with the pairs' parameters)
  // The points to compute, ascending and disjoint; empty: every point. A resumed run computes only
  // what its files do not hold yet; the pair loop asks for no other point.
  std::span<const point_interval> plan = {};

  std::uint64_t points() const { return pairs.size() * energies.size(); }
  // The groups of integrals of each point (physics/pair.h).
  int groups() const { return point_groups; }
  // The values of a point that are computed, from the first.
  std::size_t values_used() const { return arc ? arc_value + 1 : point_columns; }
  const pair_constants& pair_of(std::uint64_t k) const { return pairs[k / energies.size()]; }
  double energy_of(std::uint64_t k) const { return energies[k % energies.size()]; }

  // The first point at or after k that is to be computed; points() when none is left.
  std::uint64_t next_planned(std::uint64_t k) const {
    if (plan.empty()) return std::min(k, points());
    auto it = std::upper_bound(plan.begin(), plan.end(), k,
                               [](std::uint64_t v, const point_interval& i) { return v < i.end; });
    if (it == plan.end()) return points();
    return std::max(k, it->first);
  }
  // The end of the run of points to compute that holds the planned point k.
  std::uint64_t planned_end(std::uint64_t k) const {
    if (plan.empty()) return points();
    auto it = std::upper_bound(plan.begin(), plan.end(), k,
                               [](std::uint64_t v, const point_interval& i) { return v < i.end; });
    return it == plan.end() ? points() : it->end;
  }
};

// Computes group `group` of point k of the work into `values`, its long passes shared out with
// `share` when given.
void compute_work_group(const pair_work& work, std::uint64_t k, int group, point_values& values,
                        std::uint64_t& evaluations, job_sharing* share = nullptr);

// The table lines of a point as text: its result line and, when the work has the arc-dpa rates,
// its arc-dpa line (else empty).
struct point_lines {
  std::string result;
  std::string arc;
};

// The lines of point k of the work with these values, in place of what `lines` held; on any thread.
void render_point_lines(const pair_work& work, std::uint64_t k, const point_values& values,
                        point_lines& lines);

}  // namespace korvex
