// korvex --check --json: the task, as the set-up completes it, and what the check found, as one
// JSON document on the console. Every number is the full double (shortest round-trip text).
#include "run/check_json.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "material/elements.h"
#include "material/setup.h"
#include "run/pair_loop.h"
#include "task/task.h"
#include "task/unit_numbers.h"
#include "textio/json.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace korvex {

namespace {

// A plain int converts equally well to either overload of num and would be ambiguous, so callers
// widen integers to std::int64_t first.
std::string num(double v) {
  return json_number(v);
}
std::string num(std::int64_t v) {
  return std::to_string(v);
}
std::string str(std::string_view s) {
  return json_string(s);
}
std::string boolean(bool b) {
  return b ? "true" : "false";
}
// The line number of the input, or null when there is none.
std::string line_or_null(std::int64_t line) {
  // Lines count from 1, so 12 gives 12, while the 0 of an error about the check file gives null.
  return line > 0 ? std::to_string(line) : "null";
}

// A JSON object on one line from its members, each "key": value.
std::string object(std::initializer_list<std::pair<std::string_view, std::string>> members) {
  // Keys are quoted here but values are inserted as they stand, so each must already be JSON text:
  // a string has to pass through str first. Members keep the order given.
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ", ";
    first = false;
    out += str(key) + ": " + value;
  }
  return out + "}";
}

std::string array(const std::vector<std::string>& items) {
  std::string out = "[";
  // The separator goes before each item but the first: items 1 and 2 give [1, 2], and no items
  // give [].
  for (std::size_t k = 0; k < items.size(); ++k) out += (k ? ", " : "") + items[k];
  return out + "]";
}

// An array of items one per line, indented under a member of the top level or of the task.
std::string block_array(const std::vector<std::string>& items, const std::string& indent) {
  if (items.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t k = 0; k < items.size(); ++k) {
    // `indent` is that of the line holding the member. With four blanks the items stand at six and
    // the closing bracket at four; the last item takes no comma, which JSON forbids there.
    out += indent + "  " + items[k] + (k + 1 < items.size() ? ",\n" : "\n");
  }
  return out + indent + "]";
}

// The members of an object one per line, the object itself at `indent`.
std::string block_object(const std::vector<std::pair<std::string, std::string>>& members,
                         const std::string& indent) {
  // The opening brace carries no indent because it follows a key on the same line, or starts the
  // document.
  std::string out = "{\n";
  for (std::size_t k = 0; k < members.size(); ++k) {
    out += indent + "  " + str(members[k].first) + ": " + members[k].second +
           (k + 1 < members.size() ? ",\n" : "\n");
  }
  return out + indent + "}";
}

std::string symbol_of(double z) {
  // The result is already quoted JSON text and must not go through str again.
  return str(element_symbol(element_index(z, element_lookup_offset)));
}

std::string particle(double z, double mass, bool given) {
  return object({{"z", num(z)},
                 {"index", num(std::int64_t{element_index(z, element_lookup_offset)})},
                 {"symbol", symbol_of(z)},
                 {"mass", num(mass)},
                 {"mass_given", boolean(given)}});
}

std::string stopping_json(const stopping_form& form) {
  // This form has no parameters to show, so a reader must look at "form" before expecting lambda,
  // m or q.
  if (!form.lns()) return object({{"form", str("Burenkov")}});
  return object({{"form", str("LNS")},
                 {"lambda", num(form.aux1.lambda)},
                 {"m", num(form.aux1.m)},
                 {"q", num(form.aux1.q)}});
}

// Values come from the task as completed, while the task as read tells which of them the input
// gave: a mass or density not above zero there was filled in by the set-up. A caller that sets
// f.task must also set f.read, f.tarray and f.work, which are dereferenced here without a test.
std::string task_json(const check_facts& f, const input_notes& notes) {
  const task_records& task = *f.task;
  const task_records& read = *f.read;
  const Z2a2& z2a2 = task.z2a2;
  const Filenames& filenames = task.filenames;
  const std::string in = "  ";
  std::vector<std::string> components;
  for (int k = 1; k <= z2a2.nk; ++k) {
    // ck holds the percent in the task as read and the atomic fraction in the completed one, so
    // the two members need both copies. edk is in MeV: 0.00004 is shown as an "ed" of 40 eV.
    components.push_back(
        object({{"z", num(z2a2.zk(k))},
                {"index", num(std::int64_t{element_index(z2a2.zk(k), element_lookup_offset)})},
                {"symbol", symbol_of(z2a2.zk(k))},
                {"mass", num(z2a2.ak(k))},
                {"mass_given", boolean(read.z2a2.ak(k) > 0)},
                {"percent", num(read.z2a2.ck(k))},
                {"fraction", num(z2a2.ck(k))},
                {"ed", num(z2a2.edk(k) * 1e6)},
                {"ed_mev", num(z2a2.edk(k))}}));
  }
  std::vector<std::string> energies;
  // Only the grid energies the run walks for this emax are listed, so "energies" can be shorter
  // than "grid_energies" says, or empty.
  std::size_t walked = walked_energies(*f.tarray, f.grid_count, task.param01.emax);
  for (std::size_t e = 0; e < walked; ++e) energies.push_back(num((*f.tarray)[e]));
  std::vector<std::string> pairs;
  for (const pair_constants& pair : f.work->pairs) {
    // Projectile 0 is the primary particle and indexes its row directly, while targets count from
    // 1: target 1 is in slot 0.
    std::int64_t line =
        notes.name_lines[static_cast<std::size_t>(pair.p)][static_cast<std::size_t>(pair.i - 1)];
    pairs.push_back(object({{"projectile", num(std::int64_t{pair.p})},
                            {"target", num(std::int64_t{pair.i})},
                            {"z1", num(pair.z1)},
                            {"a1", num(pair.a1)},
                            {"z2", num(pair.z2)},
                            {"a2", num(pair.a2)},
                            {"name", str(filenames.fname(pair.p, pair.i).trimmed())},
                            {"line", line_or_null(line)}}));
  }
  std::vector<std::string> skipped;
  for (int p = 1; p <= z2a2.nk; ++p) {
    // A component that equals the primary is no projectile of its own. Its result names are still
    // listed, so that a reader sees which names of the input go unused.
    if (!is_the_primary(task.zaini, z2a2.zk(p), z2a2.ak(p))) continue;
    std::vector<std::string> names;
    for (int i = 1; i <= z2a2.nk; ++i) names.push_back(str(filenames.fname(p, i).trimmed()));
    skipped.push_back(object({{"component", num(std::int64_t{p})}, {"names", array(names)}}));
  }
  std::vector<std::string> stopping_names;
  if (notes.srim) {
    // Counting from 0 includes the primary particle, so nk components give nk + 1 names. Under
    // SPAR the array stays empty.
    for (int p = 0; p <= z2a2.nk; ++p) stopping_names.push_back(str(filenames.sname(p).trimmed()));
  }
  return block_object(
      {
          {"title", str(task.earth.title.trimmed())},
          {"emax", num(task.param01.emax)},
          {"selector", num(std::int64_t{notes.selector})},
          {"stopping", stopping_json(task.form)},
          {"dedx", str(notes.srim ? "SRIM" : "SPAR")},
          {"primary", particle(task.zaini.zini, task.zaini.aini, read.zaini.aini > 0)},
          {"components", block_array(components, in + "  ")},
          {"density", num(task.basic.dens)},
          {"density_given", boolean(read.basic.dens > 0)},
          {"n0", num(task.basic.n0)},
          {"zeff", num(task.zaeff.zeff)},
          {"aeff", num(task.zaeff.aeff)},
          {"grid_energies", num(std::int64_t{f.grid_count})},
          {"energies", array(energies)},
          {"pairs", block_array(pairs, in + "  ")},
          {"skipped", block_array(skipped, in + "  ")},
          {"stopping_names", array(stopping_names)},
      },
      in);
}

}  // namespace

// Any capture of the console must have ended before this call, or the document would be kept among
// the captured messages instead of shown.
void write_check_json(const check_facts& f, const input_notes& notes) {
  // Every warning with its kind: a trap of the input's text, a value that looks mistaken, or a
  // note on the task; in line order.
  struct kind_warning {
    // Points into the vectors of `notes`, which must stay unchanged while the list is in use.
    const numbered_line* warning;
    std::string_view kind;
  };
  std::vector<kind_warning> all;
  for (const numbered_line& w : notes.warnings) all.push_back({&w, "trap"});
  for (const numbered_line& w : notes.value_warnings) all.push_back({&w, "value"});
  for (const numbered_line& w : notes.task_notes) all.push_back({&w, "note"});
  // The sort is stable, so warnings of one line keep the order of the loops above: a trap, then a
  // value, then a note. Those without a line number come first.
  std::stable_sort(all.begin(), all.end(), [](const kind_warning& a, const kind_warning& b) {
    return a.warning->line < b.warning->line;
  });
  std::vector<std::string> warnings;
  for (const kind_warning& w : all) {
    warnings.push_back(object({{"line", line_or_null(w.warning->line)},
                               {"text", str(w.warning->text)},
                               {"kind", str(w.kind)}}));
  }
  std::vector<std::string> errors;
  for (const file_error& e : f.errors) {
    errors.push_back(
        object({{"line", line_or_null(e.line)}, {"file", str(e.file)}, {"text", str(e.text)}}));
  }
  std::string stop = "null";
  // Only a refused task or an input that would stop the run fills "stop". Files that cannot be
  // written give another status and appear under "errors", with "stop" left null.
  if (f.status == status_error) {
    std::vector<std::string> messages;
    for (const std::string& m : f.stop_messages) messages.push_back(str(m));
    std::vector<std::string> reasons;
    for (const std::string& r : f.stop_reasons) reasons.push_back(str(r));
    stop = object({{"line", line_or_null(f.stop_line)},
                   {"messages", array(messages)},
                   {"reasons", array(reasons)}});
  }
  std::string estimate = "null";
  // There is no estimate when the run has no energy points or would stop early; the member is then
  // null rather than left out.
  if (f.estimate) {
    estimate = object({{"seconds", num(f.estimate->seconds)},
                       {"threads", num(std::int64_t{f.estimate->threads})},
                       {"sample_points", num(static_cast<std::int64_t>(f.estimate->sample_points))},
                       {"points", num(static_cast<std::int64_t>(f.estimate->points))}});
  }
  // The same members appear in every outcome, with null or an empty array where there is nothing
  // to tell, so a reader need not test for a missing key.
  std::string document = block_object(
      {
          {"format", str("korvex-check")},
          {"version", num(std::int64_t{check_json_version})},
          {"status", num(std::int64_t{f.status})},
          {"run_status", num(std::int64_t{f.run_status})},
          {"task", f.task != nullptr ? task_json(f, notes) : "null"},
          {"warnings", block_array(warnings, "  ")},
          {"errors", block_array(errors, "  ")},
          {"stop", stop},
          {"estimate", estimate},
      },
      "");
  std::string_view text = document;
  while (!text.empty()) {
    // The console is written line by line, without the '\n' itself. The last line has none: substr
    // then takes the rest, and the whole size must be removed, since npos + 1 wraps to 0 and the
    // loop would not end.
    std::size_t end = text.find('\n');
    write_text(console_unit, text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

}  // namespace korvex
