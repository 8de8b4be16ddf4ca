// Files read at once (a file an option names, the tables and the journal of a resumed run),
// the journal's replacement, and a unit that goes on after the lines a resumed run keeps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "textio/internal.h"
#include "textio/textio.h"

namespace korvex {

using namespace textio_detail;

std::string read_regular_file(std::string_view name, std::size_t limit, std::string& bytes) {
  bytes.clear();
  const std::string path = trim_name(name);
  if (path.empty()) return "null file name";
  if (path.find('\0') != std::string::npos) return "invalid file name";
  // Not a pipe or device: opening one could wait for its writer, or take what another reader
  // waits for; nor anything larger than a file of its kind can be.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is no regular file";
  const auto too_large = [limit] {
    return "it holds more than " + std::to_string(limit) + " bytes";
  };
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return too_large();
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::strerror(errno);
  std::string problem;
  // Replaced by something else between the look and the open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) problem = "it is no regular file";
  char buffer[1 << 16];
  while (problem.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) problem = std::strerror(errno);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit) problem = too_large();
  }
  ::close(fd);
  if (!problem.empty()) bytes.clear();
  return problem;
}

std::string replace_file(std::string_view name, std::string_view bytes) {
  const std::string path = trim_name(name);
  const std::string fresh = path + ".new";
  int fd = -1;
  do {
    fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fresh + ": " + std::strerror(errno);
  std::size_t written = 0;
  std::string problem;
  if (!write_all(fd, bytes, written)) problem = fresh + ": " + std::strerror(errno);
  if (::close(fd) != 0 && problem.empty() && errno != EINTR) {
    problem = fresh + ": " + std::strerror(errno);
  }
  if (problem.empty() && ::rename(fresh.c_str(), path.c_str()) != 0) {
    problem = "rename to " + path + ": " + std::strerror(errno);
  }
  if (!problem.empty()) ::unlink(fresh.c_str());
  return problem;
}

void open_unit_after_lines(int unit, std::string_view name, std::int64_t lines) {
  open_unit(unit, name);
  unit_state& u = connected_unit(unit, "open");
  for (std::int64_t k = 0; k < lines; ++k) {
    if (!u.in.skip_line()) failure_report(unit, u.name, "open", "the kept lines are gone", {});
  }
  // What follows the kept lines goes at once, also when nothing more is written.
  if (u.regular && u.writable && ::ftruncate(u.fd, static_cast<off_t>(u.in.position())) != 0) {
    failure_report(unit, u.name, "open", std::strerror(errno), {});
  }
}

std::optional<file_id> identity_of_unit(int unit) {
  auto it = layer().units.find(unit);
  struct stat st {};
  if (it == layer().units.end() || it->second.is_console || it->second.fd < 0 ||
      ::fstat(it->second.fd, &st) != 0) {
    return std::nullopt;
  }
  return identity_of_stat(st);
}

}  // namespace korvex
