// Runs the task of a folder like the program does and reports, on standard error, the wall time
// and the number of integrand evaluations: korvex_task_driver FOLDER
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "run/program.h"

int main(int argc, char** argv) {
  if (argc != 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: korvex_task_driver FOLDER (a folder holding the file input)\n");
    return 64;
  }
  const int threads = korvex::thread_count();
  auto start = std::chrono::steady_clock::now();
  korvex::run_stats stats;
  int status = korvex::korvex_run(threads, &stats);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "status %d threads %d wall %.3f s evaluations %llu peak %ld KB\n", status,
               threads, seconds, static_cast<unsigned long long>(stats.evaluations),
               usage.ru_maxrss);
  return status;
}
