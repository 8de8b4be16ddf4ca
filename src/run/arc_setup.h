// The arc-dpa parameters of a run that asks for the arc-dpa tables: the built-in ones and those of
// the file the option names, and the components of the task that have none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "physics/arc.h"
#include "results/arc_file.h"
#include "run/run_request.h"
#include "task/task.h"

namespace korvex {

// The parameters built in, and over them those of `file` when it is not empty. A file that cannot
// be read or holds a bad line ends the run (status 2) with its reasons on standard error, each
// line beginning with `program`.
arc_table load_arc_table(std::string_view file, std::string_view program);

// `request` with the arc-dpa parameters it asks for loaded (load_arc_table), read once where the
// run or the check starts, before anything is touched; the same request when it asks for none.
run_request with_arc_parameters(run_request request);

// Ends the run (status 1, with message lines) when a component of the task has no arc-dpa
// parameters in `table`, or parameters whose efficiency a double cannot hold; before any table
// is written.
void refuse_unusable_arc(const task_records& task, const arc_table& table);

// The message lines that refuse the task when a component has no parameters in `table`, or
// parameters whose efficiency a double cannot hold over the task's energies (see
// arc_efficiency_computable): one per such component, then the way to give them; none when every
// component has parameters that can be used.
std::vector<std::string> arc_refusal_lines(const task_records& task, const arc_table& table);

// "the arc-dpa table x.dat.arc of Fe-56 in Cu-64 is the result file of Fe-56 in Fe-56".
std::string arc_clash_text(const arc_name_clash& clash, const Filenames& names);

// The parameters of the element of atomic number z (a component's, as read); none when the table
// has none.
std::optional<arc_parameters> arc_parameters_of(const arc_table& table, double z);

}  // namespace korvex
