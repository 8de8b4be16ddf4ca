// Plain text lines, and questions about the files a run would write, answered without touching
// them: what a check of a task asks, and whether a name names a given file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "textio/files.h"
#include "textio/internal.h"
#include "textio/units.h"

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
  std::string at = path;
  // As many links as the system follows; a longer chain is left to the open, which refuses it.
  for (int links = 0; links < 40; ++links) {
    const std::optional<std::string> target = platform::link_target(at);
    if (!target) break;
    const std::filesystem::path to = *target;
    at = (to.is_absolute() ? to : std::filesystem::path(at).parent_path() / to).string();
  }
  return at;
}

// write_problem of a path that is no link, or whose link is followed already.
std::string path_write_problem(const std::string& path) {
  using platform::file_kind;
  if (std::string refusal = refused_here(path); !refusal.empty()) return "it is " + refusal;
  const platform::file_status status = platform::status(path);
  if (status.kind != file_kind::missing) {
    if (status.kind == file_kind::folder) return "it is a folder";
    if (!platform::may_write(path)) {
      return std::string("it cannot be written (") + std::strerror(errno) + ")";
    }
    return {};
  }
  if (errno != ENOENT) return std::strerror(errno);
  std::size_t slash = path.find_last_of(platform::path_separators());
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const file_kind folder_kind = platform::status(folder).kind;
  if (folder_kind == file_kind::missing) return "its folder " + folder + " does not exist";
  if (folder_kind != file_kind::folder) return folder + " is not a folder";
  if (!platform::may_create_in(folder)) return "its folder " + folder + " is not writable";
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

file_id identity_of_status(const platform::file_status& status) {
  return {status.identity.volume, status.identity.index};
}

}  // namespace textio_detail

std::optional<file_id> identity_of(std::string_view name) {
  const std::string path = trim_name(name);
  if (path.find('\0') != std::string::npos) return std::nullopt;
  const platform::file_status status = platform::status(path);
  if (status.kind == platform::file_kind::missing) return std::nullopt;
  return identity_of_status(status);
}

bool is_named_pipe(std::string_view name) {
  const std::string path = trim_name(name);
  return path.find('\0') == std::string::npos &&
         platform::status(path).kind == platform::file_kind::pipe;
}

std::string file_identity(std::string_view name) {
  std::string path = trim_name(name);
  if (path.find('\0') == std::string::npos) {
    const platform::file_status status = platform::status(path);
    if (status.kind != platform::file_kind::missing) {
      return "file " + std::to_string(status.identity.volume) + ":" +
             std::to_string(status.identity.index);
    }
  }
  // A file yet to be created: its path with the links followed, the folders that exist
  // resolved, and "." and ".." taken out.
  return "path " + platform::absolute_path(link_target(path));
}

bool no_such_file(std::string_view name) {
  std::string path = trim_name(name);
  return platform::status(path).kind == platform::file_kind::missing && errno == ENOENT;
}

bool same_file(std::string_view a, std::string_view b) {
  const platform::file_status sa = platform::status(trim_name(a));
  const platform::file_status sb = platform::status(trim_name(b));
  return sa.kind != platform::file_kind::missing && sb.kind != platform::file_kind::missing &&
         sa.identity == sb.identity;
}

bool names_the_file(std::string_view name, std::string_view file) {
  std::string path = trim_name(name);
  if (path.find('\0') != std::string::npos) return false;
  return platform::normal_path(path) == file || same_file(path, file);
}

std::int64_t unterminated_last_line(std::string_view name) {
  std::string path = trim_name(name);
  const platform::file fd = platform::open(path, platform::open_mode::read_without_waiting);
  if (fd == platform::no_file) return 0;
  std::int64_t lines = 0;
  char last = '\n';
  // Only a regular file: a pipe's bytes would be gone for the reader.
  if (platform::status(fd).kind == platform::file_kind::regular) {
    char buffer[1 << 16];
    for (std::int64_t n; (n = platform::read(fd, buffer, sizeof buffer)) > 0;) {
      lines += std::count(buffer, buffer + n, '\n');
      last = buffer[n - 1];
    }
  }
  platform::close(fd);
  return last == '\n' ? 0 : lines + 1;
}

}  // namespace korvex
