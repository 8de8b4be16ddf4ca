// A small file read at once, outside the unit table: a file that an option names.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "textio/textio.h"

namespace korvex {

// Reads the named file to its end in chunks into `text`, and returns an empty string on success or
// the problem's wording, with `text` left empty, on failure.
std::string read_whole_file(std::string_view name, std::string& text) {
  text.clear();
  std::string path(name);
  if (path.empty()) return "null file name";
  if (path.find('\0') != std::string::npos) return "invalid file name";
  const platform::file fd = platform::open(path, platform::open_mode::read);
  if (fd == platform::no_file) return std::strerror(errno);
  if (platform::status(fd).kind == platform::file_kind::folder) {
    platform::close(fd);
    return "it is a folder";
  }
  char buffer[1 << 14];
  for (;;) {
    std::int64_t n = platform::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else {
      // The wording is taken before the close, which may change errno.
      std::string problem = std::strerror(errno);
      platform::close(fd);
      // Chunks read before the failure are dropped, so that no partial text reaches the caller.
      text.clear();
      return problem;
    }
  }
  platform::close(fd);
  return {};
}

}  // namespace korvex
