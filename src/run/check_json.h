// korvex --check --json: the check of a task as one JSON document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/notes.h"
#include "material/grid.h"
#include "schedule/scheduler.h"
#include "task/task.h"

namespace korvex {

// The version of the document's layout; it grows when a field changes its meaning or goes.
inline constexpr int check_json_version = 1;

// The run time estimated from a sample of the points.
struct run_estimate {
  double seconds = 0;
  int threads = 1;
  std::uint64_t sample_points = 0;
  std::uint64_t points = 0;
};

// A file the run could not write: the input line that names it (0 for the check file).
struct file_error {
  std::int64_t line = 0;
  std::string file;
  std::string text;
};

// What a check found besides the notes of the input.
struct check_facts {
  int status = 0;      // the check's exit status
  int run_status = 0;  // the status the run would end with
  // The task as read and as the set-up completed it; both null when the input would stop the run.
  const task_records* read = nullptr;
  const task_records* task = nullptr;
  std::vector<file_error> errors;
  // Where the reading stopped and the run's message lines, when the input would stop the run.
  std::int64_t stop_line = 0;
  std::vector<std::string> stop_messages;
  // What the run's messages do not say: the value that cannot be read, with its place and what
  // was expected there, or the missing input file.
  std::vector<std::string> stop_reasons;
  const grid_array* tarray = nullptr;
  std::int32_t grid_count = 0;
  const pair_work* work = nullptr;
  std::optional<run_estimate> estimate;
};

// Writes the JSON document of the check on the console: the task as the set-up completed it, the
// traps of the notes in line order, then the facts. Its members are described in the guide.
void write_check_json(const check_facts& facts, const input_notes& notes);

}  // namespace korvex
