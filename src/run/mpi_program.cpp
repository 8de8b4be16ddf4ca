#include "run/mpi_program.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "material/grid.h"
#include "platform/platform.h"
#include "run/pair_loop.h"
#include "run/program.h"
#include "task/task.h"
#include "textio/run_end.h"

namespace korvex {

namespace {

// True when mpirun, this rank's parent, was started with its standard input closed. Its descriptor
// 0 is then a pipe of its own, which it forwards to rank 0's standard input and which never ends:
// a pause would wait forever for an answer nobody can give. The pipe is known by mpirun holding
// its writing end as well.
bool launcher_input_closed() {
  namespace fs = std::filesystem;
  const fs::path fds = fs::path("/proc") / std::to_string(platform::parent_process_id()) / "fd";
  std::error_code error;
  const fs::path input = fs::read_symlink(fds / "0", error);
  if (error || !input.native().starts_with("pipe:")) return false;
  for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
    const fs::path& fd = it->path();
    if (fd.filename() == "0") continue;
    std::error_code link_error;
    const fs::perms mode = fs::symlink_status(fd, link_error).permissions();
    if (!link_error && (mode & fs::perms::owner_write) != fs::perms::none &&
        fs::read_symlink(fd, link_error) == input && !link_error) {
      return true;
    }
  }
  return false;
}

int root_run(MPI_Comm comm, int threads, mpi_run_stats& stats, const run_request& request) {
  // Under mpirun only rank 0's standard input carries what the operator types (or /dev/null in a
  // batch job); a terminal of its own it usually has not. When mpirun's own input is closed there
  // is no operator: the pause reads an empty answer at once, as from /dev/null.
  const platform::file no_operator =
      launcher_input_closed() ? platform::open_null_device() : platform::no_file;
  pause_answers_from(no_operator != platform::no_file ? no_operator : platform::standard_input());
  bool task_sent = false;
  run_stats run;
  const int status = run_until_end([&] {
    run_scheduling scheduling;
    scheduling.work_ready = [&](const pair_work& work) {
      send_task(work, comm);
      task_sent = true;
      stats.points = work.points();
    };
    // A run end inside the pair loop leaves through the scheduler's destructor, which stops every
    // rank before the exit status is sent. A second round (a resumed run's) starts the other
    // ranks serving again.
    int rounds = 0;
    scheduling.make = [&](const pair_work& w) -> std::unique_ptr<point_scheduler> {
      if (rounds++ > 0) send_another_round(comm);
      return std::make_unique<mpi_root_scheduler>(w, comm, threads);
    };
    scheduling.finished = [&](point_scheduler& s) {
      const mpi_traffic& t = static_cast<mpi_root_scheduler&>(s).traffic();
      stats.traffic.messages += t.messages;
      stats.traffic.bytes += t.bytes;
      stats.traffic.blocks += t.blocks;
    };
    run_sequence(request, scheduling, run);
  });
  stats.evaluations = run.evaluations;
  if (no_operator != platform::no_file) platform::close(no_operator);
  if (task_sent) {
    send_exit_status(status, comm);
  } else {
    send_run_end(status, comm);
  }
  return status;
}

int other_rank_run(MPI_Comm comm, int threads, mpi_run_stats& stats) {
  received_task task;
  int end_status = 0;
  if (!receive_task(comm, task, end_status)) return end_status;
  for (;;) {
    stats.evaluations += serve_points(task.work, comm, threads);
    const int status = receive_exit_status(comm);
    if (status != another_round) return status;
  }
}

}  // namespace

int korvex_mpi_run(MPI_Comm comm, int threads, mpi_run_stats* stats, const run_request& request) {
  mpi_run_stats own;
  mpi_run_stats& s = stats != nullptr ? *stats : own;
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  if (rank == 0) return root_run(comm, threads, s, request);
  try {
    return other_rank_run(comm, threads, s);
  } catch (...) {
    // A rank other than 0 has no console to report on and rank 0 waits for its messages: the only
    // clean way out is to end the whole job (mpirun then exits with this status).
    MPI_Abort(comm, status_failure);
    return status_failure;
  }
}

}  // namespace korvex
