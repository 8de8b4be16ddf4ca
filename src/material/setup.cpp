/*
 * Completes a task as read: fills missing masses and density from the element table, scales the
 * amounts to fractions, derives the averages and the number density, and writes a summary to the
 * check unit. Each step uses the results of those before it, so their order matters. A failed test
 * ends the run, so the summary is written only for values that passed.
 */
#include "material/setup.h"

#include <cmath>

#include "material/elements.h"
#include "task/task.h"
#include "task/unit_numbers.h"
#include "textio/format.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace korvex {

namespace {

constexpr double avogadro = 6.022e23f;
// Smaller than the lookup offset, and used only for the Z printed for a component: 13.9995 is
// looked up as 14 but printed as 13.
constexpr double print_offset = 0.0001f;

// Element data at an index; an index without an element reads as zero.
double table_value(const array1<double, max_elements>& column, std::int32_t z) {
  return z >= 1 && z <= max_elements ? column(z) : 0.0;
}

[[noreturn]] void setup_error(std::initializer_list<list_item> message) {
  write_list(console_unit, message);
  write_list(console_unit, {"                           press any key..."});
  error_stop();
}

// The heaviest element there is.
constexpr std::int32_t last_element = 118;

// The bound is the last symbol, not the last table row: elements 93 to 118 pass once the input
// gives their mass.
void require_element(std::int32_t z) {
  if (z < 1) setup_error({" E R R O R :   Z below 1 is not allowed !"});
  if (z > last_element) setup_error({" E R R O R :   Z above 118 is not allowed !"});
}

// Amounts or masses beyond the range of a double (read as infinities, or summing to one) would
// give tables of infinities and not-a-numbers.
bool material_is_finite(const Z2a2& z2a2, const Basic& basic, const Zaeff& zaeff,
                        bool amounts_finite) {
  bool finite = amounts_finite && std::isfinite(basic.dens) && std::isfinite(basic.n0) &&
                std::isfinite(zaeff.zeff) && std::isfinite(zaeff.aeff);
  for (int k = 1; k <= z2a2.nk; ++k) {
    finite = finite && std::isfinite(z2a2.ak(k)) && std::isfinite(z2a2.ck(k)) &&
             std::isfinite(z2a2.edk(k));
  }
  return finite;
}

void write_check_file(const task_records& task, std::int32_t iz1) {
  const Z2a2& z2a2 = task.z2a2;
  write_list(check_unit, {"                              KORVEX4  CODE"});
  write_list(check_unit, {" TASK NAME FOR \"QUON\" CODE IS:"});
  write_fmt(check_unit, "(a80)", {task.earth.title.view()});
  write_list(check_unit, {" "});
  write_fmt(check_unit, "(1X,'Primary particle (Z,A)',I3,F8.2)", {iz1, task.zaini.aini});
  write_fmt(check_unit, "(' Material      at %    Ed (eV)')");
  for (int k = 1; k <= z2a2.nk; ++k) {
    // Fractions go back to per cent and Ed from MeV to eV: 0.4 prints as 40.00 and 2.5e-5 as 25.0.
    write_fmt(
        check_unit, "(I3,F8.2,F9.2,F9.1)",
        {element_index(z2a2.zk(k), print_offset), z2a2.ak(k), 100 * z2a2.ck(k), z2a2.edk(k) * 1e6});
  }
  write_fmt(check_unit, "(/,' Density =',F8.4,' g/cm3    n0=',1P,E12.5,' 1/cm3')",
            {task.basic.dens, task.basic.n0});
  write_fmt(check_unit, "(' Z(eff) =',F6.2,'    A(eff)=',F7.2)",
            {task.zaeff.zeff, task.zaeff.aeff});
}

}  // namespace

void precalculation(task_records& task) {
  Zaini& zaini = task.zaini;
  Z2a2& z2a2 = task.z2a2;
  Basic& basic = task.basic;
  Zaeff& zaeff = task.zaeff;
  const Datatab1& datatab1 = task.datatab1;
  std::int32_t iz1 = element_index(zaini.zini, element_lookup_offset);
  // The table must be filled before the lookups below, which read it through the reference
  // datatab1.
  datatab(task.datatab1);

  // A mass of zero or less asks for the table's value; a positive one is kept.
  if (zaini.aini <= 0) zaini.aini = table_value(datatab1.wt, iz1);
  if (zaini.aini <= 0) setup_error({" E R R O R :   Aini is not defined !"});
  require_element(iz1);

  for (int k = 1; k <= z2a2.nk; ++k) {
    std::int32_t i = element_index(z2a2.zk(k), element_lookup_offset);
    if (z2a2.ak(k) <= 0) {
      z2a2.ak(k) = table_value(datatab1.wt, i);
      if (z2a2.ak(k) <= 0) {
        setup_error({" E R R O R :   A  for materilal  with  Z=", i, " is not defined !"});
      }
    }
    require_element(i);
  }

  if (basic.dens <= 0) {
    // The default is the density of the last component's pure element, whatever the others are.
    basic.dens = table_value(datatab1.ro, element_index(z2a2.zk(z2a2.nk), element_lookup_offset));
    if (basic.dens <= 0) setup_error({" E R R O R :   Density is not defined !"});
  }

  double sum = 0;
  bool negative = false;
  bool amounts_finite = true;
  for (int k = 1; k <= z2a2.nk; ++k) {
    sum += z2a2.ck(k);
    if (z2a2.ck(k) < 0) negative = true;
    if (!std::isfinite(z2a2.ck(k))) amounts_finite = false;
  }
  // The flag catches a negative amount hidden in a positive sum, as in 3 and -1. The negated test
  // also catches a not-a-number sum and an empty material.
  if (negative || !(sum > 0)) {
    setup_error({" E R R O R :   Atomic per cents of the components are not positive !"});
  }
  // Only the ratios count: amounts 2 and 3 become 0.4 and 0.6.
  for (int k = 1; k <= z2a2.nk; ++k) z2a2.ck(k) = z2a2.ck(k) / sum;

  zaeff.zeff = 0;
  zaeff.aeff = 0;
  for (int k = 1; k <= z2a2.nk; ++k) {
    zaeff.zeff += z2a2.ck(k) * z2a2.zk(k);
    zaeff.aeff += z2a2.ck(k) * z2a2.ak(k);
  }
  basic.amean = zaeff.aeff;
  // Atoms per cm3: silicon, with 2.3212 g/cm3 and mass 28.086, gives about 4.98e22.
  basic.n0 = avogadro * basic.dens / basic.amean;
  // Finite input can still overflow: two amounts of 1e308 sum to infinity, both fractions become
  // 0, and n0 is divided by a zero mean mass.
  if (!material_is_finite(z2a2, basic, zaeff, amounts_finite)) {
    setup_error({" E R R O R :   Values of the material are out of range !"});
  }

  write_check_file(task, iz1);
}

}  // namespace korvex
