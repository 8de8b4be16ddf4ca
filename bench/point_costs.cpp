// The cost of every energy point of a task on one thread, the best of three: korvex_point_costs
// FOLDER (a folder holding the file input; its check file is written as by a run, no result
// file). Reports, per pair, the mean cost of a point, the range of the points above 100 MeV and
// below 1 MeV, and the dearest point.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "run/pair_loop.h"
#include "run/pair_name.h"
#include "run/program.h"
#include "schedule/pair_work.h"
#include "textio/run_end.h"

namespace {

using namespace korvex;

struct cost_range {
  double least = 1e300, most = 0;
  void add(double ms) {
    least = std::min(least, ms);
    most = std::max(most, ms);
  }
};

void measure(const task_records& task, const grid_array& tarray, std::int32_t count) {
  pair_table storage;
  const pair_work work = task_work(task, tarray, count, storage);
  const std::size_t n = work.energies.size();
  for (std::size_t q = 0; q < work.pairs.size(); ++q) {
    double sum = 0;
    double dearest = 0, dearest_energy = 0;
    cost_range high, low;
    for (std::size_t j = 0; j < n; ++j) {
      const std::uint64_t k = q * n + j;
      // The best of three: on a shared machine a single measurement may hold other work.
      double ms = 1e300;
      for (int repeat = 0; repeat < 3; ++repeat) {
        point_values values{};
        std::uint64_t evaluations = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int g = 0; g < work.groups(); ++g) compute_work_group(work, k, g, values, evaluations);
        ms = std::min(
            ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
      }
      sum += ms;
      const double e = work.energies[j];
      if (e > 100) high.add(ms);
      if (e < 1) low.add(ms);
      if (ms > dearest) dearest = ms, dearest_energy = e;
    }
    std::fprintf(stderr,
                 "%s: %zu points, mean %.3f ms; above 100 MeV %.1f to %.1f ms; below 1 MeV at "
                 "most %.3f ms; the dearest %.1f ms at %.4g MeV\n",
                 pair_name(work.pairs[q]).c_str(), n, sum / static_cast<double>(n), high.least,
                 high.most, low.most, dearest, dearest_energy);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: korvex_point_costs FOLDER (a folder holding the file input)\n");
    return 64;
  }
  return run_until_end([] {
    grid_array tarray{};
    std::int32_t count = 0;
    const task_records task = prepare_run(tarray, count);
    measure(task, tarray, count);
    stop_run();
  });
}
