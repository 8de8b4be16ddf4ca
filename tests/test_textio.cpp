// The text layer: field styles, formatted and list-directed lines, reads, files and run end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "results/kept_open.h"
#include "support/files.h"
#include "support/task_fixture.h"
#include "task/records.h"
#include "task/unit_numbers.h"
#include "textio/format.h"
#include "textio/json.h"
#include "textio/run_end.h"
#include "textio/test_hooks.h"
#include "textio/units.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::make_temp_dir;
using testing::read_file;
using testing::write_file;

// ---- Field styles ------------------------------------------------------------------------------

struct field_case {
  std::string format;
  double value;
  std::string expected;
};

// Every example of the field styles, characters exact (blanks included).
TEST(TextFields, RenderExactCharacters) {
  const std::vector<field_case> cases = {
      // G12.5
      {"(G12.5)", 0, "  0.0000    "},
      {"(G12.5)", 0.012345678, " 0.12346E-01"},
      {"(G12.5)", 0.5, " 0.50000    "},
      {"(G12.5)", 3.14159265, "  3.1416    "},
      {"(G12.5)", 12.3456, "  12.346    "},
      {"(G12.5)", 123.456, "  123.46    "},
      {"(G12.5)", -1234.5678, " -1234.6    "},
      {"(G12.5)", 12345.678, "  12346.    "},
      {"(G12.5)", 123456.7, " 0.12346E+06"},
      {"(G12.5)", 1, "  1.0000    "},
      {"(G12.5)", 0.1, " 0.10000    "},
      {"(G12.5)", 0.0999999999, " 0.10000E+00"},
      {"(G12.5)", -0.5, "-0.50000    "},
      {"(G12.5)", 99999.6, " 100000.    "},
      {"(G12.5)", -0.012345678, "-0.12346E-01"},
      {"(G12.5)", 1.2346e-101, " 0.12346-100"},
      {"(G12.5)", 25000000, " 0.25000E+08"},
      {"(G12.5)", 9.99996, " 10.0000    "},
      {"(6g12.5)", 5199.999999999998, "  5200.0    "},
      // 1P,G10.2
      {"(1P,G10.2)", 0, "   0.0    "},
      {"(1P,G10.2)", 0.0123, "  1.23E-02"},
      {"(1P,G10.2)", 0.5, "  0.50    "},
      {"(1P,G10.2)", 5, "   5.0    "},
      {"(1P,G10.2)", 50, "   50.    "},
      {"(1P,G10.2)", 150, "  1.50E+02"},
      {"(1P,G10.2)", 5000, "  5.00E+03"},
      {"(1P,G10.2)", 9.96, "  10.0    "},
      {"(1P,G10.2)", 99.6, "  100.    "},
      {"(1P,G10.2)", 0.12, "  0.12    "},
      {"(1P,G10.2)", 0.11000000000000001, "  0.11    "},
      // 1P,E12.5
      {"(1P,E12.5)", 6.0221e22, " 6.02210E+22"},
      {"(1P,E12.5)", -0.0015, "-1.50000E-03"},
      {"(1P,E12.5)", 0, " 0.00000E+00"},
      {"(1P,E12.5)", 1e100, " 1.00000+100"},
      {"(1P,E12.5)", 1.1295951031550209e23, " 1.12960E+23"},
      // E12.5 without scale factor
      {"(E12.5)", 0.012345678, " 0.12346E-01"},
      {"(E8.5)", 0.5, "********"},
      // F
      {"(F8.4)", 0.5, "  0.5000"},
      {"(F6.1)", 12345.6, "******"},
      {"(F6.1)", 1234.56, "1234.6"},
      {"(F6.1)", -0.04, "   0.0"},
      {"(F6.2)", -0.001, "  0.00"},
      {"(F6.3)", -0.5, "-0.500"},
      {"(F6.3)", 10.5, "10.500"},
      {"(F4.2)", -0.5, "-.50"},
      {"(F6.1)", 55.847000122070312, "  55.8"},
      {"(F9.1)", 3.9999999899e-05 * 1e6, "     40.0"},
  };
  for (const field_case& c : cases) {
    std::vector<fmt_value> values = {c.value};
    EXPECT_EQ(format_statement(c.format, values), c.expected + "\n")
        << c.format << " of " << c.value;
  }
}

TEST(TextFields, IntegerFields) {
  EXPECT_EQ(render_i(-99, 3), "-99");
  EXPECT_EQ(render_i(1000, 3), "***");
  EXPECT_EQ(render_i(123456, 5), "*****");
  EXPECT_EQ(render_i(0, 3), "  0");
  EXPECT_EQ(render_i(9, 5), "    9");
}

TEST(TextFields, NotANumberNeverBreaksTheWidth) {
  EXPECT_EQ(render_g(std::nan(""), 12, 5, 0).size(), 12u);
  EXPECT_EQ(render_e(-INFINITY, 12, 5, 1).size(), 12u);
  EXPECT_EQ(render_f(INFINITY, 2, 1), "**");
}

// ---- Formatted statements ----------------------------------------------------------------------

// ---- JSON text ---------------------------------------------------------------------------------

TEST(JsonText, StringsAreEscapedAndBytesThatAreNotUtf8RoundTrip) {
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"He in C", R"("He in C")"},
      {"a\"b\\c/", R"("a\"b\\c/")"},
      {"tab\tline\nend\r\x01\x7f", R"("tab\tline\nend\u000d\u0001\u007f")"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Latin-1 e acute, a cut sequence, an overlong form, an encoded surrogate, beyond U+10FFFF.
      {"\xe9", R"("\udce9")"},
      {"\xe2\x82", R"("\udce2\udc82")"},
      {"\xc0\xaf", R"("\udcc0\udcaf")"},
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.bytes), c.json) << c.bytes;
}

TEST(JsonText, NumbersAreTheShortestRoundTripText) {
  EXPECT_EQ(json_number(1.0), "1");
  EXPECT_EQ(json_number(0.1), "0.1");
  EXPECT_EQ(json_number(4.002600193023682), "4.002600193023682");
  EXPECT_EQ(json_number(1.1295951031550209e23), "1.1295951031550209e+23");
  EXPECT_EQ(json_number(-2.5e-300), "-2.5e-300");
  EXPECT_EQ(json_number(5e-324), "5e-324");
  EXPECT_EQ(json_number(std::nan("")), "null");
  EXPECT_EQ(json_number(HUGE_VAL), "null");
}

TEST(TextFormat, StatementStructure) {
  struct statement_case {
    std::string format;
    std::vector<fmt_value> values;
    std::string expected;
  };
  const std::vector<statement_case> cases = {
      // A slash at the start gives an empty line first; literals after the last value are written.
      {"(/,' Density =',F8.4,' g/cm3    n0=',1P,E12.5,' 1/cm3')",
       {2.253000020980835, 1.1295951031550209e23},
       "\n Density =  2.2530 g/cm3    n0= 1.12960E+23 1/cm3\n"},
      {"(1X,'Primary particle (Z,A)',I3,F8.2)",
       {std::int32_t{2}, 4.002600193023682},
       " Primary particle (Z,A)  2    4.00\n"},
      {"(2F6.1,5X,2F6.1,'    Z1, A1 + Z2,A2  for Zeff,Aeff=',2F6.1,'      (7 lines:comments)')",
       {2.0, 4.0026, 6.0, 12.011, 6.0, 12.011},
       "   2.0   4.0        6.0  12.0    Z1, A1 + Z2,A2  for Zeff,Aeff=   6.0  12.0      (7 "
       "lines:comments)\n"},
      {"(' ERROR:    Parameters of f(t^1/2) are not known !',/,'           idsdt=',I5,' is not "
       "correct.')",
       {std::int32_t{9}},
       " ERROR:    Parameters of f(t^1/2) are not known !\n           idsdt=    9 is not "
       "correct.\n"},
      // No values: the literals of a heading.
      {"(' Material      at %    Ed (eV)')", {}, " Material      at %    Ed (eV)\n"},
      // Letter case does not matter; A80 keeps trailing blanks; repeat counts.
      {"(a5,3i2)", {std::string_view("abc  "), 1, 2, 3}, "abc   1 2 3\n"},
      {"(2(I2,'x'))", {1, 2}, " 1x 2x\n"},
      // nX blanks are written only when something follows.
      {"(I2,5X)", {7}, " 7\n"},
      {"('it''s')", {}, "it's\n"},
  };
  for (const statement_case& c : cases) {
    EXPECT_EQ(format_statement(c.format, c.values), c.expected) << c.format;
  }
}

TEST(TextFormat, ValueOfTheWrongKindIsAProgramError) {
  std::vector<fmt_value> values = {std::int32_t{1}};
  EXPECT_THROW(format_statement("(F6.1)", values), std::logic_error);
  EXPECT_THROW(format_statement("(Q6)", {}), std::logic_error);
  // A fixed-width read takes its width from the same parser: one A element that fits the text.
  text80 line;
  EXPECT_THROW(read_fmt(1, "(I3)", line), std::logic_error);
  EXPECT_THROW(read_fmt(1, "(a81)", line), std::logic_error);
  EXPECT_THROW(read_fmt(1, "(a2,a2)", line), std::logic_error);
}

// ---- Units ---------------------------------------------------------------------------------

// A temporary folder, console capture and a clean unit table per test.
class TextUnits : public ::testing::Test {
 protected:
  fs::path dir;
  int out_fd = -1;
  int err_fd = -1;

  void SetUp() override {
    reset_units();
    dir = make_temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    out_fd = ::open((dir / "stdout").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    err_fd = ::open((dir / "stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    redirect_console(out_fd, err_fd);
  }
  void TearDown() override {
    reset_units();
    ::close(out_fd);
    ::close(err_fd);
    fs::remove_all(dir);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string console() const { return read_file(dir / "stdout"); }
  std::string errors() const { return read_file(dir / "stderr"); }

  // Runs `body`, which must end the run; returns the exit status.
  template <class F>
  int run_end_status(F body) {
    try {
      body();
    } catch (const run_end& end) {
      return end.status;
    }
    ADD_FAILURE() << "the run did not end";
    return -1;
  }

  // A fresh unit table and empty captures for the next case of a table.
  void next_case() {
    reset_units();
    for (int fd : {out_fd, err_fd}) {
      ::ftruncate(fd, 0);
      ::lseek(fd, 0, SEEK_SET);
    }
    redirect_console(out_fd, err_fd);
  }

  void open_input(const std::string& text) {
    write_file(dir / "in", text);
    open_unit(1, path("in"), unit_role::input);
  }
};

TEST_F(TextUnits, ListDirectedLines) {
  write_list(console_unit, {" "});
  write_list(console_unit, {"Number of components > ", 21, " !"});
  write_list(console_unit, {"a", "b", -5});
  // A line that would reach column 80 is written out first.
  std::string seventy(70, 'x');
  write_list(console_unit, {seventy, "0123456789"});
  EXPECT_EQ(console(),
            "  \n Number of components >  21 !\n ab -5\n " + seventy + "\n 0123456789\n");
}

TEST_F(TextUnits, ThreeLinesOverTenLeaveThreeLines) {
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "old line " + std::to_string(i) + "\n";
  write_file(dir / "f", ten);
  open_unit(34, path("f"), unit_role::output);
  for (int i = 0; i < 3; ++i) write_fmt(34, "(I3)", {i});
  close_unit(34);
  EXPECT_EQ(read_file(dir / "f"), "  0\n  1\n  2\n");
}

TEST_F(TextUnits, FileIsCutAtItsFirstWrite) {
  write_file(dir / "f", "stale stale stale\n");
  open_unit(34, path("f"), unit_role::output);
  write_fmt(34, "('new')");
  // Before the close (a run killed here) the old lines are already gone.
  EXPECT_EQ(read_file(dir / "f").find("stale"), std::string::npos);
  close_unit(34);
  EXPECT_EQ(read_file(dir / "f"), "new\n");
}

TEST_F(TextUnits, UnwrittenFileKeepsItsContentAndMissingFileIsCreated) {
  write_file(dir / "keep", "kept\n");
  open_unit(33, path("keep"), unit_role::output);
  close_unit(33);
  EXPECT_EQ(read_file(dir / "keep"), "kept\n");
  open_unit(33, path("new   "), unit_role::output);  // trailing blanks are not part of the name
  close_unit(33);
  EXPECT_TRUE(fs::exists(dir / "new"));
}

// A write after reads goes at the read position and cuts the file there; a read after it goes on
// behind what was written, and a backspace returns to the written line.
TEST_F(TextUnits, WriteAfterReadsTakesTheReadPosition) {
  open_input("first\nsecond\nthird\n");
  text80 line;
  read_fmt(1, "(a80)", line);
  write_fmt(1, "('new')");
  EXPECT_EQ(read_file(dir / "in"), "first\nnew\n");
  EXPECT_EQ(read_fmt(1, "(a80)", line, true), read_outcome::end_of_file);
  backspace_unit(1);
  backspace_unit(1);
  read_fmt(1, "(a80)", line);
  EXPECT_EQ(line.trimmed(), "new");
  close_unit(1);
  EXPECT_EQ(read_file(dir / "in"), "first\nnew\n");
}

TEST_F(TextUnits, FixedWidthReads) {
  std::string hundred(100, 'y');
  open_input(hundred + "\nshort\nwin\r\n");
  text80 line;
  EXPECT_EQ(read_fmt(1, "(a80)", line), read_outcome::done);
  EXPECT_EQ(line.view(), std::string(80, 'y'));
  EXPECT_EQ(read_fmt(1, "(a80)", line), read_outcome::done);
  EXPECT_EQ(line.view(), "short" + std::string(75, ' '));
  EXPECT_EQ(read_fmt(1, "(A80)", line), read_outcome::done);
  EXPECT_EQ(line.view(), "win" + std::string(77, ' '));
  EXPECT_EQ(read_fmt(1, "(a80)", line, true), read_outcome::end_of_file);
}

TEST_F(TextUnits, OneColumnReadOfALastLineWithoutLineEndTakesTheEndBranch) {
  open_input("first\nx");
  fixed_text<1> c;
  EXPECT_EQ(read_fmt(1, "(a1)", c, true), read_outcome::done);
  EXPECT_EQ(c.chars[0], 'f');
  EXPECT_EQ(read_fmt(1, "(a1)", c, true), read_outcome::end_of_file);
  EXPECT_EQ(c.chars[0], 'x');
}

TEST_F(TextUnits, ReadWithoutBranchEndsNormallyThenMeetsTheEnd) {
  open_input(std::string(80, 'z'));
  text80 line;
  EXPECT_EQ(read_fmt(1, "(a80)", line), read_outcome::done);
  EXPECT_EQ(run_end_status([&] { read_fmt(1, "(a80)", line); }), status_failure);
  EXPECT_EQ(errors(),
            "read start: end of file\napparent state: unit 1 named " + path("in") +
                "\nlast format: (a80)\nlately reading sequential formatted external IO\n");
}

TEST_F(TextUnits, ShortLastLineWithoutLineEndIsTheEndOfTheFile) {
  open_input("short");
  text80 line;
  EXPECT_EQ(run_end_status([&] { read_fmt(1, "(a80)", line); }), status_failure);
  EXPECT_EQ(errors().substr(0, 17), "fmt: end of file\n");
}

TEST_F(TextUnits, BackspaceReturnsToTheLineJustRead) {
  open_input("abc\n12 34\n");
  fixed_text<1> c;
  read_fmt(1, "(a1)", c, true);
  backspace_unit(1);
  text80 line;
  read_fmt(1, "(a80)", line);
  EXPECT_EQ(line.trimmed(), "abc");
  std::int32_t a = 0, b = 0;
  read_list(1, {&a, &b});
  backspace_unit(1);
  read_fmt(1, "(a80)", line);
  EXPECT_EQ(line.trimmed(), "12 34");
}

// Lines of any length are read through with bounded memory: columns past the width are dropped,
// list values are found wherever they stand, and a backspace still returns one line (a regular
// file is read again for a line longer than the buffer keeps).
TEST_F(TextUnits, LongLinesAreReadThrough) {
  const std::string huge(3 << 20, 'h');  // longer than the buffer keeps for a backspace
  const std::string blanks(200000, ' ');
  open_input("first\n" + huge + "\n" + blanks + "1 2.5\n" + std::string(65530, ' ') +
             "12345.678 9\n" + blanks + "\n" + blanks + "\n 7,\nlast\n");
  text80 line;
  read_fmt(1, "(a80)", line);
  EXPECT_EQ(line.trimmed(), "first");
  read_fmt(1, "(a80)", line);
  EXPECT_EQ(line.view(), huge.substr(0, 80));
  backspace_unit(1);
  backspace_unit(1);  // two lines back
  read_fmt(1, "(a80)", line);
  EXPECT_EQ(line.trimmed(), "first");
  fixed_text<1> c;
  read_fmt(1, "(a1)", c, true);
  EXPECT_EQ(c.chars[0], 'h');
  backspace_unit(1);  // over the whole huge line
  read_fmt(1, "(a80)", line);
  EXPECT_EQ(line.view(), huge.substr(0, 80));
  std::int32_t one = 0;
  double two = 0, three = 0;
  std::int32_t nine = 0, seven = 0;
  EXPECT_EQ(read_list(1, {&one, &two}), read_outcome::done);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(two, 2.5);
  // A value across the boundary of the first buffer's worth of the line; lines of blanks are
  // passed over.
  EXPECT_EQ(read_list(1, {&three, &nine, &seven}), read_outcome::done);
  EXPECT_EQ(three, 12345.678);
  EXPECT_EQ(nine, 9);
  EXPECT_EQ(seven, 7);
  backspace_unit(1);
  read_fmt(1, "(a80)", line);
  EXPECT_EQ(line.trimmed(), " 7,");
  read_fmt(1, "(a80)", line);
  EXPECT_EQ(line.trimmed(), "last");
  EXPECT_EQ(read_fmt(1, "(a80)", line, true), read_outcome::end_of_file);
}

// Writes `text` into the named pipe at `path` from a thread of its own, once a reader opens it.
class pipe_writer {
 public:
  pipe_writer(const std::string& path, std::string text)
      : thread_([path, text = std::move(text)] {
          int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
          if (fd < 0) return;
          std::size_t done = 0;
          while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
          }
          ::close(fd);
        }) {}
  ~pipe_writer() { thread_.join(); }

 private:
  std::thread thread_;
};

// "input" that is a named pipe is opened for reading only, read as a stream up to the end its
// writer gives, and a backspace returns one line from what the buffer keeps.
TEST_F(TextUnits, PipeInputIsReadToTheEndItsWriterGives) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  {
    pipe_writer writer(path("fifo"), "* comment\ntitle\n 1 1\n\n 2.5 3 words\nlast");
    open_unit(1, path("fifo"), unit_role::input);
    fixed_text<1> c;
    text80 line;
    read_fmt(1, "(a1)", c, true);
    EXPECT_EQ(c.chars[0], '*');
    read_fmt(1, "(a1)", c, true);
    backspace_unit(1);
    read_fmt(1, "(a80)", line);
    EXPECT_EQ(line.trimmed(), "title");
    std::int32_t a = 0, b = 0, d = 0;
    double r = 0;
    EXPECT_EQ(read_list(1, {&a, &b, &r, &d}), read_outcome::done);
    EXPECT_EQ(r, 2.5);
    EXPECT_EQ(d, 3);
    backspace_unit(1);
    read_fmt(1, "(a80)", line);
    EXPECT_EQ(line.trimmed(), " 2.5 3 words");
    EXPECT_EQ(read_fmt(1, "(a1)", c, true), read_outcome::end_of_file);
    EXPECT_EQ(c.chars[0], 'l');
    EXPECT_EQ(run_end_status([&] { write_fmt(1, "('x')"); }), status_failure);
    EXPECT_EQ(errors().substr(0, 30), "write start: can't write file\n");
  }
  // Of a line longer than the buffer keeps, a pipe keeps the beginning: enough for a fixed-width
  // read after a backspace. A list read that needs more of it ends with a clear report.
  const std::string long_line = std::string(3 << 20, 'x');
  {
    next_case();
    pipe_writer writer(path("fifo"), long_line + "\nnext\n");
    open_unit(1, path("fifo"), unit_role::input);
    fixed_text<1> c;
    text80 line;
    read_fmt(1, "(a1)", c, true);
    backspace_unit(1);
    read_fmt(1, "(a80)", line);
    EXPECT_EQ(line.view(), long_line.substr(0, 80));
    backspace_unit(1);
    read_fmt(1, "(a80)", line);
    EXPECT_EQ(line.view(), long_line.substr(0, 80));
    read_fmt(1, "(a80)", line);
    EXPECT_EQ(line.trimmed(), "next");
  }
  {
    // The last line, without line end, after a list read.
    next_case();
    pipe_writer writer(path("fifo"), "1 2" + std::string(3 << 20, ' '));
    open_unit(1, path("fifo"), unit_role::input);
    std::int32_t a = 0, b = 0;
    read_list(1, {&a, &b});
    EXPECT_EQ(b, 2);
    backspace_unit(1);
    text80 line;
    EXPECT_EQ(read_fmt(1, "(a80)", line), read_outcome::done);
    EXPECT_EQ(line.view(), "1 2" + std::string(77, ' '));
    EXPECT_EQ(read_fmt(1, "(a80)", line, true), read_outcome::end_of_file);
  }
  EXPECT_EQ(errors(), "");
  {
    next_case();
    pipe_writer writer(path("fifo"), "1" + std::string(3 << 20, ' ') + "2\nnext\n");
    open_unit(1, path("fifo"), unit_role::input);
    fixed_text<1> c;
    read_fmt(1, "(a1)", c, true);
    backspace_unit(1);
    std::int32_t a = 0, b = 0;
    EXPECT_EQ(run_end_status([&] { read_list(1, {&a, &b}); }), status_failure);
    EXPECT_EQ(errors(),
              "list in: line too long to read again from this file\napparent state: unit 1 "
              "named " +
                  path("fifo") +
                  "\nlast format: list io\nlately reading sequential formatted "
                  "external IO\n");
  }
}

// A write that fails (the file-size limit here) leaves the file cut back to its last whole line,
// also inside a statement of several lines.
TEST_F(TextUnits, FailedWriteLeavesWholeLines) {
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {};
  struct sigaction saved_action {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved_action);
  struct limit_case {
    rlim_t limit;
    const char* format;
    std::size_t values;  // per statement, each a line of 4 bytes
  };
  const std::vector<limit_case> cases = {
      {1000, "(I3)", 1},            // whole lines up to the limit: the next write fails at once
      {1002, "(I3)", 1},            // a line cut short by the limit
      {1002, "(I3,/,I3,/,I3)", 3},  // a statement of three lines cut in its first line
      {1006, "(I3,/,I3,/,I3)", 3},  // ... in its second line: its first line stays
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.limit);
    next_case();
    write_file(dir / "f", "");
    open_unit(34, path("f"), unit_role::output);
    std::string written;  // the statements that went through, then the one that failed
    struct rlimit limited = saved;
    limited.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    int status = run_end_status([&] {
      for (int i = 1;; ++i) {
        std::vector<fmt_value> values(c.values, std::int32_t{i % 100});
        std::string text = format_statement(c.format, values);
        written += text;
        write_fmt(34, c.format, values);
      }
    });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(status, status_failure);
    EXPECT_EQ(errors().substr(0, 22), "write: File too large\n");
    std::string fits = written.substr(0, c.limit);
    EXPECT_EQ(read_file(dir / "f"), fits.substr(0, fits.rfind('\n') + 1));
  }
  ::sigaction(SIGXFSZ, &saved_action, nullptr);
}

struct list_case {
  std::string text;
  std::vector<char> kinds;  // 'i' integer, 'r' real
  std::vector<double> expected;
  read_outcome outcome;
  std::string next_line;  // what a fixed-width read returns afterwards
};

// Every rule of the list-directed read; variables start at -1.
TEST_F(TextUnits, ListDirectedReads) {
  const std::vector<list_case> cases = {
      {"3*7\nnext\n", {'i', 'i'}, {7, 7}, read_outcome::done, "next"},
      {"5,,6\nnext\n", {'i', 'i', 'i'}, {5, -1, 6}, read_outcome::done, "next"},
      {"1 /\nnext\n", {'i', 'i'}, {1, -1}, read_outcome::done, "next"},
      {"1 2 extra words\nnext\n", {'i', 'i'}, {1, 2}, read_outcome::done, "next"},
      {"2.5D-3 2.5-3 2.5e+1 .5 5.\nnext\n",
       {'r', 'r', 'r', 'r', 'r'},
       {0.0025, 0.0025, 25, 0.5, 5},
       read_outcome::done,
       "next"},
      // Values of one statement over several lines, empty lines passed over.
      {"\n  1\n\n\t2.5\r\n 3\nnext\n", {'i', 'r', 'i'}, {1, 2.5, 3}, read_outcome::done, "next"},
      {"2* 9\nnext\n", {'i', 'i', 'i'}, {-1, -1, 9}, read_outcome::done, "next"},
      {"1,2,\nnext\n", {'i', 'i'}, {1, 2}, read_outcome::done, "next"},
      {"3.\nnext\n", {'i'}, {-1}, read_outcome::error, "next"},
      {"3e0\nnext\n", {'i'}, {-1}, read_outcome::error, "next"},
      {"abc\nnext\n", {'r'}, {-1}, read_outcome::error, "next"},
      {"1 abc\nnext\n", {'r', 'r'}, {1, -1}, read_outcome::error, "next"},
      {"0*5\nnext\n", {'i'}, {-1}, read_outcome::error, "next"},
      {"-2*5\nnext\n", {'i'}, {-1}, read_outcome::error, "next"},
      // A repeat count of any number of digits.
      {"0000000002*1 3\nnext\n", {'i', 'i', 'i'}, {1, 1, 3}, read_outcome::done, "next"},
      {"99999999999*4\nnext\n", {'i', 'i'}, {4, 4}, read_outcome::done, "next"},
      {"1" + std::string(40, '0') + "*2.5\nnext\n",
       {'r', 'r'},
       {2.5, 2.5},
       read_outcome::done,
       "next"},
      {"00000000002* 7\nnext\n", {'i', 'i', 'i'}, {-1, -1, 7}, read_outcome::done, "next"},
      {"0000000000000*5\nnext\n", {'i'}, {-1}, read_outcome::error, "next"},
      {"-0000000002*5\nnext\n", {'i'}, {-1}, read_outcome::error, "next"},
      {"1.5e\nnext\n", {'r'}, {-1}, read_outcome::error, "next"},
      {"12\0 3\nnext\n"s, {'i', 'i'}, {12, -1}, read_outcome::error, "next"},
      {"99999999999 4294967296\nnext\n",
       {'i', 'i'},
       {INT32_MIN, INT32_MIN},
       read_outcome::done,
       "next"},
  };
  for (const list_case& c : cases) {
    reset_units();
    redirect_console(out_fd, err_fd);
    open_input(c.text);
    std::vector<std::int32_t> ints(c.kinds.size(), -1);
    std::vector<double> reals(c.kinds.size(), -1);
    std::vector<list_target> targets;
    for (std::size_t k = 0; k < c.kinds.size(); ++k) {
      if (c.kinds[k] == 'i') {
        targets.push_back(&ints[k]);
      } else {
        targets.push_back(&reals[k]);
      }
    }
    read_outcome outcome = read_outcome::done;
    switch (targets.size()) {
      case 1:
        outcome = read_list(1, {targets[0]}, true);
        break;
      case 2:
        outcome = read_list(1, {targets[0], targets[1]}, true);
        break;
      case 3:
        outcome = read_list(1, {targets[0], targets[1], targets[2]}, true);
        break;
      default:
        outcome = read_list(1, {targets[0], targets[1], targets[2], targets[3], targets[4]}, true);
    }
    EXPECT_EQ(outcome, c.outcome) << c.text;
    for (std::size_t k = 0; k < c.kinds.size(); ++k) {
      double got = c.kinds[k] == 'i' ? ints[k] : reals[k];
      EXPECT_EQ(got, c.expected[k]) << c.text << " variable " << k;
    }
    text80 line;
    read_fmt(1, "(a80)", line);
    EXPECT_EQ(line.trimmed(), c.next_line) << c.text;
  }
}

TEST_F(TextUnits, FailureReportsOfReads) {
  struct failure_case {
    std::string text;
    char kind;  // of the three variables read: 'i' integers, 'r' reals
    std::string first_line;
  };
  const std::string invalid_integer = "invalid integer: read unexpected character";
  const std::string invalid_number = "invalid number: incomprehensible list input";
  const std::string exponent_field = "exponent field: incomprehensible list input";
  const std::vector<failure_case> cases = {
      {"1 2\n", 'i', "list in: end of file"},
      {"x\n", 'i', invalid_number},
      {"1.5\n", 'i', invalid_integer},
      {"0*1\n", 'i', "bad repetition count: incomprehensible list input"},
      {"1e+\n", 'r', exponent_field},
      // In an integer a point or an exponent letter decides over a missing digit.
      {"1e\n", 'i', invalid_integer},
      {"1.5-\n", 'i', invalid_integer},
      {"1d\n", 'i', invalid_integer},
      {"0e\n", 'i', invalid_integer},
      {".\n", 'i', invalid_integer},
      {"-.e\n", 'i', invalid_integer},
      {"2*1e\n", 'i', invalid_integer},
      {"1 2 .\n", 'i', invalid_integer},
      {"1-\n", 'i', exponent_field},
      {"e5\n", 'i', invalid_number},
      {"-e5\n", 'i', invalid_number},
      {"1e\n", 'r', exponent_field},
      {"1.5-\n", 'r', exponent_field},
      {".\n", 'r', invalid_number},
      {"-.e\n", 'r', invalid_number},
      {"2*.\n", 'r', invalid_number},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(std::string(1, c.kind) + " " + c.text);
    reset_units();
    ::ftruncate(err_fd, 0);
    ::lseek(err_fd, 0, SEEK_SET);
    redirect_console(out_fd, err_fd);
    open_input(c.text);
    std::int32_t a = 0, b = 0, d = 0;
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(run_end_status([&] {
                if (c.kind == 'i') {
                  read_list(1, {&a, &b, &d});
                } else {
                  read_list(1, {&x, &y, &z});
                }
              }),
              status_failure);
    EXPECT_EQ(errors(), c.first_line + "\napparent state: unit 1 named " + path("in") +
                            "\nlast format: list io\nlately reading sequential formatted "
                            "external IO\n")
        << c.text;
  }
}

TEST_F(TextUnits, OpenFailures) {
  write_list(console_unit, {"before"});
  EXPECT_EQ(run_end_status([&] { open_unit(34, path("nodir/he.dat"), unit_role::output); }),
            status_failure);
  // No format is current for an open; the last transfer was the console write.
  EXPECT_EQ(errors(), "open: No such file or directory\napparent state: unit 34 named " +
                          path("nodir/he.dat") +
                          "\nlately writing sequential formatted external IO\n");
  EXPECT_EQ(console(), " before\n");
  reset_units();
  redirect_console(out_fd, err_fd);
  EXPECT_EQ(run_end_status([&] { open_unit(34, "   ", unit_role::output); }), status_failure);
  EXPECT_NE(errors().find("open: null file name\n"), std::string::npos);
}

// A folder cannot be opened for reading and writing, so it is opened for reading only: it reads
// as an empty file, and a write to it is refused at its start.
TEST_F(TextUnits, FolderIsOpenedForReadingOnly) {
  fs::create_directory(dir / "folder");
  const std::string state = "apparent state: unit 34 named " + path("folder") + "\nlast format: ";
  struct folder_case {
    std::function<void()> statement;
    std::string report;
  };
  const std::vector<folder_case> cases = {
      {[] { write_fmt(34, "(I3)", {1}); },
       "write start: can't write file\n" + state + "(I3)\nlately writing"},
      {[] { write_list(34, {"x"}); },
       "list output start: can't write file\n" + state + "list io\nlately writing"},
      {[] {
         text80 line;
         read_fmt(34, "(a80)", line);
       },
       "fmt: end of file\n" + state + "(a80)\nlately reading"},
      {[] {
         double x = 0;
         read_list(34, {&x});
       },
       "list in: end of file\n" + state + "list io\nlately reading"},
  };
  for (const folder_case& c : cases) {
    next_case();
    open_unit(34, path("folder"), unit_role::output);
    EXPECT_EQ(run_end_status(c.statement), status_failure);
    EXPECT_EQ(errors(), c.report + " sequential formatted external IO\n");
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
  }
  // With an end-of-file branch the read takes it, and a backspace clears the end again.
  next_case();
  open_unit(34, path("folder"), unit_role::output);
  fixed_text<1> c;
  EXPECT_EQ(read_fmt(34, "(a1)", c, true), read_outcome::end_of_file);
  backspace_unit(34);
  EXPECT_EQ(read_fmt(34, "(a1)", c, true), read_outcome::end_of_file);
  close_unit(34);
  EXPECT_EQ(errors(), "");
}

TEST_F(TextUnits, FailedWritesEndTheRun) {
  write_file(dir / "ro", "read only\n");
  ::chmod(path("ro").c_str(), 0444);
  if (::geteuid() != 0) {
    open_unit(34, path("ro"), unit_role::output);
    EXPECT_EQ(run_end_status([&] { write_fmt(34, "('x')"); }), status_failure);
    EXPECT_NE(errors().find("write start: can't write file\n"), std::string::npos);
    EXPECT_EQ(read_file(dir / "ro"), "read only\n");
  }
  ::ftruncate(err_fd, 0);
  ::lseek(err_fd, 0, SEEK_SET);
  reset_units();
  redirect_console(out_fd, err_fd);
  open_unit(34, "/dev/full", unit_role::output);
  EXPECT_EQ(run_end_status([&] { write_fmt(34, "(I3)", {1}); }), status_failure);
  EXPECT_EQ(errors(),
            "write: No space left on device\napparent state: unit 34 named /dev/full\n"
            "last format: (I3)\nlately writing sequential formatted external IO\n");
}

TEST_F(TextUnits, StopClosesAndCutsEveryUnit) {
  write_file(dir / "f", "0123456789\n0123456789\n");
  open_unit(34, path("f"), unit_role::output);
  write_fmt(34, "('ab')");
  EXPECT_EQ(run_end_status([&] { stop_run(); }), status_normal);
  EXPECT_EQ(read_file(dir / "f"), "ab\n");
  EXPECT_EQ(errors(), "");
}

TEST_F(TextUnits, PauseAnswers) {
  struct pause_case {
    std::string answer;
    bool resumes;
  };
  const std::vector<pause_case> cases = {
      {"go\n", true}, {"GO\n", false}, {"go on\n", false}, {"\n", false}, {"", false}};
  for (const pause_case& c : cases) {
    reset_units();
    ::ftruncate(err_fd, 0);
    ::lseek(err_fd, 0, SEEK_SET);
    redirect_console(out_fd, err_fd);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], c.answer.data(), c.answer.size()),
              static_cast<ssize_t>(c.answer.size()));
    ::close(fds[1]);
    pause_answers_from(fds[0]);
    int status = run_end_status([&] { error_stop(); });
    ::close(fds[0]);
    EXPECT_EQ(status, status_error) << c.answer;
    std::string expected =
        "PAUSE  statement executed\nTo resume execution, type go.  Other input will terminate the "
        "job.\n";
    expected += c.resumes ? "Execution resumes after PAUSE.\n" : "STOP\n";
    EXPECT_EQ(errors(), expected) << c.answer;
  }
}

// ---- Files the run keeps open ----------------------------------------------------------------

class KeptFiles : public testing::TaskFixture {};

// A file the run writes is neither the input nor the check file: by name or as the same file
// under another name, the input first.
TEST_F(KeptFiles, ByNameOrAsTheSameFile) {
  write_file("input", "task\n");
  write_file("check.kvx", "");
  write_file("other", "");
  fs::create_directory("sub");
  fs::create_symlink("input", "input_link");
  fs::create_hard_link("check.kvx", "check_link");
  const std::pair<std::string, kept_file> cases[] = {
      {"input", kept_file::input},
      {"input       ", kept_file::input},  // a name of the input, blank-padded
      {"./input", kept_file::input},
      {"sub/../input", kept_file::input},
      {"input_link", kept_file::input},
      {"check.kvx", kept_file::check},
      {"check_link", kept_file::check},
      {"other", kept_file::none},
      {"missing", kept_file::none},
      {"input/", kept_file::none},
      {"input\0x"s, kept_file::none},  // names no file
  };
  for (const auto& [name, kept] : cases) {
    EXPECT_EQ(file_the_run_keeps(name), kept) << name;
  }
  // The check file linked to the input is the input.
  fs::remove("check.kvx");
  fs::create_hard_link("input", "check.kvx");
  EXPECT_EQ(file_the_run_keeps("check.kvx"), kept_file::input);
  // Not there yet, the input is still the input by its name.
  fs::remove("input");
  EXPECT_EQ(file_the_run_keeps("input"), kept_file::input);
}

// A unit on bytes in memory reads like a regular file, backspace included, and touches no file.
TEST_F(KeptFiles, UnitOnBytesReadsLikeAFile) {
  open_unit_on_bytes(1, "input", "first\nsecond\n");
  text80 line;
  read_fmt(1, "(a80)", line);
  EXPECT_EQ(line.trimmed(), "first");
  read_fmt(1, "(a80)", line);
  backspace_unit(1);
  read_fmt(1, "(a80)", line);
  EXPECT_EQ(line.trimmed(), "second");
  EXPECT_EQ(line_of_unit(1), 2);
  EXPECT_EQ(run_status([&line] { read_fmt(1, "(a80)", line); }), status_failure);
  EXPECT_EQ(errors().substr(0, 17), "fmt: end of file\n");
  EXPECT_FALSE(fs::exists("input"));
}

}  // namespace
}  // namespace korvex
