// What the tests ask of the text layer: a fresh unit table, the console on other descriptors and
// a unit connected to bytes held in memory.
#include "textio/test_hooks.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "textio/internal.h"
#include "textio/units.h"

namespace korvex {

using namespace textio_detail;

void reset_units() {
  text_layer& t = layer();
  for (auto& [unit, u] : t.units)
    if (!u.is_console && u.fd != platform::no_file) platform::close(u.fd);
  t.units.clear();
  t.out_fd = platform::standard_output();
  t.err_fd = platform::standard_error();
  t.operator_fd = platform::no_file;
  t.last_transfer_was_read = false;
  t.mode = text_mode::run;
  t.console_capture = nullptr;
  t.console_lost = false;
  t.connect_console();
}

void redirect_console(platform::file out_fd, platform::file err_fd) {
  text_layer& t = layer();
  t.out_fd = out_fd;
  t.err_fd = err_fd;
  t.units[console_unit].fd = out_fd;
}

void open_unit_on_bytes(int unit, std::string_view name, std::string_view bytes) {
  close_unit(unit);
  std::string path = trim_name(name);
  const platform::file fd = platform::open_anonymous_file();
  if (fd == platform::no_file) failure_report(unit, path, "open", std::strerror(errno), {});
  std::size_t written = 0;
  if (!write_all(fd, bytes, written) || !platform::seek(fd, 0)) {
    int error = errno;
    platform::close(fd);
    failure_report(unit, path, "open", std::strerror(error), {});
  }
  connect_unit(unit, path, fd, true);
}

}  // namespace korvex
