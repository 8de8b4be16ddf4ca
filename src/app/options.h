// The command-line options of both programs: one table, read in one place, so that an option is
// added by adding a row. A row says which programs take it and its help text; --help, the
// refusals and the run request all come from the table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_request.h"

namespace korvex {

// The programs that read the table.
enum class program_id { korvex, korvex_mpi };

// "korvex" or "korvex-mpi".
std::string_view program_name(program_id program);

// An action runs instead of the task (the first one given wins); a setting changes how the task
// runs.
enum class option_kind { action, setting };

// Which programs take an option.
inline constexpr unsigned of_korvex = 1;
inline constexpr unsigned of_korvex_mpi = 2;
inline constexpr unsigned of_both = of_korvex | of_korvex_mpi;

struct option_entry {
  std::string_view name;  // "--check"
  option_kind kind;
  unsigned programs;       // of_korvex, of_korvex_mpi or of_both
  std::string_view help;   // its text in --help; '\n' starts a continuation line
  std::string_view value;  // a setting that may take a value, "--name=VALUE": its placeholder
  std::string_view mpi_help = {};  // korvex-mpi's text where it differs from `help`
  std::string_view alias = {};     // a short spelling of the same option, "-h"
};

// The options of both programs, in the order of --help.
std::span<const option_entry> option_table();

struct given_options {
  std::string_view action;                 // the first action given, empty when none
  std::vector<std::string_view> settings;  // the settings given, in order
  std::vector<std::string_view> values;    // the value of each, at its place; empty when none
  // The line that refuses the arguments (the first fault met), empty when they are taken.
  std::string refusal;

  // Whether the setting `name` is given, and its value (the last one given).
  bool has(std::string_view name) const;
  std::string_view value_of(std::string_view name) const;
};

// Reads the arguments after the program name against the rows of `table` that `program` takes.
// Every argument must be one of them (or its alias), or "--name=VALUE" with a value that is not
// empty for a setting that takes one; an argument that is no option is refused with a hint (the
// task is read from ./input; the value of an option follows '='), and so is a setting given
// without the action it belongs to (--json without --check).
given_options read_options(std::span<const option_entry> table, program_id program,
                           std::span<char* const> args);
// The same over option_table().
given_options read_options(program_id program, std::span<char* const> args);

// The options part of `program`'s --help: one line per option, its name in a column of `width`.
std::vector<std::string> option_help_lines(program_id program, std::size_t width);

// Writes a program's --help on the console: the lines of `head`, what both programs say of their
// arguments, one line per option it takes (the programs share the column of the names), the lines
// of `tail`.
void write_help(program_id program, std::span<const std::string_view> head,
                std::span<const std::string_view> tail);

// Ends the run with what the arguments ask of `program` instead of a run, through the run-end
// mechanism: their refusal on standard error (status 2), else --help (the lines of `head`, the
// options, the lines of `tail`) or `version`.
[[noreturn]] void answer_arguments(program_id program, const given_options& given,
                                   std::span<const std::string_view> head,
                                   std::span<const std::string_view> tail,
                                   std::string_view version);

// The run request of the settings given: the program, --arc-dpa, --resume and the last of
// --progress and --no-progress.
run_request run_request_of(const given_options& given, program_id program, bool error_is_terminal);

// The message that refuses an unknown option of `program`.
std::string unknown_option_message(std::string_view program, std::string_view option);

}  // namespace korvex
