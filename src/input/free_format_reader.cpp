// Free-format values: the scanner of one token, its conversion to a 4-byte
// integer or an 8-byte real, and the separators, empty values, repeat factors
// and slashes that make up a group.
#include "input/free_format_reader.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>
#include <utility>

#include "core/run_error.h"

namespace catfield {

namespace {

// An int rather than a char, so that it differs from all 256 byte values peek can return.
constexpr int END_OF_FILE = std::char_traits<char>::eof();

// Bytes of a token kept for messages.
constexpr std::size_t SHOWN_LENGTH = 40;

// Significant digits kept of a real. Every decimal number halfway between two
// neighbouring doubles has fewer, so the first 800 digits plus one sticky
// digit for the rest round exactly as the whole number would.
constexpr std::size_t MAX_SIGNIFICANT_DIGITS = 800;

// Integers and repeat counts saturate just above the 4-byte range; exponents
// saturate far beyond any double's.
constexpr std::uint64_t MAGNITUDE_CAP = std::uint64_t{1} << 33;
// Tested before the next digit is added, so a stored exponent can pass it by one digit, staying
// below 10^10 and far inside 64 bits.
constexpr std::int64_t EXPONENT_CAP = 1'000'000'000;
// Bounds the exponent text handed to std::from_chars; with at most 801 digits after "0.", both
// ends still lie far outside a double's range, so clamping never changes the outcome.
constexpr std::int64_t DECIMAL_EXPONENT_CLAMP = 100'000;

// Carriage return counts as a blank so that CR LF lines read like LF lines; the line feed is left
// out because it also moves the line count.
bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\r';
}

bool ends_token(int c) {
  return c == END_OF_FILE || is_blank(c) || c == '\n' || c == ',' || c == '/';
}

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

bool is_exponent_letter(int c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

// Where the scanner stands within the value part of a token.
enum class ValuePart {
  start,
  sign,
  integer,
  // A point with no digit after it yet: "5." is a complete real, "." alone is not.
  point,
  fraction,
  exponent_letter,
  exponent_sign,
  exponent_digits,
  // No character leads out of this state, yet the scan goes on to the end of the token so that the
  // message can show it.
  invalid
};

}  // namespace

// Makes file text printable in a message: a quote or backslash gets a backslash before it, and a
// byte outside printable ASCII becomes hex, so byte 0xE9 shows as \xE9.
std::string quote_text(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and index HEX out of bounds.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (byte >= 0x20 && byte < 0x7F) {
      quoted.push_back(c);
    } else {
      quoted += "\\x";
      quoted.push_back(HEX[byte >> 4U]);
      quoted.push_back(HEX[byte & 0x0FU]);
    }
  }
  quoted.push_back('"');
  return quoted;
}

// Reads go straight to the stream's buffer, which the reader does not own and which must outlive
// it.
FreeFormatReader::FreeFormatReader(std::istream& in, std::string file_name)
    : buffer_(in.rdbuf()), file_name_(std::move(file_name)) {}

// A stream without a buffer reads as an empty file.
int FreeFormatReader::peek() {
  if (buffer_ == nullptr) return END_OF_FILE;
  return buffer_->sgetc();
}

// Call only after peek has returned something other than END_OF_FILE, as buffer_ is not checked
// for null here. All consuming goes through this method, which keeps the line number and
// at_line_start_ true to the position.
void FreeFormatReader::advance() {
  const int c = buffer_->sbumpc();
  if (c == '\n') {
    ++line_number_;
    at_line_start_ = true;
  } else if (c != END_OF_FILE) {
    at_line_start_ = false;
    // A carriage return not followed by a line feed is a blank here, but
    // it is how some old editors end every line.
    if (c == '\r' && buffer_->sgetc() != '\n') lone_carriage_return_seen_ = true;
  }
}

// The buffer must already stand at the first character of the given line, since at_line_start_ is
// set without looking. State left from a group in progress is dropped.
void FreeFormatReader::resume_at_line(std::streambuf* buffer, std::int64_t line_number) {
  buffer_ = buffer;
  line_number_ = line_number;
  at_line_start_ = true;
  comma_pending_ = false;
  slash_seen_ = false;
  repeat_left_ = 0;
}

void FreeFormatReader::begin_group() {
  // A group never starts in the middle of a line.
  if (!at_line_start_) end_group();
  comma_pending_ = true;  // a comma before the first value is an empty value
  slash_seen_ = false;
  repeat_left_ = 0;
}

// Drops what is left of the current line, along with unused copies of a repeat factor. At a line
// start it consumes nothing, otherwise a whole unread line would be lost.
void FreeFormatReader::end_group() {
  repeat_left_ = 0;
  if (at_line_start_) return;
  for (int c = peek(); c != END_OF_FILE; c = peek()) {
    advance();
    if (c == '\n') return;
  }
}

// Expects the next character to be part of a token. It does not throw on malformed text: both form
// flags stay false and assign reports it. The ending character stays unread, because read_value
// must still see a comma or slash. For example, "-12.50E3" gives digits "1250", point_position 2
// and exponent 3, that is -0.1250 x 10^5.
FreeFormatReader::Token FreeFormatReader::scan_token() {
  Token token;
  token.line_number = line_number_;
  ValuePart part = ValuePart::start;
  bool signed_value = false;
  bool integer_digits = false;
  bool exponent_negative = false;
  std::size_t length = 0;

  const auto add_significant = [&token](int c) {
    if (token.digits.size() < MAX_SIGNIFICANT_DIGITS) {
      token.digits.push_back(static_cast<char>(c));
    } else if (c != '0') {
      token.digits_truncated_nonzero = true;
    }
  };

  for (int c = peek(); !ends_token(c); c = peek()) {
    advance();
    if (length < SHOWN_LENGTH) token.shown.push_back(static_cast<char>(c));
    // True once only, at the 41st character, so longer tokens get a single "...".
    if (length == SHOWN_LENGTH) token.shown += "...";
    ++length;

    const bool digit = is_digit(c);
    if (c == '*') {
      // A repeat factor: unsigned digits before the first star only.
      if (!token.has_repeat && part == ValuePart::integer && !signed_value) {
        // The digits so far were the count, so the value scan restarts from nothing. The shown
        // text is kept, so a message quotes all of "3*7". "*7", "+3*7" and "2*3*7" do not get here
        // and are invalid.
        token.has_repeat = true;
        token.repeat = static_cast<std::int64_t>(token.magnitude);
        token.magnitude = 0;
        token.digits.clear();
        token.digits_truncated_nonzero = false;
        token.point_position = 0;
        integer_digits = false;
        part = ValuePart::start;
      } else {
        part = ValuePart::invalid;
      }
      continue;
    }
    switch (part) {
      case ValuePart::start:
      case ValuePart::sign:
        if (part == ValuePart::start && (c == '+' || c == '-')) {
          token.negative = c == '-';
          signed_value = true;
          part = ValuePart::sign;
          continue;
        }
        if (c == '.') {
          part = ValuePart::point;
          continue;
        }
        if (!digit) {
          part = ValuePart::invalid;
          continue;
        }
        part = ValuePart::integer;
        [[fallthrough]];
      case ValuePart::integer:
        if (digit) {
          integer_digits = true;
          // Testing before multiplying keeps the result below 10^11, so it cannot overflow; once
          // past the cap it stays there, and assign finds it out of range.
          if (token.magnitude < MAGNITUDE_CAP) {
            token.magnitude = token.magnitude * 10U + static_cast<std::uint64_t>(c - '0');
          }
          // Leading zeros are not kept, so "007" gives digits "7" and point_position 1. The
          // position counts digits beyond the kept 800 too, or the size of a long number would be
          // wrong.
          if (c != '0' || !token.digits.empty()) {
            add_significant(c);
            ++token.point_position;
          }
        } else if (c == '.') {
          part = ValuePart::point;
        } else if (is_exponent_letter(c)) {
          part = ValuePart::exponent_letter;
        } else {
          part = ValuePart::invalid;
        }
        break;
      case ValuePart::point:
      case ValuePart::fraction:
        if (digit) {
          part = ValuePart::fraction;
          // Zeros between the point and the first significant digit only shift the position:
          // "0.0025" gives digits "25" and -2, that is 0.25 x 10^-2.
          if (c == '0' && token.digits.empty()) {
            --token.point_position;
          } else {
            add_significant(c);
          }
        } else if (is_exponent_letter(c) && (integer_digits || part == ValuePart::fraction)) {
          part = ValuePart::exponent_letter;
        } else {
          part = ValuePart::invalid;
        }
        break;
      case ValuePart::exponent_letter:
        if (c == '+' || c == '-') {
          exponent_negative = c == '-';
          part = ValuePart::exponent_sign;
          break;
        }
        // The sign is optional: in "1E5" the digit follows the letter directly.
        [[fallthrough]];
      case ValuePart::exponent_sign:
      case ValuePart::exponent_digits:
        if (digit) {
          part = ValuePart::exponent_digits;
          if (token.exponent < EXPONENT_CAP) token.exponent = token.exponent * 10 + (c - '0');
        } else {
          part = ValuePart::invalid;
        }
        break;
      case ValuePart::invalid:
        break;
    }
  }

  // Applied last, because the cap test above works on a growing positive number.
  if (exponent_negative) token.exponent = -token.exponent;
  // "3*" with nothing after the star stands for three empty values.
  token.value_empty = token.has_repeat && part == ValuePart::start;
  token.integer_form = part == ValuePart::integer;
  token.real_form = part == ValuePart::integer || part == ValuePart::fraction ||
                    part == ValuePart::exponent_digits ||
                    (part == ValuePart::point && integer_digits);
  return token;
}

// The kept value is shown only when the file gave none, so that a message about an untouched
// target still names the number at fault.
std::string FreeFormatReader::value_message(const ValueOrigin& origin, std::string_view kept_value,
                                            std::string_view problem, std::string_view name) const {
  std::string message = file_name_ + " line " + std::to_string(origin.line_number) + ": ";
  if (origin.given) {
    message += quote_text(origin.text);
  } else {
    message.append(kept_value);
    message += " (no value given)";
  }
  message += ' ';
  message.append(problem);
  message += " (";
  message.append(name);
  message += ')';
  return message;
}

// The target is written only after every check has passed, so an empty or rejected value leaves it
// as it was. The name is built only on failure.
void FreeFormatReader::assign(const Token& token, ValueTarget target, const TargetName& name) {
  const ValueOrigin origin{token.line_number, token.shown, true};
  const auto fail = [&](std::string_view problem) {
    throw RunError(value_message(origin, "", problem, name()));
  };
  if (token.value_empty) return;

  if (std::int32_t* const* integer = std::get_if<std::int32_t*>(&target)) {
    // "5.0" is refused for an integer, while "5" is accepted for a real.
    if (!token.integer_form) fail("is not an integer");
    constexpr std::uint64_t LARGEST = std::numeric_limits<std::int32_t>::max();
    // The negative range reaches one further: -2147483648 fits, 2147483648 does not.
    if (token.magnitude > LARGEST + (token.negative ? 1U : 0U)) {
      fail("is outside the range of a 4-byte integer");
    }
    // Negated in 64 bits, as 2147483648 has no 4-byte form to negate.
    const auto magnitude = static_cast<std::int64_t>(token.magnitude);
    **integer = static_cast<std::int32_t>(token.negative ? -magnitude : magnitude);
    return;
  }

  double* const real = std::get<double*>(target);
  if (!token.real_form) fail("is not a real number");
  // No significant digit means zero whatever the exponent, so "0E999" is not out of range. The
  // sign is kept.
  if (token.digits.empty()) {
    *real = token.negative ? -0.0 : 0.0;
    return;
  }
  // 0.<digits> x 10^decimal_exponent, rebuilt in a bounded text.
  std::int64_t decimal_exponent = token.point_position + token.exponent;
  if (decimal_exponent > DECIMAL_EXPONENT_CLAMP) decimal_exponent = DECIMAL_EXPONENT_CLAMP;
  if (decimal_exponent < -DECIMAL_EXPONENT_CLAMP) decimal_exponent = -DECIMAL_EXPONENT_CLAMP;
  std::string text = token.negative ? "-0." : "0.";
  text += token.digits;
  // Any nonzero digit here puts the text just above the kept digits, which is enough to settle a
  // rounding tie.
  if (token.digits_truncated_nonzero) text.push_back('1');
  text.push_back('e');
  text += std::to_string(decimal_exponent);

  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // std::from_chars reports too large and too small alike and leaves value unset, so the exponent
  // decides: "1E400" has 401 and fails, "1E-400" has -399 and becomes 0.
  if (result.ec == std::errc::result_out_of_range) {
    // Below 1 it can only be too small: such a value is 0 to every double.
    if (decimal_exponent > 0) fail("is outside the range of an 8-byte real");
    value = token.negative ? -0.0 : 0.0;
  } else if (result.ec != std::errc()) {
    fail("is not a real number");
  }
  *real = value;
}

// Throws on both paths, with reached_end_ set first so that it outlasts the exception.
void FreeFormatReader::fail_at_end(const TargetName& name) {
  reached_end_ = true;
  // After a final line feed the count already stands on a line that does not exist, so the one
  // before it is reported.
  const std::int64_t last_line = at_line_start_ ? line_number_ - 1 : line_number_;
  if (last_line == 0) throw RunError(file_name_ + ": the file is empty, expected " + name());
  std::string message =
      file_name_ + " line " + std::to_string(last_line) + ": the file ends before " + name();
  // Read with CR alone as its line end, the whole file is one line, and
  // the first group takes all of it.
  if (lone_carriage_return_seen_) {
    message +=
        "; the file ends its lines with CR alone (an old Mac line end), which is not a line end "
        "here: convert its line ends to LF or CR LF";
  }
  throw RunError(message);
}

// Copies of a repeat factor come first, then an earlier slash, then the file. For example,
// "2*5,,7/" read into five targets gives 5, 5, the kept value, 7 and the kept value.
ValueOrigin FreeFormatReader::read_value(ValueTarget target, const TargetName& name) {
  if (repeat_left_ > 0) {
    --repeat_left_;
    // Converted afresh for each target, so one repeated value can fill an integer and then a real.
    assign(repeated_, target, name);
    return {repeated_.line_number, repeated_.shown, !repeated_.value_empty};
  }
  if (slash_seen_) return {line_number_, "", false};

  for (;;) {
    const int c = peek();
    if (c == END_OF_FILE) fail_at_end(name);
    // Line ends separate like blanks, so a group may run over several lines.
    if (is_blank(c) || c == '\n') {
      advance();
      continue;
    }
    if (c == ',') {
      advance();
      // Nothing between two commas: the target keeps its value, and this
      // comma separates the empty value from the next one.
      if (comma_pending_) return {line_number_, "", false};
      comma_pending_ = true;
      continue;
    }
    if (c == '/') {
      advance();
      // This target and the rest of the group keep their values, until begin_group clears the
      // flag.
      slash_seen_ = true;
      return {line_number_, "", false};
    }
    break;
  }

  Token token = scan_token();
  // The next comma now only ends this value; a second one after it marks an empty value.
  comma_pending_ = false;
  if (token.has_repeat && token.repeat < 1) {
    throw RunError(value_message({token.line_number, token.shown, true}, "",
                                 "has a repeat count of 0, expected n*value with n of 1 or more",
                                 name()));
  }
  assign(token, target, name);
  // Taken before the token is moved into repeated_ below.
  ValueOrigin origin{token.line_number, token.shown, !token.value_empty};
  if (token.has_repeat && token.repeat > 1) {
    // This call has used one of the copies.
    repeat_left_ = token.repeat - 1;
    repeated_ = std::move(token);
  }
  return origin;
}

ValueOrigin FreeFormatReader::read_value(ValueTarget target, std::string_view name) {
  return read_value(target, [name] { return std::string(name); });
}

// Returns one origin per target, in order. If a value fails, the targets before it keep what was
// read and the rest of the line stays unread; the next begin_group skips it.
std::vector<ValueOrigin> read_value_group(FreeFormatReader& reader,
                                          std::span<const ValueTarget> targets,
                                          const std::function<std::string(std::size_t)>& name_of) {
  std::vector<ValueOrigin> origins;
  origins.reserve(targets.size());
  reader.begin_group();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    origins.push_back(reader.read_value(targets[i], [&name_of, i] { return name_of(i); }));
  }
  reader.end_group();
  return origins;
}

// Both bounds are allowed. The value is passed beside its origin because a target the file left
// empty is checked too.
void require_within(const FreeFormatReader& reader, const ValueOrigin& origin, std::int32_t value,
                    std::int32_t minimum, std::int32_t maximum, std::string_view name) {
  if (value >= minimum && value <= maximum) return;
  const std::string problem =
      "is outside " + std::to_string(minimum) + ".." + std::to_string(maximum);
  throw RunError(reader.value_message(origin, std::to_string(value), problem, name));
}

}  // namespace catfield
