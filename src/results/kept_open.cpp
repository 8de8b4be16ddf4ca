// The files the run keeps open while it writes others.
#include "results/kept_open.h"

#include <string>

#include "task/unit_numbers.h"
#include "textio/files.h"
#include "textio/run_end.h"

namespace korvex {

kept_file file_the_run_keeps(std::string_view name) {
  // The order of the two tests decides the answer for a name that reaches both files: it is
  // reported as the input.
  if (names_the_file(name, input_file_name)) return kept_file::input;
  if (names_the_file(name, check_file_name)) return kept_file::check;
  return kept_file::none;
}

void refuse_kept_file(int unit, std::string_view name, std::string_view what) {
  switch (file_the_run_keeps(name)) {
    case kept_file::input:
      // fail_open ends the run, so no break is needed before the check file's case.
      fail_open(unit, name, std::string(what) + " is the input file");
    case kept_file::check:
      fail_open(unit, name, std::string(what) + " is the check file");
    case kept_file::none:
      break;
  }
}

}  // namespace korvex
