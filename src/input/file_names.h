// Lists of blank-separated file names in the input file.
#pragma once

#include <cstdint>
#include <span>

#include "input/notes.h"
#include "task/records.h"

namespace korvex {

// Reads `nk` names from `unit` into names[0 .. nk-1], blank-padded to 12 characters. Lines that
// begin with * are passed over. Too many names or a name longer than 12 characters end the run
// with a message ("name-count", "long-name"). With `notes`, that refusal's code is noted, names
// that follow the last one needed on its line (never read) are noted, and name_lines[k] receives
// the line of name k + 1 (as far as it has room).
void get_file_names(std::int32_t& unit, std::int32_t& nk, std::span<text12> names,
                    input_notes* notes = nullptr, std::span<std::int64_t> name_lines = {});

}  // namespace korvex
