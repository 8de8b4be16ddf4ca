// A small file read at once, outside the unit table: a file that an option names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "textio/textio.h"

namespace korvex {

std::string read_whole_file(std::string_view name, std::string& text) {
  text.clear();
  std::string path(name);
  if (path.empty()) return "null file name";
  if (path.find('\0') != std::string::npos) return "invalid file name";
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return "it is a folder";
  }
  char buffer[1 << 14];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      std::string problem = std::strerror(errno);
      ::close(fd);
      text.clear();
      return problem;
    }
  }
  ::close(fd);
  return {};
}

}  // namespace korvex
