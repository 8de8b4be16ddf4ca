// korvex-mpi: the task in the working folder run over the ranks of mpirun. Options: the rows of
// the programs' table that korvex-mpi takes; any other argument is refused.
#include <mpi.h>

#include <span>
#include <string>
#include <string_view>

#include "app/environment.h"
#include "app/mpi_binding.h"
#include "app/options.h"
#include "run/mpi_program.h"
#include "run/program.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace {

// Starts MPI, reads the arguments on every rank, then either lets rank 0 answer them or runs the
// task over all ranks. Both branches only set `status`, so that each rank comes to MPI_Finalize
// before main returns. The ranks must take the same branch, since the run path makes collective
// calls. Options are looked up for korvex_mpi, so one that belongs to korvex alone, such as
// --check, is refused as unknown.
constexpr std::string_view usage_head[] = {
    "usage: mpirun [mpirun options] korvex-mpi [--resume]",
    "                                          [--progress | --progress-json | --no-progress]",
    "                                          [--arc-dpa[=FILE]]",
    "       korvex-mpi --help | --version",
    "",
    "Without options korvex-mpi runs the task in the file \"input\" of the working folder over the",
    "ranks of mpirun, and writes the same files, console lines and exit status as korvex (see",
    "korvex --help and korvex(1)); rank 0 alone reads the input and writes files and the console.",
    "Check a task first with korvex --check.",
};

constexpr std::string_view usage_tail[] = {
    "",
    "environment:",
    "  OMP_NUM_THREADS  the number of threads of each rank (default: every processor the rank",
    "                   may use, which mpirun decides: --map-by slot:PE=T gives each rank T",
    "                   cores, --bind-to none the whole machine)",
};

}  // namespace

int main(int argc, char** argv) {
  // Only each rank's main thread calls MPI; its worker threads only compute.
  int provided = 0;
  // Comes before the options are read, because it gets the addresses of argc and argv and an MPI
  // library may take out arguments of its own.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  const korvex::given_options given = korvex::read_options(
      korvex::program_id::korvex_mpi, std::span<char* const>(argv + 1, argc - 1));
  int status = 0;
  if (!given.refusal.empty() || !given.action.empty()) {
    // Every rank reads the same arguments; rank 0 alone speaks.
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    // The other ranks work out their status without printing: a mistyped option gives
    // status_failure, --help or --version status_normal.
    status = rank == 0 ? korvex::run_until_end(
                             [&given] {
                               // Does not return; run_until_end takes up the end of the run, so
                               // rank 0 still reaches MPI_Finalize.
                               korvex::answer_arguments(korvex::program_id::korvex_mpi, given,
                                                        usage_head, usage_tail, KORVEX_VERSION);
                             },
                             korvex::text_mode::print)
                       : (given.refusal.empty() ? korvex::status_normal : korvex::status_failure);
  } else {
    const korvex::program_environment environment = korvex::read_environment();
    // Called on every rank because it holds an MPI_Reduce, which would leave the others waiting if
    // one stayed out. Only rank 0 can get a text back, so the note is printed once.
    const std::string note = korvex::single_core_note(MPI_COMM_WORLD, environment);
    if (!note.empty()) korvex::write_error_line(note);
    const korvex::run_request request = korvex::run_request_of(
        given, korvex::program_id::korvex_mpi, environment.error_is_terminal);
    status = korvex::korvex_mpi_run(MPI_COMM_WORLD, environment.threads, nullptr, request);
  }
  MPI_Finalize();
  return status;
}
