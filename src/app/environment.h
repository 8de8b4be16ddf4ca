// What the programs take from the process's environment, read once where a program starts and
// passed down: the thread count (OMP_NUM_THREADS, else the processors the process may use) and
// whether standard error is a terminal that shows the status line (on POSIX, TERM names one).
#pragma once

#include <optional>

namespace korvex {

struct program_environment {
  // The thread count OMP_NUM_THREADS asks for, when it holds a positive count (at most 1024).
  std::optional<int> asked_threads;
  // The number of processors this process may run on (a batch system or mpirun may grant fewer
  // than the machine has), when the platform tells it.
  std::optional<int> allowed_processors;
  // Threads that compute energy points: the count asked for, otherwise one per processor this
  // process may run on. 1 is the plain serial loop.
  int threads = 1;
  // Standard error is a terminal that can show the status line.
  bool error_is_terminal = false;
};

// The environment of this process, as it is now.
program_environment read_environment();

}  // namespace korvex
