// What a check of the task learns of the input besides the task: the traps it met, each with its
// line, the value where the reading stopped, why the run refuses the task, and where the dE/dx
// option was chosen. Every trap and refusal carries a stable code (a literal), the name by which
// programs tell them apart; the guide lists them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "task/records.h"

namespace korvex {

// A line of the input file: its number (1-based) and its first 80 columns, trailing blanks removed.
struct numbered_line {
  std::int64_t line = 0;
  std::string text;
};

// A trap of the input: its line, its code, and a text that says what the reader made of the line.
struct input_trap {
  std::int64_t line = 0;
  std::string_view code;
  std::string text;
};

// Where the reading stopped at a value of a record, and why: the value's line and column, the
// code of the fault ("not-a-number", ...), and a text that says what stood there and what was
// expected.
struct stop_note {
  std::int64_t line = 0;
  std::int64_t column = 0;  // 0: none (the file ends there)
  std::string_view code;
  std::string text;
};

// Why the run refuses the task, as the routine that refuses it says: the code of the refusal
// ("E1" to "E7" for the numbered errors of the input, "no-density", ...) and the component it
// concerns.
struct refusal_note {
  std::string_view code;       // empty: no refusal noted
  std::int32_t component = 0;  // 1 to nk when the refusal concerns one component, else 0

  void note(std::string_view refusal_code, std::int32_t of_component = 0) {
    code = refusal_code;
    component = of_component;
  }
};

struct input_notes {
  std::vector<input_trap> warnings;
  std::optional<stop_note> stopped_at;  // a value of a record the run cannot read
  refusal_note refusal;                 // a refusal of the reader's own
  bool srim = false;                    // the SRIM option: stopping-data names are read
  std::int64_t option_line = 0;         // the line that holds the dE/dx option letters
  std::int32_t selector = 0;            // the stopping-function selector as read (0, 1, 10..15)
  // name_lines[p][i - 1]: the line of the result name fname(p, i).
  std::array<std::array<std::int64_t, max_components>, max_projectiles> name_lines{};
  std::int64_t parameters_line = 0;  // the line where the run parameters (emax) end
  // component_lines[j - 1]: the line where the record of component j (its Ed) ends.
  std::array<std::int64_t, max_components> component_lines{};

  void warn(std::int64_t line, std::string_view code, std::string text) {
    warnings.push_back({line, code, std::move(text)});
  }
};

}  // namespace korvex
