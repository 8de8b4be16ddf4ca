#include "schedule/mpi_dealer.h"

#include <algorithm>
#include <cmath>

namespace korvex {

block_dealer::block_dealer(std::uint64_t points, std::size_t energies, std::uint64_t window,
                           int ranks)
    : points_(points),
      energies_(std::max<std::size_t>(energies, 1)),
      window_(std::max<std::uint64_t>(window, 1)),
      cost_per_energy_(energies_, -1.0),
      receivers_(static_cast<std::size_t>(std::max(ranks, 1))) {}

block_dealer::block_dealer(const pair_work& work, std::uint64_t window, int ranks)
    : block_dealer(work.points(), work.energies.size(), window, ranks) {
  plan_ = work;
  next_ = plan_.plan.empty() ? 0 : plan_.next_planned(0);
}

void block_dealer::add_rank(int rank, int threads) {
  receiver& r = receivers_.at(static_cast<std::size_t>(rank));
  threads = std::max(threads, 1);
  total_threads_ += threads - r.threads;
  r.threads = threads;
}

double block_dealer::estimate(std::uint64_t k) const {
  const std::size_t energy = k % energies_;
  if (cost_per_energy_[energy] >= 0) return cost_per_energy_[energy];
  // Not measured yet (the first pair): from the nearest lower energy measured, rising by a factor 2
  // every 10 energies, which is steeper than the integrals ever rise.
  constexpr std::size_t farthest = 128;
  for (std::size_t below = 1; below <= std::min(energy, farthest); ++below) {
    double measured = cost_per_energy_[energy - below];
    if (measured >= 0) return std::max(measured, 1.0) * std::exp2(static_cast<double>(below) / 10);
  }
  return block_budget;
}

// Enough that every thread has a point and another waits for it, and enough estimated work to
// cover two blocks' time: the thread that deals (rank 0's writer, another rank's serving loop)
// shares the cores with busy computing threads and may run only milliseconds after a block is
// done, and a finished block has to travel and the next one come back. The blocks in flight are
// bounded too, so a rank never hoards work that others could take; and once fewer points are left
// than there are threads, nobody gets one to wait: the last points go to threads that are free.
bool block_dealer::needs_work(const receiver& r) const {
  const auto threads = static_cast<std::uint64_t>(r.threads);
  if (r.blocks.size() >= 2 * threads + 2) return false;
  if (points_ - next_ <= static_cast<std::uint64_t>(total_threads_)) return r.points < threads;
  return r.points < 2 * threads || r.cost < 2 * block_budget * r.threads;
}

bool block_dealer::wants_work(int rank) const {
  const receiver& r = receivers_.at(static_cast<std::size_t>(rank));
  return r.threads > 0 && needs_work(r);
}

std::optional<point_range> block_dealer::next_block(int rank, std::uint64_t written) {
  receiver& r = receivers_.at(static_cast<std::size_t>(rank));
  const std::uint64_t limit = std::min(points_, written + window_);
  if (r.threads == 0 || next_ >= limit || !needs_work(r)) return std::nullopt;

  const std::uint64_t run_end = plan_.plan.empty() ? points_ : plan_.planned_end(next_);
  const std::uint64_t most = std::min<std::uint64_t>(max_block, run_end - next_);
  const double budget = block_budget * r.threads;

  in_flight block;
  block.range.first = next_;
  do {
    block.cost += estimate(next_ + block.range.count);
    ++block.range.count;
  } while (block.range.count < most && block.cost + estimate(next_ + block.range.count) <= budget);

  // When the writer is what holds the ranks back (cheap points), the window opens a point at a
  // time: a block waits until the room for it (or half the window) is there, instead of going
  // out in slivers of one point, a message and a wake-up each.
  const std::uint64_t room = limit - next_;
  if (room < block.range.count) {
    if (room <
        std::min<std::uint64_t>(block.range.count, std::max<std::uint64_t>(1, window_ / 2))) {
      return std::nullopt;
    }
    const double per_point = block.cost / block.range.count;
    block.range.count = static_cast<std::uint32_t>(room);
    block.cost = per_point * block.range.count;
  }

  next_ += block.range.count;
  if (!plan_.plan.empty()) next_ = plan_.next_planned(next_);
  r.points += block.range.count;
  r.cost += block.cost;
  r.blocks.push_back(block);
  return block.range;
}

void block_dealer::block_done(int rank, point_range block, std::uint64_t evaluations) {
  receiver& r = receivers_.at(static_cast<std::size_t>(rank));
  auto it = std::find_if(r.blocks.begin(), r.blocks.end(),
                         [&](const in_flight& f) { return f.range.first == block.first; });
  if (it != r.blocks.end()) {
    r.points -= it->range.count;
    r.cost -= it->cost;
    r.blocks.erase(it);
    if (r.blocks.empty()) r.cost = 0;  // no drift of the sum of estimates
  }
  if (block.count == 0) return;
  const double per_point = static_cast<double>(evaluations) / block.count;
  for (std::uint64_t k = block.first; k < block.end(); ++k) {
    cost_per_energy_[k % energies_] = per_point;
  }
}

}  // namespace korvex
