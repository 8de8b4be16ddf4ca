// The hand-out of the task before korvex-mpi's pair loop and of the exit status after it.
#include "schedule/mpi_protocol.h"

#include "schedule/mpi_scheduler.h"

namespace korvex {

// Three broadcasts, which receive_task() must match in order and size: header, pairs, energies.
// The plan of `work` does not travel.
void send_task(const pair_work& work, MPI_Comm comm) {
  task_header header;
  header.pairs = static_cast<std::uint32_t>(work.pairs.size());
  header.energies = work.energies.size();
  header.form = work.form;
  header.n0 = work.n0;
  header.arc = work.arc;
  broadcast(&header, sizeof header, comm);
  std::vector<pair_constants> pairs(work.pairs.begin(), work.pairs.end());
  std::vector<double> energies(work.energies.begin(), work.energies.end());
  broadcast(pairs.data(), pairs.size() * sizeof(pair_constants), comm);
  broadcast(energies.data(), energies.size() * sizeof(double), comm);
}

void send_run_end(int status, MPI_Comm comm) {
  task_header header;
  // Must not be negative, since receive_task() reads a negative status as a task that follows.
  // Nothing is broadcast after this header.
  header.end_status = status;
  broadcast(&header, sizeof header, comm);
}

bool receive_task(MPI_Comm comm, received_task& task, int& end_status) {
  task_header header;
  broadcast(&header, sizeof header, comm);
  // The run has ended: `task` is left untouched and no further broadcast is awaited.
  if (header.end_status >= 0) {
    end_status = header.end_status;
    return false;
  }
  // The header's counts size the buffers first, because the broadcasts write straight into them.
  task.pairs.resize(header.pairs);
  task.energies.resize(header.energies);
  broadcast(task.pairs.data(), task.pairs.size() * sizeof(pair_constants), comm);
  broadcast(task.energies.data(), task.energies.size() * sizeof(double), comm);
  task.work.pairs = task.pairs;
  task.work.energies = task.energies;
  task.work.form = header.form;
  task.work.n0 = header.n0;
  task.work.arc = header.arc;
  return true;
}

void send_exit_status(int status, MPI_Comm comm) {
  // A fixed width, so that both ends broadcast the same 4 bytes.
  std::int32_t value = status;
  broadcast(&value, sizeof value, comm);
}

void send_another_round(MPI_Comm comm) {
  // Travels in place of an exit status, so the receiver has to compare what it gets with
  // `another_round` before taking it as one.
  send_exit_status(another_round, comm);
}

int receive_exit_status(MPI_Comm comm) {
  std::int32_t value = 0;
  broadcast(&value, sizeof value, comm);
  return value;
}

}  // namespace korvex
