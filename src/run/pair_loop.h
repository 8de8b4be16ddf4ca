// The pair loop of the main program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "material/grid.h"
#include "physics/pair.h"
#include "schedule/scheduler.h"
#include "task/task.h"

namespace korvex {

inline constexpr int max_pairs = max_projectiles * max_components;
using pair_table = std::array<pair_constants, max_pairs>;

// True when a component of atomic number z and mass a is the primary particle (both within 0.001):
// it is then no projectile of its own.
bool is_the_primary(const Zaini& zaini, double z, double a);

// The pairs of the task in loop order into `pairs`: the primary particle, then every component
// that is not the primary, each on every component. Returns their number.
int set_up_pairs(const Zaini& zaini, const Z2a2& z2a2, const Zaeff& zaeff,
                 const stopping_form& form, pair_table& pairs);

// The number of grid energies a pair walks: those not above emax.
std::size_t walked_energies(const grid_array& tarray, std::int32_t count, double emax);

// The work of the task, its pairs kept in `storage`.
pair_work task_work(const task_records& task, const grid_array& tarray, std::int32_t count,
                    pair_table& storage);

// Every pair of the work: its result file (named in `names`), its console lines and its result
// lines, with the values `scheduler` hands out in grid order.
void write_pairs(const pair_work& work, const Filenames& names, const Zaeff& zaeff,
                 point_scheduler& scheduler);

// The whole pair loop of the task on `threads` threads; returns the integrand evaluations made.
std::uint64_t pair_loop(const task_records& task, const grid_array& tarray, std::int32_t count,
                        int threads);

}  // namespace korvex
