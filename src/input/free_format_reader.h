// Reader of free-format values, the text form of both input files: groups of
// integers and reals separated by blanks, tabs or commas, with n* repeat
// factors, empty values that keep a target's value and a slash that ends a
// group early. It counts lines so that every message can name one.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace catfield {

// Where one value of a group goes: a 4-byte integer or an 8-byte real.
using ValueTarget = std::variant<std::int32_t*, double*>;

// How a target got its value, for messages about it.
struct ValueOrigin {
  std::int64_t line_number = 0;  // line of the value's text, or of the group's end
  std::string text;              // the value as written ("3*0.25"), shortened when very long
  bool given = false;            // false: an empty value or a slash kept the previous value
};

// Names a target in messages ("grid_rows", "T(1,2,3) of lag block 2"); only
// called when a message is built.
using TargetName = std::function<std::string()>;

// Reads groups of values from a stream, one after the other. A group starts
// on a new line, may span lines, and the rest of the line that holds its last
// value is skipped unexamined. Every failure throws RunError naming the file
// and line. Memory stays bounded whatever the bytes, however long the lines.
class FreeFormatReader {
 public:
  // file_name is used in messages only.
  FreeFormatReader(std::istream& in, std::string file_name);

  // Starts a group at the start of the next line not yet read.
  void begin_group();

  // Fills target from the next value of the group, or leaves it unchanged for
  // an empty value or after a slash. Throws RunError for text that is not a
  // number of the target's type, a value outside its type's range, or the end
  // of the file.
  ValueOrigin read_value(ValueTarget target, const TargetName& name);
  ValueOrigin read_value(ValueTarget target, std::string_view name);

  // Ends the group: drops what is left of a repeat factor and skips the rest
  // of the current line, so that the next group starts on the following line.
  void end_group();

  // "<file> line <n>: <quoted text or kept value> <problem> (<name>)", the
  // form of every message about one value; kept_value is the target's value
  // as text, shown when the origin was not given in the file.
  std::string value_message(const ValueOrigin& origin, std::string_view kept_value,
                            std::string_view problem, std::string_view name) const;

  const std::string& file_name() const { return file_name_; }

  // True once a value was looked for at the end of the file.
  bool reached_end() const { return reached_end_; }

  // The line of the next byte, and whether that byte starts it.
  std::int64_t line_number() const { return line_number_; }
  bool at_line_start() const { return at_line_start_; }

  // Reads on from `buffer`, whose first byte starts line `line_number`, as
  // if the bytes before it had been read by this reader: for a caller that
  // read some whole lines itself and found them to say nothing beyond their
  // values. No group is open then.
  void resume_at_line(std::streambuf* buffer, std::int64_t line_number);

 private:
  // A token scanned from the file, reduced to what conversion needs.
  struct Token {
    std::int64_t line_number = 0;
    std::string shown;        // the text as written, up to a bounded length
    std::int64_t repeat = 1;  // the n of n*, saturated; 1 without a repeat factor
    bool has_repeat = false;
    bool value_empty = true;    // "n*" alone stands for n empty values
    bool integer_form = false;  // optional sign and digits only
    bool real_form = false;     // a valid real value (an integer form is one too)
    bool negative = false;
    std::uint64_t magnitude = 0;            // integer value, saturated above the 4-byte range
    std::string digits;                     // significant digits, leading zeros dropped, bounded
    bool digits_truncated_nonzero = false;  // a dropped digit beyond the bound was not 0
    std::int64_t point_position = 0;        // value = 0.<digits> x 10^(point + exponent)
    std::int64_t exponent = 0;              // saturated
  };

  int peek();
  void advance();
  Token scan_token();
  void assign(const Token& token, ValueTarget target, const TargetName& name);
  [[noreturn]] void fail_at_end(const TargetName& name);

  std::streambuf* buffer_;  // null for a stream without one: read as empty
  std::string file_name_;
  std::int64_t line_number_ = 1;  // line of the next character
  bool at_line_start_ = true;
  bool lone_carriage_return_seen_ = false;  // a CR without LF after it, so far
  bool reached_end_ = false;
  // State of the current group.
  bool comma_pending_ = false;  // a comma was seen since the last value
  bool slash_seen_ = false;
  std::int64_t repeat_left_ = 0;  // further copies of repeated_ still to hand out
  Token repeated_;
};

// Reads one whole group: every target in order, then the rest of the line is
// skipped. name_of(i) names targets[i] in messages. Returns each target's origin.
std::vector<ValueOrigin> read_value_group(FreeFormatReader& reader,
                                          std::span<const ValueTarget> targets,
                                          const std::function<std::string(std::size_t)>& name_of);

// Throws RunError "<file> line <n>: "<text>" is outside <minimum>..<maximum>
// (<name>)" unless value lies within the bounds; value is the target's value
// after its group was read, origin how it got there.
void require_within(const FreeFormatReader& reader, const ValueOrigin& origin, std::int32_t value,
                    std::int32_t minimum, std::int32_t maximum, std::string_view name);

// The text of a file put in quotes for a message: non-printable bytes as \xNN,
// quotes and backslashes escaped.
std::string quote_text(std::string_view text);

}  // namespace catfield
