// The standard space-delimited ASCII grid: the six-line header, then each
// row's values separated by blanks, -9999 for no data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "export/export_layers.h"
#include "export/georeference.h"
#include "output/file_placement.h"

namespace catfield::export_tool {

// A new grid file at `path` written a row at a time from the top: the text
// goes to the disk a megabyte at a time and the file is named only when
// whole, so that a large raster's text is never held at once. Class codes
// are written as integers, probabilities with their four decimals, LF line
// ends; a cell without a value is `nodata`. Throws RunError naming the file.
class AsciiGridWriter {
 public:
  AsciiGridWriter(const std::filesystem::path& path, std::int32_t columns, std::int32_t rows,
                  const Georeference& place, std::int32_t nodata = EXPORT_NODATA);

  // The next row: `columns` cells.
  void write_row(std::span<const std::optional<std::int32_t>> cells);
  void write_row(std::span<const std::optional<double>> cells);

  // Writes the rest and names the file; every row must be written.
  void finish();

 private:
  void end_row();

  StagedFile file_;
  std::int32_t rows_ = 0;
  std::int32_t rows_written_ = 0;
  std::int32_t nodata_ = EXPORT_NODATA;
  std::string text_;
};

// The whole text of a grid, for a small one.
std::string format_class_ascii(const ClassLayer& layer, const Georeference& place);
std::string format_probability_ascii(const ProbabilityLayer& layer, const Georeference& place);

// A whole layer as a new file at `path`, through AsciiGridWriter.
void write_class_ascii(const std::filesystem::path& path, const ClassLayer& layer,
                       const Georeference& place);
void write_probability_ascii(const std::filesystem::path& path, const ProbabilityLayer& layer,
                             const Georeference& place);

}  // namespace catfield::export_tool
