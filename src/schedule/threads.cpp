// Energy points computed by worker threads and handed to the writer in grid order. Each group of
// integrals of a point is one task; tasks are taken in grid order by whichever worker is free.
// Workers may run ahead of the writer by at most `window` points, so memory stays small for any
// task.
#include <atomic>
#include <utility>
#include <vector>

#include "schedule/scheduler.h"
#include "schedule/workers.h"

namespace korvex {

namespace {

class thread_scheduler final : public point_scheduler {
 public:
  static constexpr std::uint64_t window = 2048;
  static constexpr std::uint64_t wake_interval = 512;
  static_assert(window >= wake_interval);

  thread_scheduler(const pair_work& task, int threads)
      : work_(task),
        groups_(task.groups()),
        total_tasks_(task.points() * static_cast<std::uint64_t>(groups_)),
        slots_(window) {
    next_task_.store(task.next_planned(0) * static_cast<std::uint64_t>(groups_));
    written_.store(task.next_planned(0));
    workers_.start(threads, [this] { compute(); });
  }

  // Stops and joins every worker, also when the writer ends the run in the middle.
  ~thread_scheduler() override { stop(); }

  bool started() const { return !workers_.empty(); }

  point_values take(std::uint64_t point) override {
    slot& s = slots_[point % window];
    s.done.wait(false, std::memory_order_acquire);
    point_values values = s.values;
    std::swap(last_lines_, s.lines);
    last_ = s.evaluations.exchange(0, std::memory_order_relaxed);
    s.finished_groups.store(0, std::memory_order_relaxed);
    s.done.store(false, std::memory_order_relaxed);
    // The next point the writer takes; past the points a resumed run keeps.
    const std::uint64_t next = work_.next_planned(point + 1);
    written_.store(next, std::memory_order_release);
    // Workers waiting for room are woken once every `wake_interval` points, not at every point:
    // with cheap points a wake-up per point costs more than the points. A waiting worker's point
    // lies a window ahead, so some multiple of the interval is written before the writer needs it.
    if ((point + 1) % wake_interval == 0 || next != point + 1) written_.notify_all();
    return values;
  }

  const point_lines* last_lines() const override { return &last_lines_; }

  bool would_wait(std::uint64_t point) const override {
    return !slots_[point % window].done.load(std::memory_order_acquire);
  }

  std::uint64_t last_evaluations() const override { return last_; }

  std::uint64_t finish() override {
    stop();
    return evaluations_.load();
  }

 private:
  struct slot {
    point_values values{};
    point_lines lines;  // rendered by the worker that finished the point's last group
    std::atomic<int> finished_groups{0};
    std::atomic<bool> done{false};  // values and lines complete
    std::atomic<std::uint64_t> evaluations{0};
  };

  void stop() {
    stopping_.store(true);
    // Any change of `written_` wakes a worker waiting for room; it then sees `stopping_`.
    written_.fetch_add(1);
    written_.notify_all();
    workers_.join();
  }

  void compute() {
    std::uint64_t evaluations = 0;
    while (!stopping_.load(std::memory_order_relaxed)) {
      std::uint64_t task = next_task_.fetch_add(1, std::memory_order_relaxed);
      if (task >= total_tasks_) break;
      const auto groups = static_cast<std::uint64_t>(groups_);
      std::uint64_t point = task / groups;
      if (const std::uint64_t planned = work_.next_planned(point); planned != point) {
        // A point a resumed run keeps: on to the next one to compute.
        std::uint64_t to = planned * groups;
        for (std::uint64_t at = task + 1; at < to && !next_task_.compare_exchange_weak(at, to);) {
        }
        continue;
      }
      int group = static_cast<int>(task % groups);
      for (std::uint64_t w = written_.load(std::memory_order_acquire);
           point >= w + window && !stopping_.load(); w = written_.load(std::memory_order_acquire)) {
        written_.wait(w);
      }
      if (stopping_.load(std::memory_order_relaxed)) break;
      slot& s = slots_[point % window];
      const std::uint64_t before = evaluations;
      compute_work_group(work_, point, group, s.values, evaluations);
      s.evaluations.fetch_add(evaluations - before, std::memory_order_relaxed);
      if (s.finished_groups.fetch_add(1, std::memory_order_acq_rel) == groups_ - 1) {
        // The last group of the point: its lines are text before the writer takes them.
        render_point_lines(work_, point, s.values, s.lines);
        s.done.store(true, std::memory_order_release);
        s.done.notify_one();
      }
    }
    evaluations_ += evaluations;
  }

  pair_work work_;
  int groups_;
  std::uint64_t total_tasks_;
  std::vector<slot> slots_;
  std::atomic<std::uint64_t> next_task_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> evaluations_{0};
  std::uint64_t last_ = 0;
  point_lines last_lines_;
  worker_pool workers_;
};

}  // namespace

std::unique_ptr<point_scheduler> make_thread_scheduler(const pair_work& work, int threads) {
  if (threads > 1 && work.points() > 0) {
    auto scheduler = std::make_unique<thread_scheduler>(work, threads);
    if (scheduler->started()) return scheduler;
  }
  return make_serial_scheduler(work);
}

}  // namespace korvex
