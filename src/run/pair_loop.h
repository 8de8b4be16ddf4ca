// The pair loop of the main program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "material/grid.h"
#include "physics/arc.h"
#include "physics/pair.h"
#include "run/progress.h"
#include "run/run_request.h"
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

// The work of the task, its pairs kept in `storage`. With `arc` the arc-dpa rates too, each pair
// with the parameters of its target component (a component without them gets none: the caller
// refuses such a task first, see run/arc_setup.h).
pair_work task_work(const task_records& task, const grid_array& tarray, std::int32_t count,
                    pair_table& storage, const arc_table* arc = nullptr);

// Makes the scheduler of one round of the pair loop over `work`, whose plan says which points.
using scheduler_maker = std::function<std::unique_ptr<point_scheduler>(const pair_work&)>;
// Told of every scheduler of the pair loop once it has finished.
using scheduler_finished = std::function<void(point_scheduler&)>;

// Every pair of the work: its result file (named in `names`), its console lines and its result
// lines, with the values `scheduler` hands out in grid order; when the work has the arc-dpa rates,
// its arc-dpa table too.
void write_pairs(const pair_work& work, const Filenames& names, const Zaeff& zaeff,
                 point_scheduler& scheduler);

// The pair loop of the work of `task` with schedulers made by `make`, its progress shown as
// `options` say. With the arc-dpa tables, a file that would be the result file of one pair and
// the arc-dpa table of another ends the run first. A resumed run first judges the files an
// earlier run left, computes the last kept line of each file it would keep by the header in a
// round of its own, keeps the journal, and then computes only what is not kept. Returns the
// integrand evaluations made.
std::uint64_t run_pair_loop(const pair_work& work, const task_records& task,
                            const run_options& options, const scheduler_maker& make,
                            const scheduler_finished& finished = {});

// The whole pair loop of the task on `threads` threads (with `arc`, the arc-dpa tables too);
// returns the integrand evaluations made.
std::uint64_t pair_loop(const task_records& task, const grid_array& tarray, std::int32_t count,
                        int threads, const run_options& options = {},
                        const arc_table* arc = nullptr);

}  // namespace korvex
