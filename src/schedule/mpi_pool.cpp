/*
 * Computes blocks of energy points on worker threads, splitting each block into one task per point
 * and group of integrals. A block waits in `active_` while its tasks are handed out in order and
 * computed without the lock; its last task to finish moves it to `finished_`, where the owner
 * collects it. One mutex guards both lists, the counters and the stop flag.
 */
#include "schedule/mpi_pool.h"

namespace korvex {

point_pool::point_pool(const pair_work& work, int threads) : work_(work) {
  workers_.start(threads, [this] { work_loop(); });
}

point_pool::~point_pool() {
  stop();
}

void point_pool::add(point_range range) {
  std::uint32_t tasks = range.count * static_cast<std::uint32_t>(work_.groups());
  {
    std::lock_guard lock(mutex_);
    active_block& a = active_.emplace_back();
    a.block.range = range;
    // Sized before any task is handed out, so workers write into place and the vector never
    // reallocates under them.
    a.block.values.assign(range.count, point_values{});
    a.tasks = tasks;
  }
  // Wake as many workers as there are new tasks, not all of them for a small block.
  if (tasks >= static_cast<std::uint32_t>(workers_.size())) {
    work_ready_.notify_all();
  } else {
    for (std::uint32_t t = 0; t < tasks; ++t) work_ready_.notify_one();
  }
}

void point_pool::take_finished(std::vector<point_block>& finished) {
  std::lock_guard lock(mutex_);
  // Appends: blocks the caller left in `finished` stay there.
  for (point_block& b : finished_) finished.push_back(std::move(b));
  finished_.clear();
}

void point_pool::wait_finished(std::chrono::microseconds timeout) {
  std::unique_lock lock(mutex_);
  block_finished_.wait_for(lock, timeout, [this] { return !finished_.empty(); });
}

bool point_pool::next_task(task& t) {
  for (active_block& a : active_) {
    // Counting `taken` up under the lock gives each index out once; a block with all tasks taken
    // stays listed until they are done.
    if (a.taken < a.tasks) {
      t = task{&a, a.taken++};
      return true;
    }
  }
  return false;
}

void point_pool::compute(const task& t) {
  active_block& a = *t.block;
  const auto groups = static_cast<std::uint32_t>(work_.groups());
  // With 3 groups, task 7 is group 1 of the block's point 2.
  std::uint32_t point = t.index / groups;
  int group = static_cast<int>(t.index % groups);
  std::uint64_t evaluations = 0;
  // Each group writes only its own entries of the point's values: tasks of one point never touch
  // the same double.
  compute_work_group(work_, a.block.range.first + point, group, a.block.values[point], evaluations);
  bool block_done = false;
  {
    std::lock_guard lock(mutex_);
    a.block.evaluations += evaluations;
    evaluations_ += evaluations;
    // `done` counts finished tasks, not taken ones, so whoever reaches `tasks` knows that no other
    // thread still writes to the block.
    if (++a.done == a.tasks) {
      finished_.push_back(std::move(a.block));
      active_.remove_if([&a](const active_block& x) { return &x == &a; });
      block_done = true;
    }
  }
  if (block_done) block_finished_.notify_all();
}

bool point_pool::compute_one() {
  task t;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || !next_task(t)) return false;
  }
  compute(t);
  return true;
}

void point_pool::work_loop() {
  for (;;) {
    task t;
    {
      std::unique_lock lock(mutex_);
      // The predicate itself takes the task, so a worker woken after another took the last one
      // goes back to sleep.
      work_ready_.wait(lock, [&] { return stopping_ || next_task(t); });
      if (stopping_) return;
    }
    compute(t);
  }
}

void point_pool::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, or a worker that has just tested the flag but does not sleep yet would
    // miss the wake-up.
    stopping_ = true;
  }
  work_ready_.notify_all();
  workers_.join();
  std::lock_guard lock(mutex_);
  // Only after the join: a running task holds a pointer into this list.
  active_.clear();
}

std::uint64_t point_pool::evaluations() const {
  std::lock_guard lock(mutex_);
  return evaluations_;
}

}  // namespace korvex
