// Composite 8-point Gauss-Legendre integration with interval halving.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvex {

// Nodes of the 8-point rule on [0, 1] and their weights (summing to 1), to eight decimals.
inline constexpr std::array<double, 8> gauss_nodes = {
    0.01985507, 0.10166676, 0.23723379, 0.40828268, 0.59171732, 0.76276621, 0.89833324, 0.98014493};
inline constexpr std::array<double, 8> gauss_weights = {
    0.05061427, 0.11119052, 0.15685332, 0.18134189, 0.18134189, 0.15685332, 0.11119052, 0.05061427};

// The state of the passes of naigus_joint: each integral's running sum, estimates, stop test and
// failure flag.
template <std::size_t K>
struct joint_passes {
  std::array<double, K> sum{};
  std::array<double, K> previous{};
  std::array<double, K> result{};
  std::array<bool, K> active;
  std::size_t open = K;
  double h;
  std::int64_t n = 1;
  std::int32_t k = 1;

  joint_passes(double lower, double upper, std::array<std::int32_t, K>& failure)
      : h(upper - lower) {
    active.fill(true);
    failure.fill(0);
  }

  // The end of a pass: true when every integral is closed, else the next pass's halving. An
  // integral closes when its estimate differs from the previous one by less than `tolerance`, or
  // (with `relative` above 0) by at most `relative` times its magnitude.
  bool close_pass(double tolerance, std::int32_t pass_limit, std::array<std::int32_t, K>& failure,
                  double relative = 0) {
    for (std::size_t q = 0; q < K; ++q) {
      if (!active[q]) continue;
      double r = h * sum[q];
      const double change = std::fabs(r - previous[q]);
      if (change < tolerance || (relative > 0 && change <= relative * std::fabs(r))) {
        result[q] = r;
        active[q] = false;
        --open;
      } else if (k > pass_limit) {
        failure[q] = 1;
        result[q] = r;
        active[q] = false;
        --open;
      } else {
        previous[q] = r;
        sum[q] = 0;
      }
    }
    if (open == 0) return true;
    k = k + 1;
    n = 2 * n;
    h = h / 2;
    return false;
  }
};

// Several integrals over the same interval at once, for integrands that share their costly part.
// `integrands(x, active)` returns the K values at x (it may leave the values of integrals that are
// no longer active uncomputed). Each integral follows the rule of naigus below (which is the case
// of one integral) with its own running sum, estimates, stop test and failure flag; the passes go
// on while any of them is still open. Adds the number of integrand values used to `evaluations`.
// With `relative` above 0 an integral also closes when two successive estimates differ by at most
// `relative` times the later one (joint_passes::close_pass).
template <std::size_t K, class F>
std::array<double, K> naigus_joint(double lower, double upper, F&& integrands, double tolerance,
                                   std::int32_t pass_limit, std::array<std::int32_t, K>& failure,
                                   std::uint64_t& evaluations, double relative = 0) {
  joint_passes<K> p(lower, upper, failure);
  for (;;) {
    evaluations += static_cast<std::uint64_t>(8 * p.n) * p.open;
    double s = lower;
    for (std::int64_t i = 0; i < p.n; ++i) {
      for (std::size_t j = 0; j < gauss_nodes.size(); ++j) {
        std::array<double, K> values = integrands(p.h * gauss_nodes[j] + s, p.active);
        for (std::size_t q = 0; q < K; ++q) {
          if (p.active[q]) p.sum[q] = p.sum[q] + values[q] * gauss_weights[j];
        }
      }
      s = s + p.h;
    }
    if (p.close_pass(tolerance, pass_limit, failure, relative)) return p.result;
  }
}

// The sub-intervals of a pass that naigus_joint_batched evaluates together (the last batch of a
// pass may hold fewer), and their sample points: 64, enough for the batch powers' steps of sixteen
// to overlap (a batch of 32 took 1.07 x the time).
inline constexpr std::size_t batch_subintervals = 8;
inline constexpr std::size_t batch_points = batch_subintervals * gauss_nodes.size();
template <std::size_t K>
using batch_values = std::array<std::array<double, batch_points>, K>;

// Runs jobs 0 to count - 1 on the calling thread and on whichever idle threads join in, in any
// order, and returns once all have run. The integration of a dear point hands out the batches of
// its long passes so.
class job_sharing {
 public:
  virtual void run(std::size_t count, const std::function<void(std::size_t)>& job) = 0;
  // Whether a thread waits for work that jobs would give it. Without one, a pass is better
  // computed on its own thread: its values then stay in the nearest cache.
  virtual bool helpers_waiting() const = 0;

 protected:
  ~job_sharing() = default;
};

// Passes of at least this many sub-intervals are shared, in windows of this many batches (1024
// sub-intervals), so many batches a job (32 sub-intervals).
inline constexpr std::int64_t shared_pass_subintervals = 1024;
inline constexpr std::size_t shared_window_batches = 128;
inline constexpr std::size_t shared_job_batches = 4;

// The sample points of the batch of sub-intervals that starts at `s` (the pass's running start),
// at most batch_subintervals of them before sub-interval `end`: into x, their count returned. `s`
// moves on by the same additions as in one pass.
inline std::size_t batch_points_from(double& s, double h, std::int64_t first, std::int64_t end,
                                     std::array<double, batch_points>& x) {
  std::size_t count = 0;
  for (std::int64_t b = first; b < end && b < first + static_cast<std::int64_t>(batch_subintervals);
       ++b) {
    for (double node : gauss_nodes) x[count++] = h * node + s;
    s = s + h;
  }
  return count;
}

// The values of a batch added to the sums of the active integrals, point by point. The integrals'
// sums are independent chains of additions, each in its own order: taken side by side, point by
// point, they overlap instead of waiting for one another.
template <std::size_t K>
void add_batch(joint_passes<K>& p, const batch_values<K>& values, std::size_t count) {
  std::array<double, K> sum = p.sum;
  for (std::size_t c = 0; c < count; ++c) {
    const double weight = gauss_weights[c % gauss_nodes.size()];
    for (std::size_t q = 0; q < K; ++q) {
      if (p.active[q]) sum[q] = sum[q] + values[q][c] * weight;
    }
  }
  p.sum = sum;
}

// naigus_joint with the sample points of several sub-intervals evaluated at once:
// `integrands(x, count, active, values)` puts the value of integral q at x[c] into values[q][c],
// c < count. The points and the sums are those of naigus_joint, added in its order, so the
// results are the same bits for integrands that give the same values; `relative` as there. With
// `share`, the batches of a long pass are evaluated by the jobs it runs (on any thread: the
// integrands must allow that), a window of batches at a time, and then added in the same order;
// a window that finds no thread waiting to help is computed as without `share`.
template <std::size_t K, class F>
std::array<double, K> naigus_joint_batched(double lower, double upper, F&& integrands,
                                           double tolerance, std::int32_t pass_limit,
                                           std::array<std::int32_t, K>& failure,
                                           std::uint64_t& evaluations, double relative = 0,
                                           job_sharing* share = nullptr) {
  joint_passes<K> p(lower, upper, failure);
  std::array<double, batch_points> x;
  batch_values<K> values;
  // The window of a shared pass: each batch's start, values and count.
  struct window_batch {
    double start;
    std::size_t count;
    batch_values<K> values;
  };
  std::vector<window_batch> window;
  const auto step = static_cast<std::int64_t>(batch_subintervals);
  for (;;) {
    evaluations += static_cast<std::uint64_t>(8 * p.n) * p.open;
    double s = lower;
    // The pass's batches from sub-interval i up to `end` on this thread, each added once computed.
    auto batches_here = [&](std::int64_t& i, std::int64_t end) {
      for (; i < end; i += step) {
        const std::size_t count = batch_points_from(s, p.h, i, p.n, x);
        integrands(x.data(), count, p.active, values);
        add_batch(p, values, count);
      }
    };
    if (share == nullptr || p.n < shared_pass_subintervals) {
      std::int64_t i = 0;
      batches_here(i, p.n);
    } else {
      for (std::int64_t i = 0; i < p.n;) {
        if (!share->helpers_waiting()) {
          // No thread to help: this window's batches here.
          batches_here(i,
                       std::min(p.n, i + static_cast<std::int64_t>(shared_window_batches) * step));
          continue;
        }
        // Made when first shared (a no-op after): a pass that no thread helps needs none of it.
        window.resize(shared_window_batches);
        // The starts by the pass's own additions, then the values on any thread.
        std::size_t batches = 0;
        for (; batches < shared_window_batches && i < p.n; ++batches, i += step) {
          window[batches].start = s;
          for (std::int64_t b = i; b < p.n && b < i + step; ++b) s = s + p.h;
        }
        const std::int64_t window_first = i - static_cast<std::int64_t>(batches) * step;
        auto job = [&](std::size_t j) {
          std::array<double, batch_points> xj;
          for (std::size_t b = j * shared_job_batches;
               b < batches && b < (j + 1) * shared_job_batches; ++b) {
            double start = window[b].start;
            const std::int64_t first = window_first + static_cast<std::int64_t>(b) * step;
            window[b].count = batch_points_from(start, p.h, first, p.n, xj);
            integrands(xj.data(), window[b].count, p.active, window[b].values);
          }
        };
        share->run((batches + shared_job_batches - 1) / shared_job_batches, job);
        for (std::size_t b = 0; b < batches; ++b) add_batch(p, window[b].values, window[b].count);
      }
    }
    if (p.close_pass(tolerance, pass_limit, failure, relative)) return p.result;
  }
}

// The integral of `integrand` from `lower` to `upper`. The first pass takes the whole interval as
// one sub-interval; each further pass halves the sub-intervals, until two successive estimates
// differ by less than `tolerance` (failure = 0) or `pass_limit` halvings are used up (failure = 1,
// the finest estimate is returned). Adds the number of integrand values used to `evaluations`.
template <class F>
double naigus(double lower, double upper, F&& integrand, double tolerance, std::int32_t pass_limit,
              std::int32_t& failure, std::uint64_t& evaluations) {
  std::array<std::int32_t, 1> flags{};
  auto one = [&integrand](double x, const std::array<bool, 1>&) {
    return std::array<double, 1>{integrand(x)};
  };
  double r = naigus_joint<1>(lower, upper, one, tolerance, pass_limit, flags, evaluations)[0];
  failure = flags[0];
  return r;
}

}  // namespace korvex
