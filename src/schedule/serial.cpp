/*
 * Computes a point inside the writer's own call, group after group into one set of values, so
 * nothing runs ahead or needs stopping.
 */
#include "schedule/scheduler.h"

namespace korvex {

namespace {

class serial_scheduler final : public point_scheduler {
 public:
  explicit serial_scheduler(const pair_work& work) : work_(work) {}

  point_values take(std::uint64_t k) override {
    point_values values{};
    // The groups add to a running total, so a point's cost is the difference: 1000 before and 1300
    // after give 300.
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
  // The copy still holds spans, so the pairs, energies and plan they view must outlive the
  // scheduler.
  pair_work work_;
  std::uint64_t evaluations_ = 0;
  std::uint64_t last_ = 0;
};

}  // namespace

std::unique_ptr<point_scheduler> make_serial_scheduler(const pair_work& work) {
  return std::make_unique<serial_scheduler>(work);
}

}  // namespace korvex
