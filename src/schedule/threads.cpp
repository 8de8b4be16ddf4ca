// Energy points computed by worker threads and handed to the writer in grid order. Each point is
// one task, its groups of integrals computed in turn by one worker (one group is about 95 % of a
// point, and no two workers then write one slot). Points are handed out pair by pair, and within
// a pair dearest first: from the highest energy down, as the cost of a point rises steeply with
// its energy, so that the last points of a run are cheap ones. Workers may run ahead of the writer
// by at most a window of points, so memory stays small for any task. A worker with nothing to do
// (no task left, or none within the window) helps a point of another worker: the batches of that
// point's long passes are shared out as jobs (physics/integration.h).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "schedule/scheduler.h"
#include "schedule/workers.h"

namespace korvex {

namespace {

class thread_scheduler final : public point_scheduler, public job_sharing {
 public:
  // Points the workers may run ahead of the writer: enough that the others go on while the writer
  // waits for the point of a worker whose processor is taken away for a while (on a shared
  // virtual machine, tens of milliseconds). About 1.5 MB of slots.
  static constexpr std::uint64_t least_window = 8192;
  static constexpr std::uint64_t wake_interval = 512;
  static_assert(least_window >= wake_interval);

  thread_scheduler(const pair_work& task, int threads)
      : work_(task),
        groups_(task.groups()),
        energies_(task.energies.size()),
        // Two pairs at least: a worker then never waits for room while a point of the pair being
        // written is still to be handed out.
        window_(std::max<std::uint64_t>(least_window, 2 * energies_)),
        total_points_(task.points()),
        slots_(window_) {
    written_.store(task.next_planned(0));
    workers_.start(threads, [this] { compute(); });
  }

  // Stops and joins every worker, also when the writer ends the run in the middle.
  ~thread_scheduler() override { stop(); }

  bool started() const { return !workers_.empty(); }

  point_values take(std::uint64_t point) override {
    slot& s = slots_[point % window_];
    if (!s.done.load(std::memory_order_acquire)) {
      // The point the writer waits for, so that only its worker takes the lock to wake it. Both
      // sides store, then load, sequentially consistent: either the worker sees the writer
      // waiting, or the writer sees the point done.
      waited_for_.store(point);
      // A mutex and a condition variable, not the atomic's own wait: the Windows build's runtime
      // can lose the atomic's wake-up and leave the writer waiting for ever.
      std::unique_lock lock(done_mutex_);
      point_done_.wait(lock, [&] { return s.done.load(); });
      waited_for_.store(no_point, std::memory_order_relaxed);
    }
    point_values values = s.values;
    std::swap(last_lines_, s.lines);
    last_ = s.evaluations;
    s.done.store(false, std::memory_order_relaxed);
    // The next point the writer takes; past the points a resumed run keeps.
    const std::uint64_t next = work_.next_planned(point + 1);
    written_.store(next, std::memory_order_release);
    // Workers waiting for room are woken once every `wake_interval` points, not at every point:
    // with cheap points a wake-up per point costs more than the points. A waiting worker's point
    // lies a window ahead, so some multiple of the interval is written before the writer needs it.
    if ((point + 1) % wake_interval == 0 || next != point + 1) wake_idle();
    return values;
  }

  const point_lines* last_lines() const override { return &last_lines_; }

  bool helpers_waiting() const override {
    return waiting_workers_.load(std::memory_order_relaxed) > 0;
  }

  bool would_wait(std::uint64_t point) const override {
    return !slots_[point % window_].done.load(std::memory_order_acquire);
  }

  std::uint64_t last_evaluations() const override { return last_; }

  std::uint64_t finish() override {
    stop();
    return evaluations_.load();
  }

  // The jobs of a long pass of a worker's point: posted for idle workers, and run by the worker
  // itself as well until none is left to hand out. Jobs are taken by an atomic count, so the lock
  // is taken twice a pass (to post it and to take it down), not at every job.
  void run(std::size_t count, const std::function<void(std::size_t)>& body) override {
    shared_job job{&body, count};
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(&job);
    }
    idle_.notify_all();
    for (std::size_t j = job.next.fetch_add(1); j < count; j = job.next.fetch_add(1)) {
      body(j);
      job.finished.fetch_add(1, std::memory_order_acq_rel);
    }
    std::unique_lock lock(mutex_);
    jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    job_done_.wait(lock, [&] { return job.finished.load(std::memory_order_acquire) == count; });
  }

 private:
  // The unit of the processor's caches. What one thread writes often shares no cache line with
  // what other threads read or write, so that neither waits for the line to come back.
  static constexpr std::size_t cache_line = 64;

  // A slot per point of the window: the worker that computes the point and the writer share it,
  // neighbouring points (on other workers) share no line of it.
  struct alignas(cache_line) slot {
    point_values values{};
    point_lines lines;  // rendered by the worker that computed the point
    std::uint64_t evaluations = 0;
    std::atomic<bool> done{false};  // values, lines and evaluations complete
  };

  // The jobs of one shared pass. It lives until every job has finished: whoever holds a job taken
  // but not finished may still read it.
  struct shared_job {
    const std::function<void(std::size_t)>* body;
    std::size_t count;
    std::atomic<std::size_t> next{0};      // the next to hand out (count and above: none left)
    std::atomic<std::size_t> finished{0};  // run to their end
  };

  void wake_idle() {
    { std::lock_guard lock(mutex_); }
    idle_.notify_all();
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_.store(true);
    }
    idle_.notify_all();
    workers_.join();
  }

  // The point of task t: pair by pair, each pair's energies from the highest down.
  std::uint64_t point_of_task(std::uint64_t t) const {
    return (t / energies_) * energies_ + (energies_ - 1 - t % energies_);
  }

  // Runs job j of another worker's pass and then the pass's further jobs while there are any. The
  // next job is taken before this one counts as finished: the pass's owner may take the pass down
  // once every job has finished, so the job is never read after the last one taken is.
  void run_jobs_of(shared_job& job, std::size_t j) {
    const std::size_t count = job.count;
    for (;;) {
      (*job.body)(j);
      const std::size_t following = job.next.fetch_add(1);
      if (job.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
        // Under the lock, so that the owner between its test and its wait still hears it.
        { std::lock_guard lock(mutex_); }
        job_done_.notify_all();
      }
      if (following >= count) return;
      j = following;
    }
  }

  // Runs jobs of another worker's point, or waits until there may be one or until `room`
  // (called under the lock) holds. False once the scheduler stops.
  template <class Room>
  bool help_or_wait(Room room) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopping_.load(std::memory_order_relaxed)) return false;
      for (shared_job* job : jobs_) {
        // Taken under the lock, so the job is still posted and alive.
        std::size_t j = job->next.fetch_add(1);
        if (j >= job->count) continue;
        lock.unlock();
        run_jobs_of(*job, j);
        return true;
      }
      if (room()) return true;
      waiting_workers_.fetch_add(1, std::memory_order_relaxed);
      idle_.wait(lock);
      waiting_workers_.fetch_sub(1, std::memory_order_relaxed);
    }
  }

  void compute() {
    std::uint64_t evaluations = 0;
    for (;;) {
      if (stopping_.load(std::memory_order_relaxed)) break;
      const std::uint64_t task = next_task_.fetch_add(1, std::memory_order_relaxed);
      if (task >= total_points_) break;
      const std::uint64_t point = point_of_task(task);
      // A point a resumed run keeps: on to the next task.
      if (work_.next_planned(point) != point) continue;
      auto room = [&] { return point < written_.load(std::memory_order_acquire) + window_; };
      bool going = true;
      while (going && !room()) going = help_or_wait(room);
      if (!going) break;
      slot& s = slots_[point % window_];
      const std::uint64_t before = evaluations;
      for (int group = 0; group < groups_; ++group) {
        compute_work_group(work_, point, group, s.values, evaluations, this);
      }
      s.evaluations = evaluations - before;
      // The point's lines are text before the writer takes them.
      render_point_lines(work_, point, s.values, s.lines);
      s.done.store(true);
      if (waited_for_.load() == point) {
        // Under the lock, so that a writer between its test and its wait still hears it.
        { std::lock_guard lock(done_mutex_); }
        point_done_.notify_one();
      }
    }
    evaluations_ += evaluations;
    // No task left: help the points still being computed until the end.
    while (help_or_wait([] { return false; })) {
    }
  }

  // Set up once and read by every thread; the stop is written once, at the end.
  pair_work work_;
  int groups_;
  std::uint64_t energies_;
  std::uint64_t window_;
  std::uint64_t total_points_;
  std::vector<slot> slots_;
  std::atomic<bool> stopping_{false};
  // Taken by every worker at each task.
  alignas(cache_line) std::atomic<std::uint64_t> next_task_{0};
  // Moved by the writer at each point, read by the workers at each task.
  alignas(cache_line) std::atomic<std::uint64_t> written_{0};
  // The point the writer waits for, read by the worker that finishes a point.
  static constexpr std::uint64_t no_point = ~std::uint64_t{0};
  alignas(cache_line) std::atomic<std::uint64_t> waited_for_{no_point};
  // Workers asleep in help_or_wait, read by the owner of a long pass at each window.
  alignas(cache_line) std::atomic<int> waiting_workers_{0};
  std::atomic<std::uint64_t> evaluations_{0};
  // The writer's own.
  alignas(cache_line) std::uint64_t last_ = 0;
  point_lines last_lines_;
  std::mutex done_mutex_;
  std::condition_variable point_done_;
  // Idle workers, shared jobs and their ends.
  alignas(cache_line) std::mutex mutex_;
  std::condition_variable idle_;
  std::condition_variable job_done_;
  std::vector<shared_job*> jobs_;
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
