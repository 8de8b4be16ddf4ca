// The input reader and the name lists, run in-process on small input texts.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "input/file_names.h"
#include "input/input.h"
#include "support/task_fixture.h"
#include "textio/format.h"
#include "textio/run_end.h"
#include "textio/test_hooks.h"
#include "textio/units.h"

namespace korvex {
namespace {

using testing::TaskFixture;

// Expected content of the error stream for a refused task. It is compared whole, so anything more
// written to that stream fails the case as well.
const std::string pause_and_stop =
    "PAUSE  statement executed\nTo resume execution, type go.  Other input will terminate the "
    "job.\nSTOP\n";

// Runs the whole reader on a text given in the test. read() puts the text in the file "input",
// runs read_input_korvex and leaves the result in task, which the test then checks field by field.
class InputReader : public TaskFixture {
 protected:
  task_records task;  // the task as read

  // Returns the status of the run: status_error for a refused task, status_failure for a failed
  // read, and -1 when the reader came back normally, the value the tests of accepted tasks expect.
  int read(const std::string& input) {
    write_file("input", input);
    // The assignment in the next step happens only when the reader returns. Without this reset a
    // refused task would leave the values of an earlier read() in place, and a test with several
    // reads could pass on them.
    task = task_records{};
    return run_status([this] { task = read_input_korvex(); });
  }
};

struct error_case {
  const char* what;
  std::string input;
  std::string console;
};

// Every refused task: its exact console lines, the pause, and the error status.
TEST_F(InputReader, RefusedTasks) {
  // Shared by the end-of-input and MD efficiency messages. The other messages carry their own
  // prompt line, spelled out in their cases.
  const std::string press24 = "                         press any key...\n";
  // Some cases break two rules at once to fix the order of the checks: "1.0 22 XX" has both too
  // many components and no usable letters, and the letters are reported. The selector 4294967296
  // is 2^32, which modulo 2^32 would be the valid 0; it is read as -2147483648 instead, whose 11
  // characters do not fit the five-column field, hence the asterisks. In the last case the final
  // name is there, but without its line end the line counts as end of input.
  const std::vector<error_case> cases = {
      {"E1 empty file", "", "  U N E X P E C T E D   E N D   O F   I N P U T \n" + press24},
      {"E1 only comments", "* a\nc b\n! c\n",
       "  U N E X P E C T E D   E N D   O F   I N P U T \n" + press24},
      {"E2 emax above 5200", "t\n1 1 5200.001 0\n2 0\n0 1 SPAR\nf\n6 0 100 40\ng\n",
       "            E R R O R  in INPUT file       \n Maximal energy should be below 5.2 GeV  !\n"
       "                press any key...\n"},
      {"E3 MD efficiency unreadable", "t\n1 1 1 0\nMD on\nhigh\n2 0\n",
       "  ERROR:   MD efficiency\n" + press24},
      {"E4 no option letters (before E5)", "t\n1 1 1 0\n2 0\n1.0 22 XX\n",
       "  \n  Model to obtain dE/dx is not identified !!\n"
       "                                 press any key...\n"},
      {"E5 22 components", "t\n1 1 1 0\n2 0\n1.0 22 SPAR\n",
       " Number of components >  21 !\n                        press any key...\n"},
      {"no components", "t\n1 1 1 0\n2 0\n1.0 0 SPAR\n\n",
       "  E R R O R :   Number of components < 1 !\n                            press any "
       "key...\n"},
      {"negative count", "t\n1 1 1 0\n2 0\n1.0 -3 SPAR\nx\n",
       "  E R R O R :   Number of components < 1 !\n                            press any "
       "key...\n"},
      // An integer beyond 32 bits is -2147483648 (not 22, as 2^32 + 22 taken modulo 2^32).
      {"count beyond 32 bits", "t\n1 1 1 0\n2 0\n1.0 4294967318 SPAR\nx\n",
       "  E R R O R :   Number of components < 1 !\n                            press any "
       "key...\n"},
      {"selector beyond 32 bits", "t\n1 1 1 4294967296\n",
       " ERROR:    Parameters of f(t^1/2) are not known !\n           idsdt=***** is not "
       "correct.\n                      press any key...\n"},
      {"E6 compound without density", "t\n1 1 1 0\n2 0\n0 2 SPAR\n",
       "  \n       NO  default density for compounds !!!\n"
       "                            press any key...\n"},
      {"E7 names under SPAR", "t\n1 1 1 0\n2 0\n0 1 SPAR\nhe_c.dat\nstop.dat\n6 0 100 40\nx\n",
       "\n  E R R O R  in input file INPUT !!!\n  Possible reason:  dE/dx model chosen is "
       "inconsistent \n                    with the file names introduced in INPUT\n  Note:   SPAR "
       "option - names should be omitted\n          SRIM option - names should be given\n"
       "                               press any key...\n"},
      {"E7 names missing under SRIM", "t\n1 1 1 0\n2 0\n0 1 SRIM\nhe_c.dat\n6 0 100 40\nx.dat\n",
       "\n  E R R O R  in input file INPUT !!!\n  Possible reason:  dE/dx model chosen is "
       "inconsistent \n                    with the file names introduced in INPUT\n  Note:   SPAR "
       "option - names should be omitted\n          SRIM option - names should be given\n"
       "                               press any key...\n"},
      {"bad selector", "t\n1 1 1 9\n",
       " ERROR:    Parameters of f(t^1/2) are not known !\n           idsdt=    9 is not "
       "correct.\n                      press any key...\n"},
      {"bad selector before a bad material record", "t\n1 1 1 9\n2 0\n1.0 22 XX\n",
       " ERROR:    Parameters of f(t^1/2) are not known !\n           idsdt=    9 is not "
       "correct.\n                      press any key...\n"},
      {"long name", "t\n1 1 1 0\n2 0\n0 1 SPAR\nabcdefghijklm\n",
       " ***** Subr.GET_FILE_NAMES\n  One of the file name exceeds 12 characters !\n"
       "                CHANGE INPUT   \n                          press any key...\n"},
      {"last line without line end", "t\n1 1 1 0\n2 0\n0 1 SPAR\nhe.dat\n6 0 100 40\nxx.dat",
       "  U N E X P E C T E D   E N D   O F   I N P U T \n" + press24},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Console and error texts are compared whole below, so what an earlier case wrote must not be
    // counted with this one.
    next_case();
    EXPECT_EQ(read(c.input), status_error);
    EXPECT_EQ(console(), c.console);
    EXPECT_EQ(errors(), pause_and_stop);
  }
}

TEST_F(InputReader, MissingInputIsCreatedEmptyAndEndsWithE1) {
  // Calls the reader directly because read() would first write the file whose absence is tested.
  EXPECT_EQ(run_status([] { read_input_korvex(); }), status_error);
  EXPECT_TRUE(std::filesystem::exists("input"));
  EXPECT_EQ(read_file("input"), "");
}

TEST_F(InputReader, UnreadableNumberEndsThroughTheFailureReport) {
  // The x stands where emax is read. Unlike the refused tasks, a number that cannot be read gives
  // status_failure, and the error stream holds the failure report in place of the pause and stop.
  EXPECT_EQ(read("t\n1 1 x 0\n"), status_failure);
  EXPECT_EQ(errors(),
            "invalid number: incomprehensible list input\napparent state: unit 1 named input\n"
            "last format: list io\nlately reading sequential formatted external IO\n");
}

TEST_F(InputReader, OneComponentTaskAndItsDefaults) {
  // The zeros ask for defaults in two places: emax 0 becomes 5000 and an Ed of 0 becomes 40 eV.
  // The zero density and the zero ion mass stay 0 in the task as read.
  ASSERT_EQ(read("He in C\n1 1 0 0\n2 0\n0 1 SPAR\nhe_c.dat\n6 0 100 0\n6_6.dat\n"), -1);
  EXPECT_EQ(task.earth.title.trimmed(), "He in C");
  EXPECT_EQ(task.param01.emax, 5000);
  EXPECT_EQ(task.form.idsdt(), 0);
  // The double value of 1.309 held in single precision. The comparison is exact, so writing 1.309
  // here would fail.
  EXPECT_EQ(task.form.aux1.lambda, 1.309000015258789);
  EXPECT_EQ(task.zaini.zini, 2);
  EXPECT_EQ(task.zaini.aini, 0);
  EXPECT_EQ(task.basic.dens, 0);
  EXPECT_EQ(task.z2a2.nk, 1);
  EXPECT_EQ(task.z2a2.zk(1), 6);
  EXPECT_EQ(task.z2a2.ck(1), 100);
  // Ed goes from eV to MeV with the single-precision 1e-6 widened to double, so a plain 40e-6
  // would not compare equal.
  EXPECT_EQ(task.z2a2.edk(1), 40 * 9.999999974752427e-07);
  // Row 0 holds the list given before the component records, row 1 the list after the first of
  // them; the second index is the 1-based component. view() shows all 12 characters, so the blank
  // padding is checked too.
  EXPECT_EQ(task.filenames.fname(0, 1).view(), "he_c.dat    ");
  EXPECT_EQ(task.filenames.fname(1, 1).view(), "6_6.dat     ");
  EXPECT_EQ(console(), "");
}

TEST_F(InputReader, EmaxLimits) {
  // 5200 itself is accepted, while 5200.001 is refused in RefusedTasks. Zero and negative values
  // both give the default of 5000.
  const std::vector<std::pair<std::string, double>> cases = {
      {"5200", 5200}, {"0", 5000}, {"-1", 5000}, {"0.3", 0.3}};
  for (const auto& [text, expected] : cases) {
    reset_units();
    EXPECT_EQ(read("t\n1 1 " + text + " 1\n2 0\n0 1 A\nf\n6 0 100 40\ng\n"), -1) << text;
    EXPECT_EQ(task.param01.emax, expected) << text;
    EXPECT_EQ(task.form.idsdt(), 1) << text;
  }
}

TEST_F(InputReader, CommentsMdSwitchSrimNamesOverSeveralLines) {
  // With two components each list needs two names, and under SRIM one stopping-data name follows
  // each list. The first list runs over a comment and an empty line to n_c.dat, where "extra" is
  // surplus and dropped. The second has both names on one line, the third one name per line. The
  // record of component 2 uses commas where that of component 1 uses blanks.
  const std::string input =
      "* comment before the title\n"
      "Title line\n"
      "c comment\n"
      "1 1 2.5 13\n"
      "! the MD switch line follows\n"
      "MD switch\n"
      "0.8\n"
      "\n"
      "7 14.007\n"
      "3.21 2 srim\n"
      "n_si.dat\n"
      "* inside a list\n"
      "\n"
      "n_c.dat extra\n"
      "srim_n.txt\n"
      "14 28.086 50 35\n"
      "si_si.dat si_c.dat\n"
      "srim_si.txt\n"
      "6,12.011,50,20\n"
      "k_si.dat\n"
      "cc.dat\n"
      "srim_c.txt\n";
  // Stops the test when the read fails, since the checks below would then look at an empty task;
  // the console text shows the reader's reason.
  ASSERT_EQ(read(input), -1) << console();
  EXPECT_EQ(task.earth.title.trimmed(), "Title line");
  EXPECT_EQ(task.param01.emax, 2.5);
  // Selector 13 gives the same idsdt() as selector 0 and differs from it in parameters such as
  // lambda, so both values have to be checked.
  EXPECT_EQ(task.form.idsdt(), 0);
  EXPECT_EQ(task.form.aux1.lambda, 2.9200000762939453);
  EXPECT_EQ(task.zaini.zini, 7);
  EXPECT_EQ(task.zaini.aini, 14.007);
  EXPECT_EQ(task.basic.dens, 3.21);
  EXPECT_EQ(task.z2a2.nk, 2);
  EXPECT_EQ(task.filenames.fname(0, 1).trimmed(), "n_si.dat");
  EXPECT_EQ(task.filenames.fname(0, 2).trimmed(), "n_c.dat");
  EXPECT_EQ(task.filenames.sname(0).trimmed(), "srim_n.txt");
  EXPECT_EQ(task.filenames.fname(1, 2).trimmed(), "si_c.dat");
  EXPECT_EQ(task.filenames.sname(1).trimmed(), "srim_si.txt");
  EXPECT_EQ(task.z2a2.zk(2), 6);
  EXPECT_EQ(task.z2a2.edk(2), 20 * 9.999999974752427e-07);
  // Inside a list a line beginning with c is a name.
  EXPECT_EQ(task.filenames.fname(2, 2).trimmed(), "cc.dat");
  EXPECT_EQ(task.filenames.sname(2).trimmed(), "srim_c.txt");
}

// The component records share one set of working values: a null value or a slash in a later
// record keeps what an earlier one gave, also across several components.
TEST_F(InputReader, NullsInComponentRecordsKeepTheEarlierValues) {
  struct component {
    double z, mass, amount, ed_ev;
  };
  // There is one record for each component, so the number of records is also the component count
  // written into the input, and expected must be as long.
  struct null_case {
    const char* what;
    std::vector<std::string> records;
    std::vector<component> expected;
  };
  // In "kept over two records" the third component takes only Z from its own record: the mass
  // 28.0855 and Ed 30 come from the first, the amount 25 from the second. In "repeated nulls" 2*
  // and 3* make five nulls, more than the four values, so the whole first component is repeated.
  const std::vector<null_case> cases = {
      {"null mass",
       {"14 28.0855 50 30", "6,,50,20"},
       {{14, 28.0855, 50, 30}, {6, 28.0855, 50, 20}}},
      {"slash keeps Ed",
       {"14 28.0855 50 30", "6 12.011 50 /"},
       {{14, 28.0855, 50, 30}, {6, 12.011, 50, 30}}},
      {"slash keeps all but Z",
       {"14 28.0855 50 30", "6 /"},
       {{14, 28.0855, 50, 30}, {6, 28.0855, 50, 30}}},
      {"repeated nulls",
       {"14 28.0855 50 30", "2*,3*"},
       {{14, 28.0855, 50, 30}, {14, 28.0855, 50, 30}}},
      {"kept over two records",
       {"14 28.0855 50 30", "6,,25 /", "7,,,,"},
       {{14, 28.0855, 50, 30}, {6, 28.0855, 25, 30}, {7, 28.0855, 25, 30}}},
      // A first record with nulls keeps the reader's starting values, 0 (Ed then 40 eV).
      {"first record", {"6 /", "7,,50 /"}, {{6, 0, 0, 40}, {7, 0, 50, 40}}},
  };
  for (const null_case& c : cases) {
    SCOPED_TRACE(c.what);
    next_case();
    const std::size_t nk = c.records.size();
    std::string names;
    // Builds a line such as "f1 f2 " with exactly nk names. The same line serves as the ion's list
    // and as the list after each component record; SPAR is chosen, so no stopping-data name
    // follows.
    for (std::size_t k = 1; k <= nk; ++k) names.append(1, 'f').append(std::to_string(k)) += ' ';
    std::string input = "t\n1 1 1 0\n2 0\n1.0 " + std::to_string(nk) + " SPAR\n" + names + "\n";
    for (const std::string& record : c.records) input += record + "\n" + names + "\n";
    ASSERT_EQ(read(input), -1) << console();
    for (std::size_t k = 1; k <= nk; ++k) {
      // The expected values count from 0, the accessors of z2a2 from 1.
      const component& e = c.expected[k - 1];
      const int j = static_cast<int>(k);
      EXPECT_EQ(task.z2a2.zk(j), e.z) << "component " << k;
      EXPECT_EQ(task.z2a2.ak(j), e.mass) << "component " << k;
      EXPECT_EQ(task.z2a2.ck(j), e.amount) << "component " << k;
      EXPECT_EQ(task.z2a2.edk(j), e.ed_ev * 9.999999974752427e-07) << "component " << k;
    }
  }
}

TEST_F(InputReader, OptionLetters) {
  // Under SRIM a stopping-data name follows each list; A or a decides for SPAR.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SRIM", true},  {"srim", true},       {"z", true},   {"SPAR", false},
      {"spar", false}, {"SRIM SPAR", false}, {"i a", false}};
  for (const auto& [letters, srim] : cases) {
    reset_units();
    std::string input = "t\n1 1 1 0\n2 0\n0 1 " + letters + "\nf\n";
    // A wrong choice shows up in the status: the reader would take a number record for a name or a
    // name for a number record, as in the two E7 cases.
    if (srim) input += "s\n";
    input += "6 0 100 40\ng\n";
    if (srim) input += "s2\n";
    EXPECT_EQ(read(input), -1) << letters << console();
    EXPECT_EQ(task.filenames.sname(0).trimmed(), srim ? "s" : "") << letters;
  }
}

TEST_F(InputReader, CrLfLineEndsReadLikeLf) {
  const std::string lf = "Title\n1 1 1 0\n2 0\n0 1 SPAR\nhe.dat\n6 0 100 40\nxx.dat\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(read(crlf), -1) << console();
  EXPECT_EQ(task.earth.title.trimmed(), "Title");
  // The padded form is compared because a carriage return kept from the line end would stand in
  // place of the first blank.
  EXPECT_EQ(task.filenames.fname(1, 1).view(), "xx.dat      ");
  EXPECT_EQ(task.z2a2.edk(1), 40 * 9.999999974752427e-07);
}

// The reader judges the selector: a selector without parameters ends the run with the error
// lines, the pause and the stop.
class FormChoice : public TaskFixture {};

TEST_F(FormChoice, UnknownSelectorsEndTheRun) {
  // Hides the error_case of the whole file inside this test; here the case holds a selector and
  // its five-column text.
  struct error_case {
    std::int32_t selector;
    const char* shown;  // the selector as I5
  };
  const error_case cases[] = {{2, "    2"}, {9, "    9"}, {16, "   16"}, {-1, "   -1"}};
  for (const error_case& c : cases) {
    SCOPED_TRACE("idsdt " + std::to_string(c.selector));
    next_case();
    // Answers the pause with the word that resumes execution. The run must still end with
    // status_error, so resuming does not lead back to a caller without a valid form.
    answer("go\n");
    EXPECT_EQ(run_status([&] { ft12choice(c.selector); }), status_error);
    EXPECT_EQ(console(),
              " ERROR:    Parameters of f(t^1/2) are not known !\n"
              "           idsdt=" +
                  std::string(c.shown) +
                  " is not correct.\n"
                  "                      press any key...\n");
  }
}

TEST_F(FormChoice, KnownSelectorsReturnTheirForm) {
  EXPECT_EQ(ft12choice(1).idsdt(), 1);
  EXPECT_EQ(ft12choice(13).aux1.lambda, 2.9200000762939453);
  EXPECT_EQ(console(), "");
}

// Runs get_file_names alone on unit 2, apart from the rest of the reader. Since the unit stays
// open after get(), next_line() can show at which line the list reader left the file.
class FileNames : public TaskFixture {
 protected:
  std::array<text12, max_components> names;
  int get(const std::string& text, std::int32_t nk) {
    write_file("list", text);
    open_unit(2, "list");
    return run_status([&] {
      std::int32_t unit = 2;
      get_file_names(unit, nk, names);
    });
  }
  std::string next_line() {
    text80 line;
    read_fmt(2, "(a80)", line);
    return std::string(line.trimmed());
  }
};

TEST_F(FileNames, NamesInOrderOverLines) {
  // Only blanks separate names, so "b,c" is one name. Comment and empty lines are passed over
  // until the third name is found, and a name of exactly 12 characters is still allowed.
  ASSERT_EQ(get("* skipped\n  a.dat   b,c\n\n* skipped\ntwelve_chars\nnext line\n", 3), -1);
  EXPECT_EQ(names[0].view(), "a.dat       ");
  EXPECT_EQ(names[1].view(), "b,c         ");
  EXPECT_EQ(names[2].view(), "twelve_chars");
  EXPECT_EQ(next_line(), "next line");
}

TEST_F(FileNames, SurplusNamesAreNeverRead) {
  // The rest of the line goes with the surplus name: the next read starts at the following line,
  // not at "three".
  ASSERT_EQ(get("one two three\nnext\n", 2), -1);
  EXPECT_EQ(names[1].trimmed(), "two");
  EXPECT_EQ(next_line(), "next");
}

TEST_F(FileNames, NameEndingInColumn80IsComplete) {
  // 72 blanks and 8 letters fill the 80 columns read, so the name ends without a blank after it,
  // and XYZ beyond column 80 is not seen.
  ASSERT_EQ(get(std::string(72, ' ') + "abcdefghXYZ\n", 1), -1);
  EXPECT_EQ(names[0].trimmed(), "abcdefgh");
}

TEST_F(FileNames, Errors) {
  const std::string count =
      " ***** Subr.GET_FILE_NAMES\n  Number of files MK exceeds NK(input) !\n"
      "                          press any key...\n";
  const std::string long_name =
      " ***** Subr.GET_FILE_NAMES\n  One of the file name exceeds 12 characters !\n"
      "                CHANGE INPUT   \n                          press any key...\n";
  struct names_case {
    std::string text;
    std::int32_t nk;
    int status;
    std::string console;
  };
  // A blank line holds 0 names, which is within an nk of 0 but already exceeds an nk of -1.
  // "a.dat,b.dat,c" is refused for its length, not its count: with commas as part of the name it
  // is a single name of 13 characters.
  const std::vector<names_case> cases = {
      {"   \n", 0, -1, ""},
      {"name\n", 0, status_error, count},
      {"   \n", -1, status_error, count},
      {"thirteen_char\n", 1, status_error, long_name},
      {"a.dat,b.dat,c\n", 1, status_error, long_name},
  };
  for (const names_case& c : cases) {
    SCOPED_TRACE(c.text);
    next_case();
    EXPECT_EQ(get(c.text, c.nk), c.status);
    EXPECT_EQ(console(), c.console);
  }
}

TEST_F(FileNames, EndOfFileBeforeTheLastNameIsAFailure) {
  // The status differs from that of the full reader, which reports an early end of its input as a
  // refused task with status_error.
  EXPECT_EQ(get("one\n", 2), status_failure);
  // Compares only the first line of the failure report, 17 characters with its line end.
  EXPECT_EQ(errors().substr(0, 17), "fmt: end of file\n");
}

}  // namespace
}  // namespace korvex
