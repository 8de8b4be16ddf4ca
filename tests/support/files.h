// File helpers of the tests: temporary working folders, whole files in and out.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace korvex::testing {

// A new empty folder under the system temporary folder; its name contains `tag`.
std::filesystem::path make_temp_dir(const std::string& tag);

// The whole file as bytes; throws std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file with exactly `content`; throws std::runtime_error on failure.
void write_file(const std::filesystem::path& path, const std::string& content);

// Name -> content of every regular file directly in `dir` (no subfolders, no symbolic links).
std::map<std::string, std::string> regular_files(const std::filesystem::path& dir);

}  // namespace korvex::testing
