// korvex: runs the task in the file "input" of the working folder. Options: the rows of the
// programs' table that korvex takes; any other argument is refused.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/environment.h"
#include "app/options.h"
#include "check/check_task.h"
#include "platform/platform.h"
#include "run/arc_setup.h"
#include "run/program.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace {

// Turns the command line into one of three outcomes: a refusal, an action such as --check or
// --help, or the run of the task itself. The arguments are read once into a given_options, whose
// refusal is tested before its action, and both before the run starts. Refusals and actions go
// through run_until_end, which gives back the exit status that main returns. The environment is
// read only after the arguments are taken, so a refused command line never gets that far.
constexpr std::string_view usage_head[] = {
    "usage: korvex [--resume] [--progress | --progress-json | --no-progress]",
    "              [--arc-dpa[=FILE]]",
    "       korvex --check [--json] [--arc-dpa[=FILE]] | --help | --version",
    "",
    "Without options korvex runs the task in the file \"input\" of the working folder: it writes",
    "a summary of the task to \"check.kvx\", one table per projectile-target pair into the files",
    "that the input names, and progress lines on the console. It asks nothing unless the input is",
    "bad: then it prints a message, pauses for one line from the terminal and ends with status 1",
    "whatever the answer: after go it says \"Execution resumes after PAUSE.\" and stops all the",
    "same, having computed nothing.",
    "When standard error is a terminal, a status line at its bottom shows the pair, the share of",
    "the work done and the time left; the console lines and the files are the same without it.",
};

constexpr std::string_view usage_tail[] = {
    "",
    "environment:",
    "  OMP_NUM_THREADS  the number of threads that compute energy points (default: every",
    "                   processor the process may use); the tables are the same for any number",
    "",
    "exit status:",
    "  0  all tables written (--check: the run would go to its end)",
    "  1  the task was refused with a message (--check: the input would stop the run); with",
    "     --arc-dpa also a component without arc-dpa parameters",
    "  2  the failure report: a read, open or write failed (--check: a file the run writes",
    "     could not be written); a refused argument; an arc-dpa parameter file that cannot be",
    "     read or holds a bad line",
    "",
    "The guide is README.md (installed in share/doc/korvex) and the manual page korvex(1);",
    "examples are in share/korvex/examples.",
};

// Runs one action; ends through the run-end mechanism like a run.
[[noreturn]] void run_action(const korvex::given_options& given, int threads,
                             const korvex::run_request& request) {
  // The arc table must be asked of `loaded`, the request that with_arc_parameters returns, not of
  // `request`; `loaded` stays alive while check_task works with that table.
  if (given.action == "--check") {
    const korvex::run_request loaded = korvex::with_arc_parameters(request);
    korvex::stop_run(korvex::check_task(threads, given.has("--json"), loaded.arc_table_used()));
  }
  // Only --help and --version come here, since main has already dealt with a refusal and --check
  // ended above.
  korvex::answer_arguments(korvex::program_id::korvex, given, usage_head, usage_tail,
                           KORVEX_VERSION);
}

}  // namespace

int main(int argc, char** argv) {
  // Owns the argument text for the whole of main: the values in `given` are views into these
  // strings, so the vector must not change or go before the run has ended.
  std::vector<std::string> arguments = korvex::platform::program_arguments(argc, argv);
  std::vector<char*> pointers;
  // Taken by reference, because data() of a copy would dangle after each pass.
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  // An empty list has no program name to skip, and subspan(1) of an empty span is undefined.
  const std::span<char* const> after_name =
      pointers.empty() ? std::span<char* const>() : std::span<char* const>(pointers).subspan(1);
  const korvex::given_options given = korvex::read_options(korvex::program_id::korvex, after_name);
  // Tested before the action because both can be set: "korvex --help x" has the action --help and
  // a refusal of x, and ends with status 2.
  if (!given.refusal.empty()) {
    return korvex::run_until_end([&given] {
      korvex::answer_arguments(korvex::program_id::korvex, given, usage_head, usage_tail,
                               KORVEX_VERSION);
    });
  }
  const korvex::program_environment environment = korvex::read_environment();
  if (!given.action.empty()) {
    // Like a run: closed standard streams taken care of first; but the console lines are what
    // was asked for, so a failed console write ends through the failure report.
    const int threads = environment.threads;
    const korvex::run_request request =
        korvex::run_request_of(given, korvex::program_id::korvex, false);
    return korvex::run_until_end(
        [&given, threads, &request] { run_action(given, threads, request); },
        given.action == "--check" ? korvex::text_mode::check : korvex::text_mode::print);
  }
  // Only settings are left here: "--resume --arc-dpa=my.txt" gives a request with resume and arc
  // set and my.txt as its parameter file.
  const korvex::run_request request =
      korvex::run_request_of(given, korvex::program_id::korvex, environment.error_is_terminal);
  return korvex::korvex_run(environment.threads, nullptr, request);
}
