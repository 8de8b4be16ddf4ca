/*
 * Keeps a text record of the task and of the tables written for it, with the lines, bytes and
 * checksum each has reached, and reads that record back. The task is held as labelled texts, so
 * two runs are compared text by text and a mismatch is named by its label. Table text gathers in a
 * buffer, is summed into its entry when the journal is saved, and the whole journal is then
 * written anew. The writing and the reading function mirror each other field by field, so a change
 * of the format has to be made in both.
 */
#include "run/journal.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "material/grid.h"
#include "task/unit_numbers.h"
#include "textio/checksum.h"
#include "textio/files.h"
#include "textio/json.h"
#include "textio/run_end.h"

namespace korvex {

namespace {

// How often at most the journal is written while a table is written.
constexpr std::chrono::milliseconds save_interval{250};

constexpr std::string_view first_line = "korvex resume journal 1";

// Eight digits hold any 32-bit value in base 16, so the conversion cannot run out of room. There
// are no leading zeros: 255 gives "ff".
std::string hex(std::uint32_t value) {
  std::array<char, 8> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, 16);
  return std::string(buffer.data(), result.ptr);
}

// The whole text has to be the number: "12x", an empty text and a value too large for T are all
// refused.
template <class T>
bool number_of(std::string_view text, T& value, int base = 10) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

// The text up to the next blank, taken off `line`.
std::string_view word(std::string_view& line) {
  // Without a blank the whole line is the word and the line becomes empty; a further call then
  // gives an empty word, which number_of refuses. "task 2.5 n0" gives "task" and leaves "2.5 n0".
  const std::size_t end = std::min(line.find(' '), line.size());
  std::string_view w = line.substr(0, end);
  line.remove_prefix(std::min(end + 1, line.size()));
  return w;
}

std::string_view kind_word(table_kind kind) {
  return kind == table_kind::result ? "result" : "arc";
}

}  // namespace

// The pointer goes into `files` and is good only until that vector grows or is changed.
const journal_entry* journal_contents::entry_of(const file_id& id) const {
  auto it = std::find_if(files.begin(), files.end(),
                         [&id](const journal_entry& e) { return e.id == id; });
  return it == files.end() ? nullptr : &*it;
}

std::vector<journal_value> task_values(const task_records& task) {
  std::vector<journal_value> values;
  auto add = [&values](std::string label, double value) {
    values.push_back({std::move(label), shortest_text(value)});
  };
  grid_array tarray{};
  std::int32_t count = 0;
  t0_definition(tarray, count);
  std::string grid;
  for (std::int32_t k = 0; k < count; ++k)
    grid += shortest_text(tarray[static_cast<std::size_t>(k)]) + ' ';
  // One line stands for the whole grid: the count and a checksum of the values. The blank after
  // each value keeps 1, 23 apart from 12, 3. The text itself must hold no blank, because the
  // reader takes the value up to the first one and the rest as the label.
  values.push_back({"the energy grid", std::to_string(count) + ":" + hex(checksum(0, grid))});
  add("the stopping function", task.form.idsdt());
  if (task.form.lns()) {
    add("Lambda of the stopping function", task.form.aux1.lambda);
    add("m of the stopping function", task.form.aux1.m);
    add("q of the stopping function", task.form.aux1.q);
  }
  add("Z of the primary particle", task.zaini.zini);
  add("the mass of the primary particle", task.zaini.aini);
  add("the number of components", task.z2a2.nk);
  for (int k = 1; k <= task.z2a2.nk; ++k) {
    const std::string of = " of component " + std::to_string(k);
    add("Z" + of, task.z2a2.zk(k));
    add("the mass" + of, task.z2a2.ak(k));
    add("the fraction" + of, task.z2a2.ck(k));
    add("Ed" + of, task.z2a2.edk(k));
  }
  add("the density", task.basic.dens);
  add("n0", task.basic.n0);
  add("Zeff", task.zaeff.zeff);
  add("Aeff", task.zaeff.aeff);
  return values;
}

std::vector<journal_value> arc_values(const pair_work& work, const Z2a2& z2a2) {
  std::vector<journal_value> values;
  for (int k = 1; k <= z2a2.nk; ++k) {
    // Every component is the target of the primary's pair with it.
    auto it = std::find_if(work.pairs.begin(), work.pairs.end(),
                           [k](const pair_constants& pair) { return pair.i == k; });
    // A component without parameters adds no lines, so giving or dropping them shows up as a
    // difference.
    if (it == work.pairs.end() || !it->arc) continue;
    const std::string of = " of component " + std::to_string(k);
    values.push_back({"the arc-dpa parameter b" + of, shortest_text(it->arc->b)});
    values.push_back({"the arc-dpa parameter c" + of, shortest_text(it->arc->c)});
  }
  return values;
}

// Order counts, as the lists are compared place by place. Going from 2 components to 3 is reported
// as "the number of components", since that line differs before the extra ones are reached. An
// empty result means the lists are equal.
std::string first_difference(const std::vector<journal_value>& before,
                             const std::vector<journal_value>& now) {
  const std::size_t common = std::min(before.size(), now.size());
  for (std::size_t k = 0; k < common; ++k) {
    if (before[k].label != now[k].label) return now[k].label;
    if (before[k].text != now[k].text) return now[k].label;
  }
  if (before.size() > common) return before[common].label;
  if (now.size() > common) return now[common].label;
  return {};
}

std::string journal_text(const journal_contents& journal, const file_id& folder) {
  std::string text(first_line);
  text += "\nversion " + journal.version + "\n";
  for (const journal_value& v : journal.task) text += "task " + v.text + " " + v.label + "\n";
  for (const journal_value& v : journal.arc) text += "arc " + v.text + " " + v.label + "\n";
  for (const journal_entry& e : journal.files) {
    // The device of the folder is given as ".": the same file system may have another number
    // when the run goes on on another machine.
    const std::string device = e.id.device == folder.device ? "." : std::to_string(e.id.device);
    // The name comes last because it is read as the rest of the line and so may hold blanks.
    text += "file " + device + " " + std::to_string(e.id.inode) + " " +
            std::string(kind_word(e.kind)) + " " + std::to_string(e.p) + " " + std::to_string(e.i) +
            " " + std::to_string(e.lines) + " " + std::to_string(e.bytes) + " " + hex(e.crc) + " " +
            e.name + "\n";
  }
  // The journal's own checksum: a journal changed by anything else is no journal.
  text += "end " + hex(checksum(0, text)) + "\n";
  return text;
}

// Returns an empty text on success, otherwise the reason for the refusal; `journal` may then hold
// the lines read before the bad one.
std::string read_journal(std::string_view text, const file_id& folder, journal_contents& journal) {
  journal = {};
  // The last "end " is taken, as a label or name may hold the same letters. For "end 1a2b" and its
  // newline, 9 characters, the length 9 - 5 leaves the 4 digits. The newline is tested first, so a
  // text that stops right after "end " never reaches that subtraction, which would wrap around.
  const std::size_t end = text.rfind("end ");
  std::uint32_t crc = 0;
  if (end == std::string_view::npos || text.back() != '\n' ||
      !number_of(text.substr(end + 4, text.size() - end - 5), crc, 16) ||
      (end > 0 && text[end - 1] != '\n')) {
    return "it does not end with its checksum";
  }
  if (crc != checksum(0, text.substr(0, end))) return "its checksum differs";
  std::string_view rest = text.substr(0, end);
  std::int64_t number = 0;
  auto bad = [&number] { return "its line " + std::to_string(number) + " is not understood"; };
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(line.size() + 1, rest.size()));
    ++number;
    if (number == 1) {
      if (line != first_line) return "it is no journal of this program";
      continue;
    }
    const std::string_view key = word(line);
    if (key == "version") {
      journal.version = std::string(line);
    } else if (key == "task" || key == "arc") {
      const std::string_view value = word(line);
      (key == "task" ? journal.task : journal.arc)
          .push_back({std::string(line), std::string(value)});
    } else if (key == "file") {
      journal_entry e;
      const std::string_view device = word(line);
      if (device == ".") {
        e.id.device = folder.device;
      } else if (!number_of(device, e.id.device)) {
        return bad();
      }
      // The inode is taken before the kind because every call of word moves the line on; the ||
      // chain below keeps the same order as the fields.
      const bool inode = number_of(word(line), e.id.inode);
      const std::string_view kind = word(line);
      if (!inode || (kind != kind_word(table_kind::result) && kind != kind_word(table_kind::arc)) ||
          !number_of(word(line), e.p) || !number_of(word(line), e.i) ||
          !number_of(word(line), e.lines) || !number_of(word(line), e.bytes) ||
          !number_of(word(line), e.crc, 16)) {
        return bad();
      }
      e.kind = kind == kind_word(table_kind::result) ? table_kind::result : table_kind::arc;
      e.name = std::string(line);
      journal.files.push_back(std::move(e));
    } else {
      return bad();
    }
  }
  return {};
}

resume_journal::resume_journal(journal_contents contents)
    : contents_(std::move(contents)), folder_(identity_of(".").value_or(file_id{})) {
  save();
}

// Gives an index rather than a pointer, since a later entry can move the others in memory. The
// entry reaches the disk with the next save.
std::size_t resume_journal::track(journal_entry entry) {
  ++pending_;
  contents_.files.push_back(std::move(entry));
  return contents_.files.size() - 1;
}

std::optional<std::size_t> resume_journal::slot_of(const std::optional<file_id>& id) const {
  if (!id) return std::nullopt;
  for (std::size_t k = 0; k < contents_.files.size(); ++k) {
    if (contents_.files[k].id == *id) return k;
  }
  return std::nullopt;
}

// The buffer belongs to the one entry at unsummed_slot_, so it has to be summed before that slot
// changes. The checksum goes on from the entry's own, so earlier text is not read again. Two lines
// of 4 bytes with their newlines add 2 to the lines and 8 to the bytes.
void resume_journal::sum_unsummed() {
  if (unsummed_.empty()) return;
  journal_entry& e = contents_.files[unsummed_slot_];
  e.lines += static_cast<std::uint64_t>(std::count(unsummed_.begin(), unsummed_.end(), '\n'));
  e.bytes += unsummed_.size();
  e.crc = checksum(e.crc, unsummed_);
  unsummed_.clear();
  ++pending_;
}

void resume_journal::save() {
  // Comes before the test of pending_, because text still in the buffer counts as a change only
  // once it is summed.
  sum_unsummed();
  if (pending_ == 0 && saved_once_) return;
  saved_once_ = true;
  const std::string problem = replace_file(journal_file_name, journal_text(contents_, folder_));
  if (!problem.empty()) fail_file(journal_unit, journal_file_name, "write", problem);
  pending_ = 0;
  next_ = std::chrono::steady_clock::now() + save_interval;
}

}  // namespace korvex
