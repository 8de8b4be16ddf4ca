/*
 * Decides, file by file, how much of an earlier run's tables a resumed run can keep, and turns
 * that into the points still to compute. judge_files gives each file of each pair an action, from
 * the earlier journal when one is present and otherwise from header and line shape. The action
 * check is provisional: check_plan names the point to compute for it and settle_check replaces it,
 * so both come before remaining_plan and starting_journal. Points are numbered across pairs as q *
 * n + j, with n energies per pair and j counted from 0.
 */
#include "run/resume.h"

#include <algorithm>
#include <map>
#include <optional>

#include "results/arc_file.h"
#include "results/result_file.h"
#include "run/pair_loop.h"
#include "run/pair_name.h"
#include "task/unit_numbers.h"
#include "textio/checksum.h"
#include "textio/files.h"
#include "textio/format.h"
#include "textio/run_end.h"

namespace korvex {

namespace {

using action = file_resume::action;

// The length of a data line of a result file: six fields of twelve characters.
constexpr std::size_t data_line_length = 72;

// Renders the energy as the line checks do, then strips the blanks of the 12-character field for
// use in messages.
std::string trimmed_general(double value) {
  std::string s = render_g(value, 12, 5, 0);
  s.erase(0, s.find_first_not_of(' '));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Sets `existed` because a file has been found before any of the judgements here call this; `kept`
// stays 0, so first_written starts the table from its first line.
file_resume rewrite(std::string reason) {
  file_resume r;
  r.what = action::rewrite;
  r.reason = std::move(reason);
  r.existed = true;
  return r;
}

// The number of bytes of the first `lines` lines of `bytes` (all of them when it has fewer).
std::size_t bytes_of_lines(std::string_view bytes, std::size_t lines) {
  // In "a\nbb\nc" the first two lines end at offset 5; asked for three, the last has no line end
  // and the whole size, 6, is returned.
  std::size_t at = 0;
  for (std::size_t k = 0; k < lines && at < bytes.size(); ++k) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) return bytes.size();
    at = end + 1;
  }
  return at;
}

// Counts line ends, so an unfinished last line is not counted.
std::size_t line_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What a file of a pair holds when it is its table: the header and the shape of its data lines.
struct table_shape {
  table_kind kind;
  std::string header;
  std::size_t line_length;
};

table_shape shape_of(table_kind kind, const pair_constants& pair, const pair_work& work,
                     const Zaeff& zaeff) {
  // The header is generated from this task's values, so a file whose header values differ fails
  // the comparison with it.
  if (kind == table_kind::arc) return {kind, arc_header_text(pair, zaeff), arc_line_length};
  return {kind, result_header_text(pair, zaeff, work.form), data_line_length};
}

// Without a journal: what to do with `bytes`, the result file of `pair`, whose table has the
// work's energies.
file_resume judge_by_header(const std::string& bytes, const pair_work& work,
                            const table_shape& shape) {
  const std::string& header = shape.header;
  if (bytes.compare(0, header.size(), header) != 0 || bytes.size() < header.size()) {
    return rewrite("it does not begin with the header of this table");
  }
  file_resume r;
  r.existed = true;
  std::size_t at = header.size();
  std::string_view last;
  for (;;) {
    const std::size_t end = bytes.find('\n', at);
    // A line without its line end is where an earlier run was stopped: cut off.
    if (end == std::string::npos) break;
    // Tested before the line is looked at: one whole line too many ends here, and energies[r.kept]
    // below stays in range.
    if (r.kept == work.energies.size()) return rewrite("it holds more lines than this table");
    const std::string_view line(bytes.data() + at, end - at);
    const std::string energy = render_g(work.energies[r.kept], 12, 5, 0);
    // Only the length and the energy column are compared here. Of the other fields, those of the
    // last line alone are compared later, in settle_check.
    if (line.size() != shape.line_length || line.substr(0, energy.size()) != energy) {
      return rewrite("its line " + std::to_string(r.kept + 1) + " is not a line of this table at " +
                     trimmed_general(work.energies[r.kept]) + " MeV");
    }
    // The line end is included, because settle_check compares this text with the whole of
    // result_line_text.
    last = std::string_view(bytes.data() + at, end + 1 - at);
    ++r.kept;
    at = end + 1;
  }
  // An unfinished tail after a partial table just lies beyond kept_bytes; after a full table it is
  // surplus, and the file is rewritten.
  if (at < bytes.size() && r.kept == work.energies.size()) {
    return rewrite("it holds more lines than this table");
  }
  r.kept_bytes = at;
  r.kept_crc = checksum(0, std::string_view(bytes).substr(0, at));
  // Without a data line there is nothing to compute and compare, so the check is skipped. This
  // also keeps `kept` at 1 or more for every check, which check_plan and settle_check need when
  // they subtract 1.
  if (r.kept == 0) {
    r.what = work.energies.empty() ? action::keep : action::continue_;
    return r;
  }
  r.what = action::check;
  r.last_line = std::string(last);
  return r;
}

// Where the kept lines of a file whose checksum is not the journal's differ from a line of its
// table, as far as the lines show it: the header, or a data line whose energy, length or fields
// are not those of a line of the table (a changed digit shows only in the checksum).
std::string first_wrong_line(std::string_view bytes, const pair_work& work,
                             const table_shape& shape) {
  if (bytes.substr(0, shape.header.size()) != shape.header) {
    return "its header is not the header written";
  }
  std::size_t at = shape.header.size();
  for (std::size_t j = 0; j < work.energies.size() && at < bytes.size(); ++j) {
    // A last line without a line end gives npos, the largest value, so the minimum becomes the end
    // of the text.
    const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
    const std::string_view line = bytes.substr(at, end - at);
    bool plausible = line.size() == shape.line_length &&
                     line.substr(0, 12) == render_g(work.energies[j], 12, 5, 0) &&
                     line.find_first_not_of(" 0123456789.E+-*") == std::string_view::npos;
    // Relies on the length test above having passed: a line of 72 characters is taken at offsets
    // 0, 12, up to 60, and a field of blanks alone makes it wrong.
    for (std::size_t field = 0; plausible && field < line.size(); field += 12) {
      plausible = line.substr(field, 12).find_first_not_of(' ') != std::string_view::npos;
    }
    if (!plausible) return "its line " + std::to_string(j + 1) + " is not the line written";
    at = end + 1;
  }
  return "its lines are not those written: their checksum is not the journal's";
}

// What the journal says of the file `name` of a pair, the earlier run's journal `before` being
// of this task and this program.
file_resume judge_by_journal(const std::string& name, const std::string& bytes,
                             const pair_constants& pair, const pair_work& work,
                             const table_shape& shape, const journal_contents& before) {
  // The record is looked up by the file's identity rather than its name, so an entry is found
  // under another name of the same file.
  const std::optional<file_id> id = identity_of(name);
  const journal_entry* entry = id ? before.entry_of(*id) : nullptr;
  if (entry == nullptr) return rewrite("the journal holds no record of it");
  // The earlier run may have used this file for another pair or kind of table, whose lines are no
  // use here. The reason names that pair when this work still has it.
  if (entry->kind != shape.kind || entry->p != pair.p || entry->i != pair.i) {
    auto other = std::find_if(work.pairs.begin(), work.pairs.end(), [entry](const auto& q) {
      return q.p == entry->p && q.i == entry->i;
    });
    return rewrite(std::string("the journal holds it as the ") +
                   (entry->kind == table_kind::arc ? "arc-dpa table" : "result file") + " of " +
                   (other == work.pairs.end() ? "another pair" : pair_name(*other)));
  }
  const std::size_t header_lines = line_count(shape.header);
  // Also guards the unsigned subtractions of header_lines below, which would wrap round.
  if (entry->lines < header_lines) return rewrite("the journal records no whole header of it");
  if (bytes.size() < entry->bytes) {
    return rewrite("it holds less than the " + std::to_string(entry->lines - header_lines) +
                   " lines the journal records");
  }
  // Bytes past the recorded ones are not judged at all; whatever they hold, `cut` is set below and
  // they go.
  const std::string_view recorded = std::string_view(bytes).substr(0, entry->bytes);
  // The checksum shows only that the file is as the earlier run recorded it; the header comparison
  // is still needed to show that it is the header of this task's table.
  if (checksum(0, recorded) != entry->crc || line_count(recorded) != entry->lines ||
      recorded.substr(0, shape.header.size()) != shape.header) {
    return rewrite(first_wrong_line(recorded, work, shape));
  }
  file_resume r;
  r.existed = true;
  const std::size_t n = work.energies.size();
  const std::size_t recorded_lines = entry->lines - header_lines;
  r.kept = std::min(recorded_lines, n);
  // A lower emax than the earlier run's: the lines of this task's energies are kept.
  r.kept_bytes = bytes_of_lines(recorded, header_lines + r.kept);
  // The journal's checksum covers exactly entry->bytes, so it can be reused only when all of them
  // are kept.
  r.kept_crc =
      r.kept_bytes == entry->bytes ? entry->crc : checksum(0, recorded.substr(0, r.kept_bytes));
  r.cut = r.kept_bytes < bytes.size();
  // A full table with something after it is continue_, not keep, since its tail has to be cut
  // although no line is left to write.
  r.what = r.kept == n && !r.cut ? action::keep : action::continue_;
  return r;
}

// The earlier run's journal, when there is one: read, or why it cannot be used for every file.
struct earlier_journal {
  bool present = false;
  journal_contents contents;
  std::string unusable;      // why no file can be kept by it
  std::string arc_unusable;  // why no arc-dpa table can
};

// Tells apart three cases: no journal, so that files are judged by their headers; a journal
// unusable for every file; and one unusable for arc-dpa tables alone.
earlier_journal read_earlier_journal(const pair_work& work, const task_records& task) {
  earlier_journal j;
  if (!checksums_available() || no_such_file(journal_file_name)) return j;
  // Set before the reading, so that a journal which exists but cannot be used makes judge_file
  // rewrite the files instead of falling back to the header check.
  j.present = true;
  std::string text;
  // Far more than a journal of 462 pairs holds.
  constexpr std::size_t largest_journal = 1 << 22;
  std::string problem = read_regular_file(journal_file_name, largest_journal, text);
  if (problem.empty()) {
    problem = read_journal(text, identity_of(".").value_or(file_id{}), j.contents);
  }
  if (!problem.empty()) {
    j.unusable = "the journal " + std::string(journal_file_name) + " cannot be read: " + problem;
    return j;
  }
  if (j.contents.version != KORVEX_VERSION) {
    j.unusable = "the journal was written by version " + j.contents.version + ", not " +
                 std::string(KORVEX_VERSION);
  } else if (std::string changed = first_difference(j.contents.task, task_values(task));
             !changed.empty()) {
    j.unusable = "the task changed: " + changed;
  } else if (work.arc) {
    // Arc-dpa values do not enter the result files, so a difference here spoils only the arc-dpa
    // tables.
    if (std::string changed = first_difference(j.contents.arc, arc_values(work, task.z2a2));
        !changed.empty()) {
      j.arc_unusable = "the task changed: " + changed;
    }
  }
  return j;
}

// Room for a whole table and more: a longer file cannot be one of this task's.
std::size_t largest_table(const pair_work& work) {
  // For 100 energies this gives 4096 + 101 * 74 = 11570 bytes.
  return 4096 + (work.energies.size() + 1) * (data_line_length + 2);
}

file_resume judge_file(const std::string& name, table_kind kind, const pair_constants& pair,
                       const pair_work& work, const Zaeff& zaeff, const earlier_journal& journal) {
  // The default file_resume means write with `existed` false, so resume_line prints nothing for
  // it.
  if (no_such_file(name)) return {};
  std::string bytes;
  if (std::string problem = read_regular_file(name, largest_table(work), bytes); !problem.empty()) {
    return rewrite("it cannot be read: " + problem);
  }
  const table_shape shape = shape_of(kind, pair, work, zaeff);
  if (journal.present) {
    if (!journal.unusable.empty()) return rewrite(journal.unusable);
    if (kind == table_kind::arc && !journal.arc_unusable.empty()) {
      return rewrite(journal.arc_unusable);
    }
    return judge_by_journal(name, bytes, pair, work, shape, journal.contents);
  }
  // check_plan and settle_check handle result lines only, so an arc-dpa table has no last-line
  // check to rest on.
  if (kind == table_kind::arc) return rewrite("without a journal an arc-dpa table is not kept");
  return judge_by_header(bytes, work, shape);
}

// Both names come from the pair's one fname entry, which is blank-padded to 12 characters and so
// is trimmed for the result file.
std::string file_name(const pair_constants& pair, table_kind kind, const Filenames& names) {
  const text12& name = names.fname(pair.p, pair.i);
  return kind == table_kind::arc ? arc_file_name(name) : std::string(name.trimmed());
}

file_resume& of(pair_resume& resume, table_kind kind) {
  return kind == table_kind::arc ? resume.arc : resume.result;
}

const file_resume& of(const pair_resume& resume, table_kind kind) {
  return kind == table_kind::arc ? resume.arc : resume.result;
}

}  // namespace

// Works in two passes, because whether a pair's file is replaced depends on pairs after it: the
// first finds the last writer of each identity, the second judges the files.
resume_state judge_files(const pair_work& work, const task_records& task) {
  const earlier_journal journal = read_earlier_journal(work, task);
  resume_state state;
  state.by_journal = journal.present;
  if (!journal.present) {
    state.no_journal_note =
        std::string(checksums_available() ? "no journal" : "this build keeps no journal") +
        ": the tables kept were judged by their header and last line only";
  }
  std::vector<table_kind> kinds = {table_kind::result};
  if (work.arc) kinds.push_back(table_kind::arc);
  // The pair that writes a file last, by identity: its table is the one that stays.
  std::map<std::string, std::size_t> last_writer;
  std::vector<std::string> identities;
  for (std::size_t q = 0; q < work.pairs.size(); ++q) {
    for (table_kind kind : kinds) {
      identities.push_back(file_identity(file_name(work.pairs[q], kind, task.filenames)));
      // A later pair overwrites the index: if pairs 0 and 3 name one file, 3 remains and pair 0 is
      // marked replaced below.
      last_writer[identities.back()] = q;
    }
  }
  state.pairs.resize(work.pairs.size());
  const std::string journal_identity = file_identity(journal_file_name);
  for (std::size_t q = 0, f = 0; q < work.pairs.size(); ++q) {
    const pair_constants& pair = work.pairs[q];
    for (table_kind kind : kinds) {
      const std::string name = file_name(pair, kind, task.filenames);
      // `f` walks the identities in the order the first pass pushed them, so both passes must loop
      // over pairs and kinds alike.
      const std::string& identity = identities[f++];
      file_resume& r = of(state.pairs[q], kind);
      // The journal is replaced by a new file again and again: a table written into it is lost.
      if (checksums_available() && identity == journal_identity) {
        fail_open(kind == table_kind::arc ? arc_unit : result_unit, name,
                  std::string(kind == table_kind::arc ? "the arc-dpa table" : "the result file") +
                      " is the resume journal");
      }
      const std::size_t last = last_writer[identity];
      if (last != q) {
        r.what = action::replaced;
        r.existed = !no_such_file(name);
        const pair_constants& later = work.pairs[last];
        r.reason = "it is the file " + file_name(later, kind, task.filenames) + " of " +
                   pair_name(later) + ", whose table stays in it";
        continue;
      }
      r = judge_file(name, kind, pair, work, task.zaeff, journal);
    }
  }
  return state;
}

std::vector<point_interval> check_plan(const pair_work& work, const resume_state& resume) {
  std::vector<point_interval> plan;
  const std::uint64_t n = work.energies.size();
  for (std::size_t q = 0; q < resume.pairs.size(); ++q) {
    const file_resume& r = resume.pairs[q].result;
    if (r.what != action::check) continue;
    // The index of the last kept line: pair 2 with 50 energies and 12 lines kept gives 2 * 50 + 12
    // - 1 = 111, planned as the half-open interval 111 to 112.
    const std::uint64_t k = q * n + r.kept - 1;
    plan.push_back({k, k + 1});
  }
  return plan;
}

void settle_check(const pair_work& work, const point_values& values, file_resume& resume) {
  const double energy = work.energies[resume.kept - 1];
  // The comparison is of the exact text, line end included, so a difference in one printed digit
  // rewrites the whole file.
  if (result_line_text(energy, values) != resume.last_line) {
    // The reason is built from resume.kept before the assignment resets that count to 0.
    resume =
        rewrite("its last line, " + std::to_string(resume.kept) +
                ", differs from what this task computes at " + trimmed_general(energy) + " MeV");
    return;
  }
  // Only the action changes; kept_bytes and kept_crc from judge_by_header stay valid.
  resume.what = resume.kept == work.energies.size() ? action::keep : action::continue_;
}

std::size_t first_written(const file_resume& resume, std::size_t lines) {
  switch (resume.what) {
    case action::keep:
    case action::replaced:
      return lines;
    case action::continue_:
      return resume.kept;
    case action::write:
    case action::rewrite:
    // A check not yet settled counts as nothing kept, so planning before settle_check would
    // compute the whole pair again.
    case action::check:
      break;
  }
  return 0;
}

std::vector<point_interval> remaining_plan(const pair_work& work, const resume_state& resume) {
  std::vector<point_interval> plan;
  const std::uint64_t n = work.energies.size();
  for (std::size_t q = 0; q < resume.pairs.size(); ++q) {
    const pair_resume& r = resume.pairs[q];
    std::size_t skipped = first_written(r.result, n);
    // One point yields the lines of both tables, so computing starts where the table that is
    // further behind stops: with 50 result lines and 20 arc-dpa lines kept, at line index 20.
    if (work.arc) skipped = std::min(skipped, first_written(r.arc, n));
    const std::uint64_t first = q * n + skipped;
    const std::uint64_t end = q * n + n;
    if (first == end) continue;
    if (!plan.empty() && plan.back().end == first) {
      plan.back().end = end;
    } else {
      plan.push_back({first, end});
    }
  }
  // An empty plan would be every point: nothing left is an empty run at the end.
  if (plan.empty()) plan.push_back({work.points(), work.points()});
  return plan;
}

journal_contents starting_journal(const pair_work& work, const task_records& task,
                                  const resume_state& resume) {
  journal_contents journal;
  journal.version = KORVEX_VERSION;
  journal.task = task_values(task);
  if (work.arc) journal.arc = arc_values(work, task.z2a2);
  for (std::size_t q = 0; q < resume.pairs.size(); ++q) {
    const pair_constants& pair = work.pairs[q];
    for (table_kind kind : {table_kind::result, table_kind::arc}) {
      if (kind == table_kind::arc && !work.arc) continue;
      const file_resume& r = of(resume.pairs[q], kind);
      // Files to be rewritten, newly written or left to a later pair get no entry, so the journal
      // claims no lines for them. Checks must be settled by now, or their kept lines would be
      // missing too.
      if (r.what != action::keep && r.what != action::continue_) continue;
      const std::string name = file_name(pair, kind, task.filenames);
      const std::optional<file_id> id = identity_of(name);
      if (!id) continue;
      const std::size_t header_lines = line_count(shape_of(kind, pair, work, task.zaeff).header);
      // The line count includes the header, as judge_by_journal subtracts the header lines again
      // when it reads the entry.
      journal.files.push_back(
          {*id, kind, pair.p, pair.i, header_lines + r.kept, r.kept_bytes, r.kept_crc, name});
    }
  }
  return journal;
}

std::string resume_line(const std::string& name, const file_resume& resume, std::size_t lines) {
  if (!resume.existed) return {};
  switch (resume.what) {
    case action::keep:
      return "resume: " + name + " kept whole (" + std::to_string(lines) + " lines)";
    case action::continue_:
      // Reached when all the table's lines are right but the file went on after them.
      if (resume.kept == lines) {
        return "resume: " + name + " kept whole (" + std::to_string(lines) +
               " lines), what followed them cut";
      }
      return "resume: " + name + " kept up to line " + std::to_string(resume.kept) + " of " +
             std::to_string(lines) + ", continued from there";
    case action::rewrite:
      return "resume: " + name + " written again: " + resume.reason;
    case action::replaced:
      return "resume: " + name + " left to a later pair: " + resume.reason;
    case action::write:
    case action::check:
      break;
  }
  return {};
}

}  // namespace korvex
