/*
 * Resets the task records by assigning freshly constructed values: numbers become zero, texts
 * blank.
 */
#include "task/records.h"

namespace korvex {

void reset_records() {
  earth = Earth{};
  param01 = Param01{};
  zaini = Zaini{};
  z2a2 = Z2a2{};
  filenames = Filenames{};
  basic = Basic{};
  zaeff = Zaeff{};
  datatab1 = Datatab1{};
  aux1 = Aux1{};
  jupiter = Jupiter{};
}

}  // namespace korvex
