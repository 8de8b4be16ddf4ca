// How many messages rank 0 can serve, the way the MPI scheduler serves them: one receive posted for
// any rank, each result answered with a 16-byte assignment, every other rank keeping two results
// in flight. Rank 0 tests without sleeping here, so this is its capacity, not its load:
//   mpirun -n R korvex_mpi_message_rate [POINTS_PER_RESULT [SECONDS]]
#include <mpi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int tag_assign = 1, tag_result = 2, tag_stop = 3;

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const int points = argc > 1 ? std::atoi(argv[1]) : 1;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  // A result: first, count, evaluations, then five doubles a point.
  const int result_bytes = 24 + 40 * points;
  if (ranks < 2) {
    if (rank == 0) std::fprintf(stderr, "needs at least two ranks\n");
    MPI_Finalize();
    return 64;
  }

  if (rank == 0) {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(result_bytes));
    std::vector<std::uint64_t> replies(2 * static_cast<std::size_t>(ranks));
    std::uint64_t received = 0;
    MPI_Request receive;
    MPI_Irecv(buffer.data(), result_bytes, MPI_BYTE, MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD,
              &receive);
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (elapsed() < seconds) {
      int done = 0;
      MPI_Status status;
      MPI_Test(&receive, &done, &status);
      if (!done) continue;
      ++received;
      // Assignments are small: sent eagerly, so a blocking send returns at once.
      std::uint64_t* reply = &replies[2 * static_cast<std::size_t>(status.MPI_SOURCE)];
      reply[0] = received;
      reply[1] = static_cast<std::uint64_t>(points);
      MPI_Send(reply, 16, MPI_BYTE, status.MPI_SOURCE, tag_assign, MPI_COMM_WORLD);
      MPI_Irecv(buffer.data(), result_bytes, MPI_BYTE, MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD,
                &receive);
    }
    const double took = elapsed();
    // Stop every rank: its answer is its last result still under way, then a stop of its own.
    for (int r = 1; r < ranks; ++r) MPI_Send(nullptr, 0, MPI_BYTE, r, tag_stop, MPI_COMM_WORLD);
    for (int stopped = 0; stopped < ranks - 1;) {
      MPI_Status status;
      MPI_Wait(&receive, &status);
      if (status.MPI_TAG == tag_stop) ++stopped;
      if (stopped < ranks - 1) {
        MPI_Irecv(buffer.data(), result_bytes, MPI_BYTE, MPI_ANY_SOURCE, MPI_ANY_TAG,
                  MPI_COMM_WORLD, &receive);
      }
    }
    std::printf(
        "%d ranks, %d points a result (%d bytes): rank 0 served %.0f results/s, %.0f messages/s "
        "(results and assignments), %.0f points/s\n",
        ranks, points, result_bytes, static_cast<double>(received) / took,
        2 * static_cast<double>(received) / took, static_cast<double>(received) * points / took);
  } else {
    std::vector<unsigned char> result(static_cast<std::size_t>(result_bytes), 1);
    std::uint64_t assignment[2];
    MPI_Request sends[2];
    for (MPI_Request& s : sends) {
      MPI_Isend(result.data(), result_bytes, MPI_BYTE, 0, tag_result, MPI_COMM_WORLD, &s);
    }
    for (int next = 0;; next = 1 - next) {
      MPI_Status status;
      MPI_Recv(assignment, 16, MPI_BYTE, 0, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
      if (status.MPI_TAG == tag_stop) break;
      MPI_Wait(&sends[next], MPI_STATUS_IGNORE);
      MPI_Isend(result.data(), result_bytes, MPI_BYTE, 0, tag_result, MPI_COMM_WORLD, &sends[next]);
    }
    MPI_Waitall(2, sends, MPI_STATUSES_IGNORE);
    MPI_Send(nullptr, 0, MPI_BYTE, 0, tag_stop, MPI_COMM_WORLD);
  }
  MPI_Finalize();
  return 0;
}
