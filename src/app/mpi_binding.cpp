// The note on how mpirun bound the ranks.
#include "app/mpi_binding.h"

#include <string>

#include "app/environment.h"
#include "platform/platform.h"

namespace korvex {

namespace {

// True when this process may use one core only while the machine has more, and one thread was
// not asked for (one core for each rank is then a layout on purpose).
bool confined_to_one_core(long machine_cores, const program_environment& environment) {
  return environment.allowed_processors == 1 && machine_cores > 1 && environment.asked_threads != 1;
}

}  // namespace

std::string single_core_note(MPI_Comm comm, const program_environment& environment) {
  const long machine_cores = platform::online_processor_count().value_or(-1);
  int confined = confined_to_one_core(machine_cores, environment) ? 1 : 0;
  int every_rank = 0;
  MPI_Reduce(&confined, &every_rank, 1, MPI_INT, MPI_MIN, 0, comm);
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  if (rank != 0 || every_rank == 0) return {};
  return "korvex-mpi: every rank may run on a single core while this machine has " +
         std::to_string(machine_cores) +
         " (mpirun binds each rank to one core when there are two ranks or fewer)\n"
         "korvex-mpi: mpirun --map-by slot:PE=T gives each rank T cores, --bind-to none lets "
         "every rank use the whole machine";
}

}  // namespace korvex
