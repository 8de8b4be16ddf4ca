// Runs the task of a folder like the program does and reports, on standard error, the wall time
// and the number of integrand evaluations: korvex_task_driver [--arc-dpa[=FILE]] FOLDER (with the
// option, the arc-dpa tables too, as korvex --arc-dpa[=FILE] writes them)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "app/environment.h"
#include "run/program.h"

int main(int argc, char** argv) {
  korvex::run_request request;
  bool usable = argc == 2 || argc == 3;
  if (argc == 3) {
    const std::string_view option = argv[1];
    request.arc = option == "--arc-dpa" || option.starts_with("--arc-dpa=");
    if (option.starts_with("--arc-dpa=")) request.arc_file = option.substr(10);
    usable = request.arc;
  }
  if (!usable || ::chdir(argv[argc - 1]) != 0) {
    std::fprintf(stderr,
                 "usage: korvex_task_driver [--arc-dpa[=FILE]] FOLDER (a folder holding the file "
                 "input)\n");
    return 64;
  }
  const int threads = korvex::read_environment().threads;
  auto start = std::chrono::steady_clock::now();
  korvex::run_stats stats;
  int status = korvex::korvex_run(threads, &stats, request);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "status %d threads %d wall %.3f s evaluations %llu peak %ld KB\n", status,
               threads, seconds, static_cast<unsigned long long>(stats.evaluations),
               usage.ru_maxrss);
  return status;
}
