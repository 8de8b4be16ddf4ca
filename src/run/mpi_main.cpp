// korvex-mpi: the task in the working folder run over the ranks of mpirun. Options: those of the
// table below; an argument that starts with '-' and is none of them is refused, any other is
// ignored.
#include <mpi.h>

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "run/mpi_binding.h"
#include "run/mpi_program.h"
#include "run/options.h"
#include "run/pair_loop.h"
#include "run/program.h"
#include "task/unit_numbers.h"
#include "textio/textio.h"

namespace {

using korvex::option_kind;

// Starts MPI on each rank, reads the options there and takes one of two paths. For an action or a
// bad argument rank 0 alone writes, through run_action, and the others just work out their exit
// status. Otherwise each rank enters korvex_mpi_run, where rank 0 leads the run and the others
// compute points for it. Both paths come back to main with a status, so that MPI_Finalize is
// reached before the process ends.
constexpr std::array<korvex::option_entry, 6> options = {{
    {"--resume",
     option_kind::setting,
     "run the task after a run of it was stopped, keeping what its tables hold right,\n"
     "with the journal korvex.journal, as korvex --resume does",
     {}},
    {"--progress",
     option_kind::setting,
     "show the progress on rank 0's standard error also when it is no terminal: one\n"
     "line per finished pair (mpirun usually passes it on through a pipe)",
     {}},
    {"--no-progress", option_kind::setting, "no status line", {}},
    {"--arc-dpa", option_kind::setting,
     "also an arc-dpa table beside every result file, as korvex --arc-dpa[=FILE]\n"
     "writes it (the parameter file is read on rank 0)",
     "FILE"},
    {"--help", option_kind::action, "this text", {}},
    {"--version", option_kind::action, "the version", {}},
}};

constexpr std::string_view usage_head[] = {
    "usage: mpirun [mpirun options] korvex-mpi [--resume] [--progress | --no-progress]",
    "                                          [--arc-dpa[=FILE]]",
    "       korvex-mpi --help | --version",
    "",
    "Without options korvex-mpi runs the task in the file \"input\" of the working folder over the",
    "ranks of mpirun, and writes the same files, console lines and exit status as korvex (see",
    "korvex --help and korvex(1)); rank 0 alone reads the input and writes files and the console.",
    "Check a task first with korvex --check.",
    "An argument that starts with '-' and is no option is refused (status 2, nothing touched);",
    "any other argument is ignored.",
    "",
    "options:",
};

constexpr std::string_view usage_tail[] = {
    "",
    "environment:",
    "  OMP_NUM_THREADS  the number of threads of each rank (default: every processor the rank",
    "                   may use, which mpirun decides: --map-by slot:PE=T gives each rank T",
    "                   cores, --bind-to none the whole machine)",
};

// What rank 0 does instead of the task: an option or the refusal of an unknown one.
[[noreturn]] void run_action(const korvex::given_options& given) {
  // Tested first, so a bad argument wins over an action given with it. stop_run does not return,
  // so the code below can count on an action being set.
  if (!given.unknown.empty()) {
    korvex::write_error_line(korvex::unknown_option_message("korvex-mpi", given.unknown));
    korvex::stop_run(korvex::status_failure);
  }
  if (given.action == "--help") {
    korvex::write_help(usage_head, options, usage_tail);
  } else {
    korvex::write_text(korvex::console_unit, "korvex-mpi " KORVEX_VERSION);
  }
  korvex::stop_run();
}

}  // namespace

int main(int argc, char** argv) {
  // Only each rank's main thread calls MPI; its worker threads only compute.
  int provided = 0;
  // Comes before the options are read, since MPI gets argc and argv by address and an
  // implementation may take its own arguments out of them.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  const korvex::given_options given =
      korvex::read_options(options, std::span<char* const>(argv + 1, argc - 1));
  int status = 0;
  // The ranks choose the same branch without a message, which holds only while the choice rests on
  // the arguments alone: ranks that split up here would wait for each other in korvex_mpi_run.
  if (!given.unknown.empty() || !given.action.empty()) {
    // Every rank reads the same arguments; rank 0 alone speaks.
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    // The other ranks follow the rule of run_action without hearing from rank 0: failure for a bad
    // argument, normal for an action.
    status = rank == 0
                 ? korvex::run_until_end([&given] { run_action(given); }, korvex::text_mode::print)
                 : (given.unknown.empty() ? korvex::status_normal : korvex::status_failure);
  } else {
    // Stands outside any test of the rank, because the ranks settle the note together by a
    // reduction.
    const std::string note = korvex::single_core_note(MPI_COMM_WORLD, korvex::asked_thread_count());
    if (!note.empty()) korvex::write_error_line(note);
    korvex::run_request request;
    request.program = "korvex-mpi";
    request.arc = given.has("--arc-dpa");
    request.arc_file = given.value_of("--arc-dpa");
    request.options = korvex::run_options_of(given, korvex::error_stream_is_terminal());
    // Set after run_options_of, whose result replaces the whole of `request.options` and would
    // wipe out a name set earlier.
    request.options.program = request.program;
    status = korvex::korvex_mpi_run(MPI_COMM_WORLD, korvex::thread_count(), nullptr, request);
  }
  MPI_Finalize();
  return status;
}
