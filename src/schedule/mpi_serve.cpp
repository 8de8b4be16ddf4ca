// The ranks other than 0 of korvex-mpi: compute the blocks rank 0 deals out and send them back.
#include "schedule/mpi_pool.h"
#include "schedule/mpi_protocol.h"
#include "schedule/mpi_scheduler.h"

namespace korvex {

std::uint64_t serve_points(const pair_work& work, MPI_Comm comm, int threads) {
  point_pool pool(work, threads);
  const std::size_t point_bytes = work.values_used() * sizeof(double);
  send_queue sends;
  sends.send(0, tag_ready, bytes_of(std::uint64_t{static_cast<std::uint64_t>(pool.threads())}),
             comm);

  // MPI may write this one buffer until the test reports the receive done, so an assignment is
  // copied into the pool before the next receive is posted.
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
    // Takes in every message already here before going on. Assignments and the stop share one
    // receive with any tag, so they are seen in the order rank 0 sent them; after the stop no
    // receive is left pending.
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
    // Leaves before the finished blocks are collected, so results not yet taken from the pool are
    // not sent.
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
    // Without worker threads this thread computes too, skipping the sleep and looking for messages
    // again after each step.
    if (pool.threads() == 0 && pool.compute_one()) continue;
    pool.wait_finished(interval.next());
  }

  // The pool stops first so that the evaluation count is final, and pending results complete
  // before the stopped message goes out.
  pool.stop();
  sends.wait_all();
  const std::uint64_t evaluations = pool.evaluations();
  sends.send(0, tag_stopped, bytes_of(evaluations), comm);
  sends.wait_all();
  return evaluations;
}

}  // namespace korvex
