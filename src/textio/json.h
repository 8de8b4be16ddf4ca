// JSON text of bytes and numbers, and the shortest text of a double.
#pragma once

#include <string>
#include <string_view>

namespace korvex {

// A JSON string of the bytes: quotes, backslashes and control characters escaped, valid UTF-8
// kept; a byte that is not part of valid UTF-8 becomes the lone surrogate U+DC80 + (byte - 0x80)
// (the convention by which bytes of file names round trip through Unicode text).
std::string json_string(std::string_view bytes);

// A JSON number: the shortest text that reads back as the same double; null when not finite.
std::string json_number(double value);

// The shortest text that reads back as the same double ("4.0026", "1e-06", "inf").
std::string shortest_text(double value);

}  // namespace korvex
