// The resume journal: the file korvex.journal that a run started with --resume keeps beside the
// tables. It holds every value of the task that reaches a table, the program's version, and for
// every result and arc-dpa file (by identity: two names of one file are one entry) the pair whose
// table it holds, the number of whole lines written and their checksum. It is replaced at once
// (written aside, then renamed) and only ever after the lines it counts are in the file, so after
// a kill at any moment it claims no more than the files hold. A later --resume keeps of each file
// exactly the lines whose count and checksum it holds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/table_writer.h"
#include "schedule/pair_work.h"
#include "task/task.h"
#include "textio/files.h"

namespace korvex {

inline constexpr std::string_view journal_file_name = "korvex.journal";

// One value the tables depend on: what it is ("Ed of component 1") and its shortest text that
// reads back to the same double.
struct journal_value {
  std::string label;
  std::string text;
};

// What the journal holds of one file: the table of pair (p, i) of `kind`, its first `lines` whole
// lines (the header's included) of `bytes` bytes with the checksum `crc`.
struct journal_entry {
  file_id id;
  table_kind kind = table_kind::result;
  int p = 0;
  int i = 0;
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  std::uint32_t crc = 0;
  std::string name;  // the name it is written under, for people reading the journal
};

struct journal_contents {
  std::string version;
  std::vector<journal_value> task;  // every value of the task that reaches a result table
  std::vector<journal_value> arc;   // the arc-dpa parameters, when the run writes arc-dpa tables
  std::vector<journal_entry> files;

  const journal_entry* entry_of(const file_id& id) const;
};

// The values of the task that reach its tables, to the bit: the energy grid, the stopping form
// and its parameters, the primary particle, every component's Z, mass, fraction and Ed, the
// density, n0, Zeff and Aeff. (emax decides how many lines a table has; the line count judges
// it.)
std::vector<journal_value> task_values(const task_records& task);

// The arc-dpa parameters b and c of every component, as the work's pairs carry them.
std::vector<journal_value> arc_values(const pair_work& work, const Z2a2& z2a2);

// The label of the first value that differs between two lists (one that only one list has
// included), or empty when they are equal.
std::string first_difference(const std::vector<journal_value>& before,
                             const std::vector<journal_value>& now);

// The journal as text, and read back; reading returns why the text is no journal (empty: read).
std::string journal_text(const journal_contents& journal, const file_id& folder);
std::string read_journal(std::string_view text, const file_id& folder, journal_contents& journal);

// The journal of a run as it writes its tables, replaced on the file when due: at most every
// 0.25 s as lines are written or a table ends, and at the end.
class resume_journal {
 public:
  // Starts with `contents`, this run's task and the lines it keeps, written to the file at once.
  explicit resume_journal(journal_contents contents);

  // A file of the run, opened with `kept` lines of `bytes` bytes and checksum `crc` already in it
  // (none when written from its start); returns its slot for lines_written.
  std::size_t track(journal_entry entry);

  // The slot of the file `id` that the journal this run started with holds (kept lines).
  std::optional<std::size_t> slot_of(const std::optional<file_id>& id) const;

  // The writer has written whole lines of the file in `slot`: `bytes`, in the order written.
  void lines_written(std::size_t slot, std::string_view bytes) {
    // The checksum of a few bytes at a time costs far more per byte than that of many: the
    // lines wait in `unsummed_` until the journal is written, or there are many of them.
    if (slot != unsummed_slot_) sum_unsummed();
    unsummed_slot_ = slot;
    unsummed_.append(bytes);
    if (unsummed_.size() >= sum_at) sum_unsummed();
    if (std::chrono::steady_clock::now() >= next_) save();
  }

  // A table is done: the journal is written when due. (Replacing a file by rename may wait for
  // the disk: after every table of a task of many small tables that would be most of its time.)
  void table_done() {
    if (std::chrono::steady_clock::now() >= next_) save();
  }

  // Every table is written: the journal is written.
  void finish() { save(); }

 private:
  static constexpr std::size_t sum_at = 1 << 16;

  // The lines that wait for their checksum taken into their file's entry.
  void sum_unsummed();
  void save();

  journal_contents contents_;
  file_id folder_;
  std::size_t pending_ = 0;  // changes not yet written
  bool saved_once_ = false;
  std::size_t unsummed_slot_ = 0;
  std::string unsummed_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace korvex
