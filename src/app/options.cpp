// The command-line options of both programs: one table, read in one place.
#include "app/options.h"

#include <algorithm>
#include <array>

#include "run/progress.h"
#include "run/run_request.h"
#include "task/unit_numbers.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace korvex {

namespace {

// Holds the option table and derives from it the reading of arguments, the help text and the run
// request. read_options sorts each argument into a setting, an action or a refusal without
// printing or ending the run. After it, answer_arguments prints and ends, or run_request_of turns
// the settings into a request; callers look at the refusal first, then the action. The names in a
// given_options view the table's literals, but the values view the argument text, which must
// outlive them.
constexpr std::array<option_entry, 8> options = {{
    {"--check",
     option_kind::action,
     of_korvex,
     "read and check ./input as a run would, touching nothing: a summary of the task,\n"
     "the traps of the input with their lines, the files the run could not write, and\n"
     "an estimate of the run time",
     {}},
    {"--json",
     option_kind::setting,
     of_korvex,
     "with --check: the same check as one JSON document on standard output",
     {}},
    {"--resume",
     option_kind::setting,
     of_both,
     "run the task after a run of it was stopped, keeping what its tables hold\n"
     "right, and keep the journal korvex.journal beside them: with the journal of\n"
     "a run of the same task, the lines whose count and checksum it holds are kept\n"
     "and the table continued after them; without one, a table that begins with\n"
     "this task's header and lines, its last line equal to what the task computes\n"
     "there, is kept; any other is written again; the files end as an\n"
     "uninterrupted run leaves them, and the console says which tables were kept\n"
     "and why others were not",
     {},
     "run the task after a run of it was stopped, keeping what its tables hold right,\n"
     "with the journal korvex.journal, as korvex --resume does"},
    {"--progress",
     option_kind::setting,
     of_both,
     "show the progress also when standard error is no terminal: one line per\n"
     "finished pair on standard error (on a terminal: the status line, the default)",
     {},
     "show the progress on rank 0's standard error also when it is no terminal: one\n"
     "line per finished pair (mpirun usually passes it on through a pipe)"},
    {"--no-progress",
     option_kind::setting,
     of_both,
     "no status line at the bottom of the terminal",
     {},
     "no status line"},
    {"--arc-dpa", option_kind::setting, of_both,
     "also an arc-dpa table beside every result file, named after it with \".arc\"\n"
     "added: per energy the NRT rate, the arc-dpa rate and their ratio; the parameters\n"
     "of Fe, Cu and W are built in (Nordlund et al. 2018), FILE adds or replaces them\n"
     "with lines \"Z b c\" ('#' starts a comment); with --check: a component without\n"
     "parameters is reported; with --resume: the .arc tables are kept as the journal\n"
     "shows them right; without a journal every .arc table is written again whole,\n"
     "which computes every point again",
     "FILE",
     "also an arc-dpa table beside every result file, as korvex --arc-dpa[=FILE]\n"
     "writes it (the parameter file is read on rank 0)"},
    {"--help", option_kind::action, of_both, "this text", {}, {}, "-h"},
    {"--version", option_kind::action, of_both, "the version", {}},
}};

// What the --help of both programs says of their arguments, before the options.
constexpr std::string_view arguments_note[] = {
    "An argument that is no option is refused (status 2, nothing touched): the task is always",
    "the file \"input\" of the working folder.",
    "",
    "options:",
};

// Any program other than korvex gets korvex-mpi's bit, so a third program_id needs a case here and
// in program_name.
unsigned program_bit(program_id program) {
  return program == program_id::korvex ? of_korvex : of_korvex_mpi;
}

// The row of `table` that `program` takes under the name or alias `name`, or null.
const option_entry* find_option(std::span<const option_entry> table, program_id program,
                                std::string_view name) {
  for (const option_entry& entry : table) {
    // Rows of the other program count as absent: --check has programs 1, korvex-mpi's bit is 2,
    // and 1 & 2 is 0, so korvex-mpi finds no such option.
    if ((entry.programs & program_bit(program)) == 0) continue;
    // Most rows have no alias; the test for empty keeps an empty name from matching them.
    if (entry.name == name || (!entry.alias.empty() && entry.alias == name)) return &entry;
  }
  return nullptr;
}

// The refusal of an argument that is no option: the value of the option before it, or the name of
// a task file.
std::string non_option_message(std::string_view program, std::string_view previous,
                               const option_entry* previous_option, std::string_view arg) {
  const std::string name(program);
  // Catches a value set apart by a space: "--arc-dpa fe.txt" is answered with "--arc-dpa=fe.txt".
  // After "--arc-dpa=a" the value is already given, so a following "b" gets the general message
  // below.
  if (previous_option != nullptr && !previous_option->value.empty() &&
      previous.find('=') == std::string_view::npos) {
    return name + ": the " + std::string(previous_option->value) + " of " +
           std::string(previous_option->name) +
           " follows an equals sign: " + std::string(previous_option->name) + "=" +
           std::string(arg);
  }
  return name + ": '" + std::string(arg) + "' is no option: " + name +
         " reads the task from ./input; run it in the task's folder";
}

}  // namespace

std::string_view program_name(program_id program) {
  return program == program_id::korvex ? "korvex" : "korvex-mpi";
}

// The table is static, so the row pointers that find_option returns stay valid. The array's size
// is written out: a further row does not compile until it is raised.
std::span<const option_entry> option_table() {
  return options;
}

given_options read_options(std::span<const option_entry> table, program_id program,
                           std::span<char* const> args) {
  given_options given;
  const std::string_view name_of_program = program_name(program);
  std::string_view previous;
  const option_entry* previous_option = nullptr;
  for (const char* arg : args) {
    const std::string_view text = arg;
    const option_entry* option = nullptr;
    // The test for empty comes first, as front() needs a character. A lone "-" passes on to the
    // lookup and is refused there as unknown.
    if (text.empty() || text.front() != '-') {
      // A file name, or a value without its '=': the task is read from ./input whatever is named.
      if (given.refusal.empty()) {
        // Only the first fault is kept; later arguments are still read but cannot replace the
        // message.
        given.refusal = non_option_message(name_of_program, previous, previous_option, text);
      }
    } else {
      // Splits at the first '=', so "--arc-dpa=a=b" has the value "a=b". Without one, `equals` is
      // npos and the name is the whole text.
      const std::size_t equals = text.find('=');
      const std::string_view name = text.substr(0, equals);
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
      option = find_option(table, program, name);
      // An equals sign is accepted only with a non-empty value on a row that has a placeholder:
      // "--help=x" and "--arc-dpa=" are both refused.
      const bool value_refused = equals != std::string_view::npos &&
                                 (option == nullptr || option->value.empty() || value.empty());
      if (option == nullptr || value_refused) {
        // A mistyped option must not run the task and overwrite its tables.
        if (given.refusal.empty()) given.refusal = unknown_option_message(name_of_program, text);
        option = nullptr;
      } else if (option->kind == option_kind::setting) {
        // Name and value are pushed together, the value even when empty, so that both vectors
        // share one index; value_of relies on this.
        given.settings.push_back(option->name);
        given.values.push_back(value);
      } else if (given.action.empty()) {
        // A later action is dropped without a refusal: "--help --version" prints the help.
        given.action = option->name;
      }
    }
    previous = text;
    previous_option = option;
  }
  // Waits until all arguments are read, since --json may stand before --check. With "--help
  // --check --json" the action is --help, so --json is refused.
  if (given.refusal.empty() && given.has("--json") && given.action != "--check") {
    const std::string name(name_of_program);
    given.refusal = name + ": --json goes with --check: " + name + " --check --json";
  }
  return given;
}

given_options read_options(program_id program, std::span<char* const> args) {
  return read_options(option_table(), program, args);
}

bool given_options::has(std::string_view name) const {
  // Looks among the settings only: an action such as --check is never found here and must be
  // compared with `action`.
  return std::find(settings.begin(), settings.end(), name) != settings.end();
}

std::string_view given_options::value_of(std::string_view name) const {
  std::string_view value;
  // Goes on to the end instead of stopping at a match, so the last one counts even when it has no
  // value: "--arc-dpa=a --arc-dpa" gives an empty value.
  for (std::size_t k = 0; k < settings.size(); ++k) {
    if (settings[k] == name) value = values[k];
  }
  return value;
}

std::vector<std::string> option_help_lines(program_id program, std::size_t width) {
  std::vector<std::string> lines;
  for (const option_entry& option : option_table()) {
    if ((option.programs & program_bit(program)) == 0) continue;
    std::string lead = "  " + std::string(option.name);
    if (!option.value.empty()) lead += "[=" + std::string(option.value) + "]";
    // Keeps at least two spaces before the text. With width 20, "  --arc-dpa[=FILE]" has 18
    // characters and just fits; a longer lead would push its first line right of the column, while
    // its continuation lines stay at `width`.
    lead.resize(std::max(width, lead.size() + 2), ' ');
    // An empty mpi_help means that the common text holds for korvex-mpi too.
    std::string_view rest = program == program_id::korvex_mpi && !option.mpi_help.empty()
                                ? option.mpi_help
                                : option.help;
    for (;;) {
      const std::size_t end = rest.find('\n');
      lines.push_back(lead + std::string(rest.substr(0, end)));
      // The test comes after the push, so the last piece, which has no '\n', is written too, and
      // an option without help text still gets its line.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
      lead.assign(width, ' ');
    }
  }
  return lines;
}

void write_help(program_id program, std::span<const std::string_view> head,
                std::span<const std::string_view> tail) {
  // Wide enough for "--arc-dpa[=FILE]".
  constexpr std::size_t option_column = 20;
  for (std::string_view line : head) write_text(console_unit, line);
  for (std::string_view line : arguments_note) write_text(console_unit, line);
  for (const std::string& line : option_help_lines(program, option_column)) {
    write_text(console_unit, line);
  }
  for (std::string_view line : tail) write_text(console_unit, line);
}

void answer_arguments(program_id program, const given_options& given,
                      std::span<const std::string_view> head,
                      std::span<const std::string_view> tail, std::string_view version) {
  // Must come before the action, which may be set as well; stop_run ends the function here, so
  // nothing is printed on the console after a refusal.
  if (!given.refusal.empty()) {
    write_error_line(given.refusal);
    stop_run(status_failure);
  }
  // Every action but --help is answered with the version, so a caller must handle --check itself
  // before it calls this.
  if (given.action == "--help") {
    write_help(program, head, tail);
  } else {
    write_text(console_unit, std::string(program_name(program)) + " " + std::string(version));
  }
  stop_run();
}

run_request run_request_of(const given_options& given, program_id program, bool error_is_terminal) {
  run_request request;
  request.program = program_name(program);
  request.arc = given.has("--arc-dpa");
  request.arc_file = given.value_of("--arc-dpa");
  std::string_view progress;
  // Walks the settings in the order given, so that the later of two opposite ones wins:
  // "--progress --no-progress" leaves --no-progress. With neither, `progress` stays empty and
  // progress_for has only the terminal to go by.
  for (std::string_view setting : given.settings) {
    if (setting == "--resume") request.options.resume = true;
    if (setting == "--progress" || setting == "--no-progress") progress = setting;
  }
  request.options.progress = progress_for(progress, error_is_terminal);
  request.options.program = request.program;
  return request;
}

// Quotes `option` as passed; read_options hands over the whole argument, so "--help=x" is shown
// with its value.
std::string unknown_option_message(std::string_view program, std::string_view option) {
  return std::string(program) + ": unknown option '" + std::string(option) + "' (" +
         std::string(program) + " --help lists the options)";
}

}  // namespace korvex
