// Formatted and list-directed statements: writes and reads of numbered units driven by a format
// text or by the list of values, and the pure field renderers. One call of write_fmt, write_list,
// read_fmt or read_list is one statement. The renderers and statement_format may run on any
// thread; the rest from the main thread only (see textio/units.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvex {

// A decimal digit, 0 to 9 (a byte or a character).
inline bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// ---- Output ----------------------------------------------------------------------------------

using fmt_value = std::variant<std::int32_t, double, std::string_view>;

// Writes one formatted statement: the format text drives the line(s), e.g.
// write_fmt(34, "(6g12.5)", {e, c2, c3, c4, c5, c6}).
void write_fmt(int unit, std::string_view format, std::initializer_list<fmt_value> values = {});
void write_fmt(int unit, std::string_view format, std::span<const fmt_value> values);

using list_item = std::variant<std::int32_t, std::string_view>;

// Writes a list-directed line of texts and integers.
void write_list(int unit, std::initializer_list<list_item> items);

// Field rendering, pure functions (scale is the 1P scale factor, 0 or 1).
std::string render_i(std::int64_t value, int w);
std::string render_f(double value, int w, int d);
std::string render_e(double value, int w, int d, int scale);
std::string render_g(double value, int w, int d, int scale);

// Renders a whole formatted statement to its text, each line followed by '\n'.
std::string format_statement(std::string_view format, std::span<const fmt_value> values);

// A format text parsed once, whose statements may be rendered on any thread (unlike the rest of
// the layer): worker threads render table lines with it, which the main thread then writes.
class statement_format {
 public:
  explicit statement_format(std::string_view format);
  ~statement_format();
  statement_format(const statement_format&) = delete;
  statement_format& operator=(const statement_format&) = delete;

  std::string_view text() const { return text_; }
  // Appends the lines of one statement with these values to `out`, each followed by '\n'.
  void render(std::span<const fmt_value> values, std::string& out) const;

 private:
  struct items;
  std::string text_;
  std::unique_ptr<const items> items_;
};

// Writes the lines of statements of `format` rendered beforehand (whole lines, one or many) to the
// unit in one write, as write_fmt writes one statement: a failed write leaves the file cut to the
// whole lines written and ends the run through the failure report with `format`.
void write_rendered_lines(int unit, std::string_view format, std::string_view text);

// ---- Input -----------------------------------------------------------------------------------

enum class read_outcome { done, end_of_file, error };

// Fixed-width read of one line with "(a80)" or "(a1)" into `text` (its size is at least w).
// With end_branch the caller receives the end-of-file outcome; otherwise it ends the run through
// the failure report.
read_outcome read_fmt(int unit, std::string_view format, std::span<char> text,
                      bool end_branch = false);
// The same into a fixed-length text of the caller: a value whose `chars` are its characters.
template <typename Text>
requires requires(Text& t) {
  std::span<char>(t.chars);
}
read_outcome read_fmt(int unit, std::string_view format, Text& text, bool end_branch = false) {
  return read_fmt(unit, format, std::span<char>(text.chars), end_branch);
}

using list_target = std::variant<std::int32_t*, double*>;

// A value as a list-directed read met it: where it stands, its text, and the variable (the
// index into the targets) it was read for.
struct list_value_note {
  std::int64_t line = 0;
  std::int64_t column = 0;  // 1-based
  std::string text;
  std::size_t target = 0;
  bool comma_follows = false;  // a comma stands right after the text
};

// What one list-directed read met, for a check of the input; the reading is the same with or
// without it.
struct list_read_notes {
  std::vector<list_value_note> values;  // every value given to a variable (no null values)
  // The value that failed, its text up to the next blank, comma or slash; empty text when the
  // file ended where a value was expected. `fault_context` is the failure's context, or empty.
  list_value_note fault;
  std::string_view fault_context;
  // What stood on the line after the statement ended, never read (empty when nothing did).
  list_value_note rest;
};

// List-directed read of integers and reals. With error_branch the caller receives the error
// outcome; the end of the file always ends the run through the failure report. With `notes`, it
// also tells what it met there, also when the run ends in it.
read_outcome read_list(int unit, std::initializer_list<list_target> targets,
                       bool error_branch = false, list_read_notes* notes = nullptr);

}  // namespace korvex
