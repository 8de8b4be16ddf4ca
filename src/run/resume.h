// A resumed run (--resume): the task run again after a run was stopped, keeping of each result
// file what is already right. A file is kept when it holds exactly the header this task writes
// and whole data lines of this task's energies, no more than the task writes; its last line must
// equal the line this task computes for that energy, and the run goes on after it. Any other file
// is written again from its start. The files end byte for byte as an uninterrupted run leaves them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "schedule/scheduler.h"
#include "task/records.h"

namespace korvex {

// What a resumed run does with the result file of one pair.
struct pair_resume {
  enum class action {
    write,     // no file: written as by a normal run
    rewrite,   // a file that cannot be kept: written again from its start (`reason` says why)
    check,     // `kept` lines to keep once the last of them is shown to be right
    keep,      // every line kept: the file is left as it is
    continue_  // `kept` lines kept, the rest written after them
  };
  action what = action::write;
  std::size_t kept = 0;   // data lines kept
  std::string last_line;  // the last kept line, for the check
  std::string reason;     // why a file is rewritten
};

// The files of the work's pairs as an earlier run left them, judged by what this task writes:
// every pair to write, rewrite, keep or check.
std::vector<pair_resume> judge_result_files(const pair_work& work, const Filenames& names,
                                            const Zaeff& zaeff);

// The points whose lines decide the checks: the last kept line of every pair to check.
std::vector<point_interval> check_plan(const pair_work& work,
                                       const std::vector<pair_resume>& resume);

// Settles the check of a pair with the values this task computes for its last kept line.
void settle_check(const pair_work& work, const point_values& values, pair_resume& resume);

// The points still to compute once every check is settled.
std::vector<point_interval> remaining_plan(const pair_work& work,
                                           const std::vector<pair_resume>& resume);

// The console line that says what became of a pair's file, empty when there was none.
std::string resume_line(const std::string& name, const pair_resume& resume, std::size_t lines);

}  // namespace korvex
