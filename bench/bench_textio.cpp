// The text layer's speed on ordinary work: a result line rendered from its format text, a result
// line written to a file, and a whole input file read by the input reader (the sic_srim example,
// with comment lines, values over several lines and backspaces).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "input/input.h"
#include "task/records.h"
#include "textio/format.h"
#include "textio/test_hooks.h"
#include "textio/units.h"

namespace {

using namespace korvex;
namespace fs = std::filesystem;

void result_line_text(benchmark::State& state) {
  double e = 1e-6;
  for (auto _ : state) {
    std::array<fmt_value, 6> values = {e, 1.2345e-3, 2.5e4, 0.0123, 5199.99, 123456.7};
    benchmark::DoNotOptimize(format_statement("(6g12.5)", values));
    e = e < 5000 ? e * 1.01 : 1e-6;
  }
}
BENCHMARK(result_line_text);

// A folder of its own under the temporary folder, entered for the benchmark's life.
class work_folder {
 public:
  work_folder() : previous_(fs::current_path()) {
    dir_ = fs::temp_directory_path() / ("korvex_bench_textio_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  ~work_folder() {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

 private:
  fs::path previous_;
  fs::path dir_;
};

void result_line_written(benchmark::State& state) {
  work_folder folder;
  reset_units();
  open_unit(34, "table.dat", unit_role::output);
  int lines = 0;
  for (auto _ : state) {
    write_fmt(34, "(6g12.5)", {1.5, 1.2345e-3, 2.5e4, 0.0123, 5199.99, 123456.7});
    // Start again now and then so the file stays small.
    if (++lines % 10000 == 0) {
      close_unit(34);
      open_unit(34, "table.dat", unit_role::output);
    }
  }
  reset_units();
}
BENCHMARK(result_line_written);

void input_file_read(benchmark::State& state) {
  std::ifstream in(fs::path(KORVEX_EXAMPLES_DIR) / "sic_srim" / "input", std::ios::binary);
  std::stringstream task;
  task << in.rdbuf();
  work_folder folder;
  std::ofstream("input", std::ios::binary) << task.str();
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) {
    reset_units();
    redirect_console(null_fd, null_fd);
    task_records task = read_input_korvex();
    benchmark::DoNotOptimize(task.z2a2.nk);
  }
  reset_units();
  ::close(null_fd);
}
BENCHMARK(input_file_read);

}  // namespace
