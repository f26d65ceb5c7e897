// The reader of the soft-data rasters.
#include "input/soft_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/run_error.h"
#include "input/input_file.h"

namespace catfield {
namespace {

// Builds the per-cell class probabilities from one ASCII grid per class. The reading function
// sizes the shared array, has each class's file parsed into its own slot of every cell, then runs
// a finishing pass that normalizes the cells. While files are being read, -1 in a slot means the
// file gave no value there; the finishing pass turns it into 0, so it must come after the last
// class. Bad input ends the read with a RunError naming the file, in most cases with the line too.
constexpr double SOFT_SUM_TOLERANCE = 1.0e-3;

// Reads one header line "keyword value" and gives the value's text.
std::string header_value(std::istream& in, const std::string& file_name, std::int64_t line_number,
                         const char* keyword) {
  std::string line;
  std::string where = file_name;
  where += " line ";
  where += std::to_string(line_number);
  where += ": ";
  if (!std::getline(in, line)) {
    throw RunError(where + "the header ends before its \"" + keyword + "\" line");
  }
  std::istringstream words(line);
  std::string key;
  std::string value;
  words >> key >> value;
  if (key.size() != std::char_traits<char>::length(keyword) ||
      !std::equal(key.begin(), key.end(), keyword,
                  [](char a, char b) { return std::tolower(a) == std::tolower(b); }) ||
      value.empty()) {
    throw RunError(where + "\"" + line.substr(0, 40) + "\" is not the header line \"" + keyword +
                   " ...\" of a probability raster");
  }
  return value;
}

// The whole text must be a number, so "12.5" is refused at the point. Out-of-range text saturates
// in strtol and then fails the limit of 2^30, which also keeps the cast to 32 bits exact.
std::int32_t header_size(const std::string& text, const std::string& file_name,
                         std::int64_t line_number) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size() || value < 1 || value > (1L << 30)) {
    throw RunError(file_name + " line " + std::to_string(line_number) + ": \"" + text +
                   "\" is not a raster size");
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

// Pads to two digits: prefix "P" and class 3 give "P03.TXT", while class 100 gives "P100.TXT".
std::string soft_data_file_name(const std::string& prefix, std::int32_t class_code) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", class_code);
  return prefix + number + ".TXT";
}

// Needs data already sized and its probabilities allocated, and class_code from 1 to class_count.
// Writes only this class's slots.
void parse_soft_raster(std::istream& in, const std::string& file_name, std::int32_t class_code,
                       SoftData& data) {
  const std::int32_t columns = header_size(header_value(in, file_name, 1, "ncols"), file_name, 1);
  const std::int32_t rows = header_size(header_value(in, file_name, 2, "nrows"), file_name, 2);
  header_value(in, file_name, 3, "xllcorner");
  header_value(in, file_name, 4, "yllcorner");
  header_value(in, file_name, 5, "cellsize");
  const std::string nodata_text = header_value(in, file_name, 6, "NODATA_value");
  const double nodata = std::strtod(nodata_text.c_str(), nullptr);
  if (columns != data.columns || rows != data.rows) {
    throw RunError(file_name + ": " + std::to_string(columns) + " columns x " +
                   std::to_string(rows) + " rows, but SAMPLES.TXT has " +
                   std::to_string(data.columns) + " x " + std::to_string(data.rows) +
                   ": soft data must lie on the sample grid");
  }
  std::string line;
  // The six header lines are already consumed; the loop increments before use, so the first data
  // line is reported as 7.
  std::int64_t line_number = 6;
  const auto k = static_cast<std::size_t>(class_code - 1);
  const auto classes = static_cast<std::size_t>(data.class_count);
  std::size_t cell = 0;
  const std::size_t cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  while (std::getline(in, line)) {
    ++line_number;
    std::istringstream words(line);
    std::string word;
    // Values are counted across line breaks, so a raster row may span several lines.
    while (words >> word) {
      std::string where = file_name;
      where += " line ";
      where += std::to_string(line_number);
      where += ": \"";
      where += word;
      where += "\" ";
      // Checked before the store, which would otherwise run past the end of the array.
      if (cell == cells) throw RunError(where + "is past the last cell of the raster");
      char* end = nullptr;
      const double value = std::strtod(word.c_str(), &end);
      // strtod also accepts "nan" and "inf", hence the separate finite test.
      if (end != word.c_str() + word.size() || !std::isfinite(value)) {
        throw RunError(where + "is not a number");
      }
      // Tested before the range, since a marker such as -9999 would otherwise be refused as a
      // probability.
      if (value == nodata) {
        data.probabilities[cell * classes + k] = -1.0F;  // none, until every class is read
      } else if (value < 0.0 || value > 1.0) {
        throw RunError(where + "is not a probability (0 to 1)");
      } else {
        // Classes of a cell lie side by side: with 3 classes, class 2 of cell 4 (from 0) goes to
        // index 4 * 3 + 1 = 13.
        data.probabilities[cell * classes + k] = static_cast<float>(value);
      }
      ++cell;
    }
  }
  if (cell < cells) {
    throw RunError(file_name + ": " + std::to_string(cell) + " values for the " +
                   std::to_string(cells) + " cells of its " + std::to_string(columns) + " x " +
                   std::to_string(rows) + " header");
  }
}

// Gives each cell its final values and its mark. With 0.5, 0.3 and no value, the total is 0.8 and
// the cell becomes 0.625, 0.375, 0.
void finish_soft_cells(SoftData& data) {
  const std::size_t cells =
      static_cast<std::size_t>(data.columns) * static_cast<std::size_t>(data.rows);
  const auto classes = static_cast<std::size_t>(data.class_count);
  data.present.assign(cells, 0);
  for (std::size_t cell = 0; cell < cells; ++cell) {
    float* p = data.probabilities.data() + cell * classes;
    double total = 0.0;
    bool any = false;
    for (std::size_t k = 0; k < classes; ++k) {
      if (p[k] >= 0.0F) {
        any = true;
        total += static_cast<double>(p[k]);
      }
    }
    // A cell whose values are all 0 is treated like one without values, which also avoids dividing
    // by 0 below.
    if (!any || !(total > 0.0)) {
      for (std::size_t k = 0; k < classes; ++k) p[k] = 0.0F;
      continue;
    }
    data.present[cell] = 1;
    // Values that already sum to 1 within the rounding of the file's four
    // decimals are kept as written.
    const bool scale = std::abs(total - 1.0) > SOFT_SUM_TOLERANCE;
    for (std::size_t k = 0; k < classes; ++k) {
      if (!(p[k] >= 0.0F)) {
        p[k] = 0.0F;
      } else if (scale) {
        p[k] = static_cast<float>(static_cast<double>(p[k]) / total);
      }
    }
  }
}

SoftData read_soft_data(const std::string& prefix, std::int32_t columns, std::int32_t rows,
                        std::int32_t class_count) {
  SoftData data;
  data.columns = columns;
  data.rows = rows;
  data.class_count = class_count;
  // Widened before multiplying, so a large raster does not overflow 32 bits.
  const std::size_t cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  const auto classes = static_cast<std::size_t>(class_count);
  data.probabilities.assign(cells * classes, 0.0F);
  data.present.assign(cells, 0);
  for (std::int32_t k = 1; k <= class_count; ++k) {
    const std::string file_name = soft_data_file_name(prefix, k);
    read_input_file(file_name,
                    [&](std::istream& in) { parse_soft_raster(in, file_name, k, data); });
  }
  finish_soft_cells(data);
  return data;
}

}  // namespace catfield
