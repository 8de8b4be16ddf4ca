// Energy points computed by MPI ranks. Rank 0 alone touches files and the console: it sends the
// task (what the pair loop needs) to every rank, deals points out in blocks and writes them in grid
// order; the other ranks compute the blocks they are dealt and send the values back.
//
// Messages of the pair loop (all point to point, all on the communicator of the run):
//   rank 0 -> r   assign   {first point, count}                    16 bytes
//   rank 0 -> r   stop     (empty)                                 once, at the end
//   r -> rank 0   ready    {threads}                               once, at the start
//   r -> rank 0   result   {first, count, evaluations} + 5 doubles per point (7 with arc-dpa)
//   r -> rank 0   stopped  {evaluations}                           once, after the stop
// Before the pair loop one broadcast hands out the task (or the end of the run, when it ended while
// rank 0 prepared it); after it one broadcast hands out the exit status, so every rank ends with
// the status of rank 0.
//
// Only the main thread of a rank calls MPI (MPI_THREAD_FUNNELED): on rank 0 the writer, which
// serves the communication whenever it asks for a point; on the others a loop that serves it while
// the rank's worker threads compute. Waits are tests with short sleeps, never a busy spin, so the
// communication takes no core from the computing threads.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/pair.h"
#include "schedule/scheduler.h"

namespace korvex {

// Rank 0's count of the communication of a pair loop.
struct mpi_traffic {
  std::uint64_t messages = 0;  // point-to-point messages sent and received by rank 0
  std::uint64_t bytes = 0;     // their bytes
  std::uint64_t blocks = 0;    // blocks dealt, rank 0's own included
};

// The task as a rank other than 0 receives it: the work and the storage its spans point into.
struct received_task {
  std::vector<pair_constants> pairs;
  std::vector<double> energies;
  pair_work work;
};

// Rank 0: hands the task out to every rank.
void send_task(const pair_work& work, MPI_Comm comm);
// Rank 0: the run ended before its task was sent; every rank is to end with `status`.
void send_run_end(int status, MPI_Comm comm);
// The other ranks: the task, or false with the status the run ended with before it was sent.
bool receive_task(MPI_Comm comm, received_task& task, int& end_status);

// Rank 0, after the pair loop has ended in any way: the exit status for every rank.
void send_exit_status(int status, MPI_Comm comm);
// Rank 0, between two rounds of the pair loop (each with a scheduler of its own): every rank is
// to serve points again; receive_exit_status then gives another_round.
inline constexpr int another_round = -1;
void send_another_round(MPI_Comm comm);
// The other ranks, after serve_points.
int receive_exit_status(MPI_Comm comm);

// Rank 0's scheduler: computes on `threads` threads of its own and on every other rank of `comm`,
// at most `window` points ahead of the writer (0: room for several blocks per thread of every
// rank). finish() (or the destructor, when the run ends early) stops every rank and waits until
// each has stopped.
class mpi_root_scheduler final : public point_scheduler {
 public:
  mpi_root_scheduler(const pair_work& work, MPI_Comm comm, int threads, std::uint64_t window = 0);
  ~mpi_root_scheduler() override;

  point_values take(std::uint64_t k) override;
  std::uint64_t last_evaluations() const override;
  std::uint64_t finish() override;

  const mpi_traffic& traffic() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// The other ranks: computes the blocks rank 0 deals out on `threads` threads until rank 0 stops
// the pair loop; returns the integrand evaluations made.
std::uint64_t serve_points(const pair_work& work, MPI_Comm comm, int threads);

}  // namespace korvex
