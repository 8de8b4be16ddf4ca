// The pause after an input error, through a real pseudo-terminal: only the exact answer "go"
// resumes; anything else, an empty line included, stops the job. Without any terminal the pause
// cannot read an answer and says the console cannot be opened. Every one of these ends with status
// 1, because an input error always ends the run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/program_runner.h"
#include "support/text_compare.h"

namespace {

namespace fs = std::filesystem;
using korvex::testing::describe_end;
using korvex::testing::difference_hint;
using korvex::testing::make_temp_dir;
using korvex::testing::run_program;
using korvex::testing::run_result;
using korvex::testing::write_file;

// 22 components, one more than a material may have.
constexpr const char* too_many_components = "Too many components\n1 1 1.0 0\n2 0\n1.0 22 SPAR\n";

constexpr const char* component_message =
    " Number of components >  21 !\n"
    "                        press any key...\n";

constexpr const char* pause_prompt =
    "PAUSE  statement executed\n"
    "To resume execution, type go.  Other input will terminate the job.\n";

enum class pause_end { resumes, stops, no_console };

struct pause_case {
  const char* name;
  const char* answer;
  bool with_terminal;
  pause_end end;
  bool stdin_closed = false;  // the program starts with descriptor 0 closed
};

std::ostream& operator<<(std::ostream& os, const pause_case& c) {
  return os << c.name;
}

const pause_case pause_cases[] = {
    {"go_resumes", "go", true, pause_end::resumes},
    {"upper_case_go_stops", "GO", true, pause_end::stops},
    {"go_with_more_text_stops", "go on", true, pause_end::stops},
    {"empty_line_stops", "", true, pause_end::stops},
    {"no_terminal_cannot_open_console", "", false, pause_end::no_console},
    // A closed standard input is no terminal: the answer comes from the controlling terminal.
    {"stdin_closed_go_from_terminal_resumes", "go", true, pause_end::resumes, true},
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return text;
}

// The last line of a text that ends with a newline; empty when it does not end with one.
std::string last_line(const std::string& text) {
  if (text.empty() || text.back() != '\n') return {};
  std::size_t start = text.rfind('\n', text.size() - 2);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, text.size() - 1 - start);
}

class pause_answer : public ::testing::TestWithParam<pause_case> {};

TEST_P(pause_answer, ends_the_run_as_answered) {
  const pause_case& c = GetParam();
  const fs::path work = make_temp_dir(std::string("pause-") + c.name);
  write_file(work / "input", too_many_components);

  const bool stdin_closed = c.stdin_closed;
  const run_result r = run_program(work, c.answer, {}, {}, c.with_terminal,
                                   korvex::testing::default_run_timeout, [stdin_closed] {
                                     if (stdin_closed) ::close(STDIN_FILENO);
                                   });

  EXPECT_FALSE(r.signaled) << describe_end(r);
  EXPECT_EQ(r.status, 1) << describe_end(r) << "\nstandard error:\n" << r.err;
  EXPECT_EQ(r.out, component_message) << difference_hint(component_message, r.out);

  switch (c.end) {
    case pause_end::resumes:
      EXPECT_EQ(r.err, std::string(pause_prompt) + "Execution resumes after PAUSE.\n");
      break;
    case pause_end::stops:
      EXPECT_EQ(r.err, std::string(pause_prompt) + "STOP\n");
      break;
    case pause_end::no_console: {
      const std::string line = last_line(r.err);
      EXPECT_NE(lower(line).find("console"), std::string::npos)
          << "standard error does not end with a line about the console:\n"
          << r.err;
      EXPECT_EQ(r.err.find("Execution resumes"), std::string::npos) << r.err;
      break;
    }
  }

  if (HasFailure()) {
    std::cout << "working folder kept for a look: " << work.string() << "\n";
  } else {
    fs::remove_all(work);
  }
}

INSTANTIATE_TEST_SUITE_P(answers, pause_answer, ::testing::ValuesIn(pause_cases),
                         [](const ::testing::TestParamInfo<pause_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
