// The lag table: sqrt(s) rounds to h exactly for the integers s from
// h^2 - h + 1 to h^2 + h, since (h - 1/2)^2 and (h + 1/2)^2 lie a quarter
// beyond those bounds and no integer s meets them.
#include "engine/lag_table.h"

#include <algorithm>
#include <cstddef>

#include "core/integer_lag.h"

namespace catfield {

void fill_lag_table(LagTable& table, std::int32_t radius) {
  const std::int64_t wanted = radius <= 0 ? 0 : std::int64_t{radius} * radius;
  const auto last = static_cast<std::int32_t>(std::min<std::int64_t>(wanted, LAG_TABLE_MAX_SQUARE));
  table.filled_square = last;
  table.lag_of_square.resize(static_cast<std::size_t>(last) + 1);
  table.lag_of_square[0] = 0;
  std::int32_t lag = 1;
  for (std::int32_t s = 1; s <= last; ++s) {
    if (s > lag * lag + lag) ++lag;
    table.lag_of_square[static_cast<std::size_t>(s)] = static_cast<std::int16_t>(lag);
  }
}

std::int32_t lag_of_offset(const LagTable& table, std::int32_t column_offset,
                           std::int32_t row_offset) {
  const std::int64_t square =
      std::int64_t{column_offset} * column_offset + std::int64_t{row_offset} * row_offset;
  if (square <= table.filled_square) return table.lag_of_square[static_cast<std::size_t>(square)];
  return integer_lag(column_offset, row_offset, 0, 0);
}

}  // namespace catfield
