/*
 * Reads a reference map in one of three formats and scores a run's class map and class
 * probabilities against it. The format is chosen from the file's first word, and each reader
 * yields one class number per cell, row by row from the top, with 0 for a cell without a class. A
 * file of another size or with an unknown code is refused with an error that starts with its name.
 * Scoring makes one pass over the cells to fill the confusion matrix and the probability sums,
 * then derives every measure from those totals.
 */
#include "reference_check.h"

#include <gdal_priv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/raster_text.h"
#include "core/category_grid.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "input/input_file.h"
#include "input/sample_file.h"

namespace catfield::report {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& name, const std::string& reason) {
  throw RunError(name + ": " + reason);
}

// Each reader calls this before it visits cells, because the loops run over the size of the run's
// grid and not over that of the file.
void check_size(const std::string& name, std::int32_t columns, std::int32_t rows,
                std::int32_t grid_columns, std::int32_t grid_rows) {
  if (columns == grid_columns && rows == grid_rows) return;
  fail(name, std::to_string(columns) + " columns and " + std::to_string(rows) +
                 " rows, but the run's grid has " + std::to_string(grid_columns) + " columns and " +
                 std::to_string(grid_rows) + " rows: a reference must lie on the run's grid");
}

std::string cell_text(std::int32_t column, std::int32_t row) {
  return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

// A class number 1..K of a text raster; 0 and the no-data code give none.
std::int32_t text_class(std::int64_t code, const std::string& name, std::int32_t column,
                        std::int32_t row, std::int32_t class_count) {
  if (code == 0 || code == NODATA_VALUE) return 0;
  // The range is tested on the 64-bit code, before the cast, so a huge code cannot wrap round into
  // a valid class number.
  if (code < 1 || code > class_count) {
    fail(name, cell_text(column, row) + ": code " + std::to_string(code) +
                   " is not a class of this run (1 to " + std::to_string(class_count) + ")");
  }
  return static_cast<std::int32_t>(code);
}

// The first word of the file's first bytes, to tell the text layouts from
// the others.
std::string first_word(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string start(64, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  // A file shorter than 64 bytes leaves the rest of the buffer as null characters, which would
  // become part of the word. If the file cannot be opened the count is 0 and the word is empty.
  start.resize(static_cast<std::size_t>(in.gcount()));
  std::istringstream words(start);
  std::string word;
  words >> word;
  return word;
}

ReferenceMap read_simulator_raster(const fs::path& path, const std::string& name,
                                   std::int32_t columns, std::int32_t rows,
                                   std::int32_t class_count) {
  const tools::IntegerRaster raster = tools::read_integer_raster(path);
  check_size(name, raster.header.columns, raster.header.rows, columns, rows);
  ReferenceMap map{name, {}};
  map.classes.reserve(raster.cells.size());
  for (std::int32_t row = 1; row <= rows; ++row) {
    for (std::int32_t column = 1; column <= columns; ++column) {
      const auto code = raster.at(column, row);
      // A cell for which the raster gives no code becomes 0, just as code 0 does.
      map.classes.push_back(code ? text_class(*code, name, column, row, class_count) : 0);
    }
  }
  return map;
}

ReferenceMap read_sample_layout(const fs::path& path, const std::string& name, std::int32_t columns,
                                std::int32_t rows, std::int32_t class_count) {
  std::int32_t raster_columns = 0;
  std::int32_t raster_rows = 0;
  CategoryGrid grid;
  // The parser sets the raster's size as well as the grid, so the size can be checked only after
  // the whole file has been read.
  read_input_file(path.string(), [&](std::istream& in) {
    parse_sample_raster(in, name, raster_columns, raster_rows, grid);
  });
  check_size(name, raster_columns, raster_rows, columns, rows);
  ReferenceMap map{name, {}};
  for (std::int32_t row = 1; row <= rows; ++row) {
    for (std::int32_t column = 1; column <= columns; ++column) {
      map.classes.push_back(text_class(grid.at(column, row), name, column, row, class_count));
    }
  }
  return map;
}

ReferenceMap read_gdal_raster(const fs::path& path, const std::string& name, std::int32_t columns,
                              std::int32_t rows, const ClassStyles& styles,
                              const std::optional<tools::RunGeoreference>& georeference) {
  GDALAllRegister();
  // Keeps GDAL's own messages off the error stream while it tries the file, since a failure is
  // reported below in the report's words. The handler must be popped again, or later GDAL errors
  // would be silenced too.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  std::unique_ptr<GDALDataset> dataset(
      GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  CPLPopErrorHandler();
  if (!dataset) {
    fail(name,
         "not a raster that can be read as a reference (a GeoTIFF or another raster GDAL "
         "reads, or a text raster in the layout of catfield's rasters or of SAMPLES.TXT)");
  }
  if (dataset->GetRasterCount() < 1) fail(name, "holds no raster band");
  check_size(name, dataset->GetRasterXSize(), dataset->GetRasterYSize(), columns, rows);
  if (georeference) {
    std::array<double, 6> transform{};
    // A file without a geotransform is accepted on its size alone; the position is compared only
    // when both the run and the file have one.
    if (dataset->GetGeoTransform(transform.data()) == CE_None) {
      const double cell = georeference->cell_size;
      const double tolerance = cell * 1e-6;
      // GDAL's order is left edge, cell width, row rotation, top edge, column rotation, cell
      // height. The height is negative for a north-up raster, hence the plus sign: with cells of
      // 30 it is -30 and the sum is 0. The tolerance is a millionth of a cell, 0.00003 here, and a
      // rotated grid is refused outright.
      const bool same = std::abs(transform[0] - georeference->x_upper_left) <= tolerance &&
                        std::abs(transform[3] - georeference->y_upper_left) <= tolerance &&
                        std::abs(transform[1] - cell) <= tolerance &&
                        std::abs(transform[5] + cell) <= tolerance && transform[2] == 0.0 &&
                        transform[4] == 0.0;
      if (!same) {
        fail(name, "lies on another grid than the run's (GEOREFERENCE.json): upper-left corner " +
                       std::to_string(transform[0]) + " " + std::to_string(transform[3]) +
                       ", cells of " + std::to_string(transform[1]) + " against " +
                       std::to_string(georeference->x_upper_left) + " " +
                       std::to_string(georeference->y_upper_left) + ", cells of " +
                       std::to_string(cell));
      }
    }
  }
  GDALRasterBand* band = dataset->GetRasterBand(1);
  int has_nodata = 0;
  const double nodata = band->GetNoDataValue(&has_nodata);
  // Source codes when every class has one (an imported run), else the class
  // numbers themselves.
  const auto class_count = static_cast<std::int32_t>(styles.classes.size());
  // All classes must have a source code, because the loop below dereferences the code of each one;
  // if a single class lacks it, the file is read as class numbers 1..K.
  const bool by_source = std::all_of(styles.classes.begin(), styles.classes.end(),
                                     [](const ClassStyle& style) { return style.source_code; });
  std::vector<double> line(static_cast<std::size_t>(columns));
  ReferenceMap map{name, {}};
  map.classes.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (std::int32_t row = 1; row <= rows; ++row) {
    // Reads one row at a time, converted to double whatever the band's type, so the buffer needs
    // only one row. GDAL counts rows from 0, the loop from 1.
    if (band->RasterIO(GF_Read, 0, row - 1, columns, 1, line.data(), columns, 1, GDT_Float64, 0,
                       0) != CE_None) {
      fail(name, "read error at row " + std::to_string(row));
    }
    for (std::int32_t column = 1; column <= columns; ++column) {
      const double value = line[static_cast<std::size_t>(column - 1)];
      // NaN never equals itself, so a plain comparison would miss it. It counts as no class even
      // when the band declares no no-data value.
      if ((has_nodata != 0 && (value == nodata || (std::isnan(value) && std::isnan(nodata)))) ||
          std::isnan(value)) {
        map.classes.push_back(0);
        continue;
      }
      std::int32_t found = 0;
      for (std::int32_t k = 1; k <= class_count; ++k) {
        const double code =
            by_source ? static_cast<double>(*styles.at(k).source_code) : static_cast<double>(k);
        // The match is exact: with source codes 11, 21 and 42, a value of 21 gives class 2 and
        // 21.5 none. The loop does not stop at a match, so if two classes shared a code the higher
        // number would win.
        if (value == code) found = k;
      }
      if (found == 0) {
        std::ostringstream text;
        text << value;
        fail(name,
             cell_text(column, row) + ": code " + text.str() + " is not " +
                 (by_source ? "the source code of a class of this run"
                            : "a class of this run (1 to " + std::to_string(class_count) + ")"));
      }
      map.classes.push_back(found);
    }
  }
  return map;
}

}  // namespace

ReferenceMap read_reference_map(const fs::path& path, const std::string& name, std::int32_t columns,
                                std::int32_t rows, const ClassStyles& styles,
                                const std::optional<tools::RunGeoreference>& georeference) {
  std::error_code error;
  // The overload with an error code reports trouble through its result instead of throwing a
  // filesystem exception, so the user gets a message with the file's name.
  if (!fs::is_regular_file(path, error)) {
    fail(name, fs::exists(path, error) ? "cannot read: it is not a regular file" : "no such file");
  }
  const auto class_count = static_cast<std::int32_t>(styles.classes.size());
  std::string word = first_word(path);
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (word == "ncols") return read_simulator_raster(path, name, columns, rows, class_count);
  // A first word such as "120" marks the sample layout, which starts with a number. Everything
  // else, including an empty word, is left for GDAL to recognise or refuse.
  if (!word.empty() && word.find_first_not_of("-0123456789") == std::string::npos) {
    return read_sample_layout(path, name, columns, rows, class_count);
  }
  return read_gdal_raster(path, name, columns, rows, styles, georeference);
}

// The mapped classes, the comparison flags and each probability raster must be as long as the
// reference and in the same cell order, as they are indexed together without a check. If there is
// not one probability raster per class, only the measures from the confusion matrix are computed.
ReferenceScores score_against_reference(const std::vector<std::int32_t>& reference,
                                        const std::vector<std::int32_t>& mapped,
                                        const std::vector<std::vector<double>>& probabilities,
                                        const std::vector<bool>& compared,
                                        std::int32_t class_count) {
  const auto k_count = static_cast<std::size_t>(class_count);
  ReferenceScores scores;
  scores.class_count = class_count;
  scores.confusion.assign(k_count * k_count, 0);
  std::vector<std::uint64_t> bin_forecasts(RELIABILITY_BINS, 0);
  std::vector<double> bin_forecast_sum(RELIABILITY_BINS, 0.0);
  std::vector<std::uint64_t> bin_hits(RELIABILITY_BINS, 0);
  double brier_sum = 0.0;
  for (std::size_t cell = 0; cell < reference.size(); ++cell) {
    if (!compared[cell]) continue;
    const std::int32_t truth = reference[cell];
    const std::int32_t map_class = mapped[cell];
    // Cells with 0 on either map hold no class and are left out of every measure, including the
    // cell count.
    if (truth < 1 || truth > class_count || map_class < 1 || map_class > class_count) continue;
    ++scores.cells;
    // Rows are reference classes and columns mapped ones: with 3 classes, reference 2 mapped as 3
    // goes to index 1 * 3 + 2 = 5.
    ++scores.confusion[static_cast<std::size_t>(truth - 1) * k_count +
                       static_cast<std::size_t>(map_class - 1)];
    if (probabilities.size() != k_count) continue;
    double cell_brier = 0.0;
    for (std::size_t k = 0; k < k_count; ++k) {
      const double p = probabilities[k][cell];
      const bool hit = static_cast<std::size_t>(truth - 1) == k;
      // Squared misses are summed over all classes: probabilities 0.7, 0.2 and 0.1 with class 1
      // true give 0.09 + 0.04 + 0.01 = 0.14.
      const double miss = p - (hit ? 1.0 : 0.0);
      cell_brier += miss * miss;
      // A probability of exactly 1 would fall one past the end, so the clamp puts it in the last
      // bin. Each class of a cell counts as a forecast of its own, so a cell adds K forecasts and
      // one hit.
      const auto bin = static_cast<std::size_t>(std::clamp(
          static_cast<std::int32_t>(std::floor(p * RELIABILITY_BINS)), 0, RELIABILITY_BINS - 1));
      ++bin_forecasts[bin];
      bin_forecast_sum[bin] += p;
      if (hit) ++bin_hits[bin];
    }
    brier_sum += cell_brier;
  }

  std::vector<std::uint64_t> reference_total(k_count, 0);
  std::vector<std::uint64_t> mapped_total(k_count, 0);
  std::uint64_t agreeing = 0;
  for (std::size_t r = 0; r < k_count; ++r) {
    for (std::size_t m = 0; m < k_count; ++m) {
      const std::uint64_t count = scores.confusion[r * k_count + m];
      reference_total[r] += count;
      mapped_total[m] += count;
      if (r == m) agreeing += count;
    }
  }
  const auto n = static_cast<double>(scores.cells);
  for (std::size_t k = 0; k < k_count; ++k) {
    const auto diagonal = static_cast<double>(scores.confusion[k * k_count + k]);
    // A class that never occurs in the reference has no recall, and one that is never mapped no
    // precision; they stay empty rather than 0, which would read as total failure.
    scores.recall.push_back(
        reference_total[k] > 0
            ? std::optional<double>(diagonal / static_cast<double>(reference_total[k]))
            : std::nullopt);
    scores.precision.push_back(
        mapped_total[k] > 0 ? std::optional<double>(diagonal / static_cast<double>(mapped_total[k]))
                            : std::nullopt);
  }
  // Returns before the divisions by the cell count. Recall and precision already have their K
  // entries, all empty.
  if (scores.cells == 0) return scores;
  const double observed = static_cast<double>(agreeing) / n;
  scores.overall_accuracy = observed;
  double chance = 0.0;
  for (std::size_t k = 0; k < k_count; ++k) {
    // The agreement expected if both maps kept their class shares but were unrelated. For a matrix
    // of 40, 10 / 20, 30 it is 0.5 * 0.6 + 0.5 * 0.4 = 0.5; with an observed 0.7, kappa is 0.2 /
    // 0.5 = 0.4.
    chance +=
        (static_cast<double>(reference_total[k]) / n) * (static_cast<double>(mapped_total[k]) / n);
  }
  // Chance reaches 1 when both maps hold one and the same class throughout; kappa would then be 0
  // / 0 and is left unset.
  if (chance < 1.0) scores.kappa = (observed - chance) / (1.0 - chance);
  if (probabilities.size() == k_count) {
    scores.brier = brier_sum / n;
    for (std::int32_t bin = 0; bin < RELIABILITY_BINS; ++bin) {
      const auto b = static_cast<std::size_t>(bin);
      ReliabilityBin entry;
      entry.low = static_cast<double>(bin) / RELIABILITY_BINS;
      entry.high = static_cast<double>(bin + 1) / RELIABILITY_BINS;
      entry.forecasts = bin_forecasts[b];
      if (entry.forecasts > 0) {
        entry.mean_forecast = bin_forecast_sum[b] / static_cast<double>(entry.forecasts);
        entry.observed = static_cast<double>(bin_hits[b]) / static_cast<double>(entry.forecasts);
      }
      // Empty bins are added too, without a mean or an observed share, so a bin's place in the
      // list matches its range.
      scores.reliability.push_back(entry);
    }
  }
  return scores;
}

}  // namespace catfield::report
