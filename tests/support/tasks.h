// Tasks of the tests as filled task values.
#pragma once

#include <cstdint>

#include "task/stopping_form.h"
#include "task/task.h"

namespace korvex::testing {

// He in C with the values the material set-up gives for the all-defaults task of the He in C
// reference run (LNS form, masses and density from the element table), up to `emax` MeV; result
// names he_c.dat and 6_6.dat.
inline task_records helium_in_carbon(double emax) {
  task_records task;
  task.param01.emax = emax;
  task.form = *choose_stopping_form(0);
  task.zaini.zini = 2;
  task.zaini.aini = 4.002600193023682;
  task.z2a2.nk = 1;
  task.z2a2.zk(1) = 6;
  task.z2a2.ak(1) = 12.01099967956543;
  task.z2a2.ck(1) = 1;
  task.z2a2.edk(1) = 40 * static_cast<double>(1.0e-6f);
  task.basic.n0 = 1.1295951031550209e23;
  task.zaeff.zeff = 6;
  task.zaeff.aeff = 12.01099967956543;
  task.filenames.fname(0, 1).assign("he_c.dat");
  task.filenames.fname(1, 1).assign("6_6.dat");
  return task;
}

}  // namespace korvex::testing
