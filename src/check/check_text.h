// korvex --check: what the check found, as lines of text on the console.
#pragma once

#include "check/findings.h"

namespace korvex {

// The task as the set-up completed it, the energies, the pairs with their files, the warnings
// and errors, the estimate; or, when the run would stop, its message lines, the warnings met
// before, what the message does not say and the line where the reading stops.
void write_check_text(const check_findings& found);

}  // namespace korvex
