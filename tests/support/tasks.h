// Tasks of the tests as filled task records.
#pragma once

#include <cstdint>

#include "physics/stopping.h"
#include "task/records.h"

namespace korvex::testing {

// He in C with the values the material set-up gives for the all-defaults task of the He in C
// reference run (LNS form, masses and density from the element table), up to `emax` MeV; result
// names he_c.dat and 6_6.dat.
inline void fill_helium_in_carbon(double emax) {
  param01.emax = emax;
  param01.idsdt = 0;
  ft12choice(param01.idsdt);
  zaini.zini = 2;
  zaini.aini = 4.002600193023682;
  z2a2.nk = 1;
  z2a2.zk(1) = 6;
  z2a2.ak(1) = 12.01099967956543;
  z2a2.ck(1) = 1;
  z2a2.edk(1) = 40 * static_cast<double>(1.0e-6f);
  basic.n0 = 1.1295951031550209e23;
  zaeff.zeff = 6;
  zaeff.aeff = 12.01099967956543;
  filenames.fname(0, 1).assign("he_c.dat");
  filenames.fname(1, 1).assign("6_6.dat");
}

}  // namespace korvex::testing
