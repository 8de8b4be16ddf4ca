// Plain text lines, and questions about the files a run would write, answered without touching
// them: what a check of a task asks, and the rule that a written file is none the run keeps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "task/unit_numbers.h"
#include "textio/internal.h"
#include "textio/textio.h"

namespace korvex {

using namespace textio_detail;

void capture_console(std::vector<std::string>* lines) {
  layer().console_capture = lines;
}

namespace textio_detail {

void capture_lines(std::vector<std::string>& lines, std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

}  // namespace textio_detail

void write_text(int unit, std::string_view line) {
  std::string text(line);
  text += '\n';
  emit(unit, "write start", "(a)", text);
}

namespace {

// The path an open of `path` reaches: the symbolic links of its last part followed, also one
// whose target does not exist yet (an open that creates the file creates its target).
std::string link_target(const std::string& path) {
  std::filesystem::path at = path;
  // As many links as the system follows; a longer chain is left to the open, which refuses it.
  for (int links = 0; links < 40; ++links) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(at, error);
    if (error) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at.string();
}

// write_problem of a path that is no link, or whose link is followed already.
std::string path_write_problem(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (::access(path.c_str(), W_OK) != 0) {
      return std::string("it cannot be written (") + std::strerror(errno) + ")";
    }
    return {};
  }
  if (errno != ENOENT) return std::strerror(errno);
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  if (::stat(folder.c_str(), &st) != 0) return "its folder " + folder + " does not exist";
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "its folder " + folder + " is not writable";
  return {};
}

}  // namespace

std::string write_problem(std::string_view name) {
  std::string path = trim_name(name);
  if (path.find('\0') != std::string::npos) return "invalid file name";
  if (path.empty()) return "null file name";
  std::string target = link_target(path);
  std::string problem = path_write_problem(target);
  if (!problem.empty() && target != path) return "it is a link to " + target + ", and " + problem;
  return problem;
}

namespace textio_detail {

file_id identity_of_stat(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace textio_detail

std::optional<file_id> identity_of(std::string_view name) {
  const std::string path = trim_name(name);
  struct stat st;
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_of_stat(st);
}

std::string file_identity(std::string_view name) {
  std::string path = trim_name(name);
  if (const std::optional<file_id> id = identity_of(path)) {
    return "file " + std::to_string(id->device) + ":" + std::to_string(id->inode);
  }
  // A file yet to be created: its path with the links followed, the folders that exist
  // resolved, and "." and ".." taken out.
  std::error_code error;
  std::filesystem::path at = std::filesystem::absolute(link_target(path), error);
  std::filesystem::path resolved = std::filesystem::weakly_canonical(at, error);
  return "path " + (error ? at.lexically_normal() : resolved).string();
}

bool no_such_file(std::string_view name) {
  std::string path = trim_name(name);
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool is_named_pipe(std::string_view name) {
  const std::string path = trim_name(name);
  struct stat st;
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
         S_ISFIFO(st.st_mode);
}

bool same_file(std::string_view a, std::string_view b) {
  const std::optional<file_id> ia = identity_of(a);
  return ia && ia == identity_of(b);
}

kept_file file_the_run_keeps(std::string_view name) {
  std::string path = trim_name(name);
  if (path.find('\0') != std::string::npos) return kept_file::none;
  auto is = [&path](std::string_view kept) {
    return std::filesystem::path(path).lexically_normal() == std::filesystem::path(kept) ||
           same_file(path, kept);
  };
  if (is(input_file_name)) return kept_file::input;
  if (is(check_file_name)) return kept_file::check;
  return kept_file::none;
}

void refuse_kept_file(int unit, std::string_view name, std::string_view what) {
  switch (file_the_run_keeps(name)) {
    case kept_file::input:
      fail_open(unit, name, std::string(what) + " is the input file");
    case kept_file::check:
      fail_open(unit, name, std::string(what) + " is the check file");
    case kept_file::none:
      break;
  }
}

std::int64_t unterminated_last_line(std::string_view name) {
  std::string path = trim_name(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  std::int64_t lines = 0;
  char last = '\n';
  // Only a regular file: a pipe's bytes would be gone for the reader.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      lines += std::count(buffer, buffer + n, '\n');
      last = buffer[n - 1];
    }
  }
  ::close(fd);
  return last == '\n' ? 0 : lines + 1;
}

}  // namespace korvex
