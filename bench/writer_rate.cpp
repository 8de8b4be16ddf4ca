// The writer of the pair loop alone: korvex_writer_rate FOLDER runs the pair loop of the task in
// the folder (result files, console lines to standard output) with a scheduler that hands out
// every point at once, its lines rendered beforehand as the worker threads render them, and
// reports on standard error how many points a second the writer takes and writes.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "run/pair_loop.h"
#include "run/program.h"
#include "schedule/scheduler.h"
#include "textio/run_end.h"

namespace {

using namespace korvex;

// Every point has the values of one computed point; its lines are rendered when it is taken, as
// a worker would have rendered them (that time is not the writer's and is left out).
class instant_scheduler final : public point_scheduler {
 public:
  instant_scheduler(const pair_work& work, const point_values& values)
      : work_(work), values_(values) {}
  point_values take(std::uint64_t k) override {
    const auto start = std::chrono::steady_clock::now();
    render_point_lines(work_, k, values_, lines_);
    rendering_ += std::chrono::steady_clock::now() - start;
    return values_;
  }
  const point_lines* last_lines() const override { return &lines_; }
  bool would_wait(std::uint64_t) const override { return false; }
  std::uint64_t last_evaluations() const override { return 1; }
  std::uint64_t finish() override { return 0; }
  double rendering_seconds() const { return std::chrono::duration<double>(rendering_).count(); }

 private:
  pair_work work_;
  point_values values_;
  point_lines lines_;
  std::chrono::steady_clock::duration rendering_{};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: korvex_writer_rate FOLDER (a folder holding the file input)\n");
    return 64;
  }
  return run_until_end([] {
    grid_array tarray{};
    std::int32_t count = 0;
    const task_records task = prepare_run(tarray, count);
    pair_table storage;
    const pair_work work = task_work(task, tarray, count, storage);
    point_values values{};
    std::uint64_t evaluations = 0;
    for (int g = 0; g < work.groups(); ++g) {
      compute_work_group(work, work.points() / 2, g, values, evaluations);
    }
    instant_scheduler scheduler(work, values);
    const auto start = std::chrono::steady_clock::now();
    write_pairs(work, task.filenames, task.zaeff, scheduler);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
        scheduler.rendering_seconds();
    std::fprintf(stderr, "%llu points in %.3f s: %.0f points a second\n",
                 static_cast<unsigned long long>(work.points()), seconds,
                 static_cast<double>(work.points()) / seconds);
    stop_run();
  });
}
