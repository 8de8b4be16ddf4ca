// The command-line options of a program: one table each, read in one place, so that an option is
// added by adding a row.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// An action runs instead of the task (the first one given wins); a setting changes how the task
// runs.
enum class option_kind { action, setting };

struct option_entry {
  std::string_view name;  // "--check"
  option_kind kind;
  std::string_view help;   // its text in --help; '\n' starts a continuation line
  std::string_view value;  // a setting that may take a value, "--name=VALUE": its placeholder
};

struct given_options {
  std::string_view action;                 // the first action given, empty when none
  std::vector<std::string_view> settings;  // the settings given, in order
  std::vector<std::string_view> values;    // the value of each, at its place; empty when none
  std::string_view unknown;  // the first argument that looks like an option and is none

  // Whether the setting `name` is given, and its value (the last one given).
  bool has(std::string_view name) const;
  std::string_view value_of(std::string_view name) const;
};

// Reads the arguments after the program name. An argument that starts with '-' must be an option
// of `table`, or "--name=VALUE" with a value that is not empty for a setting that takes one;
// anything else is ignored.
given_options read_options(std::span<const option_entry> table, std::span<char* const> args);

// The options part of --help: one line per option, its name in a column of `width`.
std::vector<std::string> option_help_lines(std::span<const option_entry> table, std::size_t width);

// Writes a program's --help on the console: the lines of `head`, one line per option of `table`
// (the programs share the column of the names), the lines of `tail`.
void write_help(std::span<const std::string_view> head, std::span<const option_entry> table,
                std::span<const std::string_view> tail);

// The run options of the settings given: --resume, and the last of --progress and --no-progress.
struct run_options;
run_options run_options_of(const given_options& given, bool error_is_terminal);

// The message that refuses an unknown option of `program`.
std::string unknown_option_message(std::string_view program, std::string_view option);

}  // namespace korvex
