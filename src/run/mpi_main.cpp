// korvex-mpi: the task in the working folder run over the ranks of mpirun.
#include <mpi.h>

#include "run/mpi_program.h"
#include "run/program.h"

int main(int argc, char** argv) {
  // Only each rank's main thread calls MPI; its worker threads only compute.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  const int status = korvex::korvex_mpi_run(MPI_COMM_WORLD, korvex::thread_count());
  MPI_Finalize();
  return status;
}
