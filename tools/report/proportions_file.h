// Reader of proportions.txt: one line per realization with its class
// proportions, the "TT" line of their means over the valid realizations, and
// the line with the number of valid realizations.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace catfield::report {

struct ProportionRow {
  std::int32_t realization = 0;     // the line's place in the file, from 1
  std::vector<double> proportions;  // classes 1..K at indexes 0..K-1
};

struct ProportionSummary {
  std::vector<ProportionRow> realizations;
  std::vector<double> means;  // the "TT" line
  std::int32_t valid_realizations = 0;
};

// Parses the file by its field widths (4-character realization numbers,
// asterisks from 10,000 on, 8-character proportions) for `class_count`
// classes. Throws RunError naming
// the file, line and text of the first line that does not fit that layout.
ProportionSummary parse_proportions_file(std::istream& in, const std::string& file_name,
                                         std::int32_t class_count);

}  // namespace catfield::report
