/*
 * Maps a point index to its pair and energy, then computes one group of its integrals or renders
 * its table text, keeping no state between calls.
 */
#include "schedule/pair_work.h"

#include "numeric/pow.h"
#include "results/arc_file.h"
#include "results/result_file.h"

namespace korvex {

void render_point_lines(const pair_work& work, std::uint64_t k, const point_values& values,
                        point_lines& lines) {
  const double e = work.energy_of(k);
  // Both strings are emptied even without arc-dpa rates, so a reused `lines` keeps no text of an
  // earlier point.
  lines.result.clear();
  lines.arc.clear();
  append_result_line(e, values, lines.result);
  if (work.arc) append_arc_line(e, values, lines.arc);
}

void compute_work_group(const pair_work& work, std::uint64_t k, int group, point_values& values,
                        std::uint64_t& evaluations, job_sharing* share) {
  const pair_constants& pair = work.pair_of(k);
  compute_point_group(pair, work.form, work.n0, make_energy_point(pair, work.energy_of(k)), group,
                      values, evaluations, numeric::preferred_pow_form(), share);
}

}  // namespace korvex
