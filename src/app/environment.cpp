// The environment of a program, read in one place.
#include "app/environment.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"
#include "textio/status_line.h"

namespace korvex {

namespace {

std::optional<int> asked_thread_count() {
  if (const char* setting = std::getenv("OMP_NUM_THREADS")) {
    char* end = nullptr;
    // Parsing stops at the first character that is no digit: "4,2" gives 4. Text without a leading
    // number leaves end at setting and, like "0" or "-3", counts as not asked.
    long n = std::strtol(setting, &end, 10);
    // Limited while still a long, so the cast to int cannot overflow: 5000 becomes 1024.
    if (end != setting && n >= 1) return static_cast<int>(std::min(n, 1024L));
  }
  return std::nullopt;
}

}  // namespace

program_environment read_environment() {
  program_environment environment;
  environment.asked_threads = asked_thread_count();
  environment.allowed_processors = platform::allowed_processor_count();
  if (environment.asked_threads) {
    environment.threads = *environment.asked_threads;
  } else if (environment.allowed_processors) {
    environment.threads = *environment.allowed_processors;
  } else {
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown; one thread is then used.
    environment.threads = hardware == 0 ? 1 : static_cast<int>(hardware);
  }
  environment.error_is_terminal = error_stream_is_terminal();
  return environment;
}

}  // namespace korvex
