// korvex --check --json: what the check found as one JSON document.
#pragma once

#include "check/findings.h"

namespace korvex {

// The version of the document's layout; it grows when a member changes its meaning or goes.
inline constexpr int check_json_version = 1;

// Writes the JSON document of the check on the console: the task as the set-up completed it, the
// warnings in line order, the files the run could not write, the stop and the estimate, each
// warning, error and stop with its code. Its members are described in the guide.
void write_check_json(const check_findings& found);

}  // namespace korvex
