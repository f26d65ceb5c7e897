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

namespace {

using catfield::fuzzing::require;

constexpr std::size_t LONGEST_MESSAGE = 400;

// One group's shape from one byte: 1 to 8 targets, each an integer or a real.
struct Shape {
  std::size_t count;
  unsigned kinds;  // bit i set: target i is an integer
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte gives the number of shape bytes; the rest is the text.
  const std::size_t shape_bytes = std::min<std::size_t>(1 + data[0] % 4, size - 1);
  std::vector<Shape> shapes;
  for (std::size_t i = 1; i <= shape_bytes; ++i) {
    shapes.push_back({1 + (data[i] & 7U), static_cast<unsigned>(data[i]) >> 3U});
  }
  if (shapes.empty()) shapes.push_back({3, 5});
  const std::string text(reinterpret_cast<const char*>(data) + 1 + shape_bytes,
                         size - 1 - shape_bytes);
  const auto lines = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n')) + 1;

  std::istringstream in(text);
  catfield::FreeFormatReader reader(in, "fuzz.txt");
  std::vector<std::int32_t> integers(8, 0);
  std::vector<double> reals(8, 0.0);
  try {
    // Every group takes at least one byte or ends the file, so this loop ends.
    for (std::size_t group = 0; group <= text.size(); ++group) {
      const Shape& shape = shapes[group % shapes.size()];
      std::vector<catfield::ValueTarget> targets;
      for (std::size_t i = 0; i < shape.count; ++i) {
        if ((shape.kinds >> (i % 5)) & 1U) {
          targets.emplace_back(&integers[i]);
        } else {
          targets.emplace_back(&reals[i]);
        }
      }
      const auto origins = catfield::read_value_group(
          reader, targets, [](std::size_t i) { return "value " + std::to_string(i + 1); });
      require(origins.size() == shape.count, "a group returned the wrong number of origins");
      for (std::size_t i = 0; i < shape.count; ++i) {
        require(std::isfinite(reals[i]), "a real target is not finite");
        require(origins[i].line_number >= 1 && origins[i].line_number <= lines,
                "a value's line number lies outside the text");
        require(origins[i].text.size() <= 64, "a value's shown text is not bounded");
      }
    }
  } catch (const catfield::RunError& error) {
    const std::string message = error.what();
    require(message.rfind("fuzz.txt", 0) == 0, "a message does not name the file: " + message);
    require(message.size() <= LONGEST_MESSAGE, "a message is not bounded: " + message);
  }
  return 0;
}
