// The parts of the MPI scheduler that need no MPI: the rank's pool of computing threads and rank
// 0's dealing of blocks of points.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "material/grid.h"
#include "physics/stopping.h"
#include "run/pair_loop.h"
#include "schedule/mpi_dealer.h"
#include "schedule/mpi_pool.h"
#include "support/task_fixture.h"
#include "support/tasks.h"

namespace korvex {
namespace {

// ---- The pool ---------------------------------------------------------------------------------

class PointPool : public testing::TaskFixture {
 protected:
  // He in C up to 0.2 MeV with the values the material set-up gives for the all-defaults task (as
  // in the He in C reference run): two pairs.
  pair_work helium_in_carbon() {
    const task_records task = testing::helium_in_carbon(0.2);
    t0_definition(tarray, count);
    return task_work(task, tarray, count, storage);
  }

  grid_array tarray{};
  std::int32_t count = 0;
  pair_table storage;
};

bool same_bits(const point_values& a, const point_values& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// Blocks of any size, computed by any number of threads (none: by the owner), hold the bits the
// serial scheduler gives, and count the same evaluations.
TEST_F(PointPool, BlocksHoldTheSerialValues) {
  const pair_work work = helium_in_carbon();
  ASSERT_GT(work.points(), 500u);
  auto serial = make_serial_scheduler(work);
  std::vector<point_values> expected;
  for (std::uint64_t k = 0; k < work.points(); ++k) expected.push_back(serial->take(k));
  const std::uint64_t serial_evaluations = serial->finish();

  for (int threads : {0, 1, 3}) {
    SCOPED_TRACE(threads);
    point_pool pool(work, threads);
    ASSERT_EQ(pool.threads(), threads);
    // Blocks of 1, 2, 3, ... points up to the last.
    std::uint64_t first = 0;
    for (std::uint32_t size = 1; first < work.points(); ++size) {
      auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, work.points() - first));
      pool.add({first, n});
      first += n;
    }
    std::vector<point_block> finished;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::uint64_t points_back = 0;
    while (points_back < work.points() && std::chrono::steady_clock::now() < deadline) {
      if (threads == 0) {
        while (pool.compute_one()) {
        }
      }
      pool.wait_finished(std::chrono::milliseconds(10));
      std::size_t before = finished.size();
      pool.take_finished(finished);
      for (std::size_t i = before; i < finished.size(); ++i) points_back += finished[i].range.count;
    }
    ASSERT_EQ(points_back, work.points());
    std::uint64_t block_evaluations = 0;
    std::vector<bool> seen(work.points(), false);
    for (const point_block& b : finished) {
      ASSERT_EQ(b.values.size(), b.range.count);
      block_evaluations += b.evaluations;
      for (std::uint32_t i = 0; i < b.range.count; ++i) {
        std::uint64_t k = b.range.first + i;
        EXPECT_FALSE(seen[k]) << "point " << k << " twice";
        seen[k] = true;
        EXPECT_TRUE(same_bits(b.values[i], expected[k])) << "point " << k;
      }
    }
    EXPECT_EQ(block_evaluations, serial_evaluations);
    EXPECT_EQ(pool.evaluations(), serial_evaluations);
  }
}

// Stopping with work queued drops it and joins at once; nothing finishes afterwards.
TEST_F(PointPool, StopDropsQueuedWork) {
  const pair_work work = helium_in_carbon();
  point_pool pool(work, 2);
  for (std::uint64_t first = 0; first + 4 <= work.points(); first += 4) pool.add({first, 4});
  const auto start = std::chrono::steady_clock::now();
  pool.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(pool.threads(), 0);
  EXPECT_FALSE(pool.compute_one());
  std::vector<point_block> finished;
  pool.take_finished(finished);
  std::uint64_t points_done = 0;
  for (const point_block& b : finished) points_done += b.range.count;
  EXPECT_LT(points_done, work.points());
  pool.stop();  // a second stop is harmless
}

// ---- The dealer -------------------------------------------------------------------------------

// Integrand evaluations of point k in a model of a task: cheap at low energies, rising by orders
// of magnitude towards the last energies of each pair, as the real integrals do.
using cost_model = std::function<std::uint64_t(std::uint64_t k)>;

struct dealing_case {
  const char* what;
  std::uint64_t points;
  std::size_t energies;
  std::uint64_t window;
  std::vector<int> threads;  // of each rank
  cost_model cost;
  std::uint64_t writer_step = 0;  // points the writer takes at most per finished block; 0: all done
};

struct dealt_block {
  int rank;
  point_range range;
  bool anything_measured = false;  // a block had come back before this one was dealt
};

// A whole pair loop against the dealer: ranks finish blocks in a shuffled order, the writer takes
// points in grid order as they are done. Checks every promise of the dealer on the way and returns
// the blocks dealt.
std::vector<dealt_block> simulate(const dealing_case& c, unsigned seed) {
  const int ranks = static_cast<int>(c.threads.size());
  block_dealer dealer(c.points, c.energies, c.window, ranks);
  for (int r = 0; r < ranks; ++r) dealer.add_rank(r, c.threads[static_cast<std::size_t>(r)]);
  std::mt19937 random(seed);
  std::vector<dealt_block> dealt;
  std::vector<dealt_block> in_flight;
  std::vector<bool> done(c.points, false);
  std::uint64_t written = 0;
  std::uint64_t next_first = 0;
  int results = 0;
  auto deal_all = [&] {
    for (int r = 0; r < ranks; ++r) {
      while (auto block = dealer.next_block(r, written)) {
        EXPECT_EQ(block->first, next_first) << "blocks leave a gap or overlap";
        EXPECT_GE(block->count, 1u);
        EXPECT_LE(block->count, block_dealer::max_block);
        EXPECT_LE(block->end(), std::min(c.points, written + c.window)) << "beyond the window";
        next_first = block->end();
        dealt.push_back({r, *block, results > 0});
        in_flight.push_back({r, *block});
        auto held = std::count_if(in_flight.begin(), in_flight.end(),
                                  [r](const dealt_block& b) { return b.rank == r; });
        EXPECT_LE(held, 2 * c.threads[static_cast<std::size_t>(r)] + 2) << "a rank hoards blocks";
      }
    }
  };
  deal_all();
  while (written < c.points) {
    if (!in_flight.empty()) {
      std::size_t pick =
          std::uniform_int_distribution<std::size_t>(0, in_flight.size() - 1)(random);
      dealt_block b = in_flight[pick];
      in_flight.erase(in_flight.begin() + static_cast<std::ptrdiff_t>(pick));
      std::uint64_t evaluations = 0;
      for (std::uint64_t k = b.range.first; k < b.range.end(); ++k) {
        evaluations += c.cost(k);
        done[k] = true;
      }
      dealer.block_done(b.rank, b.range, evaluations);
      ++results;
    } else if (written == next_first || !done[written]) {
      ADD_FAILURE() << "nothing in flight with " << c.points - written << " points unwritten";
      break;
    }
    for (std::uint64_t taken = 0;
         written < c.points && done[written] && (c.writer_step == 0 || taken < c.writer_step);
         ++taken) {
      ++written;
    }
    deal_all();
  }
  EXPECT_EQ(dealer.dealt(), c.points);
  EXPECT_TRUE(in_flight.empty());
  return dealt;
}

// Costs of one pair's energies scaled like the real integrals: about 15 evaluations per point at
// the lowest energies up to about 600 000 at the highest.
std::uint64_t rising_cost(std::uint64_t k, std::size_t energies) {
  double position = static_cast<double>(k % energies) / static_cast<double>(energies);
  return static_cast<std::uint64_t>(15 * std::pow(40000.0, position * position));
}

TEST(BlockDealer, DealsEveryPointOnceInOrderWithinTheWindow) {
  const std::vector<dealing_case> cases = {
      {"one rank of one thread", 300, 300, 4096, {1}, [](std::uint64_t) { return 1000; }},
      {"15 single-thread ranks, one pair", 853, 853, 4096, std::vector<int>(15, 1),
       [](std::uint64_t k) { return rising_cost(k, 853); }},
      {"ranks of different threads, many pairs",
       12 * 400,
       400,
       4096,
       {5, 1, 3, 8},
       [](std::uint64_t k) { return rising_cost(k, 400); }},
      {"window smaller than the work in flight",
       5000,
       500,
       40,
       {4, 4, 4},
       [](std::uint64_t) { return 10; }},
      {"points that cost nothing", 1000, 100, 4096, {2, 2}, [](std::uint64_t) { return 0; }},
      {"fewer points than threads", 5, 5, 4096, {8, 8}, [](std::uint64_t) { return 500000; }},
      {"a slow writer and a window of one point",
       300,
       100,
       1,
       {2, 3},
       [](std::uint64_t) { return 10; },
       1},
  };
  for (const dealing_case& c : cases) {
    SCOPED_TRACE(c.what);
    for (unsigned seed : {1u, 2u, 3u}) simulate(c, seed);
  }
}

// Before anything is measured a block holds one point per thread. Then blocks follow the costs
// measured: those of the same energies in an earlier pair, in the first pair those of the energies
// below. Cheap points go out in the largest blocks (few messages) in every pair, the dearest ones
// (each about the budget of a thread or more) at most one per thread, so the load stays balanced.
TEST(BlockDealer, BlockSizesFollowTheMeasuredCosts) {
  const std::size_t energies = 400;
  const int threads = 4;
  const dealing_case c{"four pairs on two ranks",
                       4 * energies,
                       energies,
                       4096,
                       {threads, threads},
                       [](std::uint64_t k) { return rising_cost(k, 400); }};
  std::vector<std::uint32_t> largest_cheap(4, 0);
  for (const dealt_block& b : simulate(c, 7)) {
    SCOPED_TRACE(b.range.first);
    const std::uint64_t energy = b.range.first % energies;
    if (!b.anything_measured || energy >= energies * 95 / 100) {
      EXPECT_LE(b.range.count, static_cast<std::uint32_t>(threads));
    } else if (energy < energies / 4) {
      std::uint32_t& largest = largest_cheap[b.range.first / energies];
      largest = std::max(largest, b.range.count);
    }
  }
  for (std::uint32_t largest : largest_cheap) EXPECT_EQ(largest, block_dealer::max_block);
}

// Cheap points behind a writer slower than the ranks: the window is always full and opens a point
// at a time, yet blocks go out whole once there is room for them, not one point each.
TEST(BlockDealer, BlocksStayWholeBehindASlowWriter) {
  const dealing_case c{"cheap points, slow writer",      20 * 300, 300, 512, {4, 4, 4},
                       [](std::uint64_t) { return 20; }, 1};
  std::uint64_t later_blocks = 0, later_points = 0;
  for (const dealt_block& b : simulate(c, 11)) {
    if (b.range.first < 2 * 300 || b.range.end() + 8 * 64 > c.points) continue;
    ++later_blocks;
    later_points += b.range.count;
  }
  ASSERT_GT(later_blocks, 0u);
  EXPECT_GE(later_points / later_blocks, block_dealer::max_block / 2);
}

}  // namespace
}  // namespace korvex
