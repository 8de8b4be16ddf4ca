// The unit numbers of the run, each naming one connection of the text layer (whose own unit 6 is
// the console), and the fixed names of the files the run keeps open.
#pragma once

#include <string_view>

namespace korvex {

inline constexpr int input_unit = 1;    // the file "input", read from top to bottom
inline constexpr int check_unit = 33;   // the check file "check.kvx", open for the whole run
inline constexpr int result_unit = 34;  // the result file of the current pair
inline constexpr int arc_unit = 35;     // its arc-dpa table, when asked for
inline constexpr int journal_unit =
    36;  // the resume journal, in a failure report (never connected)

inline constexpr std::string_view input_file_name = "input";
inline constexpr std::string_view check_file_name = "check.kvx";

}  // namespace korvex
