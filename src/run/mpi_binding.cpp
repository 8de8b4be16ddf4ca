// The note on how mpirun bound the ranks.
#include "run/mpi_binding.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace korvex {

namespace {

// True when OMP_NUM_THREADS asks for one thread: one core for each rank is then a layout on
// purpose.
bool one_thread_asked() {
  const char* setting = std::getenv("OMP_NUM_THREADS");
  if (setting == nullptr) return false;
  char* end = nullptr;
  return std::strtol(setting, &end, 10) == 1 && end != setting;
}

// True when this process may use one core only while the machine has more.
bool confined_to_one_core(long machine_cores) {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  return CPU_COUNT(&allowed) == 1 && machine_cores > 1 && !one_thread_asked();
}

}  // namespace

std::string single_core_note(MPI_Comm comm) {
  const long machine_cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  int confined = confined_to_one_core(machine_cores) ? 1 : 0;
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
