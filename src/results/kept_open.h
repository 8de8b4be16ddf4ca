// The files the run keeps open while it writes others: the input and the check file, which no
// result or arc-dpa table may be.
#pragma once

#include <string_view>

namespace korvex {

// Which of the two the file of `name` is (by name or as the same file; the input first), or none.
// A name that holds a NUL names neither.
enum class kept_file { none, input, check };
kept_file file_the_run_keeps(std::string_view name);

// Ends the run through the failure report of an open of `unit` when the file `name`, which the run
// is to write as `what` ("the result file"), is the input or the check file.
void refuse_kept_file(int unit, std::string_view name, std::string_view what);

}  // namespace korvex
