/*
 * Builds the parameter file as one string in memory, header lines first and then the lag blocks,
 * with probabilities written so that they read back unchanged.
 */
#include "estimate/parameter_text.h"

#include <array>
#include <charconv>
#include <string>
#include <system_error>

namespace catfield::estimate {

std::string format_probability(double value) {
  // The shortest form of a double needs far fewer than 64 characters, so the conversion cannot run
  // out of room. to_chars adds no terminating null, hence the string is built up to result.ptr.
  std::array<char, 64> buffer{};
  const std::to_chars_result result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::string format_parameter_file(const ParameterFileContent& content) {
  const TransitionEstimate& table = content.table;
  const std::int32_t k_count = table.class_count;
  std::string text;
  text += std::to_string(k_count) + " " + std::to_string(content.seed) + " " +
          std::to_string(content.realization_count) + "     classes, seed, realizations\n";
  text += std::to_string(content.grid_columns) + " " + std::to_string(content.grid_rows) +
          "     columns, rows\n";
  // With 12 lags and radius 0 the line starts "12 12"; a 24-lag table for radius 12 gives "24 12".
  const std::int32_t radius = content.search_radius > 0 ? content.search_radius : table.max_lag;
  text += std::to_string(table.max_lag) + " " + std::to_string(radius) +
          "     lag blocks, search radius\n";
  for (std::int32_t k = 0; k < k_count; ++k) {
    if (k > 0) text += ' ';
    // proportions counts from 0, unlike the table's class codes, and must hold at least K values.
    text += format_probability(content.proportions[static_cast<std::size_t>(k)]);
  }
  text += "     marginal proportions\n";
  for (std::int32_t lag = 1; lag <= table.max_lag; ++lag) {
    text += std::to_string(lag) + "\n";
    for (std::int32_t i = 1; i <= k_count; ++i) {
      for (std::int32_t j = 1; j <= k_count; ++j) {
        if (j > 1) text += ' ';
        text += format_probability(table.at(i, j, lag));
      }
      text += '\n';
    }
  }
  return text;
}

}  // namespace catfield::estimate
