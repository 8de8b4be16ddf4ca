// korvex --check, --help and --version through the real program: reports that touch nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "check/estimate.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace korvex::testing;

// Runs the korvex program in throwaway folders and compares its exit status, both output streams
// and the folder's state with what a real run does or did. Most tests are tables of cases: each
// row gives an input, run_in_folder writes it to a new folder, takes a listing before and after
// the program, and hands back a check_run for the expectations. report_lines and json_member cut
// the text and JSON reports down to the part a case is about. Some tests also run the same task
// for real, in a second folder, to see that the forecast holds. The last test calls the sampling
// of the run time estimate directly. The folder named here holds one subfolder per reference case,
// with its input and the recorded output under expected.
const fs::path golden = KORVEX_GOLDEN_DIR;

// Name -> (type and mode, size, inode, modification time) of every entry of a folder.
using listing = std::map<std::string, std::tuple<unsigned, long long, unsigned long, long long>>;

// The map sorts by name, so two listings compare equal whatever order the directory iterator
// gives. Contents are not read: a rewrite shows through size, inode or modification time. The
// listing does not descend, but a file added to a subfolder still shows, because it alters that
// subfolder's own modification time.
listing list_folder(const fs::path& dir) {
  listing entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    // lstat describes a symbolic link itself and not its target. The tests place links to missing
    // files and loops of links here, and following those would give no data.
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    // Seconds and nanoseconds become one count of nanoseconds: 5 s and 7 ns give 5000000007. The
    // inode tells a file that was replaced by another of the same size. The access time is left
    // out, since reading the input may alter it without changing the folder's content.
    entries[entry.path().filename().string()] = {
        st.st_mode, static_cast<long long>(st.st_size), st.st_ino,
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return entries;
}

// The folder is already deleted when a caller receives this, so whatever a test wants to know
// about it must be recorded here first.
struct check_run {
  run_result result;
  bool unchanged = false;  // the folder holds the same entries, sizes and times as before
};

// Runs korvex with `args` in a fresh folder holding `input` (none when empty); `prepare` may add
// more files first.
check_run run_in_folder(const std::string& input, const std::vector<std::string>& args,
                        void (*prepare)(const fs::path&) = nullptr) {
  // The order of the steps matters: input, then prepare, then the first listing, the program, the
  // second listing, and the removal last. A new folder for each call keeps the files of one case
  // out of the next.
  fs::path dir = make_temp_dir("check");
  // An empty string means that there is no file named input at all, so this helper cannot set up
  // an input file of zero length.
  if (!input.empty()) write_file(dir / "input", input);
  // What prepare creates must exist before the first listing. Created later, its links, pipes and
  // folders would count as changes made by the program.
  if (prepare) prepare(dir);
  const listing before = list_folder(dir);
  // The flag starts as false and gets its value only from the second listing, which has to be
  // taken after the program has ended and before the folder is removed.
  check_run run{run_with_args(dir, args), false};
  run.unchanged = list_folder(dir) == before;
  // Links inside the folder are removed as links and not followed, so the loops and dangling links
  // of some cases do not disturb the cleanup.
  fs::remove_all(dir);
  return run;
}

// An empty part is found in any text, so a case with nothing to expect must be tested in another
// way, as the warning test does for its empty warnings.
bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every reference run, checked first: the status says what the run did; the check says the same
// before anything is computed, and changes nothing.
TEST(Check, EveryReferenceTaskWithoutTouchingTheFolder) {
  // The name is a subfolder of golden, and the status is expected from both the text and the JSON
  // form of the check.
  struct golden_case {
    const char* name;
    int status;
  };
  // Status 0 is a run that completes, 1 one that its input stops, and 2 one that cannot write its
  // files. The loop below picks its expectations by this number, so a new row needs the right one.
  const golden_case cases[] = {
      {"he_in_c", 0},
      {"fe_self_burenkov", 0},
      {"sic_srim", 0},
      {"error_e5_nk22", 1},
      {"error_e7_names_under_spar", 1},
      {"mended_no_components", 1},
      {"mended_z_above_118", 1},
      {"mended_values_out_of_range", 1},
      {"failure_invalid_number", 1},   // a read failure: the input stops the run
      {"failure_open_result", 2},      // a result file whose folder is missing
      {"failure_result_is_folder", 2}  // a result file that is a folder
  };
  for (const golden_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path expected = golden / c.name / "expected";
    // The reference input is copied into the new folder, and the reference folder itself is only
    // read.
    check_run run = run_in_folder(read_file(golden / c.name / "input"), {"--check"});
    EXPECT_TRUE(run.unchanged);
    EXPECT_EQ(run.result.status, c.status) << run.result.out;
    EXPECT_EQ(run.result.err, "");  // never a pause
    // The recorded standard output decides between the two kinds of status 1: it holds the message
    // lines when the run explained its stop there, and is empty when the message went to standard
    // error.
    const std::string run_out = read_file(expected / "stdout");
    if (c.status == 0) {
      // Each table that the recorded run left behind must be announced by the check. The colon and
      // space in front and the line end behind make the whole name match: a line ending in
      // he.dat.arc would not pass for he.dat.
      for (const auto& [name, content] : regular_files(expected / "files")) {
        // The recorded folder also holds the task and the check file, which are not result tables
        // and so are not looked for in the list.
        if (name != "input" && name != "check.kvx") {
          EXPECT_TRUE(holds(run.result.out, ": " + name + "\n")) << name;
        }
      }
      EXPECT_TRUE(holds(run.result.out, "estimated run time: "));
    } else if (c.status == 1 && !run_out.empty()) {
      // The check must print the run's complete standard output first and its own report after it.
      // A shorter output makes substr return less, and the comparison then fails without an
      // exception.
      EXPECT_EQ(run.result.out.substr(0, run_out.size()), run_out);  // the run's message lines
      EXPECT_TRUE(holds(run.result.out, "input line "));
    } else if (c.status == 1) {
      const std::string err = read_file(expected / "stderr");
      // Only the first line of standard error is compared, with its line end: for "ab\ncd" find
      // gives 2, and 3 characters are taken.
      EXPECT_EQ(run.result.out.substr(0, err.find('\n') + 1), err.substr(0, err.find('\n') + 1));
      EXPECT_TRUE(holds(run.result.out, "input line 2: the run would stop here\n"));
    } else {
      EXPECT_TRUE(holds(run.result.out, "error: the result file ")) << run.result.out;
    }
    // In JSON form: the same status, and standard output is the document alone, also when the
    // run would stop with its message lines (they go into the document).
    check_run json = run_in_folder(read_file(golden / c.name / "input"), {"--check", "--json"});
    EXPECT_TRUE(json.unchanged);
    EXPECT_EQ(json.result.status, c.status);
    EXPECT_EQ(json.result.err, "");
    // rfind with position 0 can match only at the very start, so this is a test for how the text
    // begins. Anything printed before the document makes it return npos and fail.
    EXPECT_EQ(json.result.out.rfind("{\n  \"format\": \"korvex-check\",\n", 0), 0u)
        << json.result.out;
    // The line end and the indent of two spaces tie the match to a member of the top level, since
    // the entries inside a list are indented further.
    EXPECT_TRUE(holds(json.result.out, "\n  \"status\": " + std::to_string(c.status) + ",\n"));
    EXPECT_EQ(json.result.out.substr(json.result.out.size() - 2), "}\n");
    // Inside a JSON string a line end is written as an escape, so a real line end followed by
    // these words could only come from report text printed outside the document.
    EXPECT_FALSE(holds(json.result.out, "\ninput line ")) << json.result.out;
  }
}

const std::string he_task = "He in C\n1 1 0.01 0\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n";

TEST(Check, FilesTheRunCouldNotWrite) {
  // A null prepare means that the input alone makes the case. The error is the full line with its
  // line end, so a message that goes on with more text does not match.
  struct file_case {
    const char* what;
    std::string input;
    void (*prepare)(const fs::path&);
    std::string error;
  };
  // The names ./input and ./check.kvx show that the check compares files and not spellings. The
  // lambdas capture nothing, because only then do they convert to the plain function pointer of
  // the struct; all they need comes from the folder passed in.
  const std::vector<file_case> cases = {
      {"missing result folder",
       "He in C\n1 1 0.01 0\n2 0\n0 1 SPAR\nnodir/he.dat\n6 0 100 40\n6_6.dat\n", nullptr,
       "error: the result file nodir/he.dat of He-4 in C-12 cannot be written: its folder nodir "
       "does not exist\n"},
      {"result file that is the input",
       "He in C\n1 1 0.01 0\n2 0\n0 1 SPAR\nhe.dat\n6 0 100 40\n./input\n", nullptr,
       "error: the result file ./input of C-12 in C-12 cannot be written: it is the input file\n"},
      {"result file that is the check file",
       "He in C\n1 1 0.01 0\n2 0\n0 1 SPAR\n./check.kvx\n6 0 100 40\n6_6.dat\n", nullptr,
       "error: the result file ./check.kvx of He-4 in C-12 cannot be written: it is the check "
       "file\n"},
      {"check file that is a folder", he_task,
       [](const fs::path& dir) { fs::create_directory(dir / "check.kvx"); },
       "error: the check file check.kvx cannot be written: it is a folder\n"},
      {"result file that is a folder", he_task,
       [](const fs::path& dir) { fs::create_directory(dir / "6_6.dat"); },
       "error: the result file 6_6.dat of C-12 in C-12 cannot be written: it is a folder\n"},
  };
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.what);
    check_run run = run_in_folder(c.input, {"--check"}, c.prepare);
    // Trouble with files gives 2, while an input that stops the run gives 1. The inputs of these
    // cases can all be read, so 2 is the only status expected here.
    EXPECT_EQ(run.result.status, 2);
    EXPECT_TRUE(holds(run.result.out, c.error)) << run.result.out;
    EXPECT_TRUE(run.unchanged);
  }
}

// The traps of the input, each with its warning and line; a plain task has none.
TEST(Check, WarnsOfTheTrapsOfTheInput) {
  // The status stands beside the warning because a trap may or may not be fatal: a row says both
  // what the check points out and whether the run would get through in spite of it.
  struct trap_case {
    const char* what;
    std::string input;
    int status;
    std::string warning;  // empty: no warning at all
  };
  // A skipped line is fatal because the records after it move up. With the title "carbon target"
  // skipped, "1 1 1.0 0" is taken as the title, "2 0" as the start of the run parameters, and the
  // reading fails further on. Names left over on a line or used twice disturb no later record, so
  // those rows end with 0.
  const std::vector<trap_case> cases = {
      {"title beginning with c",
       "carbon target\n1 1 1.0 0\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n", 1,
       "warning: input line 1: the line begins with c and is skipped as a comment where the title "
       "is expected\n"},
      {"name list beginning with c",
       "He in C\n1 1 1.0 0\n2 0\n0 1 SPAR\nc_he.dat\n6 0 100 40\n6_6.dat\n", 1,
       "warning: input line 5: \"c_he.dat\" is skipped as a comment where a name list is "
       "expected\n"},
      {"remark with a b on the primary line",
       "He in C\n1 1 1.0 0\n2 0 ! boron\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n", 1,
       "warning: input line 3: the letter b makes this line the MD switch line, and the record "
       "after it is read as the MD efficiency\n"},
      {"names after the last one needed",
       "He in C\n1 1 0.01 0\n2 0\n0 1 SPAR\nhe_c.dat spare.dat\n6 0 100 40\n6_6.dat\n", 0,
       "warning: input line 5: \"spare.dat\" follows the last name the list needs and is never "
       "read\n"},
      {"one result name for two pairs",
       "He in C\n1 1 0.01 0\n2 0\n0 1 SPAR\nsame.dat\n6 0 100 40\nsame.dat\n", 0,
       "warning: input line 7: the result name same.dat of C-12 in C-12 is also the name of He-4 "
       "in C-12: the later table replaces the earlier\n"},
      {"last line without line end",
       "He in C\n1 1 0.01 0\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat", 1,
       "warning: input line 7: the last line has no line end: the run meets the end of the input "
       "there\n"},
      {"stopping-data names under SRIM", read_file(golden / "sic_srim/input"), 0,
       "warning: input line 7: under SRIM the stopping-data names are read, but those files are "
       "not used\n"},
      {"comments in front of ordinary records", read_file(golden / "he_in_c/input"), 0, ""},
      {"a plain task", he_task, 0, ""},
  };
  for (const trap_case& c : cases) {
    SCOPED_TRACE(c.what);
    check_run run = run_in_folder(c.input, {"--check"});
    EXPECT_EQ(run.result.status, c.status) << run.result.out;
    if (c.warning.empty()) {
      // Looking for an empty warning with holds would succeed on any output, so the rows without a
      // trap need this check that no warning appears at all.
      EXPECT_FALSE(holds(run.result.out, "warning: ")) << run.result.out;
    } else {
      EXPECT_TRUE(holds(run.result.out, c.warning)) << run.result.out;
    }
    EXPECT_TRUE(run.unchanged);
  }
}

// The lines of the check's own report (warnings, errors, the stop), in order.
std::vector<std::string> report_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // The loop ends when no further line end is found, so a last line without one is not looked at.
  // In "a\nwarning: b\n" the first end is 1, then at is 2 and end is 12, which gives the 10
  // characters of "warning: b".
  for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = out.substr(at, end - at);
    for (const char* start : {"warning: ", "error: ", "input line "}) {
      if (line.rfind(start, 0) == 0) lines.push_back(line);
    }
  }
  return lines;
}

std::string task_with(const std::string& primary_to_end) {
  return "He in C\n1 1 0.01 0\n2 0\n" + primary_to_end;
}

// What the run's message does not say: the value that is no number, with its place and what was
// expected there, after the run's own message; a decimal comma; the warnings before the stop.
// Values the run takes as they are but that look mistaken: an Ed below 5 eV (typed in keV) or above
// 200 eV, and an emax per nucleon above the energy where the tables' largest energy transfer falls
// 1 % short of the relativistic one; equal masses transfer alike at any energy. The same texts
// are warnings of the kind "value" in JSON, beside the note of a round emax; the examples get
// none of them.
TEST(Check, WarnsOfValuesThatLookMistaken) {
  // The expected texts begin with the line number, as in "6: Ed 0.04 eV ...", because the loop
  // cuts off the words in front of it. An empty list means that no such warning may appear.
  struct value_case {
    const char* what;
    std::string input;
    std::vector<std::string> warnings;  // after "warning: input line "
  };
  // This input serves twice, in the table below and in the JSON check after the loop, so that both
  // forms are tested on the same value.
  const std::string ed_keV =
      "Ed in keV\n1 1 1.0 0\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 0.04\n6_6.dat\n";
  const std::vector<value_case> cases = {
      {"Ed in keV",
       ed_keV,
       {"6: Ed 0.04 eV of component 1 (C-12) is below 5 eV: is it in keV? Ed is read in eV, and "
        "displacement energies lie between about 10 and 100 eV"}},
      {"Ed far above, over two lines, and a second component",
       "Steel\n1 1 1.0 0\n26 0\n7.9 2 SPAR\na b\n26 0 70\n 400\nx y\n24 0 30 5\ne f\n",
       {"7: Ed 400 eV of component 1 (Fe-56) is above 200 eV: is it mistyped? Ed is read in eV, "
        "and "
        "displacement energies lie between about 10 and 100 eV"}},
      {"Ed at the bounds",
       "Bounds\n1 1 1.0 0\n26 0\n7.9 2 SPAR\na b\n26 0 70 5\nx y\n24 0 30 200\ne f\n",
       {}},
      {"He in C up to 5000 MeV",
       "He in C\n1 1 5000 0\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n",
       {"2: emax 5000 MeV is 1249.2 MeV per nucleon of He-4 (the primary particle), above 77.6 MeV "
        "per nucleon, where the tables' largest energy transfer to C-12, taken without "
        "relativity, falls 1 % short of the relativistic one"}},
      {"He in W and H up to 100 MeV: the primary and the recoils of H",
       "He in WH\n1 1 100 0\n2 0\n10 2 SPAR\na b\n1 0 50 10\nx y\n74 0 50 90\ne f\n",
       {"2: emax 100 MeV is 25.0 MeV per nucleon of He-4 (the primary particle), above 20.5 MeV "
        "per nucleon, where the tables' largest energy transfer to W-184, taken without "
        "relativity, falls 1 % short of the relativistic one",
        "2: emax 100 MeV is 99.2 MeV per nucleon of H-1 (component 1 as projectile), above 19.2 "
        "MeV per nucleon, where the tables' largest energy transfer to W-184, taken without "
        "relativity, falls 1 % short of the relativistic one"}},
      {"Fe in Fe up to 5200 MeV",
       "Fe in Fe\n1 1 5200 0\n26 0\n0 1 SPAR\nfe_fe.dat\n26 0 100 40\nfe_fe2.dat\n",
       {}},
  };
  for (const value_case& c : cases) {
    SCOPED_TRACE(c.what);
    check_run run = run_in_folder(c.input, {"--check"});
    // Values that look mistaken are reported but do not alter the status, as the run would take
    // them as they are.
    EXPECT_EQ(run.result.status, 0) << run.result.out;
    std::vector<std::string> warnings;
    for (const std::string& line : report_lines(run.result.out)) {
      // The words "warning: input line " have 20 characters, so substr(20) leaves the line number
      // and the text. If that wording changes, the number has to change with it.
      if (line.rfind("warning: input line ", 0) == 0) warnings.push_back(line.substr(20));
    }
    EXPECT_EQ(warnings, c.warnings) << run.result.out;
  }

  // In JSON the line number is a member of its own, so the text there starts at "Ed" and not at
  // "6: ".
  check_run json = run_in_folder(ed_keV, {"--check", "--json"});
  EXPECT_TRUE(holds(json.result.out,
                    "\n    {\"line\": 6, \"text\": \"Ed 0.04 eV of component 1 (C-12) is "
                    "below 5 eV: is it in keV? Ed is read in eV, and displacement "
                    "energies lie between about 10 and 100 eV\", \"kind\": "
                    "\"value\", \"code\": \"ed-low\"}"))
      << json.result.out;
  // The fourth run parameter is 1 here, and emax is the round number 20. The name list also holds
  // a name too many, so that a note and a trap stand side by side.
  check_run round =
      run_in_folder("He in C\n1 1 20 1\n2 0\n0 1 SPAR\n he_c.dat spare.dat\n6 0 100 40\n6_6.dat\n",
                    {"--check", "--json"});
  // The match runs from the opening bracket of the list to its closing one, so it proves that
  // these two warnings are the only ones and that they come in the order of the lines, 2 before 5.
  EXPECT_TRUE(holds(round.result.out,
                    "\"warnings\": [\n    {\"line\": 2, \"text\": \"the grid "
                    "energy 20.000 MeV is 20.000000000000007, just above emax "
                    "20, so the last line is at 19.000 MeV (a slightly larger "
                    "emax includes it)\", \"kind\": \"note\", \"code\": "
                    "\"round-emax\"},\n    {\"line\": 5, \"text\": \"\\\"spare.dat\\\" "
                    "follows the last name the list needs and is never read\", \"kind\": "
                    "\"trap\", \"code\": \"unread-names\"}\n  ],"))
      << round.result.out;

  // These inputs come from the folder of examples and not from golden, although the names are the
  // same. An edit to an example that brings in a suspicious Ed or emax fails here.
  for (const char* example : {"he_in_c", "fe_self_burenkov", "sic_srim"}) {
    SCOPED_TRACE(example);
    const std::string input = read_file(fs::path(KORVEX_EXAMPLES_DIR) / example / "input");
    // The loop runs over a vector of copied lines that it keeps alive itself. The temporary
    // check_run is gone after this line, so the lines must not refer to its output.
    for (const std::string& line : report_lines(run_in_folder(input, {"--check"}).result.out)) {
      // The colon and space follow the line number in a warning, as in "6: Ed", so the words Ed
      // and emax in other messages or in a title do not count.
      EXPECT_FALSE(holds(line, ": Ed ") || holds(line, ": emax ")) << line;
    }
    const std::string out = run_in_folder(input, {"--check", "--json"}).result.out;
    EXPECT_FALSE(holds(out, "\"kind\": \"value\"")) << out;
    EXPECT_FALSE(holds(out, "\"kind\": \"note\"")) << out;
  }
}

TEST(Check, ExplainsWhereTheReadingStops) {
  // The report is the complete list of warnings, errors and the stop line in order. For a run that
  // completes it holds the warnings alone, and it is empty when there are none.
  struct stop_case {
    const char* what;
    std::string input;
    int status;
    std::string message;  // what the output begins with: the run's own message
    std::vector<std::string> report;
  };
  // Two messages are shared by several rows and are written out here with their leading blanks.
  // The output is compared from its first character, so those blanks and the line end in front
  // count.
  const std::string e7 = "\n  E R R O R  in input file INPUT !!!\n";
  const std::string e1 = "  U N E X P E C T E D   E N D   O F   I N P U T \n";
  const std::vector<stop_case> cases = {
      {"a letter O for a zero in an amount",
       task_with("0 1 SPAR\nhe_c.dat\n6 0 5O 40\n6_6.dat\n"),
       1,
       e7,
       {"error: input line 6, column 5: \"5O\" is not a number: 5 is read as the amount (atomic "
        "per cent) of component 1, then \"O\" is not a number, where Ed (eV) of component 1 is "
        "expected",
        "input line 6: the run would stop here"}},
      {"a letter O in the run parameters",
       "He in C\n1O 1 0.01 0\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 50 40\n6_6.dat\n",
       1,
       "invalid number: incomprehensible list input\n",
       {"error: input line 2, column 1: \"1O\" is not a number: 1 is read as the first integer of "
        "the run parameters (not used), then \"O\" is not a number, where the second integer of "
        "the run parameters (not used) is expected",
        "input line 2: the run would stop here"}},
      {"a word for emax",
       read_file(golden / "failure_invalid_number/input"),
       1,
       "invalid number: incomprehensible list input\n",
       {"error: input line 2, column 5: \"x\" is not a number, where emax (MeV) of the run "
        "parameters is expected",
        "input line 2: the run would stop here"}},
      {"names where a component record stands (SPAR)",
       read_file(golden / "error_e7_names_under_spar/input"),
       1,
       e7,
       {"error: input line 6, column 1: \"stopping.dat\" is not a number, where Z of component 1 "
        "is expected",
        "input line 6: the run would stop here"}},
      {"a record over two lines",
       "He in C\n1 1\n  x 0\n2 0\n",
       1,
       "invalid number: incomprehensible list input\n",
       {"error: input line 3, column 3: \"x\" is not a number, where emax (MeV) of the run "
        "parameters is expected",
        "input line 3: the run would stop here"}},
      {"a point in the number of components",
       task_with("0 1.5 SPAR\nhe_c.dat\n"),
       1,
       "invalid integer: read unexpected character\n",
       {"error: input line 4, column 3: \"1.5\" is not an integer (an integer takes no decimal "
        "point or exponent letter), where the number of components is expected",
        "input line 4: the run would stop here"}},
      {"an exponent without digits",
       task_with("0 1 SPAR\nhe_c.dat\n6 0 50 4e\n6_6.dat\n"),
       1,
       e7,
       {"error: input line 6, column 8: \"4e\" has an exponent without digits, where Ed (eV) of "
        "component 1 is expected",
        "input line 6: the run would stop here"}},
      {"a repeat count of 0",
       task_with("0 1 SPAR\nhe_c.dat\n6 0 0*50 40\n6_6.dat\n"),
       1,
       e7,
       {"error: input line 6, column 5: \"0*50\" has a repeat count of 0 or with a minus sign, "
        "where the amount (atomic per cent) of component 1 is expected",
        "input line 6: the run would stop here"}},
      {"the file ends inside a record",
       "He in C\n1 1 0.01 0\n2\n",
       1,
       "list in: end of file\n",
       {"error: input line 3: the file ends where the mass A1 (u) of the primary particle is "
        "expected",
        "input line 3: the run would stop here"}},
      {"a decimal comma that stops the run",
       task_with("3,21 1 SPAR\nhe_c.dat\n6 0 50 40\n"),
       1,
       "fmt: end of file\n",
       {"warning: input line 4: \"3,21\" reads as two numbers: 3 for the density (g/cm3) of the "
        "material and 21 for the number of components; a decimal fraction is written with a "
        "point (3.21)",
        "input line 6: the run would stop here"}},
      {"decimal commas in a record that reads",
       task_with("0 1 SPAR\nhe_c.dat\n6 12,011 50 40,5\n6_6.dat\n"),
       0,
       "title: He in C\n",
       {"warning: input line 6: \"12,011\" reads as two numbers: 12 for the mass (u) of "
        "component 1 and 011 for the amount (atomic per cent) of component 1; a decimal fraction "
        "is written with a point (12.011)"}},
      {"a decimal comma whose second number is never read",
       task_with("0 1,5 SPAR\nhe_c.dat\n6 0 50 40\n6_6.dat\n"),
       0,
       "title: He in C\n",
       {"warning: input line 4: \"1,5\" reads as two numbers: 1 for the number of components, "
        "and 5 is never read; a decimal fraction is written with a point (1.5)"}},
      {"commas as separators",
       task_with("0, 1 SPAR\nhe_c.dat\n6,0,50,40\n6_6.dat\n"),
       0,
       "title: He in C\n",
       {}},
      {"a comment-like name list that ends the file",
       task_with("0 1 SPAR\nhe_c.dat\n6 0 50 40\nc6.dat\n"),
       1,
       e1,
       {"warning: input line 7: \"c6.dat\" is skipped as a comment where a name list is expected",
        "input line 7: the run would stop here"}},
      {"a comment-like name list followed by a line",
       task_with("0 1 SPAR\nhe_c.dat\n6 0 50 40\nc6.dat\n\n"),
       1,
       "fmt: end of file\n",
       {"warning: input line 7: \"c6.dat\" is skipped as a comment where a name list is expected",
        "input line 8: the run would stop here"}},
      {"a comment-like title that ends the file",
       "carbon target\n",
       1,
       e1,
       {"warning: input line 1: the line begins with c and is skipped as a comment where the "
        "title is expected",
        "input line 1: the run would stop here"}},
      {"an empty line alone", "\n", 1, e1, {"input line 1: the run would stop here"}},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.what);
    check_run run = run_in_folder(c.input, {"--check"});
    EXPECT_EQ(run.result.status, c.status) << run.result.out;
    EXPECT_EQ(run.result.out.substr(0, c.message.size()), c.message);
    // Comparing the whole vector catches a message too many, one missing and two in the wrong
    // order, which a search for single texts would let through.
    EXPECT_EQ(report_lines(run.result.out), c.report) << run.result.out;
    EXPECT_TRUE(run.unchanged);
    // The JSON form gives the same explanations among the reasons of its stop.
    check_run json = run_in_folder(c.input, {"--check", "--json"});
    EXPECT_EQ(json.result.status, c.status);
    for (const std::string& line : c.report) {
      // Only the errors are looked for in the JSON form here. Warnings and the stop line are built
      // differently there, with the line as a separate member.
      if (line.rfind("error: ", 0) != 0) continue;
      std::string quoted;
      // The prefix "error: " has 7 characters and does not appear in the JSON text. Quotes and
      // backslashes get a backslash as JSON requires: the input text "5O" in quotes becomes
      // \"5O\". These messages hold no control characters, so nothing else needs an escape.
      for (char ch : line.substr(7)) {
        if (ch == '"' || ch == '\\') quoted += '\\';
        quoted += ch;
      }
      // The quotes around the text demand that it is a complete JSON string and not a piece of a
      // longer one.
      EXPECT_TRUE(holds(json.result.out, "\"" + quoted + "\"")) << json.result.out;
    }
  }
}

// The member of the JSON document that begins `member`: its text up to the next member of the top
// level.
std::string json_member(const std::string& document, const std::string& member) {
  // Members of the top level are known by a line end and exactly two spaces in front of the quote.
  // This depends on the indentation of the document, so another layout would make the search fail.
  const std::size_t at = document.find("\n  \"" + member + "\": ");
  // A missing member gives an empty text, in which no code can be found, so the test fails there
  // and not through an exception.
  if (at == std::string::npos) return {};
  // The search for the next member starts one character later, or it would find this member again.
  // For the last member find gives npos; the count is then very large, and substr stops at the end
  // of the text.
  return document.substr(at, document.find("\n  \"", at + 1) - at);
}

// Every kind of warning, file error and stop of the JSON check carries its code: the case gives
// the member where it stands and what follows its code (a stop's component and value).
TEST(Check, EveryWarningErrorAndStopCarriesItsCode) {
  // A row names the list or member where its code must stand, so that a code reported in the wrong
  // place, say as a warning and not as an error, does not pass.
  struct code_case {
    std::string input;  // empty: no file input
    void (*prepare)(const fs::path&);
    std::vector<std::string> args;  // after --check --json
    const char* member;
    std::string code;  // "code": ... and what follows it
  };
  auto names = [](const std::string& first, const std::string& second) {
    return task_with("0 1 SPAR\n" + first + "\n6 0 100 40\n" + second + "\n");
  };
  auto emax = [](const std::string& parameters) {
    return "He in C\n" + parameters + "\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n";
  };
  auto component = [](const std::string& record) {
    return task_with("0 1 SPAR\na\n" + record + "\nr\n");
  };
  // A named null pointer that converts to the function pointer type, for the rows that need no
  // more than their input.
  const auto none = nullptr;
  const std::string two_components = "He in C\n1 1 0.01 0\n2 0\n3 2 SPAR\na b\n";
  const std::vector<code_case> cases = {
      {"carbon target\n1 1 1.0 0\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n",
       none,
       {},
       "warnings",
       "\"comment-at-title\"}"},
      {names("c_he.dat", "6_6.dat"), none, {}, "warnings", "\"comment-at-names\"}"},
      {task_with("0 1 SPAR\nhe_c.dat\n6 12,011 50 40\n6_6.dat\n"),
       none,
       {},
       "warnings",
       "\"decimal-comma\"}"},
      {"He in C\n1 1 1.0 0\n2 0 ! boron\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n",
       none,
       {},
       "warnings",
       "\"md-switch-line\"}"},
      {names("he_c.dat spare.dat", "6_6.dat"), none, {}, "warnings", "\"unread-names\"}"},
      {names("he_c.dat", "6_6.dat").substr(0, names("he_c.dat", "6_6.dat").size() - 1),
       none,
       {},
       "warnings",
       "\"no-line-end\"}"},
      {read_file(golden / "sic_srim/input"), none, {}, "warnings", "\"srim-names-unused\"}"},
      {names("same.dat", "same.dat"), none, {}, "warnings", "\"name-twice\"}"},
      {names("b.dat", "./b.dat"), none, {}, "warnings", "\"same-file\"}"},
      {names("he.dat", "pipe.dat"),
       [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "pipe.dat").c_str(), 0600), 0); },
       {},
       "warnings",
       "\"named-pipe\"}"},
      {component("6 0 100 0.04"), none, {}, "warnings", "\"ed-low\"}"},
      {component("6 0 100 400"), none, {}, "warnings", "\"ed-high\"}"},
      {emax("1 1 5000 0"), none, {}, "warnings", "\"emax-relativistic\"}"},
      {emax("1 1 20 1"), none, {}, "warnings", "\"round-emax\"}"},
      {names("nodir/he.dat", "6_6.dat"), none, {}, "errors", "\"not-writable\"}"},
      {names("he.dat", "./input"), none, {}, "errors", "\"is-the-input\"}"},
      {names("./check.kvx", "6_6.dat"), none, {}, "errors", "\"is-the-check-file\"}"},
      {"Fe in FeCu\n1 1 0.01 0\n26 0\n8 2 SPAR\n x.dat.arc x.dat\n26 0 50 40\n fe_fe.dat "
       "fe_cu.dat\n29 0 50 30\n cu_fe.dat cu_cu.dat\n",
       none,
       {"--arc-dpa"},
       "errors",
       "\"arc-clash\"}"},
      {"\n", none, {}, "stop", "\"E1\", \"component\": null, \"value\": null}"},
      {emax("1 1 6000 0"), none, {}, "stop", "\"E2\", \"component\": null"},
      {"He in C\n1 1 0.01 0\nM\nx\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n",
       none,
       {},
       "stop",
       "\"E3\", \"component\": null, \"value\": {\"line\": 4, \"column\": 1, "
       "\"code\": \"not-a-number\"}}"},
      {task_with("0 1\nhe_c.dat\n6 0 100 40\n6_6.dat\n"), none, {}, "stop", "\"E4\""},
      {task_with("0 22 SPAR\n"), none, {}, "stop", "\"E5\""},
      {task_with("0 2 SPAR\n"), none, {}, "stop", "\"E6\""},
      {component("6 0 5O 40"),
       none,
       {},
       "stop",
       "\"E7\", \"component\": 1, \"value\": {\"line\": 6, \"column\": 5, \"code\": "
       "\"not-a-number\"}}"},
      {task_with("0 0 SPAR\nhe_c.dat\n"), none, {}, "stop", "\"no-components\""},
      {names("abcdefghijklmnop", "6_6.dat"), none, {}, "stop", "\"long-name\""},
      {emax("1 1 0.01 7"), none, {}, "stop", "\"unknown-selector\""},
      {"He in X\n1 1 0.01 0\n0 0\n0 1 SPAR\na\n6 0 100 40\nr\n",
       none,
       {},
       "stop",
       "\"no-primary-mass\", \"component\": null"},
      {two_components + "6 0 50 40\nr d\n0 0 50 40\ne f\n",
       none,
       {},
       "stop",
       "\"no-component-mass\", \"component\": 2"},
      {component("100 300 100 40"), none, {}, "stop", "\"no-density\""},
      {component("-2 4 100 40"), none, {}, "stop", "\"z-below-1\", \"component\": 1"},
      {"He in C\n1 1 0.01 0\n130 300\n3 1 SPAR\na\n6 0 100 40\nr\n",
       none,
       {},
       "stop",
       "\"z-above-118\", \"component\": null"},
      {two_components + "6 0 -50 40\nr d\n14 0 50 40\ne f\n",
       none,
       {},
       "stop",
       "\"amounts-not-positive\""},
      {read_file(golden / "mended_values_out_of_range/input"),
       none,
       {},
       "stop",
       "\"material-out-of-range\""},
      {emax("1 1 x 0"),
       none,
       {},
       "stop",
       "\"not-a-number\", \"component\": null, \"value\": {\"line\": 2, \"column\": 5, "
       "\"code\": \"not-a-number\"}}"},
      {task_with("0 1.5 SPAR\nhe_c.dat\n"), none, {}, "stop", "\"not-an-integer\""},
      {emax("1 1 4e 0"), none, {}, "stop", "\"exponent-without-digits\""},
      {emax("1 1 0*5 0"), none, {}, "stop", "\"bad-repeat-count\""},
      {"He in C\n1 1 0.01 0\n2\n",
       none,
       {},
       "stop",
       "\"input-ends\", \"component\": null, \"value\": {\"line\": 3, \"column\": null, "
       "\"code\": \"input-ends\"}}"},
      {task_with("3 2 SPAR\na\n"),
       none,
       {},
       "stop",
       "\"read-failure\", \"component\": null, \"value\": null}"},
      {"", none, {}, "stop", "\"no-input\""},
      {he_task, none, {"--arc-dpa"}, "stop", "\"arc-parameters\", \"component\": null"},
  };
  for (const code_case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::string> args = {"--check", "--json"};
    // The extra options come after the two fixed ones. Most rows have none, and those about arc
    // parameters need --arc-dpa to reach their code.
    args.insert(args.end(), c.args.begin(), c.args.end());
    check_run run = run_in_folder(c.input, args, c.prepare);
    // The search is confined to one member, because the same word can appear as a code elsewhere
    // in the document. The expected code begins with its quote, so it must match from its first
    // letter.
    EXPECT_TRUE(holds(json_member(run.result.out, c.member), "\"code\": " + c.code))
        << run.result.out;
  }
}

// The files as the run opens them: a symbolic link is followed also where its target does not
// exist yet, and two names of one file are one table. The real run in the same folder ends with
// the status the check gives.
TEST(Check, ForeseesTheFilesAsTheRunOpensThem) {
  struct file_case {
    const char* what;
    std::string first_name;
    std::string second_name;
    void (*prepare)(const fs::path&);
    int status;
    std::vector<std::string> report;
  };
  const std::vector<file_case> cases = {
      {"check.kvx a link into a missing folder",
       "he.dat",
       "r.dat",
       [](const fs::path& dir) { fs::create_symlink("nodir/x", dir / "check.kvx"); },
       2,
       {"error: the check file check.kvx cannot be written: it is a link to nodir/x, and its "
        "folder nodir does not exist"}},
      {"check.kvx a link to a file yet to be created",
       "he.dat",
       "r.dat",
       [](const fs::path& dir) {
         // The folder exists but other/x does not, so opening check.kvx for writing would create
         // the file through the link. That is why this case must end with status 0.
         fs::create_directory(dir / "other");
         fs::create_symlink("other/x", dir / "check.kvx");
       },
       0,
       {}},
      {"a result name that is a link to check.kvx, yet to be created",
       "he.dat",
       "r.dat",
       [](const fs::path& dir) { fs::create_symlink("check.kvx", dir / "he.dat"); },
       2,
       {"error: the result file he.dat of He-4 in C-12 cannot be written: it is the check file"}},
      {"a result name that is the target of check.kvx",
       "he.dat",
       "other/x",
       [](const fs::path& dir) {
         // The links are the same as in the case that succeeds. The difference is the second
         // result name, which now leads to the file that check.kvx points to.
         fs::create_directory(dir / "other");
         fs::create_symlink("other/x", dir / "check.kvx");
       },
       2,
       {"error: the result file other/x of C-12 in C-12 cannot be written: it is the check "
        "file"}},
      {"a result name that is a link into a missing folder",
       "he.dat",
       "r.dat",
       [](const fs::path& dir) { fs::create_symlink("nodir/x", dir / "r.dat"); },
       2,
       {"error: the result file r.dat of C-12 in C-12 cannot be written: it is a link to "
        "nodir/x, and its folder nodir does not exist"}},
      {"a loop of links",
       "he.dat",
       "r.dat",
       [](const fs::path& dir) {
         // The first link points to a name that does not exist until the next line. Together they
         // form a ring, which the system reports as too many levels of links when it is followed.
         fs::create_symlink("loop", dir / "r.dat");
         fs::create_symlink("r.dat", dir / "loop");
       },
       2,
       {"error: the result file r.dat of C-12 in C-12 cannot be written: Too many levels of "
        "symbolic links"}},
      {"a result name that is a link to an earlier result",
       "he.dat",
       "r.dat",
       [](const fs::path& dir) { fs::create_symlink("he.dat", dir / "r.dat"); },
       0,
       {"warning: input line 7: the result name r.dat of C-12 in C-12 names the same file as "
        "he.dat of He-4 in C-12: the later table replaces the earlier"}},
      {"a result name that is a link to a later result",
       "he.dat",
       "r.dat",
       [](const fs::path& dir) { fs::create_symlink("r.dat", dir / "he.dat"); },
       0,
       {"warning: input line 7: the result name r.dat of C-12 in C-12 names the same file as "
        "he.dat of He-4 in C-12: the later table replaces the earlier"}},
      {"b.dat and ./b.dat",
       "b.dat",
       "./b.dat",
       nullptr,
       0,
       {"warning: input line 7: the result name ./b.dat of C-12 in C-12 names the same file as "
        "b.dat of He-4 in C-12: the later table replaces the earlier"}},
      {"b.dat and sub/../b.dat",
       "b.dat",
       "sub/../b.dat",
       [](const fs::path& dir) { fs::create_directory(dir / "sub"); },
       0,
       {"warning: input line 7: the result name sub/../b.dat of C-12 in C-12 names the same file "
        "as b.dat of He-4 in C-12: the later table replaces the earlier"}},
      {"two names of two files",
       "b.dat",
       "sub/b.dat",
       [](const fs::path& dir) { fs::create_directory(dir / "sub"); },
       0,
       {}},
  };
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input =
        task_with("0 1 SPAR\n" + c.first_name + "\n6 0 100 40\n" + c.second_name + "\n");
    check_run run = run_in_folder(input, {"--check"}, c.prepare);
    EXPECT_EQ(run.result.status, c.status) << run.result.out;
    EXPECT_EQ(report_lines(run.result.out), c.report) << run.result.out;
    EXPECT_TRUE(run.unchanged);
    // The folder of the check is already gone, so the real run gets a second one, set up by the
    // same steps in the same order. Otherwise the two statuses would not be about the same
    // situation.
    fs::path dir = make_temp_dir("check-run");
    write_file(dir / "input", input);
    if (c.prepare) c.prepare(dir);
    // No arguments means a real computation that writes its tables. The small emax of 0.01 MeV
    // comes from task_with.
    run_result real = run_with_args(dir, {});
    // This ties the forecast to the program's behaviour: if the run opens its files in another way
    // one day, the expected status fails here even when the check still says the same.
    EXPECT_EQ(real.status, c.status) << describe_end(real) << real.err;
    fs::remove_all(dir);
  }
}

// A result file that is a named pipe is written only while a reader holds it open, and the run
// ends with status 2 when none comes: --check cannot know whether one will, so it warns.
TEST(Check, WarnsOfAResultFileThatIsANamedPipe) {
  const std::string input = task_with("0 1 SPAR\nhe.dat\n6 0 100 40\npipe.dat\n");
  const auto make_pipe = [](const fs::path& dir) {
    // A fatal assertion returns from the function it stands in, which must return void. Here that
    // is the lambda, so a failure is recorded and the test goes on.
    ASSERT_EQ(::mkfifo((dir / "pipe.dat").c_str(), 0600), 0);
  };
  // The text has neither prefix nor line number, so that it fits both the report line and the JSON
  // member. It contains no quotes and needs no escapes in JSON.
  const std::string warning =
      "the result file pipe.dat of C-12 in C-12 is a named pipe: the run writes into it only "
      "when a reader holds it open, and ends with status 2 when none comes within 10 seconds";
  check_run text = run_in_folder(input, {"--check"}, make_pipe);
  // No reader holds the pipe open here, and the check still ends with 0: it warns of the pipe and
  // does not wait for one.
  EXPECT_EQ(text.result.status, 0);
  EXPECT_EQ(report_lines(text.result.out),
            std::vector<std::string>{"warning: input line 7: " + warning});
  EXPECT_TRUE(text.unchanged);
  check_run json = run_in_folder(input, {"--check", "--json"}, make_pipe);
  EXPECT_EQ(json.result.status, 0);
  EXPECT_NE(json.result.out.find("{\"line\": 7, \"text\": \"" + warning +
                                 "\", \"kind\": \"trap\", \"code\": \"named-pipe\"}"),
            std::string::npos)
      << json.result.out;
}

TEST(Check, GridEndBelowARoundEmax) {
  // The fourth parameter is 1, for which the grid has the energies 19 and 20 MeV near its end. The
  // computed value for 20 is 20.000000000000007, which exceeds emax, so the table ends at 19.
  check_run round = run_in_folder(
      "He in C\n1 1 20 1\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n", {"--check"});
  EXPECT_TRUE(holds(round.result.out, "the last line at 19.000 MeV\n")) << round.result.out;
  EXPECT_TRUE(holds(round.result.out, "just above emax 20, so the last line is at 19.000 MeV"));
  // With emax 20.0001 the same grid energy lies below the limit, so the line at 20 is included and
  // the note has to disappear.
  check_run above = run_in_folder(
      "He in C\n1 1 20.0001 1\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 40\n6_6.dat\n", {"--check"});
  EXPECT_TRUE(holds(above.result.out, "the last line at 20.000 MeV\n")) << above.result.out;
  EXPECT_FALSE(holds(above.result.out, "just above emax"));
}

// Without a file "input" the check says what the run would (it would create the file empty and
// meet its end at once), says that the file is missing, and creates nothing. The run does create
// both files empty.
TEST(Check, MissingInputCreatesNothing) {
  check_run run = run_in_folder("", {"--check"});
  EXPECT_EQ(run.result.status, 1);
  EXPECT_TRUE(holds(run.result.out, " U N E X P E C T E D   E N D   O F   I N P U T \n"));
  // The vector is in parentheses because the macro would otherwise take the comma between its
  // elements as the start of another argument. The error about the missing file comes before the
  // line of the stop.
  EXPECT_EQ(report_lines(run.result.out),
            (std::vector<std::string>{"error: there is no file input: a run would create it empty "
                                      "(and an empty check.kvx) and stop at its end",
                                      "input line 1: the run would stop here"}));
  // The folder was empty before, so an unchanged listing means that neither input nor check.kvx
  // was created, unlike in the real run below.
  EXPECT_TRUE(run.unchanged);
  fs::path dir = make_temp_dir("missing-input");
  run_result real = run_with_args(dir, {});
  EXPECT_EQ(real.status, 1);
  EXPECT_EQ(regular_files(dir),
            (std::map<std::string, std::string>{{"check.kvx", ""}, {"input", ""}}));
  fs::remove_all(dir);
}

TEST(Options, HelpAndVersionInAnEmptyFolderLeaveItEmpty) {
  check_run help = run_in_folder("", {"--help"});
  EXPECT_EQ(help.result.status, 0);
  // Only the usage lines are compared word for word, and they must come first. The rest of the
  // help is checked by a few words, so its wording can change without touching this test.
  EXPECT_EQ(help.result.out.rfind(
                "usage: korvex [--resume] [--progress | --progress-json | --no-progress]\n"
                "              [--arc-dpa[=FILE]]\n"
                "       korvex --check [--json] [--arc-dpa[=FILE]] | --help | --version\n",
                0),
            0u);
  EXPECT_TRUE(holds(help.result.out, "OMP_NUM_THREADS"));
  EXPECT_TRUE(holds(help.result.out, "exit status:"));
  EXPECT_TRUE(help.unchanged);
  check_run version = run_in_folder("", {"--version"});
  EXPECT_EQ(version.result.status, 0);
  // The first literal is made a std::string because two plain literals cannot be joined with a
  // plus sign. The comparison is exact, so the version line must be the whole output.
  EXPECT_EQ(version.result.out, std::string("korvex ") + KORVEX_VERSION + "\n");
  EXPECT_TRUE(version.unchanged);
}

// With standard output closed the options behave as a run does: nothing lands in a file of the
// folder, and they end normally.
TEST(Options, ClosedStandardOutput) {
  // The loop variable is a std::string built from each literal, which both the trace and the
  // argument list take.
  for (const std::string option : {"--check", "--help", "--version"}) {
    SCOPED_TRACE(option);
    fs::path dir = make_temp_dir("closed");
    write_file(dir / "input", he_task);
    // With descriptor 1 closed, the next file that is opened gets that number, and text meant for
    // standard output could then end up in it. The task is present so that --check has a file to
    // open.
    run_result run = run_program(dir, "", {}, {}, true, default_run_timeout,
                                 [] { ::close(STDOUT_FILENO); }, {option});
    EXPECT_EQ(run.status, 0) << describe_end(run) << run.err;
    EXPECT_EQ(run.err, "");
    // Contents are compared as well as names: the input must hold the same task as before, and no
    // other file may have appeared.
    EXPECT_EQ(regular_files(dir), (std::map<std::string, std::string>{{"input", he_task}}));
    fs::remove_all(dir);
  }
}

// An argument that looks like an option and is none is refused at once: status 2, one line on
// standard error, and the folder as it was, with a task in it or without one (no input created).
// The first such argument is named, also beside an option that exists.
TEST(Options, UnknownOptionTouchesNothing) {
  // The field named is the argument that the message must quote, which is not the first one in
  // every row.
  struct unknown_case {
    std::vector<std::string> args;
    const char* named;
  };
  // Option names are matched exactly: another case of the letters, a value where none is taken,
  // and a lone dash are all unknown. An unknown option beside --help is still refused, and with
  // "-v" and "tables" the earlier one is named.
  const unknown_case cases[] = {
      {{"--chek"}, "--chek"},
      {{"-H"}, "-H"},
      {{"-"}, "-"},
      {{"--"}, "--"},
      {{"--check=yes"}, "--check=yes"},
      {{"--CHECK"}, "--CHECK"},
      {{"--help", "--chek"}, "--chek"},
      {{"--check", "-v", "tables"}, "-v"},
  };
  for (const unknown_case& c : cases) {
    SCOPED_TRACE(c.named);
    for (const std::string& input : {he_task, std::string()}) {
      SCOPED_TRACE(input.empty() ? "no input" : "a task");
      check_run run = run_in_folder(input, c.args);
      EXPECT_EQ(run.result.status, 2);
      EXPECT_EQ(run.result.err, std::string("korvex: unknown option '") + c.named +
                                    "' (korvex --help lists the options)\n");
      // Nothing may be printed even when --help or --check stands first, so the arguments have to
      // be examined as a whole before one of them is acted on.
      EXPECT_EQ(run.result.out, "");
      EXPECT_TRUE(run.unchanged);
    }
  }
}

// An argument that is no option is refused as an unknown one is, with a hint at what was meant:
// the task is always ./input, an option's value follows '=', --json belongs to --check.
TEST(Options, OtherArgumentsAreRefusedWithAHint) {
  // Three of the rows below use this argument, and the hint is the same wherever it stands.
  const std::string task_file =
      "korvex: 'fe_task.inp' is no option: korvex reads the task from ./input; run it in the "
      "task's folder\n";
  struct refusal_case {
    std::vector<std::string> args;
    std::string err;
  };
  // The first argument that is wrong decides the message: with "fe_task.inp" before "--chek" the
  // hint about the task appears and not the one about an unknown option. A word after --arc-dpa
  // gets a hint of its own, and --json without --check is refused even beside --help.
  const refusal_case cases[] = {
      {{"fe_task.inp"}, task_file},
      {{"--check", "fe_task.inp"}, task_file},
      {{"fe_task.inp", "--chek"}, task_file},
      {{""},
       "korvex: '' is no option: korvex reads the task from ./input; run it in the task's "
       "folder\n"},
      {{"--arc-dpa", "params.txt"},
       "korvex: the FILE of --arc-dpa follows an equals sign: --arc-dpa=params.txt\n"},
      {{"--check", "--arc-dpa", "params.txt"},
       "korvex: the FILE of --arc-dpa follows an equals sign: --arc-dpa=params.txt\n"},
      {{"--json"}, "korvex: --json goes with --check: korvex --check --json\n"},
      {{"--json", "--help"}, "korvex: --json goes with --check: korvex --check --json\n"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.args.front());
    for (const std::string& input : {he_task, std::string()}) {
      SCOPED_TRACE(input.empty() ? "no input" : "a task");
      check_run run = run_in_folder(input, c.args);
      EXPECT_EQ(run.result.status, 2);
      EXPECT_EQ(run.result.err, c.err);
      EXPECT_EQ(run.result.out, "");
      EXPECT_TRUE(run.unchanged);
    }
  }
}

// -h is --help.
TEST(Options, ShortHelpIsHelp) {
  check_run help = run_in_folder("", {"--help"});
  check_run short_help = run_in_folder("", {"-h"});
  EXPECT_EQ(short_help.result.status, 0);
  // The text is compared with that of --help in the same build, so this test needs no change when
  // the help is reworded.
  EXPECT_EQ(short_help.result.out, help.result.out);
  EXPECT_TRUE(short_help.unchanged);
}

// Every option that --help lists is one the program takes.
TEST(Options, HelpListsTheOptions) {
  check_run help = run_in_folder("", {"--help"});
  std::vector<std::string> listed;
  std::size_t at = help.result.out.find("\noptions:\n");
  // Without this heading the search below would have no starting point, so the test ends here with
  // a clear failure. Starting at the heading also keeps the usage lines above it out of the list.
  ASSERT_NE(at, std::string::npos);
  // An option line begins with exactly two spaces and two dashes. Explanations that continue on
  // further indented lines are passed over.
  for (at = help.result.out.find("\n  --", at); at != std::string::npos;
       at = help.result.out.find("\n  --", at + 1)) {
    // The match begins at the line end, so 3 characters are skipped to reach the dashes. The name
    // then goes up to the next space.
    std::string name = help.result.out.substr(at + 3, help.result.out.find(' ', at + 3) - at - 3);
    // An optional value is cut off: "--arc-dpa[=FILE]" becomes "--arc-dpa". A name without it is
    // kept whole, because find gives npos and substr then takes everything.
    listed.push_back(name.substr(0, name.find("[=")));  // "--arc-dpa[=FILE]"
  }
  // The list is exact and ordered, so a new option in the help fails here until it is added. The
  // loop below then tries it on a real task.
  EXPECT_EQ(listed, (std::vector<std::string>{"--check", "--json", "--resume", "--progress",
                                              "--progress-json", "--no-progress", "--arc-dpa",
                                              "--help", "--version"}));
  for (const std::string& option : listed) {
    SCOPED_TRACE(option);
    // --json goes with --check.
    check_run run =
        run_in_folder(he_task, option == "--json" ? std::vector<std::string>{"--check", option}
                                                  : std::vector<std::string>{option});
    // Status 2 is how the program refuses an argument. For a task that is in order, getting
    // another status shows that the option was accepted.
    EXPECT_NE(run.result.status, 2);
    // Only the progress options speak on standard error (no terminal there): a line per pair.
    EXPECT_EQ(run.result.err.empty(), !option.starts_with("--progress")) << run.result.err;
  }
}

// The estimate's sample: points of every pair, together covering the grid's energies, about the
// budget in all (every 16th energy of every pair when that is more), ascending.
TEST(CheckEstimate, SamplesEveryPairAcrossTheGrid) {
  struct shape {
    std::size_t pairs, energies;
  };
  // The shapes cover few and many pairs, a grid shorter than 16 energies, a grid of one energy and
  // a single pair. The largest has 462 * 853 = 394086 points.
  for (const shape s :
       {shape{2, 541}, shape{462, 853}, shape{462, 10}, shape{3, 1}, shape{1, 990}}) {
    SCOPED_TRACE(std::to_string(s.pairs) + " pairs of " + std::to_string(s.energies));
    // The pairs are default objects and the energies are all 1.0, so what is tested is how the
    // points are chosen from the two counts.
    const std::vector<korvex::pair_constants> pairs(s.pairs);
    const std::vector<double> energies(s.energies, 1.0);
    korvex::pair_work work;
    work.pairs = pairs;
    work.energies = energies;
    const std::vector<korvex::point_interval> plan = korvex::estimate_sample(work);
    std::set<std::size_t> sampled_pairs;
    std::set<std::size_t> sampled_energies;
    for (std::size_t k = 0; k < plan.size(); ++k) {
      // An interval holds its first point and excludes its end, so this demands intervals of
      // exactly one point.
      ASSERT_EQ(plan[k].end, plan[k].first + 1);
      if (k > 0) {
        // Strictly ascending also means that no point is sampled twice.
        ASSERT_GT(plan[k].first, plan[k - 1].first);
      }
      // Points are numbered pair after pair, so the quotient is the pair and the remainder the
      // energy. With 541 energies, point 600 is energy 59 of pair 1, both counted from 0.
      sampled_pairs.insert(plan[k].first / s.energies);
      sampled_energies.insert(plan[k].first % s.energies);
    }
    EXPECT_EQ(sampled_pairs.size(), s.pairs);
    const std::size_t points = s.pairs * s.energies;
    // This repeats the distance between samples that estimate_sample is expected to use, and has
    // to follow when that rule changes. It is 16, or the number of energies if that is smaller,
    // and grows when the points would exceed the budget. Adding the budget less one before
    // dividing rounds up.
    const std::size_t stride =
        std::max<std::size_t>(std::min<std::size_t>(16, s.energies),
                              (points + korvex::estimate_budget - 1) / korvex::estimate_budget);
    // Each pair starts elsewhere: with at least as many pairs as the stride every energy is
    // sampled.
    if (s.pairs >= stride) {
      EXPECT_EQ(sampled_energies.size(), s.energies);
    }
    // The extra s.pairs allows for rounding, one point more for each pair.
    EXPECT_LE(plan.size(),
              std::max<std::size_t>(korvex::estimate_budget + s.pairs, points / 16 + s.pairs));
    // The divisions drop the remainder, so the bound is weak for small grids: 3 points give 3 / 16
    // = 0, while 990 points give at most 61. That each pair is present is checked separately
    // above.
    EXPECT_GE(plan.size(),
              std::min(points, std::min<std::size_t>(korvex::estimate_budget / 2, points / 16)));
  }
}

}  // namespace
