// A file of target class proportions for proportion control and the drift
// warning: one non-negative number per class, classes 1..K in order,
// separated by blanks or line ends; a "#" starts a comment to the line's end.
// The numbers may be areas or counts (a land-cover inventory): they are
// scaled to sum to 1.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>

#include "core/limits.h"

namespace catfield {

// Throws RunError naming the file, the line and the value at fault for a
// value that is not a finite non-negative number, for more or fewer than
// class_count values, or for values summing to 0.
std::array<double, MAX_CATEGORIES> parse_target_proportions(std::istream& in,
                                                            const std::string& file_name,
                                                            std::int32_t class_count);

// Opens and parses the file, with the input files' messages for a file that
// cannot be read.
std::array<double, MAX_CATEGORIES> read_target_proportions(const std::string& file_name,
                                                           std::int32_t class_count);

}  // namespace catfield
