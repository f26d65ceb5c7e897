// How the reader fuzz targets turn bytes into a reader's input, shared with
// the test that replays the seed corpora and crash regressions, so that a
// kept input means the same thing in both.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "core/limits.h"
#include "input/free_format_reader.h"

namespace catfield::fuzzing {

// One group's shape: 1 to 8 targets, each an integer or a real.
struct GroupShape {
  std::size_t count = 0;
  unsigned kinds = 0;  // bit (i mod 5) set: target i is an integer
};

struct GroupReaderInput {
  std::vector<GroupShape> shapes;
  std::string text;
};

// The first byte gives the number of shape bytes (1 to 4) that follow, one
// shape each; the rest is the text.
inline GroupReaderInput decode_group_reader_input(const std::uint8_t* data, std::size_t size) {
  GroupReaderInput input;
  if (size == 0) {
    input.shapes.push_back({3, 5});
    return input;
  }
  const std::size_t shape_bytes = std::min<std::size_t>(1 + data[0] % 4, size - 1);
  for (std::size_t i = 1; i <= shape_bytes; ++i) {
    input.shapes.push_back({1 + (data[i] & 7U), static_cast<unsigned>(data[i]) >> 3U});
  }
  if (input.shapes.empty()) input.shapes.push_back({3, 5});
  input.text.assign(reinterpret_cast<const char*>(data) + 1 + shape_bytes, size - 1 - shape_bytes);
  return input;
}

// Reads groups of the shapes in turn until the reader throws at the end of
// the text; after each group, on_group gets the integer and real targets and
// the origins. Every group takes at least one byte or meets the end of the
// text, so this ends.
inline void read_shaped_groups(
    const GroupReaderInput& input, FreeFormatReader& reader,
    const std::function<void(const GroupShape&, const std::vector<std::int32_t>&,
                             const std::vector<double>&, const std::vector<ValueOrigin>&)>&
        on_group) {
  std::vector<std::int32_t> integers(8, 0);
  std::vector<double> reals(8, 0.0);
  for (std::size_t group = 0; group <= input.text.size(); ++group) {
    const GroupShape& shape = input.shapes[group % input.shapes.size()];
    std::vector<ValueTarget> targets;
    for (std::size_t i = 0; i < shape.count; ++i) {
      if ((shape.kinds >> (i % 5)) & 1U) {
        targets.emplace_back(&integers[i]);
      } else {
        targets.emplace_back(&reals[i]);
      }
    }
    const auto origins = read_value_group(
        reader, targets, [](std::size_t i) { return "value " + std::to_string(i + 1); });
    on_group(shape, integers, reals, origins);
  }
}

struct SampleFileInput {
  std::int32_t class_count = 1;
  std::string text;
};

// The first byte sets the class count (1 to 10), the rest is SAMPLES.TXT.
inline SampleFileInput decode_sample_file_input(const std::uint8_t* data, std::size_t size) {
  SampleFileInput input;
  if (size == 0) return input;
  input.class_count = 1 + data[0] % MAX_CATEGORIES;
  input.text.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  return input;
}

}  // namespace catfield::fuzzing
