// Fuzz target of the free-format group reader: groups of integer and real
// targets read from any bytes must end in values or a RunError, with finite
// reals, line numbers within the text and messages of bounded length; every
// value taken agrees with the C library's reading of the same text.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "fuzz_check.h"
#include "input/free_format_reader.h"
#include "reader_inputs.h"

namespace {

using catfield::fuzzing::require;

constexpr std::size_t LONGEST_MESSAGE = 400;
constexpr std::size_t LONGEST_SHOWN_TEXT = 64;
constexpr std::size_t WHOLE_TEXT_SHOWN = 40;  // longer values are shown cut short

// The number after a repeat factor, with D exponents written as E.
std::string value_text(const std::string& shown) {
  const std::size_t star = shown.find('*');
  std::string text = star == std::string::npos ? shown : shown.substr(star + 1);
  for (char& c : text) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  return text;
}

// A value taken from the text must be the one strtod or strtoll reads there
// (a real too small for any double may become 0).
void check_against_library(const catfield::ValueOrigin& origin, bool integer,
                           std::int32_t integer_value, double real_value) {
  if (!origin.given || origin.text.size() > WHOLE_TEXT_SHOWN) return;
  const std::string text = value_text(origin.text);
  char* end = nullptr;
  errno = 0;
  if (integer) {
    const long long expected = std::strtoll(text.c_str(), &end, 10);
    require(end == text.c_str() + text.size() && errno == 0 && expected == integer_value,
            "integer " + text + " read as " + std::to_string(integer_value));
    return;
  }
  const double expected = std::strtod(text.c_str(), &end);
  require(end == text.c_str() + text.size(), "a real the library does not read: " + text);
  const bool underflow = errno == ERANGE && std::fabs(expected) < DBL_MIN;
  require(real_value == expected || (underflow && real_value == 0.0),
          "real " + text + " read as " + std::to_string(real_value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = catfield::fuzzing::decode_group_reader_input(data, size);
  const auto lines =
      static_cast<std::int64_t>(std::count(input.text.begin(), input.text.end(), '\n')) + 1;
  std::istringstream in(input.text);
  catfield::FreeFormatReader reader(in, "fuzz.txt");
  try {
    catfield::fuzzing::read_shaped_groups(
        input, reader,
        [lines](const catfield::fuzzing::GroupShape& shape,
                const std::vector<std::int32_t>& integers, const std::vector<double>& reals,
                const std::vector<catfield::ValueOrigin>& origins) {
          require(origins.size() == shape.count, "a group returned the wrong number of origins");
          for (std::size_t i = 0; i < shape.count; ++i) {
            require(std::isfinite(reals[i]), "a real target is not finite");
            require(origins[i].line_number >= 1 && origins[i].line_number <= lines,
                    "a value's line number lies outside the text");
            require(origins[i].text.size() <= LONGEST_SHOWN_TEXT,
                    "a value's shown text is not bounded");
            check_against_library(origins[i], ((shape.kinds >> (i % 5)) & 1U) != 0, integers[i],
                                  reals[i]);
          }
        });
    catfield::fuzzing::fail("the groups ran past the end of the text without a RunError");
  } catch (const catfield::RunError& error) {
    const std::string message = error.what();
    require(message.rfind("fuzz.txt", 0) == 0, "a message does not name the file: " + message);
    require(message.size() <= LONGEST_MESSAGE, "a message is not bounded: " + message);
  }
  return 0;
}
