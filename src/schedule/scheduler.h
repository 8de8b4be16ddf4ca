// Schedulers of energy points of a pair_work. The pair loop asks for the values of point k in grid
// order (k = 0, 1, ..., each once) and writes them; how they are computed (serially, by worker
// threads, by other processes) is the scheduler's business, and the values never depend on it.
#pragma once

#include <cstdint>
#include <memory>

#include "physics/pair.h"
#include "schedule/pair_work.h"

namespace korvex {

class point_scheduler {
 public:
  virtual ~point_scheduler() = default;
  // The values of point k; points are asked for in grid order, each once.
  virtual point_values take(std::uint64_t k) = 0;
  // The lines of the point last taken where the scheduler's workers rendered them, else null (the
  // writer renders them); valid until the next take.
  virtual const point_lines* last_lines() const { return nullptr; }
  // True when take(k) may wait for other threads or processes to compute the point: the writer
  // then writes the lines it holds first. (A scheduler that cannot tell says true.)
  virtual bool would_wait(std::uint64_t /*k*/) const { return true; }
  // The integrand evaluations the point last taken cost (spread evenly over a block when they are
  // measured by blocks): what the progress of a run weighs its points by.
  virtual std::uint64_t last_evaluations() const = 0;
  // Ends the computing once the last point is taken (or the run ends early) and returns the
  // integrand evaluations made by every thread of the scheduler.
  virtual std::uint64_t finish() = 0;
};

// Computes each point when it is asked for, on the calling thread.
std::unique_ptr<point_scheduler> make_serial_scheduler(const pair_work& work);

// Computes points on `threads` worker threads, ahead of the writer by a bounded window; the serial
// scheduler when threads is 1 or no thread can be started.
std::unique_ptr<point_scheduler> make_thread_scheduler(const pair_work& work, int threads);

}  // namespace korvex
