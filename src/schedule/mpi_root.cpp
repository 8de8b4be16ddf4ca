// Rank 0's scheduler of korvex-mpi: its own threads and the other ranks compute, its writer serves
// the communication whenever it asks for a point.
#include <deque>
#include <stdexcept>

#include "schedule/mpi_pool.h"
#include "schedule/mpi_protocol.h"
#include "schedule/mpi_scheduler.h"

namespace korvex {

struct mpi_root_scheduler::state {
  // Rank 0 does not know the other ranks' threads yet; it takes them to be like its own. The window
  // only has to hold what is in flight (a few points per thread), so it costs rank 0 about 50 bytes
  // a point and never more than the whole task.
  static std::uint64_t default_window(int ranks, int threads) {
    return std::max<std::uint64_t>(4096, 8ull * ranks * (std::max(threads, 1) + 1));
  }

  struct slot {
    point_values values{};
    std::uint64_t evaluations = 0;  // the block's, spread evenly over its points
    bool ready = false;
  };

  state(const pair_work& work, MPI_Comm comm, int threads, std::uint64_t window_asked)
      : comm(comm),
        ranks(size_of(comm)),
        points(work.points()),
        point_bytes(work.values_used() * sizeof(double)),
        pool(work, threads),
        window(std::min<std::uint64_t>(
            std::max<std::uint64_t>(points, 1),
            window_asked > 0 ? window_asked : default_window(ranks, threads))),
        dealer(work, window, ranks),
        slots(window),
        starved_mark(static_cast<std::size_t>(ranks), false),
        receive_buffer(largest_result),
        written(work.next_planned(0)),
        planned(work) {
    dealer.add_rank(0, pool.threads());
    feed(0);
    if (ranks > 1) post_receive();
  }

  void post_receive() {
    MPI_Irecv(receive_buffer.data(), static_cast<int>(receive_buffer.size()), MPI_BYTE,
              MPI_ANY_SOURCE, MPI_ANY_TAG, comm, &receive);
  }

  // The values of a block that rank 0's own threads computed.
  void store_local(const point_block& b) {
    for (std::uint32_t i = 0; i < b.range.count; ++i) {
      slot& s = slots[(b.range.first + i) % window];
      s.values = b.values[i];
      s.evaluations = b.evaluations / b.range.count;
      s.ready = true;
    }
  }

  // The values of a result message: the used ones of each point, one point after the other.
  void store(point_range range, const unsigned char* values, std::uint64_t evaluations) {
    for (std::uint32_t i = 0; i < range.count; ++i) {
      slot& s = slots[(range.first + i) % window];
      std::memcpy(s.values.data(), values + i * point_bytes, point_bytes);
      s.evaluations = evaluations / range.count;
      s.ready = true;
    }
  }

  void assign(int rank, point_range range) {
    ++traffic.blocks;
    if (rank == 0) {
      pool.add(range);
      return;
    }
    std::uint64_t message[2] = {range.first, range.count};
    traffic.bytes += sends.send(rank, tag_assign, bytes_of(message), comm);
    ++traffic.messages;
  }

  // Deals `rank` what it needs. A rank that still needs work while points are left waits for the
  // writer to make room in the window.
  void feed(int rank) {
    while (auto block = dealer.next_block(rank, written)) assign(rank, *block);
    std::size_t r = static_cast<std::size_t>(rank);
    if (!starved_mark[r] && dealer.dealt() < points && dealer.wants_work(rank)) {
      starved_mark[r] = true;
      starved.push_back(rank);
    }
  }

  void feed_starved() {
    for (std::size_t n = starved.size(); n > 0 && dealer.dealt() < points; --n) {
      int rank = starved.front();
      starved.pop_front();
      starved_mark[static_cast<std::size_t>(rank)] = false;
      feed(rank);
    }
  }

  // One message of another rank during the pair loop.
  void handle(const MPI_Status& status) {
    int bytes = 0;
    MPI_Get_count(&status, MPI_BYTE, &bytes);
    ++traffic.messages;
    traffic.bytes += static_cast<std::uint64_t>(bytes);
    if (status.MPI_TAG == tag_ready) {
      dealer.add_rank(status.MPI_SOURCE,
                      static_cast<int>(value_from<std::uint64_t>(receive_buffer.data())));
    } else if (status.MPI_TAG == tag_result) {
      auto header = value_from<result_header>(receive_buffer.data());
      point_range range{header.first, static_cast<std::uint32_t>(header.count)};
      store(range, receive_buffer.data() + sizeof(result_header), header.evaluations);
      dealer.block_done(status.MPI_SOURCE, range, header.evaluations);
    } else {
      throw std::logic_error("unexpected message in the pair loop");
    }
    feed(status.MPI_SOURCE);
  }

  // Takes in what has arrived, dealing on to the ranks it came from; true when anything arrived.
  bool serve() {
    bool arrived = false;
    pool.take_finished(finished);
    for (const point_block& b : finished) {
      store_local(b);
      dealer.block_done(0, b.range, b.evaluations);
      arrived = true;
    }
    finished.clear();
    if (arrived) feed(0);
    if (ranks > 1) {
      for (;;) {
        int done = 0;
        MPI_Status status;
        MPI_Test(&receive, &done, &status);
        if (!done) break;
        handle(status);
        post_receive();
        arrived = true;
      }
    }
    sends.test();
    return arrived;
  }

  point_values take(std::uint64_t k) {
    slot& s = slots[k % window];
    poll_interval interval(longest_poll);
    for (;;) {
      if (serve()) interval.reset();
      if (s.ready) break;
      if (pool.threads() == 0 && pool.compute_one()) continue;
      pool.wait_finished(interval.next());
    }
    s.ready = false;
    last_evaluations = s.evaluations;
    // The next point the writer takes: past the points a resumed run keeps.
    written = planned.next_planned(k + 1);
    feed_starved();
    return s.values;
  }

  // Ends the pair loop on every rank: rank 0's threads, then a stop to each other rank, whose last
  // message is its "stopped" (results still under way before it are dropped).
  void stop() {
    if (stopped) return;
    stopped = true;
    pool.stop();
    evaluations = pool.evaluations();
    for (int rank = 1; rank < ranks; ++rank) {
      traffic.bytes += sends.send(rank, tag_stop, {}, comm);
      ++traffic.messages;
    }
    for (int running = ranks - 1; running > 0;) {
      MPI_Status status;
      wait_without_spinning(receive, &status, longest_poll);
      int bytes = 0;
      MPI_Get_count(&status, MPI_BYTE, &bytes);
      ++traffic.messages;
      traffic.bytes += static_cast<std::uint64_t>(bytes);
      if (status.MPI_TAG == tag_stopped) {
        evaluations += value_from<std::uint64_t>(receive_buffer.data());
        --running;
      }
      if (running > 0) post_receive();
    }
    sends.wait_all();
  }

  MPI_Comm comm;
  int ranks;
  std::uint64_t points;
  std::size_t point_bytes;  // of a point's values in a result message
  point_pool pool;
  std::uint64_t window;
  block_dealer dealer;
  std::vector<slot> slots;
  std::deque<int> starved;
  std::vector<bool> starved_mark;
  std::vector<unsigned char> receive_buffer;
  MPI_Request receive = MPI_REQUEST_NULL;
  send_queue sends;
  std::vector<point_block> finished;
  std::uint64_t written = 0;
  const pair_work planned;  // for its plan
  std::uint64_t last_evaluations = 0;
  bool stopped = false;
  std::uint64_t evaluations = 0;
  mpi_traffic traffic;
};

mpi_root_scheduler::mpi_root_scheduler(const pair_work& work, MPI_Comm comm, int threads,
                                       std::uint64_t window)
    : state_(std::make_unique<state>(work, comm, threads, window)) {}

mpi_root_scheduler::~mpi_root_scheduler() {
  state_->stop();
}

point_values mpi_root_scheduler::take(std::uint64_t k) {
  return state_->take(k);
}

std::uint64_t mpi_root_scheduler::last_evaluations() const {
  return state_->last_evaluations;
}

std::uint64_t mpi_root_scheduler::finish() {
  state_->stop();
  return state_->evaluations;
}

const mpi_traffic& mpi_root_scheduler::traffic() const {
  return state_->traffic;
}

}  // namespace korvex
