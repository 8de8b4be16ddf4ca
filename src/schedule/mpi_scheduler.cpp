#include "schedule/mpi_scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "schedule/mpi_dealer.h"
#include "schedule/mpi_pool.h"

namespace korvex {

namespace {

using std::chrono::microseconds;

// The task travels as bytes: every part of it is a plain value.
static_assert(std::is_trivially_copyable_v<pair_constants>);
static_assert(std::is_trivially_copyable_v<stopping_form>);
static_assert(std::is_trivially_copyable_v<point_values>);

enum message_tag : int { tag_assign = 1, tag_stop, tag_ready, tag_result, tag_stopped };

struct task_header {
  std::int32_t end_status = -1;  // -1: the task follows; otherwise the status the run ended with
  std::uint32_t pairs = 0;
  std::uint64_t energies = 0;
  stopping_form form;
  double n0 = 0;
  bool arc = false;
};
static_assert(std::is_trivially_copyable_v<task_header>);

struct result_header {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  std::uint64_t evaluations = 0;
};

constexpr std::size_t largest_result =
    sizeof(result_header) + block_dealer::max_block * sizeof(point_values);

// How long a waiting thread sleeps between two tests of what it waits for: short right after
// something happened (points keep coming while they are cheap), doubling while nothing does.
class poll_interval {
 public:
  explicit poll_interval(microseconds longest) : longest_(longest) {}
  microseconds next() {
    microseconds now = current_;
    current_ = std::min(current_ * 2, longest_);
    return now;
  }
  void reset() { current_ = shortest; }

 private:
  static constexpr microseconds shortest{20};
  microseconds longest_;
  microseconds current_{shortest};
};

// Waits for `request` by testing it between sleeps.
void wait_without_spinning(MPI_Request& request, MPI_Status* status, microseconds longest) {
  poll_interval interval(longest);
  for (int done = 0;;) {
    MPI_Test(&request, &done, status);
    if (done) return;
    std::this_thread::sleep_for(interval.next());
  }
}

// A broadcast from rank 0 that the other ranks wait for asleep: they may wait for as long as rank 0
// takes to read the task (an operator answering a pause included).
void broadcast(void* data, std::size_t bytes, MPI_Comm comm) {
  MPI_Request request;
  MPI_Ibcast(data, static_cast<int>(bytes), MPI_BYTE, 0, comm, &request);
  wait_without_spinning(request, MPI_STATUS_IGNORE, std::chrono::milliseconds(5));
}

// Nonblocking sends whose buffers live until they are done.
class send_queue {
 public:
  // Sends `bytes` to `rank`; returns the bytes sent.
  std::size_t send(int rank, int tag, std::vector<unsigned char> bytes, MPI_Comm comm) {
    pending& p = pending_.emplace_back();
    p.bytes = std::move(bytes);
    MPI_Isend(p.bytes.data(), static_cast<int>(p.bytes.size()), MPI_BYTE, rank, tag, comm,
              &p.request);
    return p.bytes.size();
  }
  // Forgets the oldest sends that are done (sends to one rank finish in order, and small ones at
  // once, so the list stays short without testing every send each time).
  void test() {
    while (!pending_.empty()) {
      int done = 0;
      MPI_Test(&pending_.front().request, &done, MPI_STATUS_IGNORE);
      if (!done) return;
      pending_.pop_front();
    }
  }
  void wait_all() {
    for (pending& p : pending_) {
      wait_without_spinning(p.request, MPI_STATUS_IGNORE, std::chrono::milliseconds(1));
    }
    pending_.clear();
  }

 private:
  struct pending {
    MPI_Request request = MPI_REQUEST_NULL;
    std::vector<unsigned char> bytes;
  };
  std::list<pending> pending_;
};

template <class T>
std::vector<unsigned char> bytes_of(const T& value) {
  std::vector<unsigned char> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

template <class T>
T value_from(const unsigned char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

int size_of(MPI_Comm comm) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  return size;
}

// While waiting, rank 0's writer or another rank's serving loop sleeps at most this long, which
// bounds how late it notices a message; every rank keeps enough work in hand to cover it.
constexpr microseconds longest_poll{1000};

}  // namespace

// ---- The task and the exit status -------------------------------------------------------------

void send_task(const pair_work& work, MPI_Comm comm) {
  task_header header;
  header.pairs = static_cast<std::uint32_t>(work.pairs.size());
  header.energies = work.energies.size();
  header.form = work.form;
  header.n0 = work.n0;
  header.arc = work.arc;
  broadcast(&header, sizeof header, comm);
  std::vector<pair_constants> pairs(work.pairs.begin(), work.pairs.end());
  std::vector<double> energies(work.energies.begin(), work.energies.end());
  broadcast(pairs.data(), pairs.size() * sizeof(pair_constants), comm);
  broadcast(energies.data(), energies.size() * sizeof(double), comm);
}

void send_run_end(int status, MPI_Comm comm) {
  task_header header;
  header.end_status = status;
  broadcast(&header, sizeof header, comm);
}

bool receive_task(MPI_Comm comm, received_task& task, int& end_status) {
  task_header header;
  broadcast(&header, sizeof header, comm);
  if (header.end_status >= 0) {
    end_status = header.end_status;
    return false;
  }
  task.pairs.resize(header.pairs);
  task.energies.resize(header.energies);
  broadcast(task.pairs.data(), task.pairs.size() * sizeof(pair_constants), comm);
  broadcast(task.energies.data(), task.energies.size() * sizeof(double), comm);
  task.work.pairs = task.pairs;
  task.work.energies = task.energies;
  task.work.form = header.form;
  task.work.n0 = header.n0;
  task.work.arc = header.arc;
  return true;
}

void send_exit_status(int status, MPI_Comm comm) {
  std::int32_t value = status;
  broadcast(&value, sizeof value, comm);
}

void send_another_round(MPI_Comm comm) {
  send_exit_status(another_round, comm);
}

int receive_exit_status(MPI_Comm comm) {
  std::int32_t value = 0;
  broadcast(&value, sizeof value, comm);
  return value;
}

// ---- Rank 0 -----------------------------------------------------------------------------------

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

// ---- The other ranks --------------------------------------------------------------------------

std::uint64_t serve_points(const pair_work& work, MPI_Comm comm, int threads) {
  point_pool pool(work, threads);
  const std::size_t point_bytes = work.values_used() * sizeof(double);
  send_queue sends;
  sends.send(0, tag_ready, bytes_of(std::uint64_t{static_cast<std::uint64_t>(pool.threads())}),
             comm);

  std::uint64_t assignment[2] = {0, 0};
  MPI_Request receive;
  auto post_receive = [&] {
    MPI_Irecv(assignment, static_cast<int>(sizeof assignment), MPI_BYTE, 0, MPI_ANY_TAG, comm,
              &receive);
  };
  post_receive();

  std::vector<point_block> finished;
  poll_interval interval(longest_poll);
  for (bool stopping = false; !stopping;) {
    bool arrived = false;
    for (;;) {
      int done = 0;
      MPI_Status status;
      MPI_Test(&receive, &done, &status);
      if (!done) break;
      arrived = true;
      if (status.MPI_TAG == tag_stop) {
        stopping = true;
        break;
      }
      pool.add(point_range{assignment[0], static_cast<std::uint32_t>(assignment[1])});
      post_receive();
    }
    if (stopping) break;

    pool.take_finished(finished);
    for (const point_block& b : finished) {
      result_header header{b.range.first, b.range.count, b.evaluations};
      std::vector<unsigned char> message(sizeof header + b.values.size() * point_bytes);
      std::memcpy(message.data(), &header, sizeof header);
      for (std::size_t i = 0; i < b.values.size(); ++i) {
        std::memcpy(message.data() + sizeof header + i * point_bytes, b.values[i].data(),
                    point_bytes);
      }
      sends.send(0, tag_result, std::move(message), comm);
      arrived = true;
    }
    finished.clear();
    sends.test();

    if (arrived) interval.reset();
    if (pool.threads() == 0 && pool.compute_one()) continue;
    pool.wait_finished(interval.next());
  }

  pool.stop();
  sends.wait_all();
  const std::uint64_t evaluations = pool.evaluations();
  sends.send(0, tag_stopped, bytes_of(evaluations), comm);
  sends.wait_all();
  return evaluations;
}

}  // namespace korvex
