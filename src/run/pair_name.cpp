/*
 * Joins the projectile's and the target's particle names with " in ".
 */
#include "run/pair_name.h"

#include "material/elements.h"

namespace korvex {

std::string pair_name(const pair_constants& pair) {
  return particle_name(pair.z1, pair.a1) + " in " + particle_name(pair.z2, pair.a2);
}

}  // namespace korvex
