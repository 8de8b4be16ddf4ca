// The command-line options of a program: one table each, read in one place.
#include "run/options.h"

#include <algorithm>

#include "run/pair_loop.h"
#include "task/unit_numbers.h"
#include "textio/textio.h"

namespace korvex {

// Matches the arguments against a program's table, answers what was given, and lays out the same
// table as help text. read_options fills `settings` and `values` in step, in the order given,
// repeats included; value_of and run_options_of rely on that to let the last one win. The result
// only views the table's names and the arguments' text, so both must outlive it.
given_options read_options(std::span<const option_entry> table, std::span<char* const> args) {
  given_options given;
  for (const char* arg : args) {
    const std::string_view text = arg;
    if (text.empty() || text.front() != '-') continue;
    // The first '=' splits: "--arc-dpa=a=b" has the value "a=b". Without one, npos makes the name
    // the whole argument.
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
    auto option = std::find_if(table.begin(), table.end(),
                               [name](const option_entry& entry) { return entry.name == name; });
    // "--resume=1" is refused because its row has no placeholder, and "--arc-dpa=" because nothing
    // follows the '='. An empty entry in `values` therefore means that no value was given.
    const bool value_refused = equals != std::string_view::npos &&
                               (option == table.end() || option->value.empty() || value.empty());
    if (option == table.end() || value_refused) {
      // A mistyped option must not run the task and overwrite its tables.
      if (given.unknown.empty()) given.unknown = text;
    } else if (option->kind == option_kind::setting) {
      given.settings.push_back(option->name);
      given.values.push_back(value);
    } else if (given.action.empty()) {
      // Later actions are dropped, but the loop reads on, so a bad argument after the action is
      // still found.
      given.action = option->name;
    }
  }
  return given;
}

bool given_options::has(std::string_view name) const {
  return std::find(settings.begin(), settings.end(), name) != settings.end();
}

std::string_view given_options::value_of(std::string_view name) const {
  std::string_view value;
  for (std::size_t k = 0; k < settings.size(); ++k) {
    // A repeat replaces the value even when it brings none: "--arc-dpa=a --arc-dpa" ends with an
    // empty value.
    if (settings[k] == name) value = values[k];
  }
  return value;
}

std::vector<std::string> option_help_lines(std::span<const option_entry> table, std::size_t width) {
  std::vector<std::string> lines;
  for (const option_entry& option : table) {
    std::string lead = "  " + std::string(option.name);
    if (!option.value.empty()) lead += "[=" + std::string(option.value) + "]";
    // With a width of 20, "  --check" is padded from 9 characters to 20 and "  --arc-dpa[=FILE]"
    // from 18. A longer lead keeps two spaces and pushes its first help line to the right.
    lead.resize(std::max(width, lead.size() + 2), ' ');
    std::string_view rest = option.help;
    for (;;) {
      const std::size_t end = rest.find('\n');
      lines.push_back(lead + std::string(rest.substr(0, end)));
      // Has to leave before the next step: npos + 1 wraps to 0, so nothing would be removed and
      // the loop would not end.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
      lead.assign(width, ' ');
    }
  }
  return lines;
}

void write_help(std::span<const std::string_view> head, std::span<const option_entry> table,
                std::span<const std::string_view> tail) {
  // Wide enough for "--arc-dpa[=FILE]".
  constexpr std::size_t option_column = 20;
  for (std::string_view line : head) write_text(console_unit, line);
  for (const std::string& line : option_help_lines(table, option_column)) {
    write_text(console_unit, line);
  }
  for (std::string_view line : tail) write_text(console_unit, line);
}

run_options run_options_of(const given_options& given, bool error_is_terminal) {
  run_options options;
  std::string_view progress;
  for (std::string_view setting : given.settings) {
    if (setting == "--resume") options.resume = true;
    if (setting == "--progress" || setting == "--no-progress") progress = setting;
  }
  // `progress` is still empty when neither option was given.
  options.progress = progress_for(progress, error_is_terminal);
  return options;
}

// For an option refused over its value, `option` is the whole argument, such as "--resume=1".
std::string unknown_option_message(std::string_view program, std::string_view option) {
  return std::string(program) + ": unknown option '" + std::string(option) + "' (" +
         std::string(program) + " --help lists the options)";
}

}  // namespace korvex
