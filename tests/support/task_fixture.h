// In-process runs of the task routines in a temporary working folder, with the console captured
// and the pause answered from a prepared text.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "textio/run_end.h"
#include "textio/test_hooks.h"

namespace korvex::testing {

class TaskFixture : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  std::filesystem::path previous_dir;
  int out_fd = -1;
  int err_fd = -1;
  int answer_fd = -1;

  void SetUp() override {
    reset_units();
    previous_dir = std::filesystem::current_path();
    dir = make_temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::current_path(dir);
    out_fd = ::open("stdout.capture", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    err_fd = ::open("stderr.capture", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    redirect_console(out_fd, err_fd);
    answer("\n");
  }

  void TearDown() override {
    reset_units();
    ::close(out_fd);
    ::close(err_fd);
    if (answer_fd >= 0) ::close(answer_fd);
    std::filesystem::current_path(previous_dir);
    std::filesystem::remove_all(dir);
  }

  // The operator's line for the next pause.
  void answer(const std::string& line) {
    if (answer_fd >= 0) ::close(answer_fd);
    write_file("answer.capture", line);
    answer_fd = ::open("answer.capture", O_RDONLY | O_CLOEXEC);
    pause_answers_from(answer_fd);
  }

  static void write_file(const std::filesystem::path& p, const std::string& text) {
    testing::write_file(p, text);
  }
  static std::string read_file(const std::filesystem::path& p) { return testing::read_file(p); }

  // Empties the captured console and error stream, and sets up a fresh unit table for the next
  // case.
  void next_case() {
    reset_units();
    ::ftruncate(out_fd, 0);
    ::lseek(out_fd, 0, SEEK_SET);
    ::ftruncate(err_fd, 0);
    ::lseek(err_fd, 0, SEEK_SET);
    redirect_console(out_fd, err_fd);
    answer("\n");
  }

  std::string console() const { return read_file(dir / "stdout.capture"); }
  std::string errors() const { return read_file(dir / "stderr.capture"); }

  // Runs `body`; returns the exit status of the run end it reached, or -1 when it returned.
  template <class F>
  static int run_status(F body) {
    try {
      body();
    } catch (const run_end& end) {
      return end.status;
    }
    return -1;
  }
};

}  // namespace korvex::testing
