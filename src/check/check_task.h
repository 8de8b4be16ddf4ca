// A check of the task before a run: korvex --check, with the text layer in check mode.
#pragma once

#include "check/findings.h"
#include "physics/arc.h"

namespace korvex {

// Reads ./input with the reader and the material set-up of a run and finds what the run would
// do, touching nothing: no file is created or written and the pause never waits. The run-time
// estimate is for `threads` threads. With `arc` the run also writes the arc-dpa tables with these
// parameters: a component without them would stop it.
void find_check(check_findings& found, int threads, const arc_table* arc = nullptr);

// The check as korvex --check runs it: finds what the run would do and reports it on the console,
// as text or, with `json`, as one JSON document (check_json.h) and nothing else. Returns the exit
// status: 0 when the run would go to its end as far as can be known beforehand, 1 when the input
// would stop it, 2 when a file the run writes could not be written.
int check_task(int threads, bool json = false, const arc_table* arc = nullptr);

}  // namespace korvex
