// What a check of the task learns of the input besides the task: the traps it met, each with its
// line, the value where the reading stopped, and where the dE/dx option was chosen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "task/records.h"

namespace korvex {

// A line of the input file: its number (1-based) and its first 80 columns, trailing blanks removed.
struct numbered_line {
  std::int64_t line = 0;
  std::string text;
};

// Where the reading stopped at a value of a record, and why: the value's line and column, and a
// text that says what stood there and what was expected.
struct stop_note {
  std::int64_t line = 0;
  std::int64_t column = 0;  // 0: none (the file ends there)
  std::string text;
};

struct input_notes {
  std::vector<numbered_line> warnings;  // each text says what the reader made of that line
  std::optional<stop_note> stopped_at;  // a value of a record the run cannot read
  bool srim = false;                    // the SRIM option: stopping-data names are read
  std::int64_t option_line = 0;         // the line that holds the dE/dx option letters
  std::int32_t selector = 0;            // the stopping-function selector as read (0, 1, 10..15)
  // name_lines[p][i - 1]: the line of the result name fname(p, i).
  std::array<std::array<std::int64_t, max_components>, max_projectiles> name_lines{};
  std::int64_t parameters_line = 0;  // the line where the run parameters (emax) end
  // component_lines[j - 1]: the line where the record of component j (its Ed) ends.
  std::array<std::int64_t, max_components> component_lines{};
  // Values the run takes as they are but that look mistaken (an Ed far from any displacement
  // energy, an emax beyond the kinematics of the tables): no traps of the text, but warnings too.
  std::vector<numbered_line> value_warnings;
  // What the check notes of the task besides (the grid energy just above a round emax).
  std::vector<numbered_line> task_notes;

  void warn(std::int64_t line, std::string text) { warnings.push_back({line, std::move(text)}); }
};

}  // namespace korvex
