// Formatted statements: a format text is parsed once into its items (kept for every later
// statement with the same text), then applied to the values of a write or to the fixed-width
// read of a line. The one parser serves both.
#include "textio/format.h"

#include <cctype>
#include <charconv>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "textio/internal.h"

namespace korvex {

using namespace textio_detail;

namespace {

enum class item_kind { literal, skip, slash, scale, value };

struct format_item {
  item_kind kind = item_kind::literal;
  char letter = 0;  // I, F, E, G or A for a value element
  int w = 0;
  int d = 0;
  int n = 0;  // nX count or scale factor
  std::string text;
};

using format_items = std::vector<format_item>;

format_item make_item(item_kind kind, char letter = 0) {
  format_item item;
  item.kind = kind;
  item.letter = letter;
  return item;
}

class format_parser {
 public:
  explicit format_parser(std::string_view text) : s_(text) {}

  format_items parse() {
    skip_blanks();
    expect('(');
    format_items items;
    parse_list(items);
    return items;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;

  [[noreturn]] void bad() const { throw std::logic_error("bad format text: " + std::string(s_)); }
  void skip_blanks() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  void expect(char c) {
    skip_blanks();
    if (i_ >= s_.size() || s_[i_] != c) bad();
    ++i_;
  }
  bool digit_here() const {
    return i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]));
  }
  int number() {
    if (!digit_here()) bad();
    int v = 0;
    auto [end, error] = std::from_chars(s_.data() + i_, s_.data() + s_.size(), v);
    if (error != std::errc()) bad();
    i_ = static_cast<std::size_t>(end - s_.data());
    return v;
  }

  // Elements up to the matching closing parenthesis, with repeat counts expanded.
  void parse_list(format_items& items) {
    for (;;) {
      skip_blanks();
      if (i_ >= s_.size()) bad();
      char c = s_[i_];
      if (c == ')') {
        ++i_;
        return;
      }
      if (c == ',') {
        ++i_;
        continue;
      }
      if (c == '/') {
        ++i_;
        items.push_back(make_item(item_kind::slash));
        continue;
      }
      if (c == '\'' || c == '"') {
        format_item item = make_item(item_kind::literal);
        item.text = quoted(c);
        items.push_back(item);
        continue;
      }
      int repeat = 1;
      bool has_count = digit_here();
      if (has_count) repeat = number();
      skip_blanks();
      if (i_ >= s_.size()) bad();
      char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_])));
      if (letter == '(') {
        ++i_;
        format_items group;
        parse_list(group);
        for (int r = 0; r < repeat; ++r) items.insert(items.end(), group.begin(), group.end());
        continue;
      }
      ++i_;
      switch (letter) {
        case 'X':
          items.push_back(make_item(item_kind::skip));
          items.back().n = has_count ? repeat : 1;
          break;
        case 'P':
          if (!has_count) bad();
          items.push_back(make_item(item_kind::scale));
          items.back().n = repeat;
          break;
        case 'I':
        case 'A': {
          format_item item = make_item(item_kind::value, letter);
          item.w = number();
          for (int r = 0; r < repeat; ++r) items.push_back(item);
          break;
        }
        case 'F':
        case 'E':
        case 'G': {
          format_item item = make_item(item_kind::value, letter);
          item.w = number();
          expect('.');
          item.d = number();
          for (int r = 0; r < repeat; ++r) items.push_back(item);
          break;
        }
        default:
          bad();
      }
    }
  }

  std::string quoted(char quote) {
    ++i_;
    std::string text;
    for (;;) {
      if (i_ >= s_.size()) bad();
      char c = s_[i_++];
      if (c == quote) {
        if (i_ < s_.size() && s_[i_] == quote) {
          text += quote;
          ++i_;
          continue;
        }
        return text;
      }
      text += c;
    }
  }
};

// The items of a format text, parsed at its first statement. The program has a few dozen
// distinct format texts, and a result line repeats one of them a thousand times per pair.
const format_items& parsed(std::string_view format) {
  static std::map<std::string, format_items, std::less<>> cache;
  // Consecutive statements mostly share their format text (the lines of a table, the reads of
  // the comment skipper): the last one found is compared first.
  static const std::pair<const std::string, format_items>* last = nullptr;
  if (last != nullptr && last->first == format) return last->second;
  auto it = cache.find(format);
  if (it == cache.end()) {
    it = cache.emplace(std::string(format), format_parser(format).parse()).first;
  }
  last = &*it;
  return it->second;
}

std::string render_value(const format_item& item, const fmt_value& value, int scale) {
  if (item.letter == 'I') {
    if (auto* v = std::get_if<std::int32_t>(&value)) return render_i(*v, item.w);
  } else if (item.letter == 'A') {
    if (auto* v = std::get_if<std::string_view>(&value)) {
      std::size_t w = static_cast<std::size_t>(item.w);
      if (v->size() >= w) return std::string(v->substr(0, w));
      return pad_left(*v, item.w);
    }
  } else if (auto* v = std::get_if<double>(&value)) {
    switch (item.letter) {
      case 'F':
        return render_f(*v, item.w, item.d);
      case 'E':
        return render_e(*v, item.w, item.d, scale);
      default:
        return render_g(*v, item.w, item.d, scale);
    }
  }
  throw std::logic_error(std::string("value does not fit the format element ") + item.letter);
}

// The width w of a fixed-width read format, "(aw)".
std::size_t read_width(std::string_view format, std::size_t room) {
  const format_items& items = parsed(format);
  if (items.size() != 1 || items[0].kind != item_kind::value || items[0].letter != 'A' ||
      items[0].w < 1 || static_cast<std::size_t>(items[0].w) > room) {
    throw std::logic_error("bad fixed-width read format: " + std::string(format));
  }
  return static_cast<std::size_t>(items[0].w);
}

}  // namespace

namespace {

// The lines of a statement of the format `items`, each followed by '\n', appended to `out`.
void render_statement(const format_items& items, std::span<const fmt_value> values,
                      std::string& out) {
  std::string line;
  int pending_blanks = 0;  // from nX: written only when something follows on the line
  int scale = 0;
  std::size_t next_value = 0;
  auto append = [&](const std::string& s) {
    line.append(static_cast<std::size_t>(pending_blanks), ' ');
    pending_blanks = 0;
    line += s;
  };
  for (const format_item& item : items) {
    switch (item.kind) {
      case item_kind::literal:
        append(item.text);
        break;
      case item_kind::skip:
        pending_blanks += item.n;
        break;
      case item_kind::slash:
        out += line;
        out += '\n';
        line.clear();
        pending_blanks = 0;
        break;
      case item_kind::scale:
        scale = item.n;
        break;
      case item_kind::value:
        if (next_value == values.size()) goto done;
        append(render_value(item, values[next_value++], scale));
        break;
    }
  }
done:
  if (next_value != values.size()) throw std::logic_error("more values than the format text takes");
  out += line;
  out += '\n';
}

}  // namespace

std::string format_statement(std::string_view format, std::span<const fmt_value> values) {
  std::string out;
  render_statement(parsed(format), values, out);
  return out;
}

struct statement_format::items : format_items {};

statement_format::statement_format(std::string_view format)
    : text_(format), items_(std::make_unique<const items>(items{format_parser(format).parse()})) {}

statement_format::~statement_format() = default;

void statement_format::render(std::span<const fmt_value> values, std::string& out) const {
  render_statement(*items_, values, out);
}

void write_rendered_lines(int unit, std::string_view format, std::string_view text) {
  emit(unit, "write start", format, text);
}

void write_fmt(int unit, std::string_view format, std::span<const fmt_value> values) {
  emit(unit, "write start", format, format_statement(format, values));
}

void write_fmt(int unit, std::string_view format, std::initializer_list<fmt_value> values) {
  write_fmt(unit, format, std::span<const fmt_value>(values.begin(), values.size()));
}

read_outcome read_fmt(int unit, std::string_view format, std::span<char> text, bool end_branch) {
  std::size_t w = read_width(format, text.size());
  unit_state& u = connected_unit(unit, "read start");
  if (u.end_of_file) {
    layer().last_transfer_was_read = true;
    if (end_branch) return read_outcome::end_of_file;
    failure_report(unit, u.name, "read start", "end of file", format);
  }
  input_stream& in = begin_read(unit, "read start", format).in;
  auto end_of_file = [&]() {
    u.end_of_file = true;
    if (end_branch) return read_outcome::end_of_file;
    failure_report(unit, u.name, "fmt", "end of file", format);
  };
  if (in.peek() == input_stream::end) return end_of_file();
  // Up to w characters of the line; a carriage return right before the line feed belongs to the
  // line end.
  std::size_t taken = 0;
  bool line_ended = false;
  while (taken < w) {
    int c = in.peek();
    if (c == input_stream::end) break;
    if (c == '\n' || (c == '\r' && in.peek_second() == '\n')) {
      line_ended = true;
      break;
    }
    text[taken++] = static_cast<char>(c);
    in.advance();
  }
  for (std::size_t i = taken; i < w; ++i) text[i] = ' ';
  // A last line without a line end: the end of the file is met while taking the characters (a
  // short line) or while skipping the rest of the line.
  if (taken < w && !line_ended) return end_of_file();
  if (!in.skip_line()) {
    u.end_of_file = true;
    return end_branch ? read_outcome::end_of_file : read_outcome::done;
  }
  return read_outcome::done;
}

}  // namespace korvex
