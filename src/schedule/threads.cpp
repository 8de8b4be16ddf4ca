// Energy points computed by worker threads and handed to the writer in grid order. Each group of
// integrals of a point is one task; tasks are taken in grid order by whichever worker is free.
// Workers may run ahead of the writer by at most `window` points, so memory stays small for any
// task.
#include <atomic>
#include <vector>

#include "schedule/scheduler.h"
#include "schedule/workers.h"

namespace korvex {

namespace {

class thread_scheduler final : public point_scheduler {
 public:
  static constexpr std::uint64_t window = 2048;
  static constexpr std::uint64_t wake_interval = 64;
  static_assert(window >= wake_interval);

  thread_scheduler(const pair_work& task, int threads)
      : work_(task), total_tasks_(task.points() * point_groups), slots_(window) {
    workers_.start(threads, [this] { compute(); });
  }

  // Stops and joins every worker, also when the writer ends the run in the middle.
  ~thread_scheduler() override { stop(); }

  bool started() const { return !workers_.empty(); }

  point_values take(std::uint64_t point) override {
    slot& s = slots_[point % window];
    for (int d = s.done.load(std::memory_order_acquire); d < point_groups;
         d = s.done.load(std::memory_order_acquire)) {
      s.done.wait(d);
    }
    point_values values = s.values;
    s.done.store(0, std::memory_order_relaxed);
    written_.store(point + 1, std::memory_order_release);
    // Workers waiting for room are woken once every `wake_interval` points, not at every point:
    // with cheap points a wake-up per point costs more than the points. A waiting worker's point
    // lies a window ahead, so some multiple of the interval is written before the writer needs it.
    if ((point + 1) % wake_interval == 0) written_.notify_all();
    return values;
  }

  std::uint64_t finish() override {
    stop();
    return evaluations_.load();
  }

 private:
  struct slot {
    point_values values{};
    std::atomic<int> done{0};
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
      std::uint64_t point = task / point_groups;
      int group = static_cast<int>(task % point_groups);
      for (std::uint64_t w = written_.load(std::memory_order_acquire);
           point >= w + window && !stopping_.load(); w = written_.load(std::memory_order_acquire)) {
        written_.wait(w);
      }
      if (stopping_.load(std::memory_order_relaxed)) break;
      slot& s = slots_[point % window];
      compute_work_group(work_, point, group, s.values, evaluations);
      if (s.done.fetch_add(1, std::memory_order_acq_rel) == point_groups - 1) s.done.notify_one();
    }
    evaluations_ += evaluations;
  }

  pair_work work_;
  std::uint64_t total_tasks_;
  std::vector<slot> slots_;
  std::atomic<std::uint64_t> next_task_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> evaluations_{0};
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
