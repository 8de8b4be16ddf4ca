// korvex: runs the task in the file "input" of the working folder. Options: --check (with
// --json), --help, --version; any other argument is ignored.
#include <string_view>

#include "run/check_task.h"
#include "run/program.h"
#include "task/units.h"
#include "textio/textio.h"

namespace {

constexpr std::string_view usage[] = {
    "usage: korvex [--check [--json] | --help | --version]",
    "",
    "Without options korvex runs the task in the file \"input\" of the working folder: it writes",
    "a summary of the task to \"check.kvx\", one table per projectile-target pair into the files",
    "that the input names, and progress lines on the console. It asks nothing unless the input is",
    "bad: then it prints a message and pauses for one line (type go to go on, anything else "
    "stops).",
    "",
    "options:",
    "  --check    read and check ./input as a run would, touching nothing: a summary of the task,",
    "             the traps of the input with their lines, the files the run could not write, and",
    "             an estimate of the run time",
    "  --json     with --check: the same check as one JSON document on standard output",
    "  --help     this text",
    "  --version  the version",
    "",
    "environment:",
    "  OMP_NUM_THREADS  the number of threads that compute energy points (default: every",
    "                   processor the process may use); the tables are the same for any number",
    "",
    "exit status:",
    "  0  all tables written (--check: the run would go to its end)",
    "  1  the task was refused with a message (--check: the input would stop the run)",
    "  2  the failure report: a read, open or write failed (--check: a file the run writes",
    "     could not be written)",
    "",
    "The guide is README.md (installed in share/doc/korvex); examples are in "
    "share/korvex/examples.",
};

// Runs one option; ends through the run-end mechanism like a run.
[[noreturn]] void run_option(std::string_view option, bool json) {
  if (option == "--check") korvex::stop_run(korvex::check_task(json));
  if (option == "--help") {
    for (std::string_view line : usage) korvex::write_text(korvex::console_unit, line);
  } else {
    korvex::write_text(korvex::console_unit, "korvex " KORVEX_VERSION);
  }
  korvex::stop_run();
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  for (int i = 1; i < argc; ++i) json = json || std::string_view(argv[i]) == "--json";
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option == "--check" || option == "--help" || option == "--version") {
      // Like a run: closed standard streams taken care of first, and a failed console write
      // ending through the failure report.
      return korvex::run_until_end([option, json] { run_option(option, json); });
    }
  }
  return korvex::korvex_run();
}
