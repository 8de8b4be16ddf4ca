// Fault cases, each a run of the program in a temporary folder: odd but valid tasks give the tables
// of their plain forms; bad tasks end with a message or the failure report, never a crash or a
// hang; faults of the files a run writes end through the failure report; "input" is never written;
// a killed run leaves no file that mixes new and stale lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/program_runner.h"
#include "support/text_compare.h"

namespace {

namespace fs = std::filesystem;
using namespace korvex::testing;

const fs::path golden = KORVEX_GOLDEN_DIR;

// Fe in Fe with the Burenkov et al. form up to 0.3 MeV: one pair, fast.
const std::string fe_task =
    "Fe self-irradiation, Burenkov form\n1 1 0.3 1\n26 0\n7.8658 1 spar\nfe_fe.dat\n26 55.847 100 "
    "40\nfe_fe2.dat\n";

struct task_run {
  run_result result;
  std::map<std::string, std::string> files;
};

// Runs the program on `input` in a fresh folder; `prepare` may add files first.
task_run run_task(const std::string& input,
                  const std::function<void(const fs::path&)>& prepare = {},
                  const std::string& answer = "") {
  fs::path dir = make_temp_dir("fault");
  write_file(dir / "input", input);
  if (prepare) prepare(dir);
  task_run run{run_program(dir, answer), regular_files(dir)};
  fs::remove_all(dir);
  return run;
}

void expect_input_unchanged(const task_run& run, const std::string& input) {
  auto it = run.files.find("input");
  ASSERT_NE(it, run.files.end());
  EXPECT_EQ(it->second, input);
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST(OddValidTasks, GiveTheTablesOfTheirPlainForms) {
  const task_run plain = run_task(fe_task);
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  ASSERT_EQ(plain.files.count("fe_fe.dat"), 1u);

  // CR LF line ends.
  task_run with_crlf = run_task(crlf(fe_task));
  EXPECT_EQ(with_crlf.result.status, 0);
  EXPECT_EQ(with_crlf.result.out, plain.result.out);
  EXPECT_EQ(with_crlf.files.at("fe_fe.dat"), plain.files.at("fe_fe.dat"));
  EXPECT_EQ(with_crlf.files.at("check.kvx"), plain.files.at("check.kvx"));

  // A title line of 1 MB: the check file shows its first 80 columns.
  std::string long_title = std::string(80, 'T') + std::string(1 << 20, 'x');
  std::string title_task = long_title + fe_task.substr(fe_task.find('\n'));
  std::string short_task = std::string(80, 'T') + fe_task.substr(fe_task.find('\n'));
  task_run long_run = run_task(title_task);
  task_run short_run = run_task(short_task);
  EXPECT_EQ(long_run.result.status, 0);
  EXPECT_EQ(long_run.files.at("check.kvx"), short_run.files.at("check.kvx"));
  EXPECT_EQ(long_run.files.at("fe_fe.dat"), plain.files.at("fe_fe.dat"));
  expect_input_unchanged(long_run, title_task);

  // Names with characters that are odd but legal in a file name.
  for (const std::string name : {"a-b+c=d@e.f", "x#y%z&w", "(p)[q]{r}", "\xc3\xa9t\xc3\xa9.dat",
                                 "a'b\"c;d", "-n", "tab\tname"}) {
    SCOPED_TRACE(name);
    std::string task = fe_task;
    task.replace(task.find("fe_fe.dat"), 9, name);
    task_run odd = run_task(task);
    EXPECT_EQ(odd.result.status, 0) << odd.result.err;
    ASSERT_EQ(odd.files.count(name), 1u);
    EXPECT_EQ(odd.files.at(name), plain.files.at("fe_fe.dat"));
  }
}

struct bad_case {
  const char* what;
  std::string input;
  int status;               // 1: a message; 2: the failure report
  std::string first_error;  // beginning of standard error
};

TEST(BadTasks, EndWithAMessageOrTheFailureReport) {
  std::mt19937 random(20261220);
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>(random() & 0xff);
  const std::string pause = "PAUSE  statement executed\n";
  const std::vector<bad_case> cases = {
      {"NUL byte in a number", std::string("t\n1 1 1\0 0\n", 11), 2, "invalid number: "},
      {"emax too large for a double", "t\n1 1 1e999 0\n2 0\n0 1 SPAR\nf\n6 0 100 40\ng\n", 1,
       pause},
      {"atomic number too large for a double", "t\n1 1 1 0\n2e999 0\n0 1 SPAR\nf\n6 0 100 40\ng\n",
       1, pause},
      // Beyond 32 bits the count is -2147483648, refused as no components.
      {"count too large for an integer", "t\n1 1 1 0\n2 0\n0 99999999999 SPAR\n", 1, pause},
      {"last line without line end", "t\n1 1 1 0\n2 0\n0 1 SPAR\nf\n6 0 100 40\ng", 1, pause},
      {"empty file", "", 1, pause},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    task_run run = run_task(c.input);
    EXPECT_FALSE(run.result.signaled) << describe_end(run.result);
    EXPECT_EQ(run.result.status, c.status) << run.result.err;
    EXPECT_EQ(run.result.err.substr(0, c.first_error.size()), c.first_error);
    expect_input_unchanged(run, c.input);
    EXPECT_EQ(run.files.size(), 2u);  // input and check.kvx, nothing else
  }
  // Binary garbage: any refusal, but a clean one.
  for (int variant = 0; variant < 20; ++variant) {
    std::string input = garbage.substr(static_cast<std::size_t>(variant) * 150, 1500);
    task_run run = run_task(input);
    EXPECT_FALSE(run.result.signaled) << describe_end(run.result);
    EXPECT_TRUE(run.result.status == 1 || run.result.status == 2) << describe_end(run.result);
    expect_input_unchanged(run, input);
  }
}

TEST(BadTasks, MissingInputOrInputThatIsAFolder) {
  fs::path dir = make_temp_dir("fault");
  run_result missing = run_program(dir, "");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out.find("U N E X P E C T E D   E N D"), 2u);
  EXPECT_EQ(read_file(dir / "input"), "");  // created empty
  // A folder is opened for reading only and reads as an immediate end of file.
  fs::remove(dir / "input");
  fs::create_directory(dir / "input");
  run_result folder = run_program(dir, "");
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.out,
            "  U N E X P E C T E D   E N D   O F   I N P U T \n"
            "                         press any key...\n");
  EXPECT_EQ(folder.err,
            "PAUSE  statement executed\nTo resume execution, type go.  Other input will "
            "terminate the job.\nSTOP\n");
  EXPECT_TRUE(fs::is_directory(dir / "input"));
  EXPECT_EQ(read_file(dir / "check.kvx"), "");
  fs::remove_all(dir);
}

// Two components: pairs in the order n_si, n_c, si_si, si_c, k_si, k_c; `fourth_name` replaces
// si_c.dat.
std::string two_component_task(const std::string& fourth_name) {
  return "SiC\n1 1 0.02 0\n7 14.007\n3.21 2 SPAR\nn_si.dat n_c.dat\n14 28.086 50 35\nsi_si.dat " +
         fourth_name + "\n6 12.011 50 20\nk_si.dat k_c.dat\n";
}

TEST(WrittenFileFaults, ResultFileThatCannotBeOpenedOrWritten) {
  const task_run plain = run_task(two_component_task("si_c.dat"));
  ASSERT_EQ(plain.result.status, 0);
  ASSERT_EQ(plain.files.size(), 8u);

  // A folder that does not exist: the earlier pairs' tables complete, the later ones absent.
  task_run missing = run_task(two_component_task("nodir/si.dat"));
  EXPECT_EQ(missing.result.status, 2);
  EXPECT_EQ(missing.result.err,
            "open: No such file or directory\napparent state: unit 34 named nodir/si.dat\n"
            "lately writing sequential formatted external IO\n");
  EXPECT_EQ(missing.files.at("n_si.dat"), plain.files.at("n_si.dat"));
  EXPECT_EQ(missing.files.at("n_c.dat"), plain.files.at("n_c.dat"));
  EXPECT_EQ(missing.files.at("si_si.dat"), plain.files.at("si_si.dat"));
  EXPECT_EQ(missing.files.at("check.kvx"), plain.files.at("check.kvx"));
  EXPECT_EQ(missing.files.size(), 5u);  // input, check.kvx and the three complete tables

  // A full device.
  task_run full = run_task(two_component_task("/dev/full"));
  EXPECT_EQ(full.result.status, 2);
  EXPECT_EQ(full.result.err.substr(0, 31), "write: No space left on device\n");
  EXPECT_NE(full.result.err.find("apparent state: unit 34 named /dev/full\n"), std::string::npos);
  EXPECT_EQ(full.files.at("si_si.dat"), plain.files.at("si_si.dat"));
  EXPECT_EQ(full.files.count("k_si.dat"), 0u);

  // The input file or the check file named as a result file, also under another spelling.
  for (const std::string name : {"input", "./input", "check.kvx", "./check.kvx"}) {
    SCOPED_TRACE(name);
    std::string task = two_component_task(name);
    task_run own = run_task(task);
    EXPECT_EQ(own.result.status, 2);
    std::string which = name.find("input") != std::string::npos ? "input" : "check";
    EXPECT_EQ(own.result.err, "open: the result file is the " + which +
                                  " file\napparent state: unit 34 named " + name +
                                  "\nlately writing sequential formatted external IO\n");
    expect_input_unchanged(own, task);
    EXPECT_EQ(own.files.at("check.kvx"), plain.files.at("check.kvx"));
    EXPECT_EQ(own.files.at("si_si.dat"), plain.files.at("si_si.dat"));
  }
}

// Twelve pairs of 271 energies each: the worker threads run far ahead of the writer and wait for
// room when the open of the second table fails; the run must still end at once, cleanly.
TEST(WrittenFileFaults, FailureWhileWorkersRunAhead) {
  const std::string task =
      "three components\n1 1 0.001 0\n2 0\n5 3 SPAR\na1 nodir/a2 a3\n6 0 1 40\nb1 b2 b3\n14 0 1 "
      "40\nd1 d2 d3\n26 0 1 40\ne1 e2 e3\n";
  for (const char* threads : {"2", "15"}) {
    SCOPED_TRACE(threads);
    fs::path dir = make_temp_dir("ahead");
    write_file(dir / "input", task);
    run_result result = run_program(dir, "", {{"OMP_NUM_THREADS", threads}});
    EXPECT_FALSE(result.signaled) << describe_end(result);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err.substr(0, 32), "open: No such file or directory\n");
    std::map<std::string, std::string> files = regular_files(dir);
    EXPECT_EQ(files.size(), 3u);  // input, check.kvx and the first table
    EXPECT_EQ(std::count(files.at("a1").begin(), files.at("a1").end(), '\n'), 8 + 271);
    fs::remove_all(dir);
  }
}

// A folder is opened for reading only: the first write, a list-directed line, is refused.
TEST(WrittenFileFaults, CheckFileThatCannotBeWritten) {
  task_run run =
      run_task(fe_task, [](const fs::path& dir) { fs::create_directory(dir / "check.kvx"); });
  EXPECT_EQ(run.result.status, 2);
  EXPECT_EQ(run.result.err,
            "list output start: can't write file\napparent state: unit 33 named check.kvx\n"
            "last format: list io\nlately writing sequential formatted external IO\n");
  expect_input_unchanged(run, fe_task);
  EXPECT_EQ(run.files.size(), 1u);
}

// check.kvx that is the input under another name: refused before the task is touched.
TEST(WrittenFileFaults, CheckFileThatIsTheInput) {
  const std::string report =
      "open: the check file is the input file\napparent state: unit 33 named check.kvx\n"
      "lately writing sequential formatted external IO\n";
  using link_maker = void (*)(const fs::path&, const fs::path&);
  const std::pair<const char*, link_maker> links[] = {
      {"symbolic link", [](const fs::path& to, const fs::path& at) { fs::create_symlink(to, at); }},
      {"hard link", [](const fs::path& to, const fs::path& at) { fs::create_hard_link(to, at); }},
  };
  for (const auto& [what, make_link] : links) {
    SCOPED_TRACE(what);
    task_run run = run_task(fe_task, [make = make_link](const fs::path& dir) {
      make(dir / "input", dir / "check.kvx");
    });
    EXPECT_EQ(run.result.status, 2);
    EXPECT_EQ(run.result.err, report);
    EXPECT_EQ(run.result.out, "");
    expect_input_unchanged(run, fe_task);
  }
}

// Starts the program in `dir` with the given thread count and returns its pid; its standard
// output goes to `out_fd`.
pid_t start_program(const fs::path& dir, int out_fd) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("OMP_NUM_THREADS", "1", 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(null_fd, 2);
    ::execl(KORVEX_PROGRAM, KORVEX_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

TEST(KilledRun, LeavesNoFileThatMixesNewAndStaleLines) {
  const std::string expected_table = read_file(golden / "he_in_c/expected/files/he_c.dat");
  const std::string expected_check = read_file(golden / "he_in_c/expected/files/check.kvx");
  std::string stale;
  for (int i = 0; i < 5000; ++i) stale += "stale line of an older run\n";
  for (int signal_number : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    fs::path dir = make_temp_dir("killed");
    fs::copy_file(golden / "he_in_c/input", dir / "input");
    write_file(dir / "he_c.dat", stale);
    write_file(dir / "check.kvx", stale);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t pid = start_program(dir, pipe_fds[1]);
    ::close(pipe_fds[1]);
    // Wait until the first pair has listed its energies up to 0.5 MeV: in the middle of the pair.
    std::string console;
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (console.find("  0.50    \n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      console.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(pid, signal_number);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipe_fds[0]);
    ASSERT_NE(console.find("  0.50    \n"), std::string::npos) << console;
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));

    std::string table = read_file(dir / "he_c.dat");
    EXPECT_EQ(table.find("stale"), std::string::npos);
    EXPECT_GT(table.size(), 8u * 60);
    EXPECT_LT(table.size(), expected_table.size());
    EXPECT_EQ(expected_table.compare(0, table.size(), table), 0) << "not a beginning of the table";
    EXPECT_EQ(table.back(), '\n');
    EXPECT_EQ(read_file(dir / "check.kvx"), expected_check);
    fs::remove_all(dir);
  }
}

// ---- Odd files, closed streams, limits ---------------------------------------------------------

// Sanitizer builds reserve terabytes of address space for their shadow memory, so there the memory
// bound is the sanitizer's own limit of resident memory instead of an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

constexpr rlim_t memory_limit = rlim_t{256} << 20;

void set_limit(int resource, rlim_t soft, rlim_t hard) {
  struct rlimit limit {};
  limit.rlim_cur = soft;
  limit.rlim_max = hard;
  ::setrlimit(resource, &limit);
}

// Ignores SIGPIPE in this process while it lives (a test thread writing to a pipe whose reader
// was killed gets an error instead of ending the test run).
class sigpipe_ignored {
 public:
  sigpipe_ignored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~sigpipe_ignored() { ::sigaction(SIGPIPE, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

// Writes `text` into the named pipe `path` once the program opens it for reading, then closes it;
// with `endless`, repeats `more` after it until the reader is gone. Gives up after a minute.
class fifo_writer {
 public:
  fifo_writer(fs::path path, std::string text, std::string more = {})
      : thread_([this, path, text = std::move(text), more = std::move(more)] {
          int fd = open_when_ready(path, O_WRONLY);
          if (fd < 0) return;
          // A roomy pipe: fewer wake-ups of the reader for an endless text.
          if (!more.empty()) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
          bool ok = write_whole(fd, text);
          while (ok && !more.empty() && !stop_) ok = write_whole(fd, more);
          ::close(fd);
        }) {}
  ~fifo_writer() {
    stop_ = true;
    thread_.join();
  }

  // A pipe end opened without blocking forever: a writer's open fails with ENXIO while there is no
  // reader, so it is tried again.
  static int open_when_ready(const fs::path& path, int mode) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
      }
      if (errno != ENXIO) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

 private:
  static bool write_whole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Reads the named pipe `path` to its end, starting only after `delay`: the program's open for
// writing has to wait for it. The bytes are in text() once the reader is joined.
class fifo_reader {
 public:
  fifo_reader(fs::path path, std::chrono::milliseconds delay)
      : thread_([this, path, delay] {
          std::this_thread::sleep_for(delay);
          int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd < 0) return;
          // No end of file before a writer has come and gone: poll reports that as a hang-up.
          auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[65536];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
              text_.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
              break;
            } else if (errno != EAGAIN && errno != EINTR) {
              break;
            }
          }
          ::close(fd);
        }) {}
  const std::string& text() {
    if (thread_.joinable()) thread_.join();
    return text_;
  }
  ~fifo_reader() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::string text_;
  std::thread thread_;
};

// The longest beginning of `text` that ends a line and is at most `size` bytes long.
std::string whole_lines_within(const std::string& text, std::size_t size) {
  std::string part = text.substr(0, size);
  return part.substr(0, part.rfind('\n') + 1);
}

enum class input_kind {
  file,            // a regular file "input"
  named_pipe,      // "input" is a named pipe that a test thread writes the task into
  standard_input,  // "input" links to /dev/stdin, a pipe that carries the task
};

struct file_fault_case {
  const char* what;
  input_kind input = input_kind::file;
  std::string task = fe_task;
  std::vector<int> closed = {};      // standard descriptors closed when the program starts
  rlim_t file_size = RLIM_INFINITY;  // a limit of the size of written files (SIGXFSZ default)
  std::string fifo = {};             // a written file that is a named pipe, read late by the test
  bool fifo_unread = false;          // no reader ever comes to that pipe
  std::string older_check = {};      // a check.kvx of an older run, present before the run
  int status = 0;
  std::optional<std::string> out = {};            // standard output, when it is checked
  std::string err = {};                           // the beginning of standard error
  std::map<std::string, std::string> files = {};  // every regular file after the run
  std::string fifo_text = {};                     // what the reader of `fifo` receives
};

// Each case is one run of the program in a fresh folder: its exit status, the beginning of its
// error stream and every file it leaves are checked byte for byte.
TEST(FileFaults, OddFilesClosedStreamsAndFailedWritesLoseNothing) {
  const task_run plain = run_task(fe_task);
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  const std::string check = plain.files.at("check.kvx");
  const std::string table = plain.files.at("fe_fe.dat");
  const std::map<std::string, std::string> all = plain.files;
  const std::map<std::string, std::string> without_input = {{"check.kvx", check},
                                                            {"fe_fe.dat", table}};
  // A limit in the middle of a line of the table, and one in the middle of the check file.
  const std::size_t table_limit = table.rfind('\n', table.size() / 2) + 7;
  const std::size_t check_limit = check.find('\n', check.size() / 2) - 5;
  const std::string nul_name("fe\0A.dat", 8);
  std::string nul_task = fe_task;
  nul_task.replace(nul_task.find("fe_fe.dat"), 9, nul_name);
  const std::string too_many = "t\n1 1 1.0 0\n2 0\n1.0 22 SPAR\n";
  const std::string older = "older summary\n";
  // A title of 2 MB through a pipe: read again after the comment test, its first 80 columns.
  const std::string title_rest = fe_task.substr(fe_task.find('\n'));
  const std::string long_title_task = std::string(80, 'T') + std::string(2 << 20, 'x') + title_rest;
  const task_run short_title = run_task(std::string(80, 'T') + title_rest);
  std::string missing_folder_task = fe_task;
  missing_folder_task.replace(missing_folder_task.find("fe_fe.dat"), 9, "nodir/fe.dat");

  const std::vector<file_fault_case> cases = {
      {.what = "standard output closed", .closed = {STDOUT_FILENO}, .out = "", .files = all},
      {.what = "standard error closed, failure report",
       .task = missing_folder_task,
       .closed = {STDERR_FILENO},
       .older_check = older,
       .status = 2,
       .out = "",
       .files = {{"input", missing_folder_task}, {"check.kvx", check}}},
      {.what = "standard error closed, input error",
       .task = too_many,
       .closed = {STDERR_FILENO},
       .older_check = older,
       .status = 1,
       .files = {{"input", too_many}, {"check.kvx", older}}},
      {.what = "standard input closed",
       .closed = {STDIN_FILENO},
       .out = plain.result.out,
       .files = all},
      {.what = "every standard stream closed",
       .closed = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO},
       .older_check = older,
       .out = "",
       .files = all},
      {.what = "input is a named pipe",
       .input = input_kind::named_pipe,
       .out = plain.result.out,
       .files = without_input},
      {.what = "input is a named pipe with a title of 2 MB",
       .input = input_kind::named_pipe,
       .task = long_title_task,
       .out = plain.result.out,
       .files = {{"check.kvx", short_title.files.at("check.kvx")}, {"fe_fe.dat", table}}},
      {.what = "input links to standard input, a pipe",
       .input = input_kind::standard_input,
       .out = plain.result.out,
       .files = without_input},
      {.what = "result file is a named pipe",
       .fifo = "fe_fe.dat",
       .out = plain.result.out,
       .files = {{"input", fe_task}, {"check.kvx", check}},
       .fifo_text = table},
      {.what = "check file is a named pipe",
       .fifo = "check.kvx",
       .out = plain.result.out,
       .files = {{"input", fe_task}, {"fe_fe.dat", table}},
       .fifo_text = check},
      {.what = "result file is a named pipe that nobody reads",
       .fifo = "fe_fe.dat",
       .fifo_unread = true,
       .status = 2,
       .err = "open: no reader of the named pipe in 10 seconds\napparent state: unit 34 named "
              "fe_fe.dat\nlately writing sequential formatted external IO\n",
       .files = {{"input", fe_task}, {"check.kvx", check}}},
      {.what = "check file is a named pipe that nobody reads",
       .fifo = "check.kvx",
       .fifo_unread = true,
       .status = 2,
       .out = "",
       .err = "open: no reader of the named pipe in 10 seconds\napparent state: unit 33 named "
              "check.kvx\nlately writing sequential formatted external IO\n",
       .files = {{"input", fe_task}}},
      {.what = "file-size limit inside the table",
       .file_size = table_limit,
       .status = 2,
       .err = "write: File too large\napparent state: unit 34 named fe_fe.dat\n"
              "last format: (6g12.5)\nlately writing sequential formatted external IO\n",
       .files = {{"input", fe_task},
                 {"check.kvx", check},
                 {"fe_fe.dat", whole_lines_within(table, table_limit)}}},
      {.what = "file-size limit inside the check file",
       .file_size = check_limit,
       .status = 2,
       .out = "",
       .err = "write: File too large\napparent state: unit 33 named check.kvx\n",
       .files = {{"input", fe_task}, {"check.kvx", whole_lines_within(check, check_limit)}}},
      {.what = "result name holding a NUL byte",
       .task = nul_task,
       .status = 2,
       .out = "",
       .err = "open: invalid file name\napparent state: unit 34 named " + nul_name +
              "\nlately writing sequential formatted external IO\n",
       .files = {{"input", nul_task}, {"check.kvx", check}}},
  };
  sigpipe_ignored no_sigpipe;
  for (const file_fault_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = make_temp_dir("file-fault");
    if (!c.older_check.empty()) write_file(dir / "check.kvx", c.older_check);
    int stdin_pipe[2] = {-1, -1};
    std::optional<fifo_writer> writer;
    std::optional<fifo_reader> reader;
    switch (c.input) {
      case input_kind::file:
        write_file(dir / "input", c.task);
        break;
      case input_kind::named_pipe:
        ASSERT_EQ(::mkfifo((dir / "input").c_str(), 0644), 0);
        writer.emplace(dir / "input", c.task);
        break;
      case input_kind::standard_input:
        // cat task | korvex: the task waits in the pipe, whose write end is closed.
        fs::create_symlink("/dev/stdin", dir / "input");
        ASSERT_EQ(::pipe2(stdin_pipe, O_CLOEXEC), 0);
        ASSERT_EQ(::write(stdin_pipe[1], c.task.data(), c.task.size()),
                  static_cast<ssize_t>(c.task.size()));
        ::close(stdin_pipe[1]);
        break;
    }
    if (!c.fifo.empty()) {
      ASSERT_EQ(::mkfifo((dir / c.fifo).c_str(), 0644), 0);
      if (!c.fifo_unread) reader.emplace(dir / c.fifo, std::chrono::milliseconds(300));
    }
    const int pipe_in = stdin_pipe[0];
    const std::vector<int> closed = c.closed;
    const rlim_t file_size = c.file_size;
    run_result result = run_program(dir, "", {}, {}, true, default_run_timeout, [&] {
      if (pipe_in >= 0) ::dup2(pipe_in, STDIN_FILENO);
      if (file_size != RLIM_INFINITY) {
        // As a shell leaves it: the signal would kill the run unless the program ignores it.
        struct sigaction by_default {};
        by_default.sa_handler = SIG_DFL;
        ::sigaction(SIGXFSZ, &by_default, nullptr);
        set_limit(RLIMIT_FSIZE, file_size, RLIM_INFINITY);
      }
      for (int fd : closed) ::close(fd);
    });
    if (pipe_in >= 0) ::close(pipe_in);
    writer.reset();
    EXPECT_FALSE(result.signaled) << describe_end(result);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.out) {
      EXPECT_EQ(*c.out, result.out);
    }
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
    if (!c.closed.empty() && std::count(c.closed.begin(), c.closed.end(), STDERR_FILENO) > 0) {
      EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(folder_difference(c.files, regular_files(dir)), "");
    if (reader) {
      EXPECT_EQ(difference_hint(c.fifo_text, reader->text()), "");
    }
    fs::remove_all(dir);
  }
}

// An endless input ("input" linked to /dev/zero: one line without end; a pipe that gives digits
// without end inside a list-directed value) is read with constant memory: under a limit of memory
// the run goes on until the limit of CPU time ends it, never out of memory.
TEST(FileFaults, EndlessInputRunsInBoundedMemoryUntilStopped) {
  struct endless_case {
    const char* what;
    bool device;  // /dev/zero; otherwise a named pipe of digits
  };
  sigpipe_ignored no_sigpipe;
  for (const endless_case& c : {endless_case{"link to /dev/zero", true},
                                endless_case{"endless digits of the density", false}}) {
    SCOPED_TRACE(c.what);
    fs::path dir = make_temp_dir("endless");
    std::optional<fifo_writer> writer;
    if (c.device) {
      fs::create_symlink("/dev/zero", dir / "input");
    } else {
      ASSERT_EQ(::mkfifo((dir / "input").c_str(), 0644), 0);
      writer.emplace(dir / "input", "endless\n1 1 1 0\n2 0\n7.", std::string(1 << 16, '1'));
    }
    env_additions env;
    if (address_sanitizer) env.push_back({"ASAN_OPTIONS", "hard_rss_limit_mb=256"});
    run_result result = run_program(dir, "", env, {}, true, default_run_timeout, [] {
      if (!address_sanitizer) set_limit(RLIMIT_AS, memory_limit, memory_limit);
      set_limit(RLIMIT_CPU, 2, 4);
      set_limit(RLIMIT_CORE, 0, 0);
    });
    writer.reset();
    EXPECT_TRUE(result.signaled && result.signal == SIGXCPU) << describe_end(result) << "\n"
                                                             << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir / "check.kvx"), "");
    fs::remove_all(dir);
  }
}

// ---- A console that goes away ------------------------------------------------------------------

// What standard output is: a pipe whose reader is gone (`korvex | head -1` once head has ended) or
// a full device.
enum class lost_console { broken_pipe, full_device };

// Points standard output at a console that cannot be written, with SIGPIPE at its default as a
// shell leaves it (the test process ignores it, and a child would inherit that). Runs between fork
// and exec.
void lose_standard_output(lost_console how) {
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &by_default, nullptr);
  int fd = -1;
  if (how == lost_console::broken_pipe) {
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(127);
    ::close(fds[0]);
    fd = fds[1];
  } else {
    fd = ::open("/dev/full", O_WRONLY);
  }
  if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(127);
  ::close(fd);
}

struct lost_console_kind {
  const char* what;
  lost_console how;
  std::string cause;  // the platform's text for the failed write
};

const lost_console_kind lost_consoles[] = {
    {"reader gone", lost_console::broken_pipe, "Broken pipe"},
    {"full device", lost_console::full_device, "No space left on device"},
};

// The console is a run's progress, the tables its product: without a console the run writes every
// file it writes with one, ends with the same status and error stream, and notes the lost console
// once, at its first console line.
TEST(ConsoleFaults, ARunWithoutItsConsoleWritesEveryFile) {
  const std::pair<const char*, std::string> tasks[] = {
      {"whole run of six tables", two_component_task("si_c.dat")},
      {"input error: message lines, pause", "t\n1 1 1.0 0\n2 0\n1.0 22 SPAR\n"},
      {"failure report after console lines", two_component_task("nodir/si.dat")},
  };
  for (const auto& [what, task] : tasks) {
    SCOPED_TRACE(what);
    const task_run with_console = run_task(task);
    ASSERT_FALSE(with_console.result.out.empty());
    for (const lost_console_kind& lost : lost_consoles) {
      SCOPED_TRACE(lost.what);
      fs::path dir = make_temp_dir("lost-console");
      write_file(dir / "input", task);
      const lost_console how = lost.how;
      run_result result = run_program(dir, "", {}, {}, true, default_run_timeout,
                                      [how] { lose_standard_output(how); });
      EXPECT_FALSE(result.signaled) << describe_end(result);
      EXPECT_EQ(result.status, with_console.result.status) << result.err;
      EXPECT_EQ(result.err, "console lost (write: " + lost.cause +
                                "): the run goes on without console lines\n" +
                                with_console.result.err);
      EXPECT_EQ(folder_difference(with_console.files, regular_files(dir)), "");
      fs::remove_all(dir);
    }
  }
}

// For an option the console lines are what was asked for: a failed console write is the failure
// report, and nothing is touched.
TEST(ConsoleFaults, AnOptionWhoseAnswerCannotBeWrittenFails) {
  for (const std::string option : {"--check", "--help", "--version"}) {
    for (const lost_console_kind& lost : lost_consoles) {
      SCOPED_TRACE(option + ", " + lost.what);
      fs::path dir = make_temp_dir("lost-console");
      write_file(dir / "input", fe_task);
      const lost_console how = lost.how;
      run_result result = run_program(dir, "", {}, {}, true, default_run_timeout,
                                      [how] { lose_standard_output(how); }, {option});
      EXPECT_FALSE(result.signaled) << describe_end(result);
      EXPECT_EQ(result.status, 2) << result.err;
      const std::string report = "write: " + lost.cause + "\napparent state: unit 6 (unnamed)\n";
      EXPECT_EQ(result.err.substr(0, report.size()), report);
      EXPECT_EQ(regular_files(dir), (std::map<std::string, std::string>{{"input", fe_task}}));
      fs::remove_all(dir);
    }
  }
}

}  // namespace
