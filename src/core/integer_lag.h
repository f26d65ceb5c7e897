// The lag rule of the Markov chain model: the transition probabilities of two
// cells are looked up at their distance rounded to a whole number of cells.
#pragma once

#include <cmath>
#include <cstdint>

namespace catfield {

// Euclidean distance of the two cells rounded to the nearest integer:
// truncation of sqrt(dr^2 + dc^2) + 0.5 in double. Inline: the visit loop
// takes it for every found neighbour.
inline std::int32_t integer_lag(std::int32_t neighbour_column, std::int32_t neighbour_row,
                                std::int32_t cell_column, std::int32_t cell_row) {
  const auto row_difference = static_cast<double>(neighbour_row - cell_row);
  const auto column_difference = static_cast<double>(neighbour_column - cell_column);
  const double distance =
      std::sqrt(row_difference * row_difference + column_difference * column_difference);
  // The lag is defined as this truncation: the distance is never negative and
  // never an exact half, so it rounds to nearest.
  return static_cast<std::int32_t>(distance + 0.5);  // NOLINT(bugprone-incorrect-roundings)
}

}  // namespace catfield
