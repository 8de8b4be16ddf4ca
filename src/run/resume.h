// A resumed run (--resume): the task run again after a run was stopped, keeping of each result
// and arc-dpa file what is already right. With the journal of the earlier run (run/journal.h), a
// file keeps exactly the lines whose count and checksum the journal holds, when the task and the
// program are those that wrote it. Without one, a result file is kept when it holds exactly the
// header this task writes and whole data lines of this task's energies, no more than the task
// writes, its last line equal to the line this task computes for that energy; an arc-dpa table is
// written again. Files are told apart by identity: two names of one file are one file, whose
// table is the last pair's. Any other file is written again from its start. The files end byte
// for byte as an uninterrupted run leaves them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/journal.h"
#include "schedule/pair_work.h"
#include "task/task.h"

namespace korvex {

// What a resumed run does with one file of a pair.
struct file_resume {
  enum class action {
    write,      // no file: written as by a normal run
    rewrite,    // a file that cannot be kept: written again from its start (`reason` says why)
    check,      // `kept` lines to keep once the last of them is shown to be right
    keep,       // every line kept: the file is left as it is
    continue_,  // `kept` lines kept, what follows cut, the rest written after them
    replaced    // a later pair writes the same file again: not written for this pair
  };
  action what = action::write;
  std::size_t kept = 0;          // data lines kept
  std::string last_line;         // the last kept line, for the check
  std::string reason;            // why a file is written again, or which pair replaces it
  std::uint64_t kept_bytes = 0;  // the bytes kept, the header's included
  std::uint32_t kept_crc = 0;    // and their checksum
  bool cut = false;              // lines after the kept ones are cut (the journal holds none)
  bool existed = false;          // there was a file: the console says what became of it
};

// The result file and the arc-dpa table (with --arc-dpa) of one pair.
struct pair_resume {
  file_resume result;
  file_resume arc;
};

// What a resumed run found of the earlier one.
struct resume_state {
  std::vector<pair_resume> pairs;  // the work's pairs, in order
  bool by_journal = false;         // judged by the earlier run's journal
  std::string no_journal_note;     // else why there was none, said once
};

// The files of the work's pairs as an earlier run left them, judged by what this task writes.
resume_state judge_files(const pair_work& work, const task_records& task);

// The points whose lines decide the checks: the last kept line of every result file to check.
std::vector<point_interval> check_plan(const pair_work& work, const resume_state& resume);

// Settles the check of a result file with the values this task computes for its last kept line.
void settle_check(const pair_work& work, const point_values& values, file_resume& resume);

// The first data line of a pair that is to be written (its count when none is).
std::size_t first_written(const file_resume& resume, std::size_t lines);

// The points still to compute once every check is settled.
std::vector<point_interval> remaining_plan(const pair_work& work, const resume_state& resume);

// The journal a resumed run starts with: this task and the lines it keeps.
journal_contents starting_journal(const pair_work& work, const task_records& task,
                                  const resume_state& resume);

// The console line that says what became of a file, empty when there was none.
std::string resume_line(const std::string& name, const file_resume& resume, std::size_t lines);

}  // namespace korvex
