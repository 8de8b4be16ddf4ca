// How mpirun placed the ranks: a rank bound to one core of a machine with more computes on one
// thread, which a user rarely means (Open MPI binds each rank to a core for two ranks or fewer).
#pragma once

#include <mpi.h>

#include <optional>
#include <string>

namespace korvex {

// The note for rank 0's standard error when every rank of `comm` may run on a single core while
// the machine has more and `asked_threads` (OMP_NUM_THREADS) is not one; empty otherwise. Every
// rank calls it.
[[nodiscard]] std::string single_core_note(MPI_Comm comm, std::optional<int> asked_threads);

}  // namespace korvex
