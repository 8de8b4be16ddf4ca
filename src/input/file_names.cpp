/*
 * Splits input lines into blank-separated names until the requested number is reached, going on to
 * further lines as needed. Each name is blanked out of the line once taken, so the search can
 * restart at the first column. The refusals print to the console and end the run instead of
 * returning.
 */
#include "input/file_names.h"

#include <string>

#include "task/unit_numbers.h"
#include "textio/format.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace korvex {

namespace {

[[noreturn]] void count_error() {
  write_list(console_unit, {"***** Subr.GET_FILE_NAMES"});
  write_list(console_unit, {" Number of files MK exceeds NK(input) !"});
  write_list(console_unit, {"                         press any key..."});
  error_stop();
}

[[noreturn]] void long_name_error() {
  write_list(console_unit, {"***** Subr.GET_FILE_NAMES"});
  write_list(console_unit, {" One of the file name exceeds 12 characters !"});
  write_list(console_unit, {"               CHANGE INPUT   "});
  write_list(console_unit, {"                         press any key..."});
  error_stop();
}

// What stands on the line after the last name needed is never read.
void note_surplus_names(const text80& line, int unit, input_notes& notes) {
  // The names taken are blanks by now: with two names needed, "a b c d" leaves "c d" here.
  std::string_view rest = line.trimmed();
  std::size_t first = rest.find_first_not_of(' ');
  if (first == std::string_view::npos) return;
  std::string text = "\"";
  text.append(rest.substr(first));
  text.append("\" follows the last name the list needs and is never read");
  notes.warn(line_of_unit(unit), std::move(text));
}

}  // namespace

void get_file_names(std::int32_t& unit, std::int32_t& nk, std::span<text12> names,
                    input_notes* notes, std::span<std::int64_t> name_lines) {
  text80 line;
  // Only a * in column 1 makes a comment line; after a blank it would begin a name.
  auto next_line = [&] {
    do {
      read_fmt(unit, "(a80)", line);
    } while (line.chars[0] == '*');
  };
  next_line();
  std::int32_t mk = 0;
  for (;;) {
    std::size_t column = line.view().find_first_not_of(' ');
    if (column == std::string_view::npos) {
      if (mk > nk) count_error();
      // Reached with nk = 0 only, since the last name returns below: a blank line then ends the
      // list, while a word is refused as one too many.
      if (mk == nk) return;
      next_line();
      continue;
    }
    ++mk;
    if (mk > nk) count_error();
    // Take the word, blanking it out of the line so the next search starts at column 1 again.
    text12 name;
    std::size_t length = 0;
    for (; column < line.size() && line.chars[column] != ' '; ++column) {
      // Tested before storing, so a 12-character name passes and a 13th character is refused
      // before it could overrun the name.
      if (length == name.size()) long_name_error();
      name.chars[length++] = line.chars[column];
      line.chars[column] = ' ';
    }
    names[static_cast<std::size_t>(mk - 1)] = name;
    if (static_cast<std::size_t>(mk) <= name_lines.size()) {
      name_lines[static_cast<std::size_t>(mk - 1)] = line_of_unit(unit);
    }
    // Returning at once leaves the unit after this line, so the next record is not consumed.
    if (mk == nk) {
      if (notes != nullptr) note_surplus_names(line, unit, *notes);
      return;
    }
  }
}

}  // namespace korvex
