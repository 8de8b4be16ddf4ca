// Field rendering and the format-text interpreter of formatted statements.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "textio/textio.h"

namespace korvex {

namespace {

std::string stars(int w) {
  return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*');
}

std::string pad_left(const std::string& s, int w) {
  if (static_cast<int>(s.size()) >= w) return s;
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Infinities and not-a-number values: the word, right-aligned, or asterisks when it does not fit.
std::string render_special(double value, int w) {
  std::string s = std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
  if (static_cast<int>(s.size()) > w && !std::isnan(value)) s = value < 0 ? "-Inf" : "Inf";
  if (static_cast<int>(s.size()) > w) return stars(w);
  return pad_left(s, w);
}

std::string printf_double(const char* conversion, int precision, double value) {
  int n = std::snprintf(nullptr, 0, conversion, precision, value);
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), conversion, precision, value);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

}  // namespace

std::string render_i(std::int64_t value, int w) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) > w) return stars(w);
  return pad_left(s, w);
}

std::string render_f(double value, int w, int d) {
  if (!std::isfinite(value)) return render_special(value, w);
  std::string digits = printf_double("%.*f", d, std::fabs(value));
  if (d == 0) digits += '.';
  bool all_zero = digits.find_first_of("123456789") == std::string::npos;
  std::string sign = (value < 0 && !all_zero) ? "-" : "";
  std::string s = sign + digits;
  int len = static_cast<int>(s.size());
  if (len <= w) return pad_left(s, w);
  // One column short: the leading zero before the point is the one character that may go.
  if (len == w + 1 && digits[0] == '0') return sign + digits.substr(1);
  return stars(w);
}

std::string render_e(double value, int w, int d, int scale) {
  if (!std::isfinite(value)) return render_special(value, w);
  if (scale != 0 && scale != 1) throw std::logic_error("scale factor other than 0 or 1");
  if (d < 1) throw std::logic_error("exponent field without decimals");
  bool negative = value < 0;
  double a = std::fabs(value);
  int significant = scale == 0 ? d : d + 1;
  std::string digits;
  int p = 0;
  if (a == 0) {
    digits.assign(static_cast<std::size_t>(significant), '0');
  } else {
    // d1.d2...e±x from the C library's exact conversion.
    std::string s = printf_double("%.*e", significant - 1, a);
    std::size_t epos = s.find('e');
    for (std::size_t i = 0; i < epos; ++i)
      if (s[i] != '.') digits += s[i];
    int x = std::stoi(s.substr(epos + 1));
    p = scale == 0 ? x + 1 : x;
  }
  std::string mantissa = scale == 0 ? "." + digits : digits.substr(0, 1) + "." + digits.substr(1);
  int ap = p < 0 ? -p : p;
  char sign = p < 0 ? '-' : '+';
  // Two exponent digits after the letter E; a third digit takes the place of the letter.
  char exponent[16];
  if (ap <= 99) {
    std::snprintf(exponent, sizeof exponent, "E%c%02d", sign, ap);
  } else {
    std::snprintf(exponent, sizeof exponent, "%c%03d", sign, ap);
  }
  int needed = (scale == 0 ? d + 5 : d + 6) + (negative ? 1 : 0);
  if (needed > w) return stars(w);
  if (scale == 0 && needed < w) mantissa = "0" + mantissa;
  return pad_left((negative ? "-" : "") + mantissa + exponent, w);
}

std::string render_g(double value, int w, int d, int scale) {
  if (!std::isfinite(value)) return render_special(value, w);
  double a = std::fabs(value);
  if (a == 0) return render_f(value, w - 4, d - 1) + "    ";
  if (a < 0.1) return render_e(value, w, d, scale);
  // The number of digits before the point, chosen on the unrounded value.
  double power = 1;
  for (int i = 0; i <= d; ++i) {
    if (a < power) return render_f(value, w - 4, d - i) + "    ";
    power *= 10;
  }
  return render_e(value, w, d, scale);
}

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

format_item make_item(item_kind kind, char letter = 0) {
  format_item item;
  item.kind = kind;
  item.letter = letter;
  return item;
}

class format_parser {
 public:
  explicit format_parser(std::string_view text) : s_(text) {}

  std::vector<format_item> parse() {
    skip_blanks();
    expect('(');
    std::vector<format_item> items;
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
    while (digit_here()) v = v * 10 + (s_[i_++] - '0');
    return v;
  }

  // Elements up to the matching closing parenthesis, with repeat counts expanded.
  void parse_list(std::vector<format_item>& items) {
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
        std::vector<format_item> group;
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

std::string render_value(const format_item& item, const fmt_value& value, int scale) {
  if (item.letter == 'I') {
    if (auto* v = std::get_if<std::int32_t>(&value)) return render_i(*v, item.w);
  } else if (item.letter == 'A') {
    if (auto* v = std::get_if<std::string_view>(&value)) {
      int w = item.w;
      if (static_cast<int>(v->size()) >= w)
        return std::string(v->substr(0, static_cast<std::size_t>(w)));
      return pad_left(std::string(*v), w);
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

}  // namespace

std::string format_statement(std::string_view format, std::span<const fmt_value> values) {
  std::vector<format_item> items = format_parser(format).parse();
  std::string out;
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
  return out;
}

}  // namespace korvex
