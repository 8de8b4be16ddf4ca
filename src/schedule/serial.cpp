#include "results/arc_file.h"
#include "results/result_file.h"
#include "schedule/scheduler.h"

namespace korvex {

void render_point_lines(const pair_work& work, std::uint64_t k, const point_values& values,
                        point_lines& lines) {
  const double e = work.energy_of(k);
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

namespace {

class serial_scheduler final : public point_scheduler {
 public:
  explicit serial_scheduler(const pair_work& work) : work_(work) {}

  point_values take(std::uint64_t k) override {
    point_values values{};
    const std::uint64_t before = evaluations_;
    for (int g = 0; g < work_.groups(); ++g) compute_work_group(work_, k, g, values, evaluations_);
    last_ = evaluations_ - before;
    return values;
  }
  // The point is computed here, on the writer's thread.
  bool would_wait(std::uint64_t) const override { return false; }
  std::uint64_t last_evaluations() const override { return last_; }
  std::uint64_t finish() override { return evaluations_; }

 private:
  pair_work work_;
  std::uint64_t evaluations_ = 0;
  std::uint64_t last_ = 0;
};

}  // namespace

std::unique_ptr<point_scheduler> make_serial_scheduler(const pair_work& work) {
  return std::make_unique<serial_scheduler>(work);
}

}  // namespace korvex
