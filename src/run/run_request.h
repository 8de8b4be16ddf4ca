// What the options ask of a run besides the task: the program's own face (src/app) fills it, the
// run sequence and the pair loop read it.
#pragma once

#include <optional>
#include <string_view>

#include "physics/arc.h"
#include "run/progress.h"

namespace korvex {

// The options of a program that change how its run goes (never what it writes to files).
struct run_options {
  bool resume =
      false;  // --resume: keep what the files of an earlier run hold right, keep a journal
  progress_kind progress = progress_kind::none;
  std::string_view program = "korvex";  // the program's name, for the line of a stopped run
};

struct run_request {
  std::string_view program = "korvex";  // the program's name, for its messages
  bool arc = false;                     // --arc-dpa: an arc-dpa table beside every result file
  std::string_view arc_file;            // --arc-dpa=FILE: parameters besides the built-in ones
  run_options options;                  // how the run goes: --resume, the progress
  // The arc-dpa parameters of the run, loaded once where the run (or the check) starts from
  // `arc_file` (see with_arc_parameters in run/arc_setup.h); none when the tables are not asked
  // for, or not loaded yet.
  std::optional<arc_table> arc_parameters;

  // The loaded arc-dpa parameters, or null.
  const arc_table* arc_table_used() const { return arc_parameters ? &*arc_parameters : nullptr; }
};

}  // namespace korvex
