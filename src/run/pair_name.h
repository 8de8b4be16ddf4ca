// The name of a projectile-target pair in the run's messages.
#pragma once

#include <string>

#include "physics/pair.h"

namespace korvex {

// "Fe-56 in Cr-52": the projectile in the target.
std::string pair_name(const pair_constants& pair);

}  // namespace korvex
