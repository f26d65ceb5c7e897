// The four-sector search: candidate order, distance rule, raster edges and
// no-data, checked on the fast search and on the literal ring walk that the
// property tests use as reference.
#include "engine/neighbour_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/category_grid.h"
#include "core/integer_lag.h"
#include "engine/conditional_distribution.h"
#include "engine/occupancy_map.h"
#include "literal_engine.h"
#include "reference_engine.h"

namespace catfield {
namespace {

// A step from the visited cell: dc counts columns and dr rows. Rows grow southward, so a negative
// dr goes north. An east offset has dc of at least 1 and dr of 0 or less, which makes a sector a
// quarter of the plane with one axis, not a wedge around it.
struct Offset {
  std::int32_t dc;
  std::int32_t dr;
};

// A raster of unknown cells with a few informed ones, searched both ways.
class SearchRaster {
 public:
  // The grid is built without these dimensions. They limit fill, the occupancy build and the
  // search bounds, so a cell set outside them lies beyond what the searches are told to cover.
  SearchRaster(std::int32_t columns, std::int32_t rows)
      : grid_(std::make_unique<CategoryGrid>()),
        occupancy_(std::make_unique<OccupancyMap>()),
        tables_(std::make_unique<SearchTables>()),
        columns_(columns),
        rows_(rows) {}

  // Writes the grid only; search rebuilds the occupancy from it, so cells may be changed freely
  // between two searches. Coordinates start at 1, and code 0 makes a cell unknown again.
  void set(std::int32_t column, std::int32_t row, std::int32_t code) {
    grid_->at(column, row) = code;
  }
  void fill(std::int32_t code) {
    for (std::int32_t r = 1; r <= rows_; ++r) {
      for (std::int32_t c = 1; c <= columns_; ++c) set(c, r, code);
    }
  }

  // The fast search result, after checking that the literal walk agrees.
  NeighbourSet search(std::int32_t column, std::int32_t row, std::int32_t radius) {
    // Rebuilt on every call because set leaves the occupancy untouched; without this the fast
    // search would answer for an earlier state of the grid while the literal walk reads the
    // current one.
    build_occupancy(*occupancy_, *grid_, columns_, rows_);
    const SearchBounds bounds{columns_, rows_, radius};
    const NeighbourSet fast = search_neighbours(*occupancy_, bounds, column, row);
    const NeighbourSet plain = literal::literal_search_neighbours(*grid_, bounds, column, row);
    // Column and row are compared for empty sectors too, so the searches must also agree on what
    // they store there, which expect_none pins as -1. EXPECT does not stop the test, so a mismatch
    // is reported and the caller's own checks still run.
    for (std::size_t s = 0; s < SECTOR_COUNT; ++s) {
      EXPECT_EQ(fast.sectors[s].found, plain.sectors[s].found) << "sector " << s;
      EXPECT_EQ(fast.sectors[s].column, plain.sectors[s].column) << "sector " << s;
      EXPECT_EQ(fast.sectors[s].row, plain.sectors[s].row) << "sector " << s;
    }
    EXPECT_EQ(fast.found_count, plain.found_count);
    // The visit loop's search, through the near-ring table and the byte
    // map in either layout, finds the same cells and gives their codes and lags.
    for (const CodeMapLayout layout : {CodeMapLayout::rows, CodeMapLayout::tiles}) {
      const std::string where =
          layout == CodeMapLayout::tiles ? "visit search in tiles" : "visit search in rows";
      build_occupancy(*occupancy_, *grid_, columns_, rows_, layout);
      // Must follow build_occupancy, since the tables depend on the code stride of the layout just
      // built as well as on the radius. Both are therefore prepared anew for each layout.
      prepare_search_tables(*tables_, radius, occupancy_->code_stride);
      // The layout is a template argument, so the loop's run-time value has to choose between two
      // instantiations; it must match the layout the occupancy was built with.
      const VisitNeighbours visit = layout == CodeMapLayout::tiles
                                        ? search_visit_neighbours<CodeMapLayout::tiles>(
                                              *occupancy_, *tables_, bounds, column, row)
                                        : search_visit_neighbours<CodeMapLayout::rows>(
                                              *occupancy_, *tables_, bounds, column, row);
      std::size_t found = 0;
      for (std::size_t s = 0; s < SECTOR_COUNT; ++s) {
        const SectorNeighbour& sector = visit.set.sectors[s];
        EXPECT_EQ(sector.found, plain.sectors[s].found) << where << ", sector " << s;
        EXPECT_EQ(sector.column, plain.sectors[s].column) << where << ", sector " << s;
        EXPECT_EQ(sector.row, plain.sectors[s].row) << where << ", sector " << s;
        // The classes are packed: an empty sector takes no entry, so they are indexed by the count
        // of sectors found so far. If only sectors 0 and 2 have a neighbour, sector 2's code and
        // lag are in classes[1].
        if (sector.found != 1) continue;
        EXPECT_EQ(visit.classes[found].code, map_code_of(grid_->at(sector.column, sector.row)))
            << where << ", sector " << s;
        // The lag is taken from the neighbour to the visited cell, in that argument order.
        EXPECT_EQ(visit.classes[found].lag, integer_lag(sector.column, sector.row, column, row))
            << where << ", sector " << s;
        ++found;
      }
      EXPECT_EQ(visit.set.found_count, plain.found_count) << where;
    }
    return fast;
  }

 private:
  std::unique_ptr<CategoryGrid> grid_;
  std::unique_ptr<OccupancyMap> occupancy_;
  std::unique_ptr<SearchTables> tables_;
  std::int32_t columns_;
  std::int32_t rows_;
};

// The sector's offsets turned from east: north (dr, -dc), west (-dc, -dr), south (-dr, dc).
Offset turn(Offset east, std::int32_t sector) {
  switch (sector) {
    case SECTOR_NORTH:
      return {east.dr, -east.dc};
    case SECTOR_WEST:
      return {-east.dc, -east.dr};
    case SECTOR_SOUTH:
      return {-east.dr, east.dc};
    default:
      return east;
  }
}

void expect_found(const SectorNeighbour& sector, std::int32_t column, std::int32_t row,
                  const std::string& what) {
  EXPECT_EQ(sector.found, 1) << what;
  EXPECT_EQ(sector.column, column) << what;
  EXPECT_EQ(sector.row, row) << what;
}

// An empty sector must hold -1 in both coordinates, which no cell can have as positions start at
// 1.
void expect_none(const SectorNeighbour& sector, const std::string& what) {
  EXPECT_EQ(sector.found, 0) << what;
  EXPECT_EQ(sector.column, -1) << what;
  EXPECT_EQ(sector.row, -1) << what;
}

// The east column of the R = 3 worked order; the other sectors are turns of it.
struct OrderStep {
  Offset east;
  // Off the axis the distance must be strictly below the radius, while the axis cell at exactly
  // the radius still counts: (2, -2) at 2.83 and (3, 0) at 3 pass, (3, -1) at 3.16 does not.
  bool accepted;
};
// Sorted by ring, the larger of |dc| and |dr|, then by distance within the ring, then with the
// longer step along the axis first. The seven accepted steps must stay in front, because the pair
// loop below runs over the first seven entries.
const OrderStep R3_ORDER[] = {
    {{1, 0}, true},   {{1, -1}, true},  {{2, 0}, true},   {{2, -1}, true},
    {{1, -2}, true},  {{2, -2}, true},  {{3, 0}, true},   {{3, -1}, false},
    {{1, -3}, false}, {{3, -2}, false}, {{2, -3}, false}, {{3, -3}, false},
};

// The visited cell (5, 5) of a 9 x 9 raster has four cells on every side, so offsets of up to 3
// stay inside in all four turns.
TEST(SectorSearch, RadiusThreeOrderInEverySector) {
  constexpr std::int32_t C = 5;
  constexpr std::int32_t R = 5;
  for (std::int32_t sector = 0; sector < SECTOR_COUNT; ++sector) {
    // Alone, a candidate is found exactly when it passes the distance rule.
    for (std::size_t i = 0; i < std::size(R3_ORDER); ++i) {
      SearchRaster raster(9, 9);
      const Offset o = turn(R3_ORDER[i].east, sector);
      raster.set(C + o.dc, R + o.dr, 1);
      const NeighbourSet found = raster.search(C, R, 3);
      const std::string what =
          "sector " + std::to_string(sector) + " step " + std::to_string(i + 1);
      if (R3_ORDER[i].accepted) {
        expect_found(found.sectors[static_cast<std::size_t>(sector)], C + o.dc, R + o.dr, what);
      } else {
        expect_none(found.sectors[static_cast<std::size_t>(sector)], what);
      }
      // The total shows that no other sector claims the cell as well.
      EXPECT_EQ(found.found_count, R3_ORDER[i].accepted ? 1 : 0) << what;
    }
    // Of two accepted candidates, the earlier one in the order wins.
    for (std::size_t i = 0; i < 7; ++i) {
      for (std::size_t j = i + 1; j < 7; ++j) {
        SearchRaster raster(9, 9);
        const Offset first = turn(R3_ORDER[i].east, sector);
        const Offset later = turn(R3_ORDER[j].east, sector);
        // The two codes differ, so the code comparison inside search would also notice a class
        // read from the wrong one of the two cells.
        raster.set(C + first.dc, R + first.dr, 2);
        raster.set(C + later.dc, R + later.dr, 3);
        const NeighbourSet found = raster.search(C, R, 3);
        expect_found(found.sectors[static_cast<std::size_t>(sector)], C + first.dc, R + first.dr,
                     "sector " + std::to_string(sector) + " steps " + std::to_string(i + 1) +
                         " and " + std::to_string(j + 1));
      }
    }
  }
}

// Each case is given in east offsets and repeated in all sectors. Ring before distance means that
// (3, -3) at 4.24 beats (4, 0) at 4, since ring 3 is finished before ring 4 begins.
TEST(SectorSearch, DistanceAndRingRules) {
  struct Case {
    const char* what;
    std::int32_t radius;
    std::vector<Offset> informed;  // east offsets
    bool found;
    // Read only when found is true; the empty value in the other cases is turned but never
    // compared.
    Offset expected;
  };
  const Case cases[] = {
      {"radius 0 examines nothing", 0, {{1, 0}}, false, {}},
      {"negative radius examines nothing", -4, {{1, 0}, {1, -1}}, false, {}},
      {"radius 1: axis neighbour", 1, {{1, 0}}, true, {1, 0}},
      {"radius 1: diagonal fails the distance test", 1, {{1, -1}}, false, {}},
      {"radius 5: (3,-4) at exactly 5 is never taken", 5, {{3, -4}}, false, {}},
      {"radius 5: axis cell at 5 is taken", 5, {{5, 0}}, true, {5, 0}},
      {"ring before distance", 5, {{4, 0}, {3, -3}}, true, {3, -3}},
      {"within a ring, D along the axis first", 5, {{1, -2}, {2, -1}}, true, {2, -1}},
      {"nearer in the ring goes first", 8, {{6, -5}, {5, -6}, {6, -4}}, true, {6, -4}},
      {"radius beyond the raster", 400, {{7, -7}}, true, {7, -7}},
      {"beyond the radius on the diagonal", 10, {{7, -8}}, false, {}},
  };
  for (const Case& c : cases) {
    for (std::int32_t sector = 0; sector < SECTOR_COUNT; ++sector) {
      // With the centre at (11, 11) there are ten cells on each side, enough for the largest
      // offset used, 8, in every turn.
      SearchRaster raster(21, 21);
      for (const Offset east : c.informed) {
        const Offset o = turn(east, sector);
        raster.set(11 + o.dc, 11 + o.dr, 1);
      }
      const NeighbourSet found = raster.search(11, 11, c.radius);
      const std::string what = std::string(c.what) + ", sector " + std::to_string(sector);
      const Offset o = turn(c.expected, sector);
      if (c.found) {
        expect_found(found.sectors[static_cast<std::size_t>(sector)], 11 + o.dc, 11 + o.dr, what);
      } else {
        expect_none(found.sectors[static_cast<std::size_t>(sector)], what);
      }
    }
  }
}

TEST(SearchNeighbours, SevenBySevenExample) {
  SearchRaster raster(7, 7);
  for (const auto& [c, r] :
       std::vector<std::pair<int, int>>{{6, 4}, {5, 3}, {3, 2}, {1, 4}, {5, 7}, {6, 6}}) {
    raster.set(c, r, 1);
  }
  // Seen from (4, 4), the east sector holds (2, 0) and (1, -1), and ring 1 wins. In the south, (5,
  // 7) is offset (1, 3) at 3.16 and fails, which leaves (6, 6) at 2.83.
  const NeighbourSet found = raster.search(4, 4, 3);
  expect_found(found.sectors[SECTOR_EAST], 5, 3, "east stops in ring 1");
  expect_found(found.sectors[SECTOR_NORTH], 3, 2, "north, step 4");
  expect_found(found.sectors[SECTOR_WEST], 1, 4, "west axis cell at distance 3");
  expect_found(found.sectors[SECTOR_SOUTH], 6, 6, "south diagonal");
  EXPECT_EQ(found.found_count, 4);

  SearchRaster lone(7, 7);
  lone.set(5, 7, 1);
  EXPECT_EQ(lone.search(4, 4, 3).found_count, 0) << "(1, 3) lies at 3.16";
  // Offset (0, 3) is in the same ring as the rejected (1, 3), but lies on the south axis at
  // exactly the radius and so is taken.
  lone.set(4, 7, 1);
  const NeighbourSet with_axis = lone.search(4, 4, 3);
  expect_found(with_axis.sectors[SECTOR_SOUTH], 4, 7, "south axis cell of ring 3");
  EXPECT_EQ(with_axis.found_count, 1);
}

TEST(SearchNeighbours, RasterEdgesCloseTheirSectors) {
  struct Case {
    std::int32_t column;
    std::int32_t row;
    std::int32_t closed_sector;
  };
  const Case cases[] = {
      {1, 4, SECTOR_WEST}, {4, 1, SECTOR_NORTH}, {9, 4, SECTOR_EAST}, {4, 6, SECTOR_SOUTH}};
  for (const Case& c : cases) {
    SearchRaster raster(9, 6);
    // With every other cell informed, each sector that has room finds its axis neighbour in ring
    // 1, so an empty sector can only come from the raster edge.
    raster.fill(2);
    raster.set(c.column, c.row, 0);
    const NeighbourSet found = raster.search(c.column, c.row, 50);
    for (std::int32_t s = 0; s < SECTOR_COUNT; ++s) {
      EXPECT_EQ(found.sectors[static_cast<std::size_t>(s)].found, s == c.closed_sector ? 0 : 1)
          << "cell (" << c.column << ", " << c.row << ") sector " << s;
    }
  }
  // Corners close two sectors; a one-cell raster closes all four.
  SearchRaster corner(9, 6);
  corner.fill(2);
  corner.set(1, 1, 0);
  // At (1, 1) there is no column to the west and no row to the north. The radius of 50 reaches far
  // past the 9 x 6 raster, so the searches must also stop at its edges.
  const NeighbourSet top_left = corner.search(1, 1, 50);
  EXPECT_EQ(top_left.found_count, 2);
  expect_found(top_left.sectors[SECTOR_EAST], 2, 1, "east axis");
  expect_found(top_left.sectors[SECTOR_SOUTH], 1, 2, "south axis");
  SearchRaster single(1, 1);
  EXPECT_EQ(single.search(1, 1, 300).found_count, 0);
}

TEST(SearchNeighbours, WhatCountsAsInformed) {
  // No-data does not block: the search goes on to the informed cell behind it.
  SearchRaster raster(200, 9);
  for (std::int32_t c = 6; c <= 190; ++c) {
    for (std::int32_t r = 1; r <= 9; ++r) raster.set(c, r, NODATA_VALUE);
  }
  raster.set(195, 5, 3);
  expect_found(raster.search(5, 5, 300).sectors[SECTOR_EAST], 195, 5, "past 185 no-data columns");

  // The failure code and any other stored code count; the visited cell itself
  // is never examined.
  SearchRaster codes(9, 9);
  // The visited cell carries a code here so that a search wrongly looking at its own position
  // would have something to find. The south sector is left empty, hence a count of 3.
  codes.set(5, 5, 4);
  codes.set(6, 5, 11);
  codes.set(5, 3, 7);
  codes.set(3, 5, 42);
  const NeighbourSet found = codes.search(5, 5, 4);
  expect_found(found.sectors[SECTOR_EAST], 6, 5, "failure code");
  expect_found(found.sectors[SECTOR_NORTH], 5, 3, "other class");
  expect_found(found.sectors[SECTOR_WEST], 3, 5, "code without table entries");
  EXPECT_EQ(found.found_count, 3);
}

// Word boundaries of the occupancy bitsets: a lone informed cell anywhere on
// a large raster is found at the same position by both searches.
TEST(SearchNeighbours, LoneCellAcrossWordBoundaries) {
  const std::int32_t positions[] = {1, 63, 64, 65, 128, 129, 500};
  SearchRaster raster(500, 500);
  for (const std::int32_t c : positions) {
    for (const std::int32_t r : {1, 64, 65, 500}) {
      raster.set(c, r, 1);
      for (const auto& [vc, vr] :
           std::vector<std::pair<int, int>>{{250, 250}, {64, 65}, {500, 1}}) {
        // The visited cell is never examined, so a lone cell at that very position would leave
        // nothing to look for.
        if (vc == c && vr == r) continue;
        (void)raster.search(vc, vr, 300);
      }
      // Cleared again so that the next position is the only informed cell on the shared raster.
      raster.set(c, r, 0);
    }
  }
}

}  // namespace
}  // namespace catfield
