// The portable form: the scalar power function lane by lane, with the build's own flags.
#include "numeric/pow_forms.h"
#include "numeric/pow_kernel.h"

namespace korvex::numeric {

constinit const pow_kernels portable_kernels = lane_kernels();

}  // namespace korvex::numeric
