// The console of a resumed run: the lines that say what became of the files, and the rest.
#pragma once

#include <string>
#include <vector>

namespace korvex::testing {

// The lines " resume: ..." of standard output, without their leading blank.
std::vector<std::string> resume_lines(const std::string& out);

// Standard output without those lines: that of an uninterrupted run.
std::string without_resume_lines(const std::string& out);

}  // namespace korvex::testing
