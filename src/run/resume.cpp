#include "run/resume.h"

#include <map>

#include "results/result_file.h"
#include "textio/textio.h"

namespace korvex {

namespace {

using action = pair_resume::action;

// A data line: six fields of twelve characters.
constexpr std::size_t data_line_length = 72;

std::string trimmed_general(double value) {
  std::string s = render_g(value, 12, 5, 0);
  s.erase(0, s.find_first_not_of(' '));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

pair_resume rewrite(std::string reason) {
  pair_resume r;
  r.what = action::rewrite;
  r.reason = std::move(reason);
  return r;
}

// What to do with `bytes`, the file of `pair`, whose table has the work's energies.
pair_resume judge(const std::string& bytes, const pair_work& work, const pair_constants& pair,
                  const Zaeff& zaeff) {
  const std::string header = result_header_text(pair, zaeff, work.form);
  if (bytes.compare(0, header.size(), header) != 0 || bytes.size() < header.size()) {
    return rewrite("it does not begin with the header of this table");
  }
  pair_resume r;
  std::size_t at = header.size();
  std::string_view last;
  for (;;) {
    const std::size_t end = bytes.find('\n', at);
    // A line without its line end is where an earlier run was stopped: cut off.
    if (end == std::string::npos) break;
    if (r.kept == work.energies.size()) return rewrite("it holds more lines than this table");
    const std::string_view line(bytes.data() + at, end - at);
    const std::string energy = render_g(work.energies[r.kept], 12, 5, 0);
    if (line.size() != data_line_length || line.substr(0, energy.size()) != energy) {
      return rewrite("its line " + std::to_string(r.kept + 1) + " is not a line of this table at " +
                     trimmed_general(work.energies[r.kept]) + " MeV");
    }
    last = std::string_view(bytes.data() + at, end + 1 - at);
    ++r.kept;
    at = end + 1;
  }
  if (at < bytes.size() && r.kept == work.energies.size()) {
    return rewrite("it holds more lines than this table");
  }
  if (r.kept == 0) {
    r.what = work.energies.empty() ? action::keep : action::continue_;
    return r;
  }
  r.what = action::check;
  r.last_line = std::string(last);
  return r;
}

}  // namespace

std::vector<pair_resume> judge_result_files(const pair_work& work, const Filenames& names,
                                            const Zaeff& zaeff) {
  std::map<std::string, int> uses;
  for (const pair_constants& pair : work.pairs) {
    ++uses[std::string(names.fname(pair.p, pair.i).trimmed())];
  }
  // Room for a whole table and more: a longer file cannot be one of this task's.
  const std::size_t limit = 4096 + (work.energies.size() + 1) * (data_line_length + 2);
  std::vector<pair_resume> resume;
  for (const pair_constants& pair : work.pairs) {
    const std::string name(names.fname(pair.p, pair.i).trimmed());
    std::string bytes;
    const bool readable = read_regular_file(name, limit, bytes);
    if (uses[name] > 1) {
      // The table that stays is the last pair's, written after the others'.
      resume.push_back(readable ? rewrite("other pairs write a table of the same name")
                                : pair_resume{});
    } else if (readable) {
      resume.push_back(judge(bytes, work, pair, zaeff));
    } else {
      resume.push_back({});
    }
  }
  return resume;
}

std::vector<point_interval> check_plan(const pair_work& work,
                                       const std::vector<pair_resume>& resume) {
  std::vector<point_interval> plan;
  const std::uint64_t n = work.energies.size();
  for (std::size_t q = 0; q < resume.size(); ++q) {
    if (resume[q].what != action::check) continue;
    const std::uint64_t k = q * n + resume[q].kept - 1;
    plan.push_back({k, k + 1});
  }
  return plan;
}

void settle_check(const pair_work& work, const point_values& values, pair_resume& resume) {
  const double energy = work.energies[resume.kept - 1];
  if (result_line_text(energy, values) != resume.last_line) {
    resume =
        rewrite("its last line, " + std::to_string(resume.kept) +
                ", differs from what this task computes at " + trimmed_general(energy) + " MeV");
    return;
  }
  resume.what = resume.kept == work.energies.size() ? action::keep : action::continue_;
}

std::vector<point_interval> remaining_plan(const pair_work& work,
                                           const std::vector<pair_resume>& resume) {
  std::vector<point_interval> plan;
  const std::uint64_t n = work.energies.size();
  for (std::size_t q = 0; q < resume.size(); ++q) {
    std::uint64_t first = q * n;
    const std::uint64_t end = first + n;
    if (resume[q].what == action::keep) continue;
    if (resume[q].what == action::continue_) first += resume[q].kept;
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

std::string resume_line(const std::string& name, const pair_resume& resume, std::size_t lines) {
  switch (resume.what) {
    case action::keep:
      return "resume: " + name + " kept whole (" + std::to_string(lines) + " lines)";
    case action::continue_:
      return "resume: " + name + " kept up to line " + std::to_string(resume.kept) + " of " +
             std::to_string(lines) + ", continued from there";
    case action::rewrite:
      return "resume: " + name + " written again: " + resume.reason;
    case action::write:
    case action::check:
      break;
  }
  return {};
}

}  // namespace korvex
