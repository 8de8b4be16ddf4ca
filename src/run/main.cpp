// korvex: runs the task in the file "input" of the working folder. Options: those of the table
// below; an argument that starts with '-' and is none of them is refused, any other is ignored.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "run/check_task.h"
#include "run/options.h"
#include "run/pair_loop.h"
#include "run/program.h"
#include "task/unit_numbers.h"
#include "textio/textio.h"

namespace {

using korvex::option_kind;

// Turns the command line into a refusal, an action such as --check, or a run of the task. main
// tests for them in that order, so a bad argument wins over an action and an action over the run.
// The rows here serve both read_options, which matches the arguments against them, and write_help,
// which prints them. The code that acts on an option looks for its name, so a renamed row needs
// the same change there. The refusal and the actions end by stop_run inside run_until_end, which
// hands main the exit status.
constexpr std::array<korvex::option_entry, 8> options = {{
    {"--check",
     option_kind::action,
     "read and check ./input as a run would, touching nothing: a summary of the task,\n"
     "the traps of the input with their lines, the files the run could not write, and\n"
     "an estimate of the run time",
     {}},
    {"--json",
     option_kind::setting,
     "with --check: the same check as one JSON document on standard output",
     {}},
    {"--resume",
     option_kind::setting,
     "run the task after a run of it was stopped, keeping what its result files hold\n"
     "right: a table that begins with this task's header and lines, its last line\n"
     "equal to what the task computes there, is kept and continued after that line;\n"
     "any other is written again; the files end as an uninterrupted run leaves them,\n"
     "and the console says which tables were kept",
     {}},
    {"--progress",
     option_kind::setting,
     "show the progress also when standard error is no terminal: one line per\n"
     "finished pair on standard error (on a terminal: the status line, the default)",
     {}},
    {"--no-progress", option_kind::setting, "no status line at the bottom of the terminal", {}},
    {"--arc-dpa", option_kind::setting,
     "also an arc-dpa table beside every result file, named after it with \".arc\"\n"
     "added: per energy the NRT rate, the arc-dpa rate and their ratio; the parameters\n"
     "of Fe, Cu and W are built in (Nordlund et al. 2018), FILE adds or replaces them\n"
     "with lines \"Z b c\" ('#' starts a comment); with --check: a component without\n"
     "parameters is reported; with --resume: every .arc table is written again whole,\n"
     "which computes every point again",
     "FILE"},
    {"--help", option_kind::action, "this text", {}},
    {"--version", option_kind::action, "the version", {}},
}};

// write_help puts the option rows directly after the last line here, so "options:" has to stay
// last.
constexpr std::string_view usage_head[] = {
    "usage: korvex [--resume] [--progress | --no-progress] [--arc-dpa[=FILE]]",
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
    "An argument that starts with '-' and is no option is refused (status 2, nothing touched);",
    "any other argument is ignored.",
    "",
    "options:",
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
    "     could not be written); an unknown option; an arc-dpa parameter file that cannot be",
    "     read or holds a bad line",
    "",
    "The guide is README.md (installed in share/doc/korvex) and the manual page korvex(1);",
    "examples are in share/korvex/examples.",
};

// Runs one action; ends through the run-end mechanism like a run.
[[noreturn]] void run_action(std::string_view action, int threads, bool json,
                             const korvex::run_request& request) {
  if (action == "--check") {
    // `arc` has to live through the call below, since check_task gets a pointer into it, or null
    // when there is no table. stop_run does not return, so the code after this branch is left to
    // the other actions.
    const std::optional<korvex::arc_table> arc = korvex::requested_arc_table(request);
    korvex::stop_run(korvex::check_task(threads, json, arc ? &*arc : nullptr));
  }
  // The else branch takes --version by elimination: a new action row without a branch of its own
  // would print the version.
  if (action == "--help") {
    korvex::write_help(usage_head, options, usage_tail);
  } else {
    korvex::write_text(korvex::console_unit, "korvex " KORVEX_VERSION);
  }
  korvex::stop_run();
}

}  // namespace

int main(int argc, char** argv) {
  // Owns the text of the arguments for the whole of main: `pointers`, and the value and unknown
  // argument kept in `given`, only view these strings.
  std::vector<std::string> arguments = korvex::platform::program_arguments(argc, argv);
  std::vector<char*> pointers;
  // Taken once the vector is complete: a string that moved as the vector grew could leave its
  // pointer dangling.
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  // Drops the program's name: "korvex --check --json" leaves two arguments. An empty list is
  // handled apart, because subspan(1) of an empty span is undefined.
  const std::span<char* const> after_name =
      pointers.empty() ? std::span<char* const>() : std::span<char* const>(pointers).subspan(1);
  const korvex::given_options given = korvex::read_options(options, after_name);
  // Tested before the action, so "korvex --help --chekc" is refused instead of printing the help.
  if (!given.unknown.empty()) {
    return korvex::run_until_end([&given] {
      korvex::write_error_line(korvex::unknown_option_message("korvex", given.unknown));
      korvex::stop_run(korvex::status_failure);
    });
  }
  korvex::run_request request;
  // Presence and value are kept apart: --arc-dpa alone sets `arc` and leaves `arc_file` empty,
  // while --arc-dpa=my.txt sets both. This comes before the actions because --check needs it too.
  request.arc = given.has("--arc-dpa");
  request.arc_file = given.value_of("--arc-dpa");
  if (!given.action.empty()) {
    // Like a run: closed standard streams taken care of first; but the console lines are what
    // was asked for, so a failed console write ends through the failure report.
    const int threads = korvex::thread_count();
    // Looked up on this path only, so --json without --check changes nothing and the task runs.
    const bool json = std::ranges::find(given.settings, "--json") != given.settings.end();
    return korvex::run_until_end(
        [&given, threads, json, &request] { run_action(given.action, threads, json, request); },
        given.action == "--check" ? korvex::text_mode::check : korvex::text_mode::print);
  }
  // Left until here because no action uses the run options: "--check --resume" checks the task and
  // ignores --resume.
  request.options = korvex::run_options_of(given, korvex::error_stream_is_terminal());
  return korvex::korvex_run(korvex::thread_count(), nullptr, request);
}
