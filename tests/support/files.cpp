/*
 * Creates uniquely named temporary folders and moves whole files in and out as raw bytes, with
 * failures thrown as exceptions. The folder listing loads its files through read_file, so one
 * unreadable file ends it.
 */
#include "support/files.h"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace korvex::testing {

namespace fs = std::filesystem;

namespace {

// Keeps a folder name to letters, digits and - _ .
std::string sanitize_tag(const std::string& tag) {
  std::string out;
  for (char c : tag) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.';
    // Replacing a slash too keeps the tag a single path component: "a/b" becomes "a_b".
    out.push_back(keep ? c : '_');
  }
  return out.empty() ? std::string("run") : out;
}

}  // namespace

fs::path make_temp_dir(const std::string& tag) {
  std::string pattern = (fs::temp_directory_path() / ("korvex-" + sanitize_tag(tag) + "-XXXXXX"));
  // mkdtemp overwrites the six X in place, so pattern then holds the name of the created folder.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  return fs::path(pattern);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return content;
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path.string());
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::map<std::string, std::string> regular_files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    // symlink_status does not follow links, so a link to a regular file is skipped.
    if (entry.symlink_status().type() != fs::file_type::regular) continue;
    files.emplace(entry.path().filename().string(), read_file(entry.path()));
  }
  return files;
}

}  // namespace korvex::testing
