#include "input/input.h"

#include <array>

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

// One name of a list of one.
text12 read_single_name() {
  std::array<text12, max_components> buffer;
  std::int32_t unit = input_unit;
  std::int32_t one = 1;
  get_file_names(unit, one, buffer);
  return buffer[0];
}

void read_result_names(int projectile) {
  std::array<text12, max_components> buffer;
  std::int32_t unit = input_unit;
  get_file_names(unit, z2a2.nk, buffer);
  for (int k = 1; k <= z2a2.nk; ++k)
    filenames.fname(projectile, k) = buffer[static_cast<std::size_t>(k - 1)];
}

}  // namespace

double findp(const text80& line, char c) {
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line.chars[i] == c) return static_cast<double>(i + 1);
  return 0;
}

void star(std::int32_t& flag) {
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
  }
}

void read_input_korvex(form_choice choose_form) {
  open_unit(input_unit, "input");

  skip_comments();
  read_fmt(input_unit, "(a80)", earth.title);

  skip_comments();
  std::int32_t unused1 = 0;
  std::int32_t unused2 = 0;
  read_list(input_unit, {&unused1, &unused2, &param01.emax, &param01.idsdt});
  if (param01.emax > max_emax) {
    stop_with({"           E R R O R  in INPUT file       ",
               "Maximal energy should be below 5.2 GeV  !", "               press any key..."});
  }
  if (param01.emax <= 0) param01.emax = default_emax;
  choose_form(param01.idsdt);

  // The optional MD switch line, recognised by any of the letters B, M, b, m.
  skip_comments();
  text80 line;
  read_fmt(input_unit, "(a80)", line);
  if (holds_any(line, "BMbm")) {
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

  skip_comments();
  read_result_names(0);
  if (srim) {
    skip_comments();
    filenames.sname(0) = read_single_name();
  }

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

    skip_comments();
    read_result_names(j);
    if (srim) {
      skip_comments();
      filenames.sname(j) = read_single_name();
    }
  }
}

}  // namespace korvex
