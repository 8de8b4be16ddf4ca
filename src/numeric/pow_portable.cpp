// The portable form: the scalar power function lane by lane, with the build's own flags.
#include "numeric/pow_forms.h"
#include "numeric/pow_kernel.h"

namespace korvex::numeric {
namespace portable_form {
namespace {

double pow(double x, double y) {
  return pow_scalar(x, y);
}

void log_for_pow(double x, pow_log& out) {
  log_scalar(x, out);
}

double pow_from_log(const pow_log& log, double y) {
  return pow_from_log_scalar(log, y);
}

void log_for_pow4(const double* x, pow_log4& out) {
  out.irregular = 0;
  for (int i = 0; i < 4; ++i) {
    pow_log lane;
    log_scalar(x[i], lane);
    out.x[i] = lane.x;
    out.hi[i] = lane.hi;
    out.lo[i] = lane.lo;
    if (!lane.regular) out.irregular |= 1u << i;
  }
}

void pow4_from_log(const pow_log4& log, double y, double* out) {
  for (int i = 0; i < 4; ++i) {
    const pow_log lane{log.x[i], log.hi[i], log.lo[i], (log.irregular >> i & 1u) == 0};
    out[i] = pow_from_log_scalar(lane, y);
  }
}

void pow4(const double* x, double y, double* out) {
  pow_log4 log;
  log_for_pow4(x, log);
  pow4_from_log(log, y, out);
}

void pow4_two(const double* x, double y1, double y2, double* out1, double* out2) {
  pow_log4 log;
  log_for_pow4(x, log);
  pow4_from_log(log, y1, out1);
  pow4_from_log(log, y2, out2);
}

void pow_many(const double* x, std::size_t n, double y, double* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = pow_scalar(x[i], y);
}

void pow_many_two(const double* x, std::size_t n, double y1, double y2, double* out1,
                  double* out2) {
  for (std::size_t i = 0; i < n; ++i) {
    pow_log log;
    log_scalar(x[i], log);
    out1[i] = pow_from_log_scalar(log, y1);
    out2[i] = pow_from_log_scalar(log, y2);
  }
}

}  // namespace
}  // namespace portable_form

constinit const pow_kernels portable_kernels{
    &portable_form::pow,          &portable_form::log_for_pow,   &portable_form::pow_from_log,
    &portable_form::log_for_pow4, &portable_form::pow4_from_log, &portable_form::pow4,
    &portable_form::pow4_two,     &portable_form::pow_many,      &portable_form::pow_many_two};

}  // namespace korvex::numeric
