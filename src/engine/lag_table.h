// The integer lag of a neighbour read from a table by its squared distance,
// instead of a square root per neighbour.
#pragma once

#include <cstdint>
#include <vector>

#include "core/anisotropic_lag.h"
#include "core/limits.h"

namespace catfield {

// Squared distances up to the largest that rounds to MAX_LAG: h^2 + h is the
// last one whose root rounds to h.
inline constexpr std::int32_t LAG_TABLE_MAX_SQUARE = MAX_LAG * MAX_LAG + MAX_LAG;

// Offsets up to this many cells in each direction have their anisotropic lag
// in the table (about 260 KB); farther ones, rare, are computed.
inline constexpr std::int32_t ANISOTROPIC_TABLE_REACH = 256;

// lag_of_square[s] is the Euclidean distance sqrt(s) rounded to the nearest
// integer, for s = 0..filled_square. With an anisotropy, the lag depends on
// the direction of the offset, not only on its length: lag_of_cell then holds
// anisotropic_lag of every offset (dc, dr) with |dc|, dr <= cell_reach (an
// offset and its reverse have the same lag), at [(dr * (2 * cell_reach + 1)) +
// dc + cell_reach], and lag_of_square is not used.
struct LagTable {
  std::vector<std::int16_t> lag_of_square;
  std::int32_t filled_square = 0;
  bool anisotropic = false;
  AnisotropyFrame frame{};
  std::int32_t ceiling = 0;
  std::vector<std::int16_t> lag_of_cell;
  std::int32_t cell_reach = 0;
};

// How a run turns an offset into a lag: isotropic (integer_lag), or with an
// anisotropy and lags capped at `ceiling`, the highest lag the run's
// transition rows hold.
struct LagRule {
  bool anisotropic = false;
  GeometricAnisotropy anisotropy{};
  std::int32_t ceiling = 0;
  bool operator==(const LagRule& other) const {
    return anisotropic == other.anisotropic &&
           (!anisotropic ||
            (anisotropy.azimuth_degrees == other.anisotropy.azimuth_degrees &&
             anisotropy.ratio == other.anisotropy.ratio && ceiling == other.ceiling));
  }
};

// Fills the table for every squared distance a search of this radius can
// find (at most radius^2), capped at LAG_TABLE_MAX_SQUARE.
void fill_lag_table(LagTable& table, std::int32_t radius);

// Fills the table with the anisotropic lags, capped at `ceiling`, of every
// offset a search of this radius can find (up to ANISOTROPIC_TABLE_REACH).
void fill_anisotropic_lag_table(LagTable& table, std::int32_t radius,
                                const GeometricAnisotropy& anisotropy, std::int32_t ceiling);

// The lag of the offset (dc, dr), the same integer as integer_lag gives (or
// anisotropic_lag with the table's anisotropy): from the table when it covers
// the offset, else computed.
std::int32_t lag_of_offset(const LagTable& table, std::int32_t column_offset,
                           std::int32_t row_offset);

}  // namespace catfield
