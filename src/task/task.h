// The task as one value: every record the input reader fills and the material set-up completes.
// The reader builds it, the set-up completes it, and everything after takes it by const
// reference; nothing else holds task state.
#pragma once

#include "task/records.h"
#include "task/stopping_form.h"

namespace korvex {

struct task_records {
  Earth earth;          // the title
  Param01 param01;      // the run parameters
  stopping_form form;   // the stopping form chosen by the selector (its aux1 and jupiter)
  Zaini zaini;          // the primary particle
  Z2a2 z2a2;            // the material components
  Filenames filenames;  // the result and stopping-data file names
  Basic basic;          // the bulk values of the material
  Zaeff zaeff;          // the atom-fraction-weighted means
  Datatab1 datatab1;    // the element table, filled by the set-up
};

}  // namespace korvex
