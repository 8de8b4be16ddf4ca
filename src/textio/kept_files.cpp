// What a resumed run needs of the files an earlier run left: their bytes, and a unit that goes on
// after the lines it keeps.
#include <cstdint>
#include <string>

#include "platform/platform.h"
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
  const platform::file_status status = platform::status(path);
  if (status.kind != platform::file_kind::regular || status.size > limit) return false;
  const platform::file fd = platform::open(path, platform::open_mode::read_without_waiting);
  if (fd == platform::no_file) return false;
  bool fine = platform::status(fd).kind == platform::file_kind::regular;
  char buffer[1 << 16];
  while (fine) {
    std::int64_t n = platform::read(fd, buffer, sizeof buffer);
    if (n < 0) fine = false;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit) fine = false;
  }
  platform::close(fd);
  if (!fine) bytes.clear();
  return fine;
}

void open_unit_after_lines(int unit, std::string_view name, std::int64_t lines) {
  open_unit(unit, name, unit_role::output);
  unit_state& u = connected_unit(unit, "open");
  for (std::int64_t k = 0; k < lines; ++k) {
    if (!u.in.skip_line()) failure_report(unit, u.name, "open", "the kept lines are gone", {});
  }
}

}  // namespace korvex
