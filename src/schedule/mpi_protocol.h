// The wire of korvex-mpi's pair loop, shared by rank 0's scheduler (mpi_root.cpp), the serving
// ranks (mpi_serve.cpp) and the hand-out of the task and the exit status (mpi_protocol.cpp): the
// message tags, the headers that travel as bytes, and waits that sleep instead of spinning. The
// messages themselves are listed in mpi_scheduler.h.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <list>
#include <thread>
#include <type_traits>
#include <vector>

#include "physics/pair.h"
#include "schedule/mpi_dealer.h"
#include "schedule/pair_work.h"

namespace korvex {

using microseconds = std::chrono::microseconds;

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

inline constexpr std::size_t largest_result =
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
inline void wait_without_spinning(MPI_Request& request, MPI_Status* status, microseconds longest) {
  poll_interval interval(longest);
  for (int done = 0;;) {
    MPI_Test(&request, &done, status);
    if (done) return;
    std::this_thread::sleep_for(interval.next());
  }
}

// A broadcast from rank 0 that the other ranks wait for asleep: they may wait for as long as rank 0
// takes to read the task (an operator answering a pause included).
inline void broadcast(void* data, std::size_t bytes, MPI_Comm comm) {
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
inline std::vector<unsigned char> bytes_of(const T& value) {
  std::vector<unsigned char> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

template <class T>
inline T value_from(const unsigned char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

inline int size_of(MPI_Comm comm) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  return size;
}

// While waiting, rank 0's writer or another rank's serving loop sleeps at most this long, which
// bounds how late it notices a message; every rank keeps enough work in hand to cover it.
inline constexpr microseconds longest_poll{1000};

}  // namespace korvex
