// The computing part of one MPI rank: worker threads that compute the blocks of energy points dealt
// to the rank. It makes no MPI call itself: the rank's communicating thread adds blocks and
// collects the finished ones, so MPI is only ever called from one thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "physics/pair.h"
#include "schedule/pair_work.h"
#include "schedule/workers.h"

namespace korvex {

// A run of consecutive energy points, the unit in which points are dealt out.
struct point_range {
  std::uint64_t first = 0;
  std::uint32_t count = 0;

  std::uint64_t end() const { return first + count; }
};

// A computed block: the values of its points in order and the integrand evaluations they took.
struct point_block {
  point_range range;
  std::vector<point_values> values;
  std::uint64_t evaluations = 0;
};

class point_pool {
 public:
  // Starts up to `threads` workers; with fewer granted the pool goes on with those it has, with
  // none the owner computes through compute_one().
  point_pool(const pair_work& work, int threads);
  // Stops and joins the workers (a task being computed is finished first).
  ~point_pool();
  point_pool(const point_pool&) = delete;
  point_pool& operator=(const point_pool&) = delete;

  int threads() const { return workers_.size(); }

  // Queues a block; its tasks (one per group of integrals of each point) are taken in order.
  void add(point_range range);

  // Moves the blocks finished since the last call into `finished`.
  void take_finished(std::vector<point_block>& finished);

  // Returns once a finished block waits to be taken or `timeout` has passed.
  void wait_finished(std::chrono::microseconds timeout);

  // Computes the next queued task on the calling thread; false when none is queued.
  bool compute_one();

  // Ends the computing: queued tasks are dropped, workers are joined. Idempotent.
  void stop();

  // The integrand evaluations of every task computed so far.
  std::uint64_t evaluations() const;

 private:
  struct active_block {
    point_block block;
    std::uint32_t tasks = 0;  // count * the work's groups
    std::uint32_t taken = 0;
    std::uint32_t done = 0;
  };
  struct task {
    active_block* block = nullptr;
    std::uint32_t index = 0;
  };

  // Under the lock: the next task of the first block with one left, or none.
  bool next_task(task& t);
  void compute(const task& t);
  void work_loop();

  pair_work work_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable block_finished_;
  // Blocks with tasks not yet done, in the order they were added; list nodes stay put while
  // workers compute into them without the lock.
  std::list<active_block> active_;
  std::vector<point_block> finished_;
  std::uint64_t evaluations_ = 0;
  bool stopping_ = false;
  worker_pool workers_;
};

}  // namespace korvex
