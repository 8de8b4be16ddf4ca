// What the tests ask of the text layer; no program file includes this header.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace korvex {

// Disconnects every unit without writing anything and restores the console to the process's
// standard streams (and the pause to the terminal).
void reset_units();
// Sends console lines and error-stream texts to other descriptors.
void redirect_console(platform::file out_fd, platform::file err_fd);
// Connects `unit` under `name` to a file in memory that holds `bytes`, as open_unit connects it to
// a regular file.
void open_unit_on_bytes(int unit, std::string_view name, std::string_view bytes);

}  // namespace korvex
