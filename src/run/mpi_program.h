// The run of korvex-mpi: the same run sequence as korvex, with the pair loop spread over the ranks
// of an MPI communicator. Rank 0 alone touches files and the console.
#pragma once

#include <mpi.h>

#include <cstdint>

#include "run/program.h"
#include "schedule/mpi_scheduler.h"

namespace korvex {

// What a run measured of itself (for benchmarks); filled on rank 0.
struct mpi_run_stats {
  std::uint64_t evaluations = 0;  // integrand evaluations made by every rank
  std::uint64_t points = 0;       // energy points of the task
  mpi_traffic traffic;            // rank 0's messages of the pair loop
};

// The whole run on this rank of `comm` (MPI initialised with at least MPI_THREAD_FUNNELED), each
// rank computing on `threads` threads; every
// rank returns the exit status that rank 0's run ended with. On rank 0 the pause reads its answer
// from standard input, which mpirun forwards to rank 0 (under a batch system usually /dev/null, so
// an input error ends at once).
// `request` is read on rank 0 alone.
int korvex_mpi_run(MPI_Comm comm, int threads, mpi_run_stats* stats = nullptr,
                   const run_request& request = {});

}  // namespace korvex
