// A check of the task before a run: korvex --check, with the text layer in check mode.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/arc.h"
#include "schedule/scheduler.h"

namespace korvex {

// Reads ./input with the reader and the material set-up of a run and reports on the console what
// the run would do, touching nothing: no file is created or written and the pause never waits.
// The run-time estimate is for `threads` threads. With `json` the report is one JSON document
// (check_json.h) and nothing else is written. Returns the exit status: 0 when the run would go to
// its end as far as can be known beforehand, 1 when the input would stop it, 2 when a file the run
// writes could not be written. With `arc` the run also writes the arc-dpa tables with these
// parameters: a component without them would stop it.
int check_task(int threads, bool json = false, const arc_table* arc = nullptr);

// About this many points make the sample of the run-time estimate.
inline constexpr std::uint64_t estimate_budget = 1024;

// The points of the work that the run-time estimate computes: a few energies of every pair,
// spread so that the pairs together cover the whole grid, about estimate_budget in all (every
// 16th energy of every pair for a small task). Ascending and one point each.
std::vector<point_interval> estimate_sample(const pair_work& work);

}  // namespace korvex
