// The map images decode back, with libpng itself, to the colours of the
// cells they show, enlarged cell by cell without blending.
#include "png_image.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "map_images.h"
#include "png_decode.h"

namespace catfield::report {
namespace {

// The palette's colours of classes 1..k, as a run without a legend has them.
ClassColours palette(std::int32_t k) {
  ClassColours colours;
  for (std::int32_t code = 1; code <= k; ++code) colours.push_back(class_colour(code));
  return colours;
}

// Cells run row by row from the top, and std::nullopt stands for a "**" cell. The caller must pass
// columns x rows cells, as nothing here checks it; the header's other fields keep their defaults.
tools::IntegerRaster integer_raster(std::int32_t columns, std::int32_t rows,
                                    std::vector<std::optional<std::int32_t>> cells) {
  tools::IntegerRaster raster;
  raster.header.columns = columns;
  raster.header.rows = rows;
  raster.cells = std::move(cells);
  return raster;
}

TEST(MapImage, ClassRasterDecodesToTheColoursOfItsClasses) {
  // Two classes: "**", 0 (never simulated), both classes and a failed draw (3);
  // class 1 in a legend's dark green, class 2 in the palette's sky blue.
  const auto raster = integer_raster(3, 2, {std::nullopt, 0, 1, 2, 3, 1});
  const ClassColours colours{{34, 110, 50, 255}, class_colour(2)};
  const RgbaImage decoded = decode_png(encode_png(class_map_image(raster, colours)));
  ASSERT_EQ(decoded.width, 3);
  ASSERT_EQ(decoded.height, 2);
  EXPECT_EQ(decoded.at(0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(decoded.at(1, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(decoded.at(2, 0), (Rgba{34, 110, 50, 255}));
  EXPECT_EQ(decoded.at(0, 1), (Rgba{86, 180, 233, 255}));
  EXPECT_EQ(decoded.at(1, 1), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(decoded.at(2, 1), (Rgba{34, 110, 50, 255}));
}

TEST(MapImage, EnlargementKeepsEveryCellASharpBlock) {
  const auto raster = integer_raster(2, 1, {1, 2});
  const RgbaImage decoded =
      decode_png(encode_png(scale_nearest(class_map_image(raster, palette(2)), 3)));
  ASSERT_EQ(decoded.width, 6);
  ASSERT_EQ(decoded.height, 3);
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 6; ++x) {
      EXPECT_EQ(decoded.at(x, y), class_colour(x < 3 ? 1 : 2)) << "pixel " << x << "," << y;
    }
  }
}

// At one pixel per cell a single known cell of a 300 x 300 sample raster
// becomes a 7 x 7 mark: a dark rim around its class colour, clipped at the
// edge; next to another known cell, each keeps its own colour.
TEST(MapImage, KnownCellsOfALargeSampleRasterAreMarkedVisibly) {
  constexpr std::int32_t SIZE = 300;
  std::vector<std::optional<std::int32_t>> cells(SIZE * SIZE, 0);
  const auto cell = [&](std::int32_t column, std::int32_t row) -> std::optional<std::int32_t>& {
    return cells[static_cast<std::size_t>((row - 1) * SIZE + column - 1)];
  };
  cell(150, 100) = 2;
  cell(1, 1) = 1;
  cell(200, 200) = 1;
  cell(201, 200) = 2;
  const auto sample = integer_raster(SIZE, SIZE, cells);
  RgbaImage map = scale_nearest(class_map_image(sample, palette(2)), 1);
  mark_known_cells(map, sample, palette(2), 1);
  const RgbaImage decoded = decode_png(encode_png(map));
  for (std::int32_t dy = -3; dy <= 3; ++dy) {
    for (std::int32_t dx = -3; dx <= 3; ++dx) {
      const bool rim = std::abs(dx) == 3 || std::abs(dy) == 3;
      EXPECT_EQ(decoded.at(149 + dx, 99 + dy), rim ? KNOWN_CELL_RIM : class_colour(2))
          << dx << "," << dy;
    }
  }
  EXPECT_EQ(decoded.at(149 + 4, 99), NOT_SIMULATED_COLOUR);
  EXPECT_EQ(decoded.at(0, 0), class_colour(1));
  EXPECT_EQ(decoded.at(3, 3), KNOWN_CELL_RIM);
  EXPECT_EQ(decoded.at(199, 199), class_colour(1));
  EXPECT_EQ(decoded.at(200, 199), class_colour(2));
  EXPECT_EQ(decoded.at(196, 199), KNOWN_CELL_RIM);

  // Cells of 7 pixels or more show as they are.
  RgbaImage large = scale_nearest(class_map_image(sample, palette(2)), KNOWN_CELL_MARK);
  const RgbaImage before = large;
  mark_known_cells(large, sample, palette(2), KNOWN_CELL_MARK);
  EXPECT_TRUE(large.pixels == before.pixels);
}

// On a map reduced 1:N every block that holds a known cell shows a known
// cell's class, and a lone one gets its rimmed mark, wherever in the block it
// lies (the reduction itself keeps only the cell nearest the block's centre).
TEST(MapImage, EveryKnownCellShowsOnAReducedMap) {
  for (const std::int32_t reduction : {2, 3, 5}) {
    constexpr std::int32_t SIZE = 60;
    std::vector<std::optional<std::int32_t>> cells(SIZE * SIZE, 0);
    std::vector<std::pair<std::int32_t, std::int32_t>> known;
    for (std::int32_t i = 0; i < 12; ++i) {
      // Spread over the grid and over every position within a block.
      known.emplace_back(1 + (i * 7) % SIZE, 1 + (i * 13 + i / 3) % SIZE);
    }
    for (const auto& [column, row] : known) {
      cells[static_cast<std::size_t>((row - 1) * SIZE + column - 1)] = 1 + (column + row) % 2;
    }
    const auto sample = integer_raster(SIZE, SIZE, cells);
    RgbaImage map = reduce_nearest(class_map_image(sample, palette(2)), reduction);
    mark_known_cells(map, sample, palette(2), 1, reduction);
    for (const auto& [column, row] : known) {
      const Rgba shown = map.at((column - 1) / reduction, (row - 1) / reduction);
      EXPECT_TRUE(shown == class_colour(1) || shown == class_colour(2))
          << "1:" << reduction << ", cell " << column << "," << row;
    }
    const auto [column, row] = known[5];
    EXPECT_EQ(map.at((column - 1) / reduction + 3, (row - 1) / reduction), KNOWN_CELL_RIM)
        << "1:" << reduction;
  }
}

TEST(MapImage, ProbabilityRasterUsesTheRampAndTheStudyAreaMask) {
  tools::RealRaster raster;
  raster.header.columns = 4;
  raster.header.rows = 1;
  // The last two cells hold values that have ramp colours of their own, so the transparent and
  // white pixels below show that the mask wins over the value.
  raster.cells = {0.0, 1.0, 0.5, 0.7};
  AreaMask mask{4,
                1,
                {CellKind::simulated, CellKind::simulated, CellKind::outside_study_area,
                 CellKind::not_simulated}};
  const RgbaImage decoded = decode_png(encode_png(probability_image(raster, mask)));
  ASSERT_EQ(decoded.width, 4);
  EXPECT_EQ(decoded.at(0, 0), (Rgba{0x44, 0x01, 0x54, 255}));  // viridis at 0
  EXPECT_EQ(decoded.at(1, 0), (Rgba{0xfd, 0xe7, 0x25, 255}));  // viridis at 1
  EXPECT_EQ(decoded.at(2, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(decoded.at(3, 0), (Rgba{255, 255, 255, 255}));
}

TEST(MapImage, MostProbableMapHidesTheClassOneOfCellsOutside) {
  const auto raster = integer_raster(3, 1, {1, 1, 2});
  AreaMask mask{3, 1, {CellKind::outside_study_area, CellKind::simulated, CellKind::simulated}};
  const RgbaImage image = most_probable_image(raster, mask, palette(2));
  EXPECT_EQ(image.at(0, 0), OUTSIDE_COLOUR);
  EXPECT_EQ(image.at(1, 0), class_colour(1));
  EXPECT_EQ(image.at(2, 0), class_colour(2));
}

TEST(MapImage, RampIsMonotoneInLightnessAndClamped) {
  double previous = -1.0;
  for (int step = 0; step <= 100; ++step) {
    const Rgba c = viridis_colour(step / 100.0);
    const double luma = 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
    // Strictly greater, so two neighbouring steps of the 101 may not share a colour either.
    EXPECT_GT(luma, previous) << "step " << step;
    previous = luma;
  }
  EXPECT_EQ(viridis_colour(-0.5), viridis_colour(0.0));
  EXPECT_EQ(viridis_colour(7.0), viridis_colour(1.0));
}

TEST(MapImage, AutomaticScaleReachesTheTargetWithinBounds) {
  // 300 / 60 = 5 follows the longer side; 300 / 4 = 75 is held at 16; a map already past the
  // target stays at 1.
  EXPECT_EQ(automatic_scale(60, 45, 300), 5);
  EXPECT_EQ(automatic_scale(4, 3, 300), 16);
  EXPECT_EQ(automatic_scale(500, 500, 300), 1);
}

TEST(MapImage, LargeMapsAreReducedByAWholeFactorKeepingClasses) {
  EXPECT_EQ(display_reduction(1200, 800, 1200), 1);
  EXPECT_EQ(display_reduction(1201, 800, 1200), 2);
  EXPECT_EQ(display_reduction(800, 10000, 1200), 9);
  // A 5 x 4 map reduced 1:3: the cell nearest each block's centre, the last
  // block cut at the edge.
  std::vector<std::optional<std::int32_t>> codes;
  for (std::int32_t i = 0; i < 20; ++i) codes.emplace_back(1 + i % 5);
  const RgbaImage map = class_map_image(integer_raster(5, 4, codes), palette(5));
  const RgbaImage reduced = reduce_nearest(map, 3);
  ASSERT_EQ(reduced.width, 2);
  ASSERT_EQ(reduced.height, 2);
  EXPECT_EQ(reduced.at(0, 0), map.at(1, 1));
  EXPECT_EQ(reduced.at(1, 0), map.at(4, 1));
  EXPECT_EQ(reduced.at(0, 1), map.at(1, 3));
  EXPECT_EQ(reduced.at(1, 1), map.at(4, 3));
}

}  // namespace
}  // namespace catfield::report
