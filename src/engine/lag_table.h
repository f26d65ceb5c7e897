// The integer lag of a neighbour read from a table by its squared distance,
// instead of a square root per neighbour.
#pragma once

#include <cstdint>
#include <vector>

#include "core/limits.h"

namespace catfield {

// Squared distances up to the largest that rounds to MAX_LAG: h^2 + h is the
// last one whose root rounds to h.
inline constexpr std::int32_t LAG_TABLE_MAX_SQUARE = MAX_LAG * MAX_LAG + MAX_LAG;

// lag_of_square[s] is the Euclidean distance sqrt(s) rounded to the nearest
// integer, for s = 0..filled_square.
struct LagTable {
  std::vector<std::int16_t> lag_of_square;
  std::int32_t filled_square = 0;
};

// Fills the table for every squared distance a search of this radius can
// find (at most radius^2), capped at LAG_TABLE_MAX_SQUARE.
void fill_lag_table(LagTable& table, std::int32_t radius);

// The lag of the offset (dc, dr), the same integer as integer_lag gives:
// from the table when it covers the offset, else computed.
std::int32_t lag_of_offset(const LagTable& table, std::int32_t column_offset,
                           std::int32_t row_offset);

}  // namespace catfield
