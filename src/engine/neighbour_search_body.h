// The body of the four-sector search, for the visit loop to compile into
// its own visit so that what the search finds stays in registers on its way
// to the class draw: the near rings read in the byte map, all candidates of
// a sector at once, and the walk beyond them (out of line, as most visits
// find their neighbours in the near rings). search_visit_neighbours is this
// same search.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/neighbour_search.h"
#include "engine/occupancy_map.h"

namespace catfield {
namespace neighbour_search_detail {

// A candidate of the near rings: `along` steps along the sector's axis and
// `aside` steps to its side.
struct RingStep {
  std::int32_t along;
  std::int32_t aside;
};

// The candidates of rings 1..NEAR_RINGS in the order of the ring walk.
inline constexpr std::array<RingStep, NEAR_CANDIDATES> NEAR_WALK = [] {
  std::array<RingStep, NEAR_CANDIDATES> walk{};
  std::size_t i = 0;
  for (std::int32_t ring = 1; ring <= NEAR_RINGS; ++ring) {
    walk[i++] = {ring, 0};
    for (std::int32_t k = 1; k <= ring; ++k) {
      walk[i++] = {ring, k};
      if (k < ring) walk[i++] = {k, ring};
    }
  }
  return walk;
}();

// The offset (dc, dr) of a candidate in a sector.
constexpr CellStep offset_of(std::size_t sector, RingStep step) {
  const SectorSteps& steps = SECTOR_STEPS[sector];
  return {step.along * steps.axis.column_step + step.aside * steps.side.column_step,
          step.along * steps.axis.row_step + step.aside * steps.side.row_step};
}

// The square of the near rings, 2 * NEAR_RINGS + 1 cells a side; its rows
// are numbered 0 (dr = -NEAR_RINGS) upward.
inline constexpr std::int32_t NEAR_SQUARE = 2 * NEAR_RINGS + 1;
static_assert(NEAR_SQUARE <= 16, "a row of the square must fit in one 16-byte load");
static_assert(NEAR_SQUARE <= CODE_TILE_SIDE + 1, "a row of the square must lie in two tiles");
static_assert(NEAR_CANDIDATES <= 32, "the candidates of a sector must fit in 32 bits");

// The part of the square a sector covers: rows first_row..last_row, and the
// NEAR_RINGS + 1 columns from dc = column_shift - NEAR_RINGS.
struct NearSpan {
  std::int32_t first_row;
  std::int32_t last_row;
  std::uint32_t column_shift;
};
inline constexpr std::uint32_t NEAR_PATTERN_MASK = (1U << (NEAR_RINGS + 1)) - 1U;

inline constexpr std::array<NearSpan, SECTOR_COUNT> NEAR_SPANS = [] {
  std::array<NearSpan, SECTOR_COUNT> spans{};
  for (std::size_t sector = 0; sector < spans.size(); ++sector) {
    std::int32_t first_row = NEAR_SQUARE;
    std::int32_t last_row = -1;
    std::int32_t first_column = NEAR_RINGS;
    for (const RingStep step : NEAR_WALK) {
      const CellStep offset = offset_of(sector, step);
      first_row = std::min(first_row, offset.row_step + NEAR_RINGS);
      last_row = std::max(last_row, offset.row_step + NEAR_RINGS);
      first_column = std::min(first_column, offset.column_step);
    }
    spans[sector] = {first_row, last_row, static_cast<std::uint32_t>(first_column + NEAR_RINGS)};
  }
  return spans;
}();

// For a sector, a row of the square and the informed cells of the sector's
// columns in that row (bit b for the span's column b), the bits of the
// sector's candidates among them (bit i for candidate i of the walk).
using NearRowTable = std::array<std::array<std::uint32_t, NEAR_PATTERN_MASK + 1>, NEAR_SQUARE>;
inline constexpr std::array<NearRowTable, SECTOR_COUNT> NEAR_ROW_CANDIDATES = [] {
  std::array<NearRowTable, SECTOR_COUNT> tables{};
  for (std::size_t sector = 0; sector < tables.size(); ++sector) {
    for (std::size_t i = 0; i < NEAR_WALK.size(); ++i) {
      const CellStep offset = offset_of(sector, NEAR_WALK[i]);
      const std::int32_t row_in_square = offset.row_step + NEAR_RINGS;
      const auto row = static_cast<std::size_t>(row_in_square);
      const auto column = static_cast<std::uint32_t>(offset.column_step + NEAR_RINGS) -
                          NEAR_SPANS[sector].column_shift;
      for (std::uint32_t pattern = 0; pattern <= NEAR_PATTERN_MASK; ++pattern) {
        if ((pattern >> column & 1U) != 0) tables[sector][row][pattern] |= std::uint32_t{1} << i;
      }
    }
  }
  return tables;
}();

// The informed cells among the 8 bytes from `first` on, bit j for byte j.
// The bytes of the map are 0 to OTHER_CODE, so adding 0x7F to a byte
// sets its high bit exactly when it is not 0, without a carry into the next.
inline std::uint32_t informed_columns(const std::int8_t* first) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, first, sizeof word);
  } else {
    for (std::size_t b = 0; b < sizeof word; ++b) {
      word |= std::uint64_t{static_cast<std::uint8_t>(first[b])} << (8U * b);
    }
  }
  const std::uint64_t high = (word + 0x7F7F7F7F7F7F7F7FU) & 0x8080808080808080U;
  // Gathers the eight high bits into the top byte, byte j's to bit 56 + j.
  return static_cast<std::uint32_t>(((high >> 7U) * 0x0102040810204080U) >> 56U);
}

// The first candidate of the sector's near rings that is informed and that
// the radius admits, as bits of the walk: 0 when there is none. Row r of
// the square has its informed cells in row_bits[r], bit j for
// dc = j - NEAR_RINGS (bits past the square are ignored).
template <std::size_t SECTOR>
std::uint32_t near_hits(const std::array<std::uint32_t, NEAR_SQUARE>& row_bits,
                        std::uint32_t accepted) {
  constexpr NearSpan span = NEAR_SPANS[SECTOR];
  std::uint32_t hits = 0;
  for (std::int32_t row = span.first_row; row <= span.last_row; ++row) {
    const std::uint32_t pattern =
        (row_bits[static_cast<std::size_t>(row)] >> span.column_shift) & NEAR_PATTERN_MASK;
    hits |= NEAR_ROW_CANDIDATES[SECTOR][static_cast<std::size_t>(row)][pattern];
  }
  return hits & accepted;
}

// For each sector, the candidates of the near rings around the cell at
// `centre` of the byte map that are informed and admitted, as bits of the walk.
inline std::array<std::uint32_t, SECTOR_COUNT> near_square_hits(const OccupancyMap& occupancy,
                                                                const SearchTables& tables,
                                                                const std::int8_t* centre) {
  // The 16 bytes from the square's first column in each of its rows.
  const auto row_start = [&](std::int32_t row) {
    return centre + static_cast<std::ptrdiff_t>(row - NEAR_RINGS) * occupancy.code_stride -
           NEAR_RINGS;
  };
  std::array<std::uint32_t, NEAR_SQUARE>
      row_bits;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  for (std::int32_t row = 0; row < NEAR_SQUARE; ++row) {
#if defined(__SSE2__)
    // The bytes that are 0 give one bit each at once.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_start(row)));
    const auto empty =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    row_bits[static_cast<std::size_t>(row)] = ~empty;
#else
    const std::int8_t* first = row_start(row);
    row_bits[static_cast<std::size_t>(row)] = informed_columns(first) | informed_columns(first + 8)
                                                                            << 8U;
#endif
  }
  return {
      near_hits<0>(row_bits, tables.near_accepted), near_hits<1>(row_bits, tables.near_accepted),
      near_hits<2>(row_bits, tables.near_accepted), near_hits<3>(row_bits, tables.near_accepted)};
}

// The same from the byte map in tiles: each row of the square is read from
// the 8 bytes of its row in the tile holding its first cell and, when the
// row reaches past that tile (a row of nine cells always does), in the next
// tile east, which lies 64 bytes on. A row within one tile would read its own
// tile twice instead: the next tile's line is then not one the look-ahead
// asked for.
inline std::array<std::uint32_t, SECTOR_COUNT> tiled_square_hits(const OccupancyMap& occupancy,
                                                                 const SearchTables& tables,
                                                                 std::int32_t visit_column,
                                                                 std::int32_t visit_row) {
  std::array<std::uint32_t, NEAR_SQUARE>
      row_bits;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const std::int32_t first_column = visit_column - NEAR_RINGS;
  const auto shift = static_cast<unsigned>((first_column - 1 + CODE_TILE_BORDER) % CODE_TILE_SIDE);
  const std::ptrdiff_t next_tile =
      shift + NEAR_SQUARE > static_cast<unsigned>(CODE_TILE_SIDE) ? CODE_TILE_BYTES : 0;
  for (std::int32_t row = 0; row < NEAR_SQUARE; ++row) {
    // Row visit_row - NEAR_RINGS + row, from its tile's first column on.
    const std::int8_t* tile_row =
        occupancy.map_codes.data() +
        tiled_code_index(occupancy, first_column, visit_row - NEAR_RINGS + row) - shift;
    const std::uint32_t both = informed_columns(tile_row) | informed_columns(tile_row + next_tile)
                                                                << CODE_TILE_SIDE;
    row_bits[static_cast<std::size_t>(row)] = both >> shift;
  }
  return {
      near_hits<0>(row_bits, tables.near_accepted), near_hits<1>(row_bits, tables.near_accepted),
      near_hits<2>(row_bits, tables.near_accepted), near_hits<3>(row_bits, tables.near_accepted)};
}

// The hits of the near rings around the visited cell, in the map's layout.
template <CodeMapLayout LAYOUT>
inline NearRingHits ring_hits_in(const OccupancyMap& occupancy, const SearchTables& tables,
                                 std::int32_t visit_column, std::int32_t visit_row) {
  if constexpr (LAYOUT == CodeMapLayout::tiles) {
    return tiled_square_hits(occupancy, tables, visit_column, visit_row);
  } else {
    return near_square_hits(
        occupancy, tables,
        occupancy.map_codes.data() + row_code_index(occupancy, visit_column, visit_row));
  }
}

// The walk of one sector beyond the near rings, over the bitsets (found 0
// and (-1, -1) where it finds no cell).
SectorNeighbour walk_next_rings(std::size_t sector, const OccupancyMap& occupancy,
                                const SearchBounds& bounds, std::int32_t visit_column,
                                std::int32_t visit_row);

// The search of each sector in turn: with WITH_CELLS, sectors[s] is set to
// sector s's cell (sectors is not touched otherwise), and record(s, class)
// is called, sectors in search order, for each sector that finds a cell.
template <CodeMapLayout LAYOUT, bool WITH_CELLS, typename Record>
[[gnu::always_inline]] inline void search_each_sector(
    const OccupancyMap& occupancy, const SearchTables& tables, const SearchBounds& bounds,
    std::int32_t visit_column, std::int32_t visit_row, const NearRingHits* given_hits,
    const FarNeighbours* far, std::array<SectorNeighbour, SECTOR_COUNT>* sectors,
    const Record& record) {
  assert(tables.prepared && tables.prepared_radius == bounds.radius &&
         tables.prepared_stride == occupancy.code_stride && "search tables not prepared");
  assert(occupancy.layout == LAYOUT && "map of another layout");
  assert((given_hits == nullptr ||
          *given_hits == ring_hits_in<LAYOUT>(occupancy, tables, visit_column, visit_row)) &&
         "near-ring hits of another map state");
#ifndef NDEBUG
  for (std::size_t sector = 0; far != nullptr && sector < SECTOR_COUNT; ++sector) {
    if ((given_hits != nullptr && (*given_hits)[sector] != 0) || bounds.radius <= NEAR_RINGS) {
      continue;
    }
    const SectorNeighbour walked =
        walk_next_rings(sector, occupancy, bounds, visit_column, visit_row);
    assert(walked.found == (*far)[sector].found && walked.column == (*far)[sector].column &&
           walked.row == (*far)[sector].row && "far walk of another map state");
  }
#endif
  const NearRingHits hits = given_hits != nullptr
                                ? *given_hits
                                : ring_hits_in<LAYOUT>(occupancy, tables, visit_column, visit_row);
  // The code of a near-ring hit: in rows at a fixed offset from the cell's
  // own byte, in tiles at the hit cell's own index.
  const std::ptrdiff_t centre =
      LAYOUT == CodeMapLayout::rows ? row_code_index(occupancy, visit_column, visit_row) : 0;
  const auto near_code = [&](const NearCandidate& hit, const SectorNeighbour& cell) {
    if constexpr (LAYOUT == CodeMapLayout::rows) {
      return occupancy.map_codes[static_cast<std::size_t>(centre + hit.code_offset)];
    } else {
      return occupancy
          .map_codes[static_cast<std::size_t>(tiled_code_index(occupancy, cell.column, cell.row))];
    }
  };

  // In rows, the sectors one after another, each with its index a
  // constant: as a loop, the hits went through the stack and the sector
  // index was kept in memory, each sector waiting on a store and a reload
  // (measured on typical_500: 39.8 -> 36.1 ns a visit, 40 instructions
  // fewer). The team's visits in tiles, bound by main memory, showed no
  // gain beyond the noise and keep the loop. The attribute is spelled so
  // that it holds the lambda's call operator, which must be inlined for that.
  const auto take_sector = [&](std::size_t sector) __attribute__((always_inline)) {
    SectorNeighbour cell_found{};
    SectorNeighbour& result = WITH_CELLS ? (*sectors)[sector] : cell_found;
    if (hits[sector] != 0) {
      const NearCandidate& hit =
          tables.near[sector][static_cast<std::size_t>(std::countr_zero(hits[sector]))];
      result = {1, visit_column + hit.column_offset, visit_row + hit.row_offset};
      record(sector, NeighbourClass{near_code(hit, result), hit.lag});
      return;
    }
    result = {0, -1, -1};
    if (bounds.radius <= NEAR_RINGS) return;
    // Nothing in the near rings: walk on from the next one.
    result = far != nullptr ? (*far)[sector]
                            : walk_next_rings(sector, occupancy, bounds, visit_column, visit_row);
    if (result.found == 0) return;
    record(sector, NeighbourClass{occupancy.map_codes[static_cast<std::size_t>(
                                      code_index_in<LAYOUT>(occupancy, result.column, result.row))],
                                  lag_of_offset(tables.lags, result.column - visit_column,
                                                result.row - visit_row)});
  };
  if constexpr (LAYOUT == CodeMapLayout::rows) {
    static_assert(SECTOR_COUNT == 4);
    take_sector(SECTOR_EAST);
    take_sector(SECTOR_NORTH);
    take_sector(SECTOR_WEST);
    take_sector(SECTOR_SOUTH);
  } else {
    for (std::size_t sector = 0; sector < SECTOR_STEPS.size(); ++sector) take_sector(sector);
  }
}

// search_visit_neighbours; with WITH_CELLS false the sectors' cells are
// left all 0 and only the codes, lags and count of the found neighbours are
// given, which is all the class draw reads.
template <CodeMapLayout LAYOUT, bool WITH_CELLS = true>
[[gnu::always_inline]] inline VisitNeighbours search_neighbours_inline(
    const OccupancyMap& occupancy, const SearchTables& tables, const SearchBounds& bounds,
    std::int32_t visit_column, std::int32_t visit_row, const NearRingHits* given_hits,
    const FarNeighbours* far) {
  VisitNeighbours neighbours;  // NOLINT(cppcoreguidelines-pro-type-member-init): all set below
  // Without the cells, the sectors are cleared at once instead of set one by one.
  if constexpr (!WITH_CELLS) neighbours.set.sectors = {};
  std::int32_t found_count = 0;
  search_each_sector<LAYOUT, WITH_CELLS>(
      occupancy, tables, bounds, visit_column, visit_row, given_hits, far, &neighbours.set.sectors,
      [&](std::size_t /*sector*/, const NeighbourClass& found) {
        neighbours.classes[static_cast<std::size_t>(found_count++)] = found;
      });
  // Entries past found_count are never read; they are set so the whole
  // value is defined.
  for (auto i = static_cast<std::size_t>(found_count); i < neighbours.classes.size(); ++i) {
    neighbours.classes[i] = {0, 0};
  }
  neighbours.set.found_count = found_count;
  return neighbours;
}

// The codes and lags of the found neighbours, each in its sector's slot,
// for the class draw of a visit without modifiers.
template <CodeMapLayout LAYOUT>
[[gnu::always_inline]] inline SectorClasses search_sector_classes_inline(
    const OccupancyMap& occupancy, const SearchTables& tables, const SearchBounds& bounds,
    std::int32_t visit_column, std::int32_t visit_row, const NearRingHits* given_hits,
    const FarNeighbours* far) {
  SectorClasses found{};
  search_each_sector<LAYOUT, false>(occupancy, tables, bounds, visit_column, visit_row, given_hits,
                                    far, nullptr,
                                    [&](std::size_t sector, const NeighbourClass& neighbour) {
                                      found.by_sector[sector] = neighbour;
                                      found.found_mask |= 1U << sector;
                                    });
  return found;
}

}  // namespace neighbour_search_detail
}  // namespace catfield
