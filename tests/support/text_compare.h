// Short, readable descriptions of how two texts differ, for failure messages on large outputs.
#pragma once

#include <map>
#include <string>

namespace korvex::testing {

// Empty when the texts are equal; otherwise the sizes, the first differing line's number and
// column, and that line from both texts (non-printing bytes escaped, long lines cut).
std::string difference_hint(const std::string& expected, const std::string& actual);

// Empty when both folders hold the same file names with the same bytes; otherwise the missing and
// unexpected names and a difference_hint for every file whose bytes differ.
std::string folder_difference(const std::map<std::string, std::string>& expected,
                              const std::map<std::string, std::string>& actual);

}  // namespace korvex::testing
