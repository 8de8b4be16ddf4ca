// The pair loop from filled task records: result files, console lines and the projectile skip
// rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "material/grid.h"
#include "run/pair_loop.h"
#include "support/task_fixture.h"
#include "support/tasks.h"
#include "task/stopping_form.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace korvex {
namespace {

using testing::TaskFixture;

const std::filesystem::path golden = KORVEX_GOLDEN_DIR;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PairLoop : public TaskFixture {
 protected:
  task_records task;

  // He in C with the values the material set-up gives for the all-defaults task.
  void helium_in_carbon(double emax) { task = testing::helium_in_carbon(emax); }

  void run_pairs(int threads = 1) {
    grid_array tarray{};
    std::int32_t count = 0;
    t0_definition(tarray, count);
    pair_loop(task, tarray, count, threads);
    close_all_units();
  }
};

// The reference run of He in C: both tables and the console, line by line, for a serial and a
// threaded loop.
TEST_F(PairLoop, HeliumInCarbonMatchesTheReferenceRun) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    next_case();
    helium_in_carbon(1.0);
    run_pairs(threads);
    for (const char* name : {"he_c.dat", "6_6.dat"}) {
      std::vector<std::string> expected =
          lines_of(read_file(golden / "he_in_c/expected/files" / name));
      std::vector<std::string> actual = lines_of(read_file(name));
      ASSERT_EQ(actual.size(), expected.size()) << name;
      for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(actual[k], expected[k]) << name << " line " << k + 1;
      }
    }
    EXPECT_EQ(console(), read_file(golden / "he_in_c/expected/stdout"));
  }
}

TEST_F(PairLoop, NoDisplacementWhileTmaxIsBelowEd) {
  helium_in_carbon(1e-5);  // T_max = 0.75 E stays below 40 eV
  run_pairs();
  std::vector<std::string> lines = lines_of(read_file("he_c.dat"));
  ASSERT_EQ(lines.size(), 8u + 91u);  // the 91st energy is 9.999999999999999e-06
  for (std::size_t k = 8; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    ASSERT_EQ(line.size(), 72u);
    EXPECT_EQ(line.substr(12, 12), "  0.0000    ") << line;
    EXPECT_EQ(line.substr(24, 12), line.substr(36, 12)) << line;
    EXPECT_NE(line.substr(24, 12), "  0.0000    ") << line;
    EXPECT_EQ(line.substr(48, 24), "  0.0000      0.0000    ") << line;
  }
  // No energy above 0.1 MeV: the console shows only the pair's first four lines.
  EXPECT_EQ(
      console(),
      "  \n             LNS F(t1/2) function\n  \n INTERACTION     2.0   4.0 +   6.0  12.0    "
      "energies:\n  \n             LNS F(t1/2) function\n  \n INTERACTION     6.0  12.0 +   "
      "6.0  12.0    energies:\n");
}

TEST_F(PairLoop, ConsoleListsEnergiesAboveOneTenthMeV) {
  helium_in_carbon(0.125);
  task.z2a2.nk = 1;
  task.filenames.fname(1, 1).assign("6_6.dat");
  run_pairs();
  std::string pair_lines =
      "  \n             LNS F(t1/2) function\n  \n INTERACTION     2.0   4.0 +   6.0  12.0    "
      "energies:\n  \n low energies were treated.\n  0.11    \n  0.12    \n";
  EXPECT_EQ(console().substr(0, pair_lines.size()), pair_lines);
  EXPECT_EQ(lines_of(read_file("he_c.dat")).size(), 8u + 5u * 90u + 2u + 1u);
}

// The walk stops at the first grid energy above emax; an energy equal to emax is computed. The
// grid's 1.2 MeV is 1.2000000000000002, so emax 1.2 ends after 1.1 MeV; 4.999999999999999 is still
// walked for emax 5.
TEST_F(PairLoop, WalkEndsAtTheFirstEnergyAboveEmax) {
  struct walk_case {
    double emax;
    std::size_t energies;
    std::string last_energy;  // field 1 of the last line
  };
  const std::vector<walk_case> cases = {{1.2, 542, "  1.1000    "},
                                        {5.0, 581, "  5.0000    "},
                                        {1e-6, 1, " 0.10000E-05"},
                                        {9.9e-7, 0, "   6.0  12.0"}};
  for (const walk_case& c : cases) {
    SCOPED_TRACE(c.emax);
    next_case();
    helium_in_carbon(c.emax);
    task.form = *choose_stopping_form(1);  // the cheaper form; the walk does not depend on it
    task.zaini.zini = 6;                   // self-irradiation: one pair
    task.zaini.aini = task.z2a2.ak(1);
    run_pairs();
    std::vector<std::string> lines = lines_of(read_file("he_c.dat"));
    ASSERT_EQ(lines.size(), 8 + c.energies);
    EXPECT_EQ(lines[c.energies == 0 ? 0 : lines.size() - 1].substr(0, 12), c.last_energy);
  }
}

struct skip_case {
  const char* what;
  double zini, aini;
  std::vector<std::pair<double, double>> components;
  std::vector<std::string> files;
};

// With emax below the first grid energy every table is its header alone.
TEST_F(PairLoop, SkipRuleAndFiles) {
  const std::vector<skip_case> cases = {
      {"self-irradiation", 26, 55.847, {{26, 55.847}}, {"p0_1"}},
      {"different element", 2, 4.0026, {{6, 12.011}}, {"p0_1", "p1_1"}},
      {"two equal components, not the primary",
       2,
       4.0026,
       {{6, 12.011}, {6, 12.011}},
       {"p0_1", "p0_2", "p1_1", "p1_2", "p2_1", "p2_2"}},
      {"mass within 0.001", 26, 55.847, {{26, 55.8475}}, {"p0_1"}},
      {"mass differs", 26, 55.847, {{26, 55.85}}, {"p0_1", "p1_1"}},
      {"atomic number differs", 26, 55.847, {{26.5, 55.847}}, {"p0_1", "p1_1"}},
  };
  for (const skip_case& c : cases) {
    SCOPED_TRACE(c.what);
    next_case();
    task = task_records{};
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().filename().string().rfind("p", 0) == 0) std::filesystem::remove(entry);
    }
    task.param01.emax = 1e-7;
    task.form = *choose_stopping_form(1);
    task.zaini.zini = c.zini;
    task.zaini.aini = c.aini;
    task.z2a2.nk = static_cast<std::int32_t>(c.components.size());
    for (int k = 1; k <= task.z2a2.nk; ++k) {
      task.z2a2.zk(k) = c.components[static_cast<std::size_t>(k - 1)].first;
      task.z2a2.ak(k) = c.components[static_cast<std::size_t>(k - 1)].second;
      task.z2a2.edk(k) = 40e-6;
    }
    task.zaeff.zeff = task.z2a2.zk(1);
    task.zaeff.aeff = task.z2a2.ak(1);
    task.basic.n0 = 1e23;
    for (int p = 0; p <= task.z2a2.nk; ++p) {
      for (int i = 1; i <= task.z2a2.nk; ++i) {
        std::string name = "p";
        name.append(std::to_string(p)).append("_").append(std::to_string(i));
        task.filenames.fname(p, i).assign(name);
      }
    }
    run_pairs();
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (name.rfind("p", 0) == 0) {
        written.push_back(name);
        EXPECT_EQ(lines_of(read_file(entry.path())).size(), 8u) << name;
        EXPECT_EQ(lines_of(read_file(entry.path()))[7],
                  " BURENKOV ET AL F(t1/2) FUNCTION IS USED  ");
      }
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, c.files);
  }
}

// A result file named as the input or the check file ends the run through the failure report
// before that file is touched.
TEST_F(PairLoop, ResultFileThatTheRunKeepsOpen) {
  const std::pair<const char*, const char*> cases[] = {
      {"input", "open: the result file is the input file\napparent state: unit 34 named input\n"},
      {"./check.kvx",
       "open: the result file is the check file\napparent state: unit 34 named ./check.kvx\n"},
  };
  for (const auto& [name, report] : cases) {
    SCOPED_TRACE(name);
    next_case();
    write_file("input", "the task\n");
    write_file("check.kvx", "the check\n");
    helium_in_carbon(1e-7);
    task.filenames.fname(0, 1).assign(name);
    EXPECT_EQ(run_status([this] { run_pairs(); }), status_failure);
    EXPECT_EQ(errors(), std::string(report) + "lately writing sequential formatted external IO\n");
    EXPECT_EQ(read_file("input"), "the task\n");
    EXPECT_EQ(read_file("check.kvx"), "the check\n");
  }
}

}  // namespace
}  // namespace korvex
