// The main program: the fixed run sequence and the pair loop.
#pragma once

#include <cstdint>

#include "material/grid.h"

namespace korvex {

// The whole run in the working folder, from the file "input" to the result files; returns the
// exit status. Every unit is closed when it returns.
int korvex_run();

// The run sequence; ends through the run-end mechanism (a thrown run_end), never by returning.
[[noreturn]] void main_program();

// The run up to the pair loop: the check file opened, the task read from "input", the material
// set up (check file written) and the energy grid built. Bad input ends the run.
void prepare_run(grid_array& tarray, std::int32_t& count);

// Every projectile-target pair of the task in the records: result files and console lines for
// the grid energies up to emax.
void pair_loop(const grid_array& tarray, std::int32_t count);

// Threads that compute energy points: OMP_NUM_THREADS when it holds a positive count, otherwise one
// per processor this process may run on. 1 is the plain serial loop.
int thread_count();

// Integrand evaluations made by the pair loop of the last run (for benchmarks).
std::uint64_t last_run_evaluations();

}  // namespace korvex
