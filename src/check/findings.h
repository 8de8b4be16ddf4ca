// What a check of the task found, stated once: one pass (check_task.cpp) fills it, and the text
// and the JSON renderers write it. Every warning, file error and stop carries a stable code, the
// name by which programs tell them apart (the guide lists them).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/estimate.h"
#include "input/notes.h"
#include "material/grid.h"
#include "physics/arc.h"
#include "run/pair_loop.h"
#include "schedule/pair_work.h"
#include "task/task.h"

namespace korvex {

// A trap of the input's text, a value the run takes as it is but that looks mistaken, or a note
// on the task; in this order where they share a line.
enum class warning_kind { trap, value, note };

struct check_warning {
  std::int64_t line = 0;
  warning_kind kind = warning_kind::trap;
  std::string_view code;
  std::string text;
  // A trap of the task's files (one file under two names, a named pipe), which the text check
  // says with the pairs.
  bool of_files = false;
};

// A file the run could not write: the input line that names it (0 for the check file), the code
// of the reason, and the whole sentence.
struct file_error {
  std::int64_t line = 0;
  std::string file;
  std::string_view code;
  std::string text;
};

// A pair of the loop with its files, and the errors of those the run could not write.
struct pair_files {
  const pair_constants* pair = nullptr;
  std::int64_t line = 0;  // the input line of the result name
  std::string result_name;
  std::string arc_name;  // empty without arc-dpa tables
  std::vector<file_error> errors;
};

// Why the run would stop: where the reading stops (0 when the run refuses the task after reading
// it), the code of the refusal and the component it concerns (0: none), the run's message lines,
// and what they do not say (the value that cannot be read, a missing input).
struct check_stop {
  std::int64_t line = 0;
  std::string_view code;
  std::int32_t component = 0;
  std::vector<std::string> messages;
  std::vector<std::string> reasons;
  std::optional<stop_note> value;  // the value that cannot be read
};

struct check_findings {
  check_findings() = default;
  // The work points into the pair table and the grid held here.
  check_findings(const check_findings&) = delete;
  check_findings& operator=(const check_findings&) = delete;

  int status = 0;      // the check's exit status
  int run_status = 0;  // the status the run would end with
  input_notes notes;
  // The task as read and as the set-up completed it, its grid and its work; only when set_up.
  bool set_up = false;
  task_records read;
  task_records task;
  grid_array tarray{};
  std::int32_t grid_count = 0;
  pair_table storage{};
  pair_work work;                   // its energies are those of the tables, up to emax
  std::vector<pair_files> pairs;    // in loop order, one per pair of the work
  std::vector<int> skipped;         // the components not taken as projectiles (the primary's equal)
  std::vector<arc_parameters> arc;  // with arc-dpa tables, the parameters of each component
  std::vector<check_warning> warnings;   // in the order found
  std::optional<file_error> check_file;  // why the check file cannot be written
  std::vector<file_error> clashes;       // files both a result file and an arc-dpa table
  std::optional<check_stop> stop;
  std::optional<run_estimate> estimate;
};

// The warnings that `take` accepts, in line order (kinds in their order where they share a line,
// else in the order found).
std::vector<const check_warning*> in_line_order(
    const check_findings& found, const std::function<bool(const check_warning&)>& take);

// Every file error: the check file's, those of the pairs' files in loop order, the clashes.
std::vector<const file_error*> all_file_errors(const check_findings& found);

}  // namespace korvex
