// The table lines of the pair loop, gathered and written in batches: one write per file and batch,
// whole lines only, so that a killed run leaves files of whole lines as before, and never long
// behind the computation.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "schedule/pair_work.h"

namespace korvex {

// The files whose data lines are gathered.
enum class table_kind { result, arc };

// Writes whole data lines of the pair's open table of that kind in one write: every batch of table
// lines goes through here.
void write_table_lines(table_kind table, std::string_view lines);

class table_batch {
 public:
  using clock = std::chrono::steady_clock;
  // Lines wait at most this long (checked as points are taken), and at most this many bytes.
  static constexpr clock::duration max_delay = std::chrono::milliseconds(100);
  static constexpr std::size_t max_bytes = 64 * 1024;

  // Adds the lines of a point: its result line unless `result` is false, its arc-dpa line when the
  // lines hold one, unless `arc` is false.
  void add(const point_lines& lines, bool result, bool arc = true);
  // True when the lines held are to be written before the next point: too old or too many.
  bool due() const;
  // Writes the lines held, the result table's first.
  void write();

  // Told of the lines of each file once they are written (the resume journal records them).
  std::function<void(table_kind, std::string_view)> written;

 private:
  std::string result_;
  std::string arc_;
  clock::time_point oldest_{};
};

}  // namespace korvex
