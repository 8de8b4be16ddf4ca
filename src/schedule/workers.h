// The worker threads that compute energy points, for the thread scheduler and for the pool of an
// MPI rank alike: as many as asked for and granted (when the system grants fewer, the work goes on
// with those it has), each running the owner's loop, joined by the owner.
#pragma once

#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace korvex {

class worker_pool {
 public:
  worker_pool() = default;
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;
  ~worker_pool() { join(); }

  // Starts up to `count` threads, each running `loop`, until one cannot be started.
  void start(int count, const std::function<void()>& loop) {
    for (int t = 0; t < count; ++t) {
      try {
        threads_.emplace_back(loop);
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  int size() const { return static_cast<int>(threads_.size()); }
  bool empty() const { return threads_.empty(); }

  // Waits for every thread's loop to end (the owner has told them to stop).
  void join() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace korvex
