#include "check/check_text.h"

#include <string>
#include <vector>

#include "check/wording.h"
#include "material/elements.h"
#include "run/pair_name.h"
#include "task/unit_numbers.h"
#include "textio/json.h"
#include "textio/units.h"

namespace korvex {

namespace {

void say(const std::string& line) {
  write_text(console_unit, line);
}

void say_warnings(const std::vector<const check_warning*>& warnings) {
  for (const check_warning* w : warnings) {
    say("warning: input line " + std::to_string(w->line) + ": " + w->text);
  }
}

// The task as the set-up completed it, told apart from the task as read where the set-up filled
// in a default.
void say_task(const check_findings& found) {
  const task_records& read = found.read;
  const task_records& task = found.task;
  const Zaini& zaini = task.zaini;
  const Z2a2& z2a2 = task.z2a2;
  say("title: " + std::string(task.earth.title.trimmed()));
  std::int32_t iz1 = element_index(zaini.zini, element_lookup_offset);
  say("primary particle: " + std::string(element_symbol(iz1)) + " (Z " + shortest_text(zaini.zini) +
      "), mass " + fixed(zaini.aini, 4) + " u" +
      (read.zaini.aini <= 0 ? " (the element's atomic weight)" : ""));
  for (int k = 1; k <= z2a2.nk; ++k) {
    std::int32_t z = element_index(z2a2.zk(k), element_lookup_offset);
    say("component " + std::to_string(k) + ": " + std::string(element_symbol(z)) + " (Z " +
        shortest_text(z2a2.zk(k)) + "), mass " + fixed(z2a2.ak(k), 4) + " u" +
        (read.z2a2.ak(k) <= 0 ? " (the element's atomic weight)" : "") + ", atomic fraction " +
        fixed(z2a2.ck(k), 4) + ", Ed " + fixed(z2a2.edk(k) * 1e6, 1) + " eV");
  }
  say("material: density " + fixed(task.basic.dens, 4) + " g/cm3" +
      (read.basic.dens <= 0 ? " (the element's density)" : "") + ", n0 " +
      exponent(task.basic.n0, 6) + " atoms/cm3, Zeff " + fixed(task.zaeff.zeff, 2) + ", Aeff " +
      fixed(task.zaeff.aeff, 2));
  const stopping_form& form = task.form;
  std::string shown = "stopping function: " + std::string(form.name());
  if (form.lns()) {
    shown += ", Lambda " + fixed(form.aux1.lambda, 3) + ", m " + fixed(form.aux1.m, 3) + ", q " +
             fixed(form.aux1.q, 3);
  }
  say(shown);
  say(std::string("dE/dx option: ") +
      (found.notes.srim ? "SRIM (the stopping-data names are read, the files are not used)"
                        : "SPAR"));
}

// The energies the tables hold, and the note of a round emax just below a grid energy.
void say_energies(const check_findings& found) {
  const std::span<const double> energies = found.work.energies;
  const double emax = found.task.param01.emax;
  std::string line = "energies: emax " + shortest_text(emax) + " MeV, " +
                     std::to_string(energies.size()) + " of the " +
                     std::to_string(found.grid_count) + " grid energies";
  if (energies.empty()) {
    say(line + ": every table holds its header only");
    return;
  }
  say(line + ", from " + shortest_text(energies.front()) + " MeV; the last line at " +
      general(energies.back()) + " MeV");
  for (const check_warning& w : found.warnings) {
    if (w.kind == warning_kind::note) say("note: " + w.text);
  }
}

void say_arc(const check_findings& found) {
  const Z2a2& z2a2 = found.task.z2a2;
  for (int k = 1; k <= static_cast<int>(found.arc.size()); ++k) {
    const arc_parameters& p = found.arc[static_cast<std::size_t>(k - 1)];
    say("arc-dpa: component " + std::to_string(k) + " (" + particle_name(z2a2.zk(k), z2a2.ak(k)) +
        "): b " + shortest_text(p.b) + ", c " + shortest_text(p.c) + ", from a damage energy of " +
        fixed(z2a2.edk(k) * 2e6 / 0.8, 1) + " eV (2 Ed / 0.8)");
  }
}

// The pairs with their files and the errors of those, the components skipped as projectiles, the
// files that would be both a result file and an arc-dpa table, and the traps of the files.
void say_pairs(const check_findings& found) {
  say("pairs: " + std::to_string(found.pairs.size()) + ", in loop order");
  for (const pair_files& files : found.pairs) {
    say("  " + pair_name(*files.pair) + ": " + files.result_name +
        (files.arc_name.empty() ? "" : " and " + files.arc_name));
    for (const file_error& e : files.errors) say("error: " + e.text);
  }
  const Z2a2& z2a2 = found.task.z2a2;
  for (int p : found.skipped) {
    say("skipped: component " + std::to_string(p) + " (" + particle_name(z2a2.zk(p), z2a2.ak(p)) +
        ") as projectile, since it is the primary particle; its result names are not written");
  }
  for (const file_error& e : found.clashes) say("error: " + e.text);
  say_warnings(in_line_order(found, [](const check_warning& w) { return w.of_files; }));
}

// The warnings on the input said after the task: its traps and the values that look mistaken.
void say_input_warnings(const check_findings& found) {
  say_warnings(in_line_order(
      found, [](const check_warning& w) { return !w.of_files && w.kind != warning_kind::note; }));
}

void say_estimate(const run_estimate& e) {
  std::string shown = e.seconds < 60     ? fixed(e.seconds, 1) + " s"
                      : e.seconds < 7200 ? fixed(e.seconds / 60, 1) + " min"
                                         : fixed(e.seconds / 3600, 1) + " h";
  say("estimated run time: " + shown + " with " + std::to_string(e.threads) + " thread" +
      (e.threads == 1 ? "" : "s") + " (from " + std::to_string(e.sample_points) + " of the " +
      std::to_string(e.points) + " energy points)");
}

}  // namespace

void write_check_text(const check_findings& found) {
  if (!found.set_up) {
    // The reading or the set-up stops: the run's message, then what it does not say.
    const check_stop& stop = *found.stop;
    for (const std::string& m : stop.messages) say(m);
    say_input_warnings(found);
    for (const std::string& reason : stop.reasons) say("error: " + reason);
    say("input line " + std::to_string(stop.line) + ": the run would stop here");
    return;
  }
  say_task(found);
  say_energies(found);
  if (found.stop) {
    // The run refuses the task after reading it (no arc-dpa parameters): its lines, the last the
    // way to give them.
    const std::vector<std::string>& lines = found.stop->messages;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      say((k + 1 < lines.size() ? "error: " : "") + lines[k]);
    }
    say_input_warnings(found);
    return;
  }
  say_arc(found);
  if (found.check_file) say("error: " + found.check_file->text);
  say_pairs(found);
  say_input_warnings(found);
  if (found.estimate) say_estimate(*found.estimate);
}

}  // namespace korvex
