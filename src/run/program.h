// The main program: the fixed run sequence.
#pragma once

#include <cstdint>
#include <functional>

#include "material/grid.h"

namespace korvex {

// What a run measured of itself (for benchmarks).
struct run_stats {
  std::uint64_t evaluations = 0;  // integrand evaluations made by the pair loop
};

// The whole run in the working folder, from the file "input" to the result files; returns the
// exit status. Every unit is closed when it returns. `stats`, when given, receives the run's
// measurements.
int korvex_run(run_stats* stats = nullptr);

// Runs `body`, a run sequence that ends through the run-end mechanism, and returns the exit status
// of its end; an exception that escapes it ends the run through the failure report (internal
// error). Every unit is closed when it returns.
int run_until_end(const std::function<void()>& body);

// The run sequence; ends through the run-end mechanism (a thrown run_end), never by returning.
[[noreturn]] void main_program(run_stats& stats);

// The run up to the pair loop: the check file opened, the task read from "input", the material
// set up (check file written) and the energy grid built. Bad input ends the run.
void prepare_run(grid_array& tarray, std::int32_t& count);

}  // namespace korvex
