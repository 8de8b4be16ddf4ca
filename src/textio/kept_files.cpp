// Files read at once (a file an option names, the tables and the journal of a resumed run), the
// journal's replacement, and a unit that goes on after the lines a resumed run keeps.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "textio/files.h"
#include "textio/internal.h"
#include "textio/units.h"

namespace korvex {

using namespace textio_detail;

std::string read_regular_file(std::string_view name, std::size_t limit, std::string& bytes) {
  bytes.clear();
  const std::string path = trim_name(name);
  if (path.empty()) return "null file name";
  if (path.find('\0') != std::string::npos) return "invalid file name";
  // Not a pipe or device: opening one could wait for its writer, or take what another reader
  // waits for; nor anything larger than a file of its kind can be.
  const platform::file_status status = platform::status(path);
  if (status.kind == platform::file_kind::missing) return std::strerror(errno);
  if (status.kind == platform::file_kind::folder) return "it is a folder";
  if (status.kind != platform::file_kind::regular) return "it is no regular file";
  const auto too_large = [limit] {
    return "it holds more than " + std::to_string(limit) + " bytes";
  };
  if (status.size > limit) return too_large();
  const platform::file fd = platform::open(path, platform::open_mode::read_without_waiting);
  if (fd == platform::no_file) return std::strerror(errno);
  std::string problem;
  // Replaced by something else between the look and the open.
  if (platform::status(fd).kind != platform::file_kind::regular) problem = "it is no regular file";
  char buffer[1 << 16];
  while (problem.empty()) {
    const std::int64_t n = platform::read(fd, buffer, sizeof buffer);
    if (n < 0) problem = std::strerror(errno);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit) problem = too_large();
  }
  platform::close(fd);
  if (!problem.empty()) bytes.clear();
  return problem;
}

std::string replace_file(std::string_view name, std::string_view bytes) {
  const std::string path = trim_name(name);
  const std::string fresh = path + ".new";
  const platform::file fd = platform::open(fresh, platform::open_mode::write_create);
  if (fd == platform::no_file) return fresh + ": " + std::strerror(errno);
  std::size_t written = 0;
  std::string problem;
  if (!platform::truncate(fd, 0) || !write_all(fd, bytes, written)) {
    problem = fresh + ": " + std::strerror(errno);
  }
  if (!platform::close(fd) && problem.empty()) problem = fresh + ": " + std::strerror(errno);
  if (problem.empty() && !platform::rename_over(fresh, path)) {
    problem = "rename to " + path + ": " + std::strerror(errno);
  }
  if (!problem.empty()) platform::remove_file(fresh);
  return problem;
}

void open_unit_after_lines(int unit, std::string_view name, std::int64_t lines) {
  open_unit(unit, name, unit_role::output);
  unit_state& u = connected_unit(unit, "open");
  for (std::int64_t k = 0; k < lines; ++k) {
    if (!u.in.skip_line()) failure_report(unit, u.name, "open", "the kept lines are gone", {});
  }
  // What follows the kept lines goes at once, also when nothing more is written.
  if (u.regular && u.writable && !platform::truncate(u.fd, u.in.position())) {
    failure_report(unit, u.name, "open", std::strerror(errno), {});
  }
}

std::optional<file_id> identity_of_unit(int unit) {
  auto it = layer().units.find(unit);
  if (it == layer().units.end() || it->second.is_console || it->second.fd == platform::no_file) {
    return std::nullopt;
  }
  const platform::file_status status = platform::status(it->second.fd);
  if (status.kind == platform::file_kind::missing) return std::nullopt;
  return identity_of_status(status);
}

}  // namespace korvex
