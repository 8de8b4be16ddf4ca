// How rank 0 deals energy points out to the ranks: in grid order, in blocks of consecutive points
// sized to a few milliseconds of the receiving rank's threads, never further ahead of the writer
// than a fixed window. Point costs differ by orders of magnitude (a few integrand evaluations at
// the lowest energies, hundreds of thousands at the highest), so a block's size follows the
// measured cost of the points: the evaluations reported with each finished block, kept per grid
// energy. Pure bookkeeping, no MPI: the scheduler sends what it decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "schedule/mpi_pool.h"

namespace korvex {

class block_dealer {
 public:
  // The most points in one block (bounds the size of a result message).
  static constexpr std::uint32_t max_block = 64;
  // Integrand evaluations a block may cost per thread of its rank: about 10 ms of one thread.
  static constexpr double block_budget = 100'000;

  // `points` in all, `energies` per pair; points are dealt at most `window` ahead of the writer.
  block_dealer(std::uint64_t points, std::size_t energies, std::uint64_t window, int ranks);
  // The planned points of `work` (every point when it has no plan), in blocks that never hold a
  // point outside the plan.
  block_dealer(const pair_work& work, std::uint64_t window, int ranks);

  // Makes `rank` a receiver of blocks, computing with `threads` threads.
  void add_rank(int rank, int threads);

  // The next block for `rank` when it needs more work and there are points left within the window
  // ahead of `written` (the points the writer has taken); otherwise none.
  std::optional<point_range> next_block(int rank, std::uint64_t written);

  // `block` of `rank` is computed; its points took `evaluations` integrand evaluations.
  void block_done(int rank, point_range block, std::uint64_t evaluations);

  // True when `rank` needs more work than it has (whether or not points are left to deal).
  bool wants_work(int rank) const;

  std::uint64_t dealt() const { return next_; }

 private:
  struct in_flight {
    point_range range;
    double cost = 0;  // estimated evaluations
  };
  struct receiver {
    int threads = 0;  // 0: not (yet) a receiver
    std::uint64_t points = 0;
    double cost = 0;
    std::vector<in_flight> blocks;
  };

  // Estimated evaluations of point k: the last measured point of its grid energy (of an earlier
  // pair); else, costs rising steeply along a pair's energies, a generous extrapolation from the
  // nearest lower energy measured; else a whole block budget (one point per thread).
  double estimate(std::uint64_t k) const;
  bool needs_work(const receiver& r) const;

  std::uint64_t points_;
  std::size_t energies_;
  pair_work plan_;  // only its plan is used
  std::uint64_t window_;
  std::uint64_t next_ = 0;
  int total_threads_ = 0;
  std::vector<double> cost_per_energy_;  // negative: not measured yet
  std::vector<receiver> receivers_;
};

}  // namespace korvex
