#include "input/input.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/file_names.h"
#include "task/unit_numbers.h"
#include "textio/format.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace korvex {

namespace {

constexpr double max_emax = 5200;
constexpr double default_emax = 5000;
constexpr double default_ed_ev = 40;

[[noreturn]] void stop_with(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) write_list(console_unit, {line});
  error_stop();
}

bool holds_any(const text80& line, std::string_view letters) {
  for (char c : letters)
    if (findp(line, c) != 0) return true;
  return false;
}

void skip_comments() {
  std::int32_t flag = 1;
  star(flag);
}

// Skips the comment lines in front of the title or a name list; with notes, returns them, since
// a title or a name that begins with c, C, ! or * is taken for a comment there. When the file
// ends after them, which ends the run, `at_end` notes them first.
template <typename note_at_end>
std::vector<numbered_line> skip_comments_kept(input_notes* notes, note_at_end at_end) {
  std::vector<numbered_line> skipped;
  std::int32_t flag = 1;
  try {
    star(flag, notes != nullptr ? &skipped : nullptr);
  } catch (const run_end&) {
    if (notes != nullptr) at_end(skipped, *notes);
    throw;
  }
  return skipped;
}

// The first word of a line: its characters up to the first blank.
std::string_view first_word(std::string_view text) {
  return text.substr(0, text.find(' '));
}

bool is_alphanumeric(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A comment line that reads like a word (a name, or the first word of a title): more than the
// comment mark alone, with a letter or digit after the mark.
bool looks_like_a_word(std::string_view text) {
  std::string_view word = first_word(text);
  if (word.size() < 2) return false;
  for (char c : word.substr(1))
    if (is_alphanumeric(c)) return true;
  return false;
}

void note_comments_at_title(const std::vector<numbered_line>& skipped, const text80& title,
                            input_notes& notes) {
  // A title that reads like numbers is most likely the run parameters, the real title having been
  // taken for a comment.
  std::string_view t = title.trimmed();
  std::size_t first = t.find_first_not_of(' ');
  bool title_is_numbers =
      first != std::string_view::npos &&
      (is_digit(t[first]) || t[first] == '-' || t[first] == '+' || t[first] == '.');
  for (const numbered_line& line : skipped) {
    char mark = line.text.empty() ? ' ' : line.text[0];
    if (title_is_numbers || ((mark == 'c' || mark == 'C') && looks_like_a_word(line.text))) {
      notes.warn(line.line, std::string("the line begins with ") + mark +
                                " and is skipped as a comment where the title is expected");
    }
  }
}

void note_comments_at_names(const std::vector<numbered_line>& skipped, input_notes& notes) {
  for (const numbered_line& line : skipped) {
    if (looks_like_a_word(line.text)) {
      std::string text = "\"";
      text.append(first_word(line.text));
      text.append("\" is skipped as a comment where a name list is expected");
      notes.warn(line.line, std::move(text));
    }
  }
}

// One name of a list of one.
text12 read_single_name(input_notes* notes) {
  std::vector<numbered_line> skipped = skip_comments_kept(notes, note_comments_at_names);
  if (notes != nullptr) note_comments_at_names(skipped, *notes);
  std::array<text12, max_components> buffer;
  std::int32_t unit = input_unit;
  std::int32_t one = 1;
  get_file_names(unit, one, buffer, notes);
  return buffer[0];
}

void read_result_names(int projectile, task_records& task, input_notes* notes) {
  std::vector<numbered_line> skipped = skip_comments_kept(notes, note_comments_at_names);
  if (notes != nullptr) note_comments_at_names(skipped, *notes);
  std::array<text12, max_components> buffer;
  std::int32_t unit = input_unit;
  std::span<std::int64_t> name_lines;
  if (notes != nullptr) name_lines = notes->name_lines[static_cast<std::size_t>(projectile)];
  get_file_names(unit, task.z2a2.nk, buffer, notes, name_lines);
  for (int k = 1; k <= task.z2a2.nk; ++k)
    task.filenames.fname(projectile, k) = buffer[static_cast<std::size_t>(k - 1)];
}

// The name list of a projectile, and under the SRIM option its stopping-data name.
void read_names_of(int projectile, bool srim, task_records& task, input_notes* notes) {
  read_result_names(projectile, task, notes);
  if (srim) task.filenames.sname(projectile) = read_single_name(notes);
}

// Letters of the MD switch on a line that also holds numbers: most likely a record with a remark.
void note_md_switch(const text80& line, input_notes& notes) {
  bool numbers = false;
  for (char c : line.view()) numbers = numbers || is_digit(c);
  if (!numbers) return;
  std::size_t letter = line.view().find_first_of("BMbm");
  notes.warn(line_of_unit(input_unit),
             std::string("the letter ") + line.chars[letter] +
                 " makes this line the MD switch line, and the record after it is read as the MD "
                 "efficiency");
}

// Whether blanks separate two of the values read on `line`: a comma between digits there is
// then no separator of the writer's but most likely a decimal comma.
bool blanks_separate(const list_read_notes& met, std::int64_t line) {
  for (std::size_t k = 0; k + 1 < met.values.size(); ++k) {
    const list_value_note& a = met.values[k];
    const list_value_note& b = met.values[k + 1];
    if (a.line == line && b.line == line && a.column != b.column && !a.comma_follows) return true;
  }
  // A number after the last value, never read, separated by blanks.
  if (met.values.empty()) return false;
  const list_value_note& last = met.values.back();
  return last.line == line && met.rest.line == line && !last.comma_follows &&
         !met.rest.text.empty() && is_digit(met.rest.text[0]);
}

// A comma right between two digits, as in a decimal comma: the reader takes two numbers. On a
// line whose values are all separated by commas (6,0,50,40) the commas are separators.
void note_decimal_commas(const list_read_notes& met, const std::vector<std::string>& variables,
                         input_notes& notes) {
  auto variable = [&](std::size_t i) {
    return i < variables.size() ? variables[i] : std::string("a value");
  };
  for (std::size_t k = 0; k < met.values.size(); ++k) {
    const list_value_note& a = met.values[k];
    if (!a.comma_follows || a.text.empty() || !is_digit(a.text.back())) continue;
    const std::int64_t after = a.column + static_cast<std::int64_t>(a.text.size()) + 1;
    // The value after the comma: the next one read, or the rest of the line, never read, which
    // is lost whatever the comma meant.
    const bool last = k + 1 == met.values.size();
    const list_value_note& b = last ? met.rest : met.values[k + 1];
    if (b.line != a.line || b.column != after || b.text.empty() || !is_digit(b.text[0])) continue;
    if (!last && !blanks_separate(met, a.line)) continue;
    std::string second = b.text.substr(0, b.text.find_first_of(" \t,/\r"));
    std::string text = "\"" + a.text + "," + second + "\" reads as two numbers: " + a.text +
                       " for " + variable(a.target);
    text += last ? ", and " + second + " is never read"
                 : " and " + second + " for " + variable(b.target);
    text += "; a decimal fraction is written with a point (" + a.text + "." + second + ")";
    notes.warn(a.line, std::move(text));
  }
}

// What makes the text of a failing value no value of its variable.
std::string fault_kind(std::string_view context) {
  if (context == "invalid integer") {
    return "is not an integer (an integer takes no decimal point or exponent letter)";
  }
  if (context == "exponent field") return "has an exponent without digits";
  if (context == "bad repetition count") return "has a repeat count of 0 or with a minus sign";
  return "is not a number";
}

// Where the read of a record stopped at a value, and what was expected there.
void note_stop(const list_read_notes& met, const std::vector<std::string>& variables,
               input_notes& notes) {
  const list_value_note& f = met.fault;
  std::string expected = f.target < variables.size() ? variables[f.target] : "a value";
  if (f.text.empty()) {
    // The end is behind the last line end, on no line: the last line is named, with no column.
    std::int64_t line = f.column == 1 && f.line > 1 ? f.line - 1 : f.line;
    notes.stopped_at = stop_note{line, 0, "the file ends where " + expected + " is expected"};
    return;
  }
  // A value read right before, with no separator between, took the beginning of the word.
  if (!met.values.empty()) {
    const list_value_note& p = met.values.back();
    if (p.line == f.line && !p.comma_follows &&
        p.column + static_cast<std::int64_t>(p.text.size()) == f.column) {
      std::size_t variable = p.target;
      notes.stopped_at =
          stop_note{p.line, p.column,
                    "\"" + p.text + f.text + "\" is not a number: " + p.text + " is read as " +
                        (variable < variables.size() ? variables[variable] : "a value") +
                        ", then \"" + f.text + "\" " + fault_kind(met.fault_context) + ", where " +
                        expected + " is expected"};
      return;
    }
  }
  notes.stopped_at = stop_note{f.line, f.column,
                               "\"" + f.text + "\" " + fault_kind(met.fault_context) + ", where " +
                                   expected + " is expected"};
}

void note_list_record(const list_read_notes& met, const std::vector<std::string>& variables,
                      input_notes& notes) {
  note_decimal_commas(met, variables, notes);
  if (!met.fault_context.empty()) note_stop(met, variables, notes);
}

// A list-directed record of the task; with notes, `variables` says what each of its values is,
// for the notes of what the reader met there (also when the run ends in the read).
read_outcome read_record(input_notes* notes, const std::vector<std::string>& variables,
                         std::initializer_list<list_target> targets, bool error_branch = false) {
  if (notes == nullptr) return read_list(input_unit, targets, error_branch);
  list_read_notes met;
  read_outcome outcome = read_outcome::done;
  try {
    outcome = read_list(input_unit, targets, error_branch, &met);
  } catch (const run_end&) {
    note_list_record(met, variables, *notes);
    throw;
  }
  note_list_record(met, variables, *notes);
  return outcome;
}

}  // namespace

double findp(const text80& line, char c) {
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line.chars[i] == c) return static_cast<double>(i + 1);
  return 0;
}

void star(std::int32_t& flag, std::vector<numbered_line>* skipped) {
  for (;;) {
    fixed_text<1> first;
    if (read_fmt(input_unit, "(a1)", first, true) == read_outcome::end_of_file) {
      if (flag == 0) return;
      stop_with({" U N E X P E C T E D   E N D   O F   I N P U T ",
                 "                        press any key..."});
    }
    char c = first.chars[0];
    if (c != '*' && c != 'c' && c != 'C' && c != '!') {
      backspace_unit(input_unit);
      return;
    }
    if (skipped != nullptr) {
      // The whole comment line once more, for the notes; the position after it is the same.
      backspace_unit(input_unit);
      text80 line;
      read_fmt(input_unit, "(a80)", line);
      skipped->push_back({line_of_unit(input_unit), std::string(line.trimmed())});
    }
  }
}

stopping_form ft12choice(std::int32_t idsdt) {
  if (std::optional<stopping_form> form = choose_stopping_form(idsdt)) return *form;
  write_fmt(console_unit,
            "(' ERROR:    Parameters of f(t^1/2) are not known !',/,'           idsdt=',I5,"
            "' is not correct.')",
            {idsdt});
  write_list(console_unit, {"                     press any key..."});
  error_stop();
}

namespace {

void read_title(task_records& task, input_notes* notes) {
  // A file that ends before the title has none: the comment lines are judged without one.
  std::vector<numbered_line> before_title =
      skip_comments_kept(notes, [](const std::vector<numbered_line>& skipped, input_notes& n) {
        note_comments_at_title(skipped, text80(), n);
      });
  read_fmt(input_unit, "(a80)", task.earth.title);
  if (notes != nullptr) note_comments_at_title(before_title, task.earth.title, *notes);
}

// The run parameters; the selector is judged at once, before any later record is read.
void read_run_parameters(task_records& task, input_notes* notes) {
  skip_comments();
  std::int32_t unused1 = 0;
  std::int32_t unused2 = 0;
  std::int32_t idsdt = 0;
  read_record(notes,
              {"the first integer of the run parameters (not used)",
               "the second integer of the run parameters (not used)",
               "emax (MeV) of the run parameters", "idsdt (the stopping function)"},
              {&unused1, &unused2, &task.param01.emax, &idsdt});
  if (task.param01.emax > max_emax) {
    stop_with({"           E R R O R  in INPUT file       ",
               "Maximal energy should be below 5.2 GeV  !", "               press any key..."});
  }
  if (task.param01.emax <= 0) task.param01.emax = default_emax;
  if (notes != nullptr) {
    notes->selector = idsdt;
    notes->parameters_line = line_of_unit(input_unit);
  }
  task.form = ft12choice(idsdt);
}

// The optional MD switch line, recognised by any of the letters B, M, b, m, and the MD efficiency
// after it (read, not used).
void read_md_switch(input_notes* notes) {
  skip_comments();
  text80 line;
  read_fmt(input_unit, "(a80)", line);
  if (holds_any(line, "BMbm")) {
    if (notes != nullptr) note_md_switch(line, *notes);
    skip_comments();
    double md_efficiency = 0;
    if (read_record(notes, {"the MD efficiency"}, {&md_efficiency}, true) == read_outcome::error) {
      stop_with({" ERROR:   MD efficiency", "                        press any key..."});
    }
  } else {
    backspace_unit(input_unit);
  }
}

void read_primary(task_records& task, input_notes* notes) {
  skip_comments();
  read_record(notes, {"Z1 of the primary particle", "the mass A1 (u) of the primary particle"},
              {&task.zaini.zini, &task.zaini.aini});
}

// The material record, then its last line once more for the dE/dx option letters; returns whether
// the option is SRIM (stopping-data names follow the name lists).
bool read_material(task_records& task, input_notes* notes) {
  Z2a2& z2a2 = task.z2a2;
  skip_comments();
  read_record(notes, {"the density (g/cm3) of the material", "the number of components"},
              {&task.basic.dens, &z2a2.nk});
  backspace_unit(input_unit);
  text80 line;
  read_fmt(input_unit, "(a80)", line);
  enum class option { none, srim, spar } dedx = option::none;
  if (holds_any(line, "ZzIi")) dedx = option::srim;
  if (holds_any(line, "Aa")) dedx = option::spar;
  if (dedx == option::none) {
    stop_with({" ", " Model to obtain dE/dx is not identified !!",
               "                                press any key..."});
  }
  if (z2a2.nk > max_components) {
    write_list(console_unit, {"Number of components > ", max_components, " !"});
    stop_with({"                       press any key..."});
  }
  if (z2a2.nk < 1) {
    stop_with({" E R R O R :   Number of components < 1 !",
               "                           press any key..."});
  }
  if (task.basic.dens <= 0 && z2a2.nk != 1) {
    stop_with({" ", "      NO  default density for compounds !!!",
               "                           press any key..."});
  }
  bool srim = dedx == option::srim;
  if (notes != nullptr) {
    notes->srim = srim;
    notes->option_line = line_of_unit(input_unit);
  }
  return srim;
}

// The variables of the component record: one set of working values for all component records,
// so a null value or a slash keeps what the record before gave.
struct component_values {
  double z = 0;
  double mass = 0;
  double amount = 0;
  double ed = 0;
};

// The component record of component j.
void read_component(int j, component_values& values, task_records& task, input_notes* notes) {
  Z2a2& z2a2 = task.z2a2;
  skip_comments();
  double& ed = values.ed;
  const std::string of = " of component " + std::to_string(j);
  if (read_record(
          notes,
          {"Z" + of, "the mass (u)" + of, "the amount (atomic per cent)" + of, "Ed (eV)" + of},
          {&values.z, &values.mass, &values.amount, &ed}, true) == read_outcome::error) {
    write_fmt(console_unit,
              "(/,'  E R R O R  in input file INPUT !!!',/,'  Possible reason:  dE/dx model "
              "chosen is inconsistent ',/,'                    with the file names introduced "
              "in INPUT',/,'  Note:   SPAR option - names should be omitted',/,'          SRIM "
              "option - names should be given')");
    stop_with({"                              press any key..."});
  }
  if (notes != nullptr) {
    notes->component_lines[static_cast<std::size_t>(j - 1)] = line_of_unit(input_unit);
  }
  if (ed <= 0) ed = default_ed_ev;
  z2a2.zk(j) = values.z;
  z2a2.ak(j) = values.mass;
  z2a2.ck(j) = values.amount;
  z2a2.edk(j) = ed * ev_to_mev;
}

}  // namespace

task_records read_task_records(input_notes* notes) {
  task_records task;
  read_title(task, notes);
  read_run_parameters(task, notes);
  read_md_switch(notes);
  read_primary(task, notes);
  bool srim = read_material(task, notes);
  read_names_of(0, srim, task, notes);
  component_values values;
  for (int j = 1; j <= task.z2a2.nk; ++j) {
    read_component(j, values, task, notes);
    read_names_of(j, srim, task, notes);
  }
  return task;
}

task_records read_input_korvex(input_notes* notes) {
  open_unit(input_unit, "input", unit_role::input);
  return read_task_records(notes);
}

}  // namespace korvex
