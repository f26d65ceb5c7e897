// Fuzz target of the free-format group reader: groups of integer and real
// targets read from any bytes must end in values or a RunError, with finite
// reals, line numbers within the text and messages of bounded length.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_error.h"
#include "fuzz_check.h"
#include "input/free_format_reader.h"
#include "reader_inputs.h"

namespace {

using catfield::fuzzing::require;

constexpr std::size_t LONGEST_MESSAGE = 400;
constexpr std::size_t LONGEST_SHOWN_TEXT = 64;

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
        [lines](const catfield::fuzzing::GroupShape& shape, const std::vector<std::int32_t>&,
                const std::vector<double>& reals,
                const std::vector<catfield::ValueOrigin>& origins) {
          require(origins.size() == shape.count, "a group returned the wrong number of origins");
          for (std::size_t i = 0; i < shape.count; ++i) {
            require(std::isfinite(reals[i]), "a real target is not finite");
            require(origins[i].line_number >= 1 && origins[i].line_number <= lines,
                    "a value's line number lies outside the text");
            require(origins[i].text.size() <= LONGEST_SHOWN_TEXT,
                    "a value's shown text is not bounded");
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
