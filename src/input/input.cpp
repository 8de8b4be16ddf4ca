#include "input/input.h"

#include <array>
#include <span>
#include <string>
#include <vector>

#include "input/file_names.h"
#include "task/units.h"
#include "textio/textio.h"

namespace korvex {

namespace {

constexpr double max_emax = 5200;
constexpr double default_emax = 5000;
constexpr double default_ed_ev = 40;
constexpr double ev_to_mev = 1.0e-6f;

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

// Skips the comment lines in front of the title or a name list; with notes, keeps them, since a
// title or a name that begins with c, C, ! or * is taken for a comment there.
std::vector<numbered_line> skip_comments_kept(const input_notes* notes) {
  std::vector<numbered_line> skipped;
  std::int32_t flag = 1;
  star(flag, notes != nullptr ? &skipped : nullptr);
  return skipped;
}

// The first word of a line: its characters up to the first blank.
std::string_view first_word(std::string_view text) {
  return text.substr(0, text.find(' '));
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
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
  std::vector<numbered_line> skipped = skip_comments_kept(notes);
  std::array<text12, max_components> buffer;
  std::int32_t unit = input_unit;
  std::int32_t one = 1;
  get_file_names(unit, one, buffer, notes);
  if (notes != nullptr) note_comments_at_names(skipped, *notes);
  return buffer[0];
}

void read_result_names(int projectile, input_notes* notes) {
  std::vector<numbered_line> skipped = skip_comments_kept(notes);
  std::array<text12, max_components> buffer;
  std::int32_t unit = input_unit;
  std::span<std::int64_t> name_lines;
  if (notes != nullptr) name_lines = notes->name_lines[static_cast<std::size_t>(projectile)];
  get_file_names(unit, z2a2.nk, buffer, notes, name_lines);
  if (notes != nullptr) note_comments_at_names(skipped, *notes);
  for (int k = 1; k <= z2a2.nk; ++k)
    filenames.fname(projectile, k) = buffer[static_cast<std::size_t>(k - 1)];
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

void read_input_korvex(form_choice choose_form, input_notes* notes) {
  open_unit(input_unit, "input");

  std::vector<numbered_line> before_title = skip_comments_kept(notes);
  read_fmt(input_unit, "(a80)", earth.title);
  if (notes != nullptr) note_comments_at_title(before_title, earth.title, *notes);

  skip_comments();
  std::int32_t unused1 = 0;
  std::int32_t unused2 = 0;
  read_list(input_unit, {&unused1, &unused2, &param01.emax, &param01.idsdt});
  if (param01.emax > max_emax) {
    stop_with({"           E R R O R  in INPUT file       ",
               "Maximal energy should be below 5.2 GeV  !", "               press any key..."});
  }
  if (param01.emax <= 0) param01.emax = default_emax;
  if (notes != nullptr) notes->selector = param01.idsdt;
  choose_form(param01.idsdt);

  // The optional MD switch line, recognised by any of the letters B, M, b, m.
  skip_comments();
  text80 line;
  read_fmt(input_unit, "(a80)", line);
  if (holds_any(line, "BMbm")) {
    if (notes != nullptr) note_md_switch(line, *notes);
    skip_comments();
    double md_efficiency = 0;
    if (read_list(input_unit, {&md_efficiency}, true) == read_outcome::error) {
      stop_with({" ERROR:   MD efficiency", "                        press any key..."});
    }
  } else {
    backspace_unit(input_unit);
  }

  skip_comments();
  read_list(input_unit, {&zaini.zini, &zaini.aini});

  // The material record, then its last line once more for the dE/dx option letters.
  skip_comments();
  read_list(input_unit, {&basic.dens, &z2a2.nk});
  backspace_unit(input_unit);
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
  if (basic.dens <= 0 && z2a2.nk != 1) {
    stop_with({" ", "      NO  default density for compounds !!!",
               "                           press any key..."});
  }
  bool srim = dedx == option::srim;
  if (notes != nullptr) {
    notes->srim = srim;
    notes->option_line = line_of_unit(input_unit);
  }

  read_result_names(0, notes);
  if (srim) filenames.sname(0) = read_single_name(notes);

  for (int j = 1; j <= z2a2.nk; ++j) {
    skip_comments();
    double z = 0, mass = 0, amount = 0, ed = 0;
    if (read_list(input_unit, {&z, &mass, &amount, &ed}, true) == read_outcome::error) {
      write_fmt(console_unit,
                "(/,'  E R R O R  in input file INPUT !!!',/,'  Possible reason:  dE/dx model "
                "chosen is inconsistent ',/,'                    with the file names introduced "
                "in INPUT',/,'  Note:   SPAR option - names should be omitted',/,'          SRIM "
                "option - names should be given')");
      stop_with({"                              press any key..."});
    }
    if (ed <= 0) ed = default_ed_ev;
    z2a2.zk(j) = z;
    z2a2.ak(j) = mass;
    z2a2.ck(j) = amount;
    z2a2.edk(j) = ed * ev_to_mev;

    read_result_names(j, notes);
    if (srim) filenames.sname(j) = read_single_name(notes);
  }
}

}  // namespace korvex
