// Rank 0's scheduler and the other ranks' serving loop in-process, run under mpirun with several
// ranks: for windows from one point up (the writer then holds the ranks back all the time) every
// point taken has the serial bits, the evaluations add up, and a pair loop stopped early, even
// before its first point, ends every rank. Exit status 0 when every check holds.
#include <mpi.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "material/grid.h"
#include "physics/stopping.h"
#include "run/pair_loop.h"
#include "schedule/mpi_scheduler.h"
#include "support/tasks.h"
#include "task/records.h"

namespace {

using namespace korvex;

// He in C up to 0.3 MeV with the values the material set-up gives for the all-defaults task (as in
// the He in C reference run): two pairs.
pair_work helium_in_carbon(grid_array& tarray, pair_table& storage) {
  const task_records task = testing::helium_in_carbon(0.3);
  std::int32_t count = 0;
  t0_definition(tarray, count);
  return task_work(task, tarray, count, storage);
}

struct trial {
  std::uint64_t window;  // 0: the default
  int threads;           // on every rank
  double taken;          // the fraction of the points the writer takes before it stops the loop
};

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);

  const trial trials[] = {{1, 1, 1.0}, {3, 2, 1.0}, {17, 1, 1.0},
                          {0, 2, 1.0}, {0, 2, 0.5}, {5, 1, 0.0}};
  int failures = 0;
  grid_array tarray{};
  pair_table storage;
  std::vector<point_values> expected;
  std::uint64_t serial_evaluations = 0;
  pair_work work;
  if (rank == 0) {
    work = helium_in_carbon(tarray, storage);
    auto serial = make_serial_scheduler(work);
    for (std::uint64_t k = 0; k < work.points(); ++k) expected.push_back(serial->take(k));
    serial_evaluations = serial->finish();
  }

  for (const trial& t : trials) {
    if (rank == 0) {
      send_task(work, MPI_COMM_WORLD);
      const auto taken = static_cast<std::uint64_t>(t.taken * static_cast<double>(work.points()));
      mpi_root_scheduler scheduler(work, MPI_COMM_WORLD, t.threads, t.window);
      int wrong = 0;
      for (std::uint64_t k = 0; k < taken; ++k) {
        point_values v = scheduler.take(k);
        if (std::memcmp(v.data(), expected[k].data(), sizeof v) != 0) ++wrong;
      }
      std::uint64_t evaluations = scheduler.finish();
      if (wrong > 0) {
        std::fprintf(stderr, "window %llu, %d threads: %d points with other values\n",
                     static_cast<unsigned long long>(t.window), t.threads, wrong);
        ++failures;
      }
      if (taken == work.points() && evaluations != serial_evaluations) {
        std::fprintf(stderr, "window %llu, %d threads: %llu evaluations, serially %llu\n",
                     static_cast<unsigned long long>(t.window), t.threads,
                     static_cast<unsigned long long>(evaluations),
                     static_cast<unsigned long long>(serial_evaluations));
        ++failures;
      }
      send_exit_status(0, MPI_COMM_WORLD);
    } else {
      received_task task;
      int end_status = 0;
      if (!receive_task(MPI_COMM_WORLD, task, end_status)) {
        std::fprintf(stderr, "rank %d: no task\n", rank);
        ++failures;
        break;
      }
      serve_points(task.work, MPI_COMM_WORLD, t.threads);
      receive_exit_status(MPI_COMM_WORLD);
    }
  }

  int all_failures = 0;
  MPI_Allreduce(&failures, &all_failures, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  if (rank == 0 && all_failures == 0) std::fprintf(stderr, "all checks hold\n");
  MPI_Finalize();
  return all_failures == 0 ? 0 : 1;
}
