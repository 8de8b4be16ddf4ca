// The arc-dpa parameters of a run that asks for the arc-dpa tables: the built-in ones and those of
// the file the option names, and the components of the task that have none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "physics/arc.h"
#include "task/task.h"

namespace korvex {

// The parameters built in, and over them those of `file` when it is not empty. A file that cannot
// be read or holds a bad line ends the run (status 2) with its reasons on standard error, each
// line beginning with `program`.
arc_table load_arc_table(std::string_view file, std::string_view program);

// The message lines that refuse the task when a component has no parameters in `table`: one per
// such component, then the way to give them; none when every component has its parameters.
std::vector<std::string> missing_arc_lines(const task_records& task, const arc_table& table);

// The parameters of the element of atomic number z (a component's, as read); none when the table
// has none.
std::optional<arc_parameters> arc_parameters_of(const arc_table& table, double z);

}  // namespace korvex
