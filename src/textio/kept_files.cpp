// What a resumed run needs of the files an earlier run left: their bytes, and a unit that goes on
// after the lines it keeps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "textio/internal.h"
#include "textio/textio.h"

namespace korvex {

using namespace textio_detail;

bool read_regular_file(std::string_view name, std::size_t limit, std::string& bytes) {
  bytes.clear();
  const std::string path = trim_name(name);
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // Not a pipe or device: opening one could wait for its writer or take what another reader
  // waits for.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return false;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool fine = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[1 << 16];
  while (fine) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fine = false;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit) fine = false;
  }
  ::close(fd);
  if (!fine) bytes.clear();
  return fine;
}

void open_unit_after_lines(int unit, std::string_view name, std::int64_t lines) {
  open_unit(unit, name);
  unit_state& u = connected_unit(unit, "open");
  for (std::int64_t k = 0; k < lines; ++k) {
    if (!u.in.skip_line()) failure_report(unit, u.name, "open", "the kept lines are gone", {});
  }
}

}  // namespace korvex
