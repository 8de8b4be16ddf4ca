// List-directed statements: the text lines of messages, and the reading of integers and reals
// that may stand on one line or continue over several.
#include <string>

#include "textio/format.h"
#include "textio/internal.h"
#include "textio/numbers.h"

namespace korvex {

using namespace textio_detail;

void write_list(int unit, std::initializer_list<list_item> items) {
  std::string out;
  std::string line;
  for (const list_item& item : items) {
    std::string piece;
    std::size_t length;
    if (auto* text = std::get_if<std::string_view>(&item)) {
      piece = std::string(*text);
      length = text->size();
    } else {
      std::int32_t value = std::get<std::int32_t>(item);
      std::string digits = integer_text(value < 0 ? -static_cast<std::int64_t>(value) : value);
      length = digits.size();
      piece = std::string(" ") + (value < 0 ? "-" : "") + digits;
    }
    if (!line.empty() && line.size() + length >= 80) {
      out += line + "\n";
      line.clear();
    }
    if (line.empty() && std::holds_alternative<std::string_view>(item)) line += ' ';
    line += piece;
  }
  out += line + "\n";
  emit(unit, "list output start", "list io", out);
}

namespace {

struct list_error {
  const char* context;
  const char* message;
};

constexpr list_error invalid_number{"invalid number", "incomprehensible list input"};
constexpr list_error invalid_integer{"invalid integer", "read unexpected character"};
constexpr list_error bad_repeat{"bad repetition count", "incomprehensible list input"};
constexpr list_error exponent_field{"exponent field", "incomprehensible list input"};

bool is_blank(int c) {
  return c == ' ' || c == '\t';
}

bool at_line_end(input_stream& in) {
  int c = in.peek();
  return c == '\n' || (c == '\r' && in.peek_second() == '\n');
}

// One value of a list-directed record as scanned, with what makes it no number, if anything.
struct list_value {
  bool null = false;
  decimal_value number;
  const list_error* fault = nullptr;
};

// The digits of a repeat count, which are also the first digits of a value when no star follows.
// A count may have any number of digits; one beyond `bound` serves more variables than any
// statement has, so it stays there.
struct count_digits {
  static constexpr long long bound = 100'000'000'000'000'000;
  long long value = 0;
  void add(char c) {
    if (value < bound) value = value * 10 + (c - '0');
  }
};

// An optional sign and the digits before the point; counts the digits in `digits`.
void scan_sign_and_digits(input_stream& in, decimal_value& v, std::size_t& digits,
                          count_digits* count = nullptr) {
  int c = in.peek();
  if (c == '+' || c == '-') {
    v.sign(static_cast<char>(c));
    in.advance();
  }
  while (is_digit(c = in.peek())) {
    v.integer_digit(static_cast<char>(c));
    if (count != nullptr) count->add(static_cast<char>(c));
    ++digits;
    in.advance();
  }
}

// The rest of a value after the digits before the point: the point and its digits, the exponent.
// After a digit or a point the whole value is taken, also after a fault, so that an integer can
// still tell its point or exponent letter; returns the fault of a value without digits or with an
// empty exponent.
const list_error* scan_rest(input_stream& in, decimal_value& v, std::size_t digits) {
  int c = in.peek();
  if (c == '.') {
    v.point();
    in.advance();
    while (is_digit(c = in.peek())) {
      v.fraction_digit(static_cast<char>(c));
      ++digits;
      in.advance();
    }
  }
  // Without a digit or a point, what follows a sign is not the exponent of a number (-e5).
  if (digits == 0 && !v.has_point()) return &invalid_number;
  const list_error* fault = digits == 0 ? &invalid_number : nullptr;
  c = in.peek();
  bool letter = c == 'E' || c == 'e' || c == 'D' || c == 'd';
  bool sign = c == '+' || c == '-';
  if (letter || sign) {
    v.mark_exponent(letter);
    if (letter) in.advance();
    c = in.peek();
    if (c == '+' || c == '-') {
      v.exponent_sign(static_cast<char>(c));
      in.advance();
    }
    std::size_t exponent_digits = 0;
    while (is_digit(c = in.peek())) {
      v.exponent_digit(static_cast<char>(c));
      ++exponent_digits;
      in.advance();
    }
    if (exponent_digits == 0 && fault == nullptr) fault = &exponent_field;
  }
  return fault;
}

const list_error* scan_value(input_stream& in, decimal_value& v) {
  std::size_t digits = 0;
  scan_sign_and_digits(in, v, digits);
  return scan_rest(in, v, digits);
}

const list_error* assign_value(const list_value& v, const list_target& target) {
  if (v.null) return nullptr;
  if (auto* i = std::get_if<std::int32_t*>(&target)) {
    // A sign exponent alone is allowed: 3-1 is 0.3, truncated to 0. A point or an exponent
    // letter decides over any other fault (1e, 1.5-, .).
    if (v.number.has_point() || v.number.has_exponent_letter()) return &invalid_integer;
    if (v.fault != nullptr) return v.fault;
    **i = v.number.to_int32();
    return nullptr;
  }
  if (v.fault != nullptr) return v.fault;
  *std::get<double*>(target) = v.number.to_double();
  return nullptr;
}

}  // namespace

namespace {

bool ends_a_word(input_stream& in) {
  int c = in.peek();
  return c == input_stream::end || is_blank(c) || c == ',' || c == '/' || at_line_end(in);
}

// The text from `start` to the end of its word, which the position is inside; passes it. A long
// line read again after a backspace on a pipe has only its beginning at hand: no text then.
std::string word_from(input_stream& in, std::int64_t start) {
  if (in.replaying()) return {};
  while (!ends_a_word(in)) in.advance();
  return in.text_since(start);
}

// The rest of the line, passed up to its line end.
std::string rest_of_line(input_stream& in) {
  if (in.replaying()) return {};
  std::int64_t start = in.position();
  for (int c = in.peek(); c != input_stream::end && !at_line_end(in); c = in.peek()) in.advance();
  return in.text_since(start);
}

}  // namespace

read_outcome read_list(int unit, std::initializer_list<list_target> targets, bool error_branch,
                       list_read_notes* notes) {
  constexpr std::string_view format = "list io";
  unit_state& u = connected_unit(unit, "list in");
  if (u.end_of_file) {
    layer().last_transfer_was_read = true;
    failure_report(unit, u.name, "list in", "end of file", format);
  }
  input_stream& in = begin_read(unit, "list in", format).in;
  list_value repeated;
  long long repeats_left = 0;
  std::size_t index = 0;  // of the target served
  // Where the latest value began, for the notes.
  list_value_note value;
  std::int64_t value_start = 0;
  bool repeating = false;  // the value is a copy of a repeat, read already
  auto begin_value = [&] {
    repeating = false;
    if (notes == nullptr) return;
    value = {in.current_line(), in.column(), {}, index, false};
    value_start = in.position();
  };
  auto note_value = [&] {
    if (notes == nullptr) return;
    value.target = index;
    if (value.text.empty()) {
      value.text = in.text_since(value_start);
      value.comma_follows = in.peek() == ',';
    }
    notes->values.push_back(value);
  };
  auto note_fault = [&](std::string_view context, bool in_value) {
    if (notes == nullptr) return;
    std::string text = !in_value   ? std::string()
                       : repeating ? value.text
                                   : word_from(in, value_start);
    notes->fault = value;
    notes->fault.target = index;
    notes->fault.text = std::move(text);
    notes->fault_context = context;
  };
  // On an error the rest of the line where it was found goes before the outcome is given.
  auto fail = [&](const list_error& e) {
    note_fault(e.context, true);
    in.skip_line();
    if (error_branch) return read_outcome::error;
    failure_report(unit, u.name, e.context, e.message, format);
  };
  for (const list_target& target : targets) {
    if (repeats_left > 0) {
      --repeats_left;
      repeating = true;
      if (const list_error* e = assign_value(repeated, target)) return fail(*e);
      if (!repeated.null) note_value();
      ++index;
      continue;
    }
    // Blanks, tabs and line ends before the value: the values may continue over several lines.
    while (is_blank(in.peek()) || at_line_end(in)) in.advance();
    int c = in.peek();
    if (c == input_stream::end) {
      u.end_of_file = true;
      begin_value();
      note_fault("list in", false);
      failure_report(unit, u.name, "list in", "end of file", format);
    }
    if (c == ',') {
      in.advance();
      ++index;
      continue;
    }
    if (c == '/') break;
    begin_value();
    // An optional repeat prefix: a count and a star. Without the star its digits begin the value.
    list_value v;
    count_digits count;
    bool minus = c == '-';
    std::size_t digits = 0;
    scan_sign_and_digits(in, v.number, digits, &count);
    if (in.peek() == '*') {
      if (minus || count.value == 0) return fail(bad_repeat);
      repeats_left = count.value - 1;
      in.advance();
      v = list_value();
      c = in.peek();
      if (c == input_stream::end || is_blank(c) || c == ',' || c == '/' || at_line_end(in)) {
        v.null = true;
      } else {
        v.fault = scan_value(in, v.number);
      }
      repeated = v;
    } else {
      v.fault = scan_rest(in, v.number, digits);
    }
    if (const list_error* e = assign_value(v, target)) return fail(*e);
    if (!v.null) note_value();
    ++index;
    while (is_blank(in.peek())) in.advance();
    if (in.peek() == ',') in.advance();
  }
  // The rest of the line where the statement ended is passed over.
  if (notes != nullptr) {
    notes->rest = {in.current_line(), in.column(), {}, index, false};
    notes->rest.text = rest_of_line(in);
  }
  in.skip_line();
  return read_outcome::done;
}

}  // namespace korvex
