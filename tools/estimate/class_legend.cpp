/*
 * Looks in a raster's own directory for the names of its classes, taking them from the
 * georeference if one is found and from the legend file otherwise. Both routes fill the same list,
 * in which class k sits at index k - 1.
 */
#include "estimate/class_legend.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/georeference_sidecar.h"
#include "common/legend_lines.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "input/input_file.h"

namespace catfield::estimate {

namespace {

constexpr const char* LEGEND_FILE_NAME = "LEGEND.TXT";

}  // namespace

std::optional<LegendClasses> classes_beside(const std::string& raster_file) {
  const std::filesystem::path raster(raster_file);
  // A bare file name has an empty parent path, so the search uses "." instead.
  const std::filesystem::path directory =
      raster.has_parent_path() ? raster.parent_path() : std::filesystem::path(".");
  // Named as the raster is: "LEGEND.TXT" beside "SAMPLES.TXT", not "./LEGEND.TXT".
  const auto beside = [&](const char* name) {
    return raster.has_parent_path() ? (raster.parent_path() / name).string() : std::string(name);
  };
  if (const auto georeference = tools::find_georeference(directory)) {
    if (georeference->samples_file != raster.filename().string() || georeference->classes.empty()) {
      return std::nullopt;
    }
    LegendClasses classes{beside(tools::GEOREFERENCE_FILE_NAME), {}};
    // The order of the list numbers the classes: its first entry becomes class 1.
    for (const tools::SourceClass& source : georeference->classes) {
      classes.names.push_back(source.name);
    }
    return classes;
  }
  const std::filesystem::path legend = beside(LEGEND_FILE_NAME);
  std::error_code error;
  // With the error code passed, a failed status query does not throw but counts as no legend.
  if (!std::filesystem::is_regular_file(legend, error)) return std::nullopt;
  LegendClasses classes{legend.string(), {}};
  read_input_file(legend.string(), [&](std::istream& in) {
    tools::for_each_legend_line(
        in, legend.string(), "not a class number", [&](const tools::LegendLine& line) {
          // The range must hold before the subtraction below: code 0 would wrap to a huge index.
          if (line.code < 1 || line.code > MAX_CATEGORIES) {
            tools::legend_line_error(legend.string(), line,
                                     "not a class 1 to " + std::to_string(MAX_CATEGORIES));
          }
          const auto index = static_cast<std::size_t>(line.code - 1);
          // Grows only, so lines may come in any order: code 5 first makes five entries, four of
          // them empty, and a later code 2 fills index 1.
          if (classes.names.size() <= index) classes.names.resize(index + 1);
          classes.names[index] = line.name;
        });
  });
  if (classes.names.empty()) return std::nullopt;
  return classes;
}

}  // namespace catfield::estimate
