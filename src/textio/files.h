// Questions about files answered without opening a unit (what a run would write, which names name
// one file), and files read or replaced at once.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// What tells one existing file from another: its device and inode. Two names of one file (b.dat
// and ./b.dat, sub/../b.dat, a symbolic link and its target) have the same.
struct file_id {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend auto operator<=>(const file_id&, const file_id&) = default;
};

// Whether `name` names the file `file`: by its path or as the same file. A name that holds a NUL
// names none.
bool names_the_file(std::string_view name, std::string_view file);

// Why a file of this name could not be written by a run, or empty when it could: the name holds a
// NUL, the file is a folder or not writable, or its folder is missing or not writable. A symbolic
// link is followed as an open follows it, also when its target does not exist yet.
std::string write_problem(std::string_view name);

// The identity of the existing file `name` (links followed), or none when there is none.
std::optional<file_id> identity_of(std::string_view name);

// True when both names name the same existing file.
bool same_file(std::string_view a, std::string_view b);

// The file a name would open, also one yet to be created: equal for two names exactly when a run
// writing both writes one file (b.dat and ./b.dat, a symbolic link and its target, also a link
// whose target does not exist yet).
std::string file_identity(std::string_view name);

// True when no file of this name exists (a symbolic link whose target is missing included).
bool no_such_file(std::string_view name);

// True when the file of this name is a named pipe (links followed).
bool is_named_pipe(std::string_view name);

// The number of the file's last line when that line has no line end, else 0.
std::int64_t unterminated_last_line(std::string_view name);

// Reads the whole of the regular file `name` (not a unit) into `bytes`, never waiting: a pipe or
// device is refused unopened. Returns why it could not be read (it does not exist, it is no
// regular file, it holds more than `limit` bytes, the system's reason), or empty when it was.
std::string read_regular_file(std::string_view name, std::size_t limit, std::string& bytes);

// Replaces the file `name` by one that holds `bytes`, at once: they go to a file of the name with
// ".new" added, which is then renamed to `name`, so the file is the old one or the new one
// whenever the run is stopped. Returns why it could not, or empty when done.
std::string replace_file(std::string_view name, std::string_view bytes);

}  // namespace korvex
