// The lag table: sqrt(s) rounds to h exactly for the integers s from
// h^2 - h + 1 to h^2 + h, since (h - 1/2)^2 and (h + 1/2)^2 lie a quarter
// beyond those bounds and no integer s meets them.
#include "engine/lag_table.h"

#include <algorithm>
#include <cstddef>

#include "core/integer_lag.h"

namespace catfield {

void fill_lag_table(LagTable& table, std::int32_t radius) {
  table.anisotropic = false;
  table.lag_of_cell.clear();
  table.cell_reach = 0;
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

void fill_anisotropic_lag_table(LagTable& table, std::int32_t radius,
                                const GeometricAnisotropy& anisotropy, std::int32_t ceiling) {
  table.lag_of_square.clear();
  table.filled_square = -1;
  table.anisotropic = true;
  table.frame = anisotropy_frame(anisotropy);
  table.ceiling = ceiling;
  const std::int32_t reach = std::clamp(radius, 0, ANISOTROPIC_TABLE_REACH);
  table.cell_reach = reach;
  const std::int32_t width = 2 * reach + 1;
  table.lag_of_cell.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(reach + 1));
  for (std::int32_t dr = 0; dr <= reach; ++dr) {
    for (std::int32_t dc = -reach; dc <= reach; ++dc) {
      const std::int32_t index = dr * width + dc + reach;  // below 2^18: no overflow
      table.lag_of_cell[static_cast<std::size_t>(index)] =
          static_cast<std::int16_t>(anisotropic_lag(table.frame, dc, dr, ceiling));
    }
  }
}

std::int32_t lag_of_offset(const LagTable& table, std::int32_t column_offset,
                           std::int32_t row_offset) {
  if (table.anisotropic) {
    // The reverse offset has the same lag: the table holds dr >= 0 only.
    const std::int32_t dc = row_offset < 0 ? -column_offset : column_offset;
    const std::int32_t dr = row_offset < 0 ? -row_offset : row_offset;
    const std::int32_t reach = table.cell_reach;
    if (dr <= reach && dc >= -reach && dc <= reach) {
      const std::int32_t index = dr * (2 * reach + 1) + dc + reach;
      return table.lag_of_cell[static_cast<std::size_t>(index)];
    }
    return anisotropic_lag(table.frame, column_offset, row_offset, table.ceiling);
  }
  const std::int64_t square =
      std::int64_t{column_offset} * column_offset + std::int64_t{row_offset} * row_offset;
  if (square <= table.filled_square) return table.lag_of_square[static_cast<std::size_t>(square)];
  return integer_lag(column_offset, row_offset, 0, 0);
}

}  // namespace catfield
