// How mpirun placed the ranks: a rank bound to one core of a machine with more computes on one
// thread, which a user rarely means (Open MPI binds each rank to a core for two ranks or fewer).
#pragma once

#include <mpi.h>

#include <string>

#include "app/environment.h"

namespace korvex {

// The note for rank 0's standard error when every rank of `comm` may run on a single core (as its
// `environment` says) while the machine has more and OMP_NUM_THREADS does not ask for one thread;
// empty otherwise. Every rank calls it.
[[nodiscard]] std::string single_core_note(MPI_Comm comm, const program_environment& environment);

}  // namespace korvex
