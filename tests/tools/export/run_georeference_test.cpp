// The defaults an export takes from an imported run's georeference: the
// placement to the last bit, and the source's codes for the classes.
#include "export/run_georeference.h"

#include <gtest/gtest.h>

#include <cmath>

namespace catfield::export_tool {
namespace {

tools::RunGeoreference imported_run(double y_upper_left, double cell_size) {
  tools::RunGeoreference run;
  run.columns = 7;
  run.rows = 3;
  run.x_upper_left = 401234.56;
  run.y_upper_left = y_upper_left;
  run.cell_size = cell_size;
  run.classes = {{1, 10, "Forest", {1, 1, 1, 255}},
                 {2, 4, "Water", {2, 2, 2, 255}},
                 {3, 30, "Rock", {3, 3, 3, 255}}};
  return run;
}

TEST(PlaceByRun, TopEdgeOfTheGeoreferenceComesBackExactlyForAnyRowCount) {
  const std::vector<std::pair<double, double>> corners{
      {5100000.0, 30.0}, {1234567.891, 0.7}, {4102987.3, 0.3}, {-17.7, 1e-3}};
  for (const auto& [top, size] : corners) {
    for (const std::int32_t rows : {1, 3, 7, 999}) {
      Georeference place;
      place_by_run(place, rows, imported_run(top, size), ExportOptions{});
      EXPECT_EQ(place.x_lower_left, 401234.56);
      EXPECT_EQ(place.cell_size, size);
      EXPECT_EQ(place.y_lower_left + place.cell_size * rows, top) << top << " " << rows;
    }
  }
}

TEST(PlaceByRun, OptionsOnTheCommandLineWin) {
  ExportOptions options;
  options.x_lower_left = 5.0;
  options.y_lower_left = 6.0;
  options.cell_size = 2.0;
  Georeference place{5.0, 6.0, 2.0, ""};
  place_by_run(place, 3, imported_run(100.0, 30.0), options);
  EXPECT_EQ(place.x_lower_left, 5.0);
  EXPECT_EQ(place.y_lower_left, 6.0);
  EXPECT_EQ(place.cell_size, 2.0);
}

TEST(SourceClassTable, ClassesTakeTheirSourceCodesAndOtherCodesMoveOutOfTheirWay) {
  // Code 4 is the failed draw of three classes and also the source code of
  // class 2: the failed draw moves above the largest source code.
  const ClassTable table = source_class_table({1, 2, 3, 4}, imported_run(0, 1));
  EXPECT_EQ(table.recode,
            (std::map<std::int32_t, std::int32_t>{{1, 10}, {2, 4}, {3, 30}, {4, 31}}));
  std::vector<std::pair<std::int32_t, std::string>> entries;
  for (const ClassEntry& entry : table.entries) entries.emplace_back(entry.code, entry.name);
  EXPECT_EQ(entries, (std::vector<std::pair<std::int32_t, std::string>>{
                         {4, "Water"}, {10, "Forest"}, {30, "Rock"}, {31, "failed draw"}}));
  const FieldCodes written = written_codes(table);
  const auto written_as = [&](std::int32_t code) {
    return written[static_cast<std::size_t>(code - tools::SMALLEST_FIELD_CODE)];
  };
  EXPECT_EQ((std::vector<std::int32_t>{written_as(1), written_as(4), written_as(2), written_as(0),
                                       written_as(-9), written_as(99)}),
            (std::vector<std::int32_t>{10, 31, 4, 0, -9, 99}));
  // A code no source class takes keeps its number.
  const ClassTable unknown = source_class_table({0, 1}, imported_run(0, 1));
  EXPECT_FALSE(unknown.recode.contains(0));
  EXPECT_EQ(unknown.entries.front().code, 0);
  EXPECT_EQ(unknown.entries.front().name, "unknown");
}

}  // namespace
}  // namespace catfield::export_tool
