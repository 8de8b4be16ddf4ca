// Runs the task of a folder like korvex-mpi does and reports on rank 0, on standard error, the wall
// time from after MPI start-up to the end of the run, the integrand evaluations of all ranks, rank
// 0's messages and bytes of the pair loop and the largest peak memory of any rank:
//   mpirun -n R korvex_mpi_task_driver FOLDER
#include <mpi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/environment.h"
#include "run/mpi_program.h"
#include "run/program.h"

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  if (argc != 2 || ::chdir(argv[1]) != 0) {
    if (rank == 0) std::fprintf(stderr, "usage: korvex_mpi_task_driver FOLDER\n");
    MPI_Finalize();
    return 64;
  }
  // Every rank starts the clock together, after the launch and MPI's own start-up.
  MPI_Barrier(MPI_COMM_WORLD);
  auto start = std::chrono::steady_clock::now();
  korvex::mpi_run_stats stats;
  const int threads = korvex::read_environment().threads;
  int status = korvex::korvex_mpi_run(MPI_COMM_WORLD, threads, &stats);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  long peak = usage.ru_maxrss, largest_peak = 0;
  MPI_Reduce(&peak, &largest_peak, 1, MPI_LONG, MPI_MAX, 0, MPI_COMM_WORLD);
  if (rank == 0) {
    std::fprintf(stderr,
                 "status %d ranks %d threads %d wall %.3f s evaluations %llu peak %ld KB points "
                 "%llu messages %llu bytes %llu blocks %llu\n",
                 status, ranks, threads, seconds,
                 static_cast<unsigned long long>(stats.evaluations), largest_peak,
                 static_cast<unsigned long long>(stats.points),
                 static_cast<unsigned long long>(stats.traffic.messages),
                 static_cast<unsigned long long>(stats.traffic.bytes),
                 static_cast<unsigned long long>(stats.traffic.blocks));
  }
  MPI_Finalize();
  return status;
}
