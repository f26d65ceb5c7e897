// Reading of a class raster row by row, so that a source far larger than
// the simulator's grid is coarsened without being held whole in memory.
#include "import/class_raster.h"

#include <gdal_priv.h>
#include <gdal_rat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/limits.h"
#include "core/run_error.h"
#include "import/gdal_support.h"
#include "input/run_memory.h"

namespace catfield::import_tool {
namespace {

// The columns [first, last) and rows [first, last) of the source inside the
// window, widened to whole source cells.
struct CellRange {
  // Indices count from 0 and the last ones are exclusive, so last minus first is the number of
  // cells.
  std::int32_t first_column = 0;
  std::int32_t last_column = 0;
  std::int32_t first_row = 0;
  std::int32_t last_row = 0;
};

// Turns map coordinates into indices by their distance from the upper left corner. With x_left 0
// and cells of 10, a window from x 12 to 38 gives floor(1.2) = 1 and ceil(3.8) = 4, so columns 1
// to 3 are read.
CellRange window_cells(const GridGeometry& source, double cell_height,
                       const std::optional<Extent>& window, const std::filesystem::path& path) {
  CellRange range{0, source.columns, 0, source.rows};
  if (!window) return range;
  const auto& [x_min, y_min, x_max, y_max] = *window;
  // Clamped while still a double, since casting a value beyond the 32-bit range to an integer is
  // undefined.
  const auto clamp = [](double value, std::int32_t high) {
    return static_cast<std::int32_t>(std::clamp(value, 0.0, static_cast<double>(high)));
  };
  range.first_column =
      clamp(std::floor((x_min - source.x_left) / source.cell_size), source.columns);
  range.last_column = clamp(std::ceil((x_max - source.x_left) / source.cell_size), source.columns);
  // Rows count downwards while y grows upwards, so y_max gives the first row and y_min the last.
  range.first_row = clamp(std::floor((source.y_top - y_max) / cell_height), source.rows);
  range.last_row = clamp(std::ceil((source.y_top - y_min) / cell_height), source.rows);
  // A window wholly left of the raster clamps to columns 0 and 0, one wholly right of it to the
  // column count twice; both ranges are empty.
  if (range.first_column >= range.last_column || range.first_row >= range.last_row) {
    throw RunError(path.string() + ": --window " + number_text(x_min) + " " + number_text(y_min) +
                   " " + number_text(x_max) + " " + number_text(y_max) +
                   " does not overlap the raster, which covers x " + number_text(source.x_left) +
                   " to " + number_text(source.x_left + source.columns * source.cell_size) +
                   ", y " + number_text(source.y_top - source.rows * cell_height) + " to " +
                   number_text(source.y_top));
  }
  return range;
}

// Line breaks and other control characters become blanks because format_run_legend puts each name
// on one line. The unsigned cast keeps bytes of UTF-8 letters from counting as negative and so as
// below 0x20. A name of blanks alone gives an empty string, which read_names_and_colours skips.
std::string clean_name(std::string name) {
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  const auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// The code of each row of an attribute table: its value column (of
// min-max usage, else min, else the first integer column of generic use,
// as tables written without usages have), else the linear binning of a
// thematic table whose rows are the codes.
std::optional<std::vector<std::int32_t>> attribute_codes(const GDALRasterAttributeTable& table) {
  int value_column = table.GetColOfUsage(GFU_MinMax);
  if (value_column < 0) value_column = table.GetColOfUsage(GFU_Min);
  for (int column = 0; value_column < 0 && column < table.GetColumnCount(); ++column) {
    if (table.GetTypeOfCol(column) == GFT_Integer && table.GetUsageOfCol(column) == GFU_Generic) {
      value_column = column;
    }
  }
  double first = 0.0;
  double width = 0.0;
  // With bins of width 1 from a whole number, row r stands for code first + r: from 5, the rows 0,
  // 1, 2 are the codes 5, 6, 7. Other widths do not give one whole code per row.
  const bool binned = value_column < 0 && table.GetLinearBinning(&first, &width) && width == 1.0 &&
                      first == std::floor(first);
  if (value_column < 0 && !binned) return std::nullopt;
  std::vector<std::int32_t> codes;
  codes.reserve(static_cast<std::size_t>(std::max(table.GetRowCount(), 0)));
  for (int row = 0; row < table.GetRowCount(); ++row) {
    codes.push_back(binned ? static_cast<std::int32_t>(first) + row
                           : table.GetValueAsInt(row, value_column));
  }
  return codes;
}

// The counts of the source cells that the cells of one row of the target
// grid cover: slot 0 counts the cells outside the study area, slot i the
// cells of the i-th code found.
class CoverCounts {
 public:
  explicit CoverCounts(std::int32_t columns)
      : slots_(static_cast<std::size_t>(MAX_CATEGORIES) + 1),
        counts_(static_cast<std::size_t>(columns) * slots_, 0) {}

  // Adds one source cell to target column `column` (from 0); false when it
  // is a code beyond the simulator's number of classes.
  bool add(std::size_t column, std::optional<std::int32_t> code) {
    std::size_t slot = 0;
    if (code) {
      const auto found = std::find(codes_.begin(), codes_.end(), *code);
      if (found == codes_.end()) {
        // The refused code is neither listed nor counted, so codes() still gives the earlier ones
        // for the error message.
        if (codes_.size() == static_cast<std::size_t>(MAX_CATEGORIES)) return false;
        codes_.push_back(*code);
        slot = codes_.size();
      } else {
        slot = static_cast<std::size_t>(found - codes_.begin()) + 1;
      }
    }
    ++counts_[column * slots_ + slot];
    return true;
  }

  const std::vector<std::int32_t>& codes() const { return codes_; }

  // The majority of target column `column`: the code most of its covered
  // cells hold (ties to the lower code), outside when more are outside than
  // hold that code or when it covers none. `mixed` tells whether the covered
  // cells disagree.
  std::optional<std::int32_t> majority(std::size_t column, bool& mixed) const {
    // With 2 cells outside, 3 of code 7 and 3 of code 4, the result is 4, and mixed is true
    // because 3 is less than the total of 8. With 4 cells outside the result would be outside.
    const std::int32_t* count = &counts_[column * slots_];
    std::optional<std::int32_t> best;
    std::int32_t best_count = 0;
    std::int32_t total = count[0];
    for (std::size_t i = 0; i < codes_.size(); ++i) {
      const std::int32_t n = count[i + 1];
      total += n;
      // Codes are listed as they first occur, so equal counts are settled by the code's value, not
      // by its slot. The test n > 0 keeps best from being read while it is still empty.
      if (n > best_count || (n == best_count && n > 0 && codes_[i] < *best)) {
        best = codes_[i];
        best_count = n;
      }
    }
    // A draw between outside and the best code goes to the code. A column that covers nothing also
    // gets past this test and returns the empty best, with mixed false.
    if (count[0] > best_count) {
      mixed = count[0] < total;
      return std::nullopt;
    }
    mixed = best_count < total;
    return best;
  }

  // Starts the next target row; the codes found so far keep their slots.
  void clear() { std::fill(counts_.begin(), counts_.end(), 0); }

 private:
  std::size_t slots_;
  // The slots of one column lie together: slot i of column c is at c * slots_ + i.
  std::vector<std::int32_t> counts_;
  // A code's index plus 1 is its slot in every column. Codes are only appended, so slots do not
  // shift from one target row to the next.
  std::vector<std::int32_t> codes_;
};

std::string codes_text(const std::vector<std::int32_t>& codes) {
  std::vector<std::int32_t> sorted = codes;
  std::sort(sorted.begin(), sorted.end());
  std::string text;
  for (const std::int32_t code : sorted) text += (text.empty() ? "" : ", ") + std::to_string(code);
  return text;
}

}  // namespace

// Places in the table count from 1, which leaves 0 for a cell without a code. The cached place
// must be reset with the table, or set() could store a place that the new table does not have.
void CodeCells::assign(std::size_t count) {
  cells_.assign(count, 0);
  table_.clear();
  last_place_ = 0;
}

// Stores one byte a cell, the place of its code in table_. Setting 30, 30, 12 makes the table {30,
// 12} and the cells 1, 1, 2. When a new code finds the table full, the result is false and the
// cell keeps its value.
bool CodeCells::set(std::size_t cell, std::int32_t code) {
  // A run of equal codes searches the table once, as the last lookup is kept. A last_place_ of 0
  // means that nothing is cached yet; last_code_ alone could not tell.
  if (last_place_ == 0 || code != last_code_) {
    const auto found = std::find(table_.begin(), table_.end(), code);
    std::size_t place = static_cast<std::size_t>(found - table_.begin()) + 1;
    if (found == table_.end()) {
      if (table_.size() == MAX_CODES) return false;
      table_.push_back(code);
      place = table_.size();
    }
    last_code_ = code;
    last_place_ = static_cast<std::uint8_t>(place);
  }
  cells_[cell] = last_place_;
  return true;
}

std::vector<std::optional<std::int32_t>> CodeCells::values() const {
  std::vector<std::optional<std::int32_t>> values;
  values.reserve(cells_.size());
  for (std::size_t cell = 0; cell < cells_.size(); ++cell) values.push_back((*this)[cell]);
  return values;
}

// clear() would keep the capacity; the swap with an empty temporary frees the memory. The cells
// must not be indexed afterwards until assign() has run again.
void CodeCells::release() {
  std::vector<std::uint8_t>().swap(cells_);
}

// Both maps are keyed by source code. Category names go in first, and the attribute table then
// adds names only for codes that have none. Codes without a usable name stay out, so that
// map_classes can make one up.
void read_names_and_colours(GDALRasterBand& band, std::map<std::int32_t, std::string>& names,
                            std::map<std::int32_t, tools::Rgba>& colours) {
  if (char** category_names = band.GetCategoryNames()) {
    // The position in the list is the code and a null pointer ends the list; an empty entry is
    // skipped but still takes up its code.
    for (std::int32_t code = 0; category_names[code] != nullptr; ++code) {
      const std::string name = clean_name(category_names[code]);
      if (!name.empty()) names[code] = name;
    }
  }
  if (const GDALRasterAttributeTable* table = band.GetDefaultRAT()) {
    int name_column = table->GetColOfUsage(GFU_Name);
    for (int column = 0; name_column < 0 && column < table->GetColumnCount(); ++column) {
      if (table->GetTypeOfCol(column) == GFT_String) name_column = column;
    }
    const std::optional<std::vector<std::int32_t>> codes = attribute_codes(*table);
    if (codes && name_column >= 0) {
      for (int row = 0; row < table->GetRowCount(); ++row) {
        const std::string name = clean_name(table->GetValueAsString(row, name_column));
        // try_emplace leaves an earlier name alone, so the category names win over the table, and
        // the first row wins when several rows hold one code.
        if (!name.empty()) names.try_emplace((*codes)[static_cast<std::size_t>(row)], name);
      }
    }
  }
  if (const GDALColorTable* table = band.GetColorTable()) {
    for (int code = 0; code < table->GetColorEntryCount(); ++code) {
      const GDALColorEntry* entry = table->GetColorEntry(code);
      // The table's fourth component is not taken over: the colours are opaque whatever it holds.
      colours[code] =
          tools::Rgba{static_cast<std::uint8_t>(entry->c1), static_cast<std::uint8_t>(entry->c2),
                      static_cast<std::uint8_t>(entry->c3), 255};
    }
  }
}

// Settles and checks the target grid first, then reads one source row at a time into the counters
// of the target row it falls in. When the next target row begins, the counters are turned into
// codes. Besides the result, only one source row and one row of counters are held.
ClassRaster read_class_raster(GDALDataset& dataset, const std::filesystem::path& path,
                              const std::optional<Extent>& window,
                              const std::optional<double>& cell_size) {
  if (dataset.GetRasterCount() < 1) throw RunError(path.string() + ": the raster has no band");
  const GridGeometry source = raster_grid(dataset, path, !cell_size.has_value());
  std::array<double, 6> transform{};
  dataset.GetGeoTransform(transform.data());
  // The row step of a north-up transform is negative; the sign is turned to get a positive height.
  const double cell_height = -transform[5];
  const CellRange range = window_cells(source, cell_height, window, path);

  ClassRaster raster;
  GridGeometry& target = raster.grid.geometry;
  target.crs_wkt = source.crs_wkt;
  // The origin is the corner of the first whole source cell, not the window's own edge: a window
  // from x 12 over cells of 10 starts at 10, so the cells keep their position.
  target.x_left = source.x_left + range.first_column * source.cell_size;
  target.y_top = source.y_top - range.first_row * cell_height;
  target.cell_size = cell_size.value_or(source.cell_size);
  const std::int32_t window_columns = range.last_column - range.first_column;
  const std::int32_t window_rows = range.last_row - range.first_row;
  // Cells of 10 x 5 with --cell-size 10 count as resampled too, since pairs of rows must be merged
  // to make square cells.
  const bool resampled =
      cell_size && (*cell_size != source.cell_size || cell_height != source.cell_size);
  // Kept in 64 bits until check_grid_size has seen them; the narrowing to 32 bits has to stay
  // after that call.
  std::int64_t columns = window_columns;
  std::int64_t rows = window_rows;
  if (resampled) {
    // The longer side of the source cell sets the limit. The margin of one part in a billion lets
    // through a size that is smaller by rounding alone.
    if (*cell_size < std::max(source.cell_size, cell_height) * (1.0 - 1e-9)) {
      throw RunError(path.string() + ": --cell-size " + number_text(*cell_size) +
                     " is finer than the raster's cells (" + number_text(source.cell_size) + " x " +
                     number_text(cell_height) + "): a class raster is only coarsened");
    }
    columns = cells_across(window_columns * source.cell_size, target.cell_size);
    rows = cells_across(window_rows * cell_height, target.cell_size);
  }
  const std::string what = path.string() + (window ? " (window)" : "");
  const double unit = resampled ? 0.0 : source.cell_size;
  const std::string remedy = ", or --window XMIN YMIN XMAX YMAX to cut a part";
  check_grid_size(columns, rows, target.cell_size, window_columns * source.cell_size,
                  window_rows * cell_height, what, unit, remedy, available_memory_bytes());
  target.columns = static_cast<std::int32_t>(columns);
  target.rows = static_cast<std::int32_t>(rows);
  // A grid the simulator cannot hold in memory is refused before the
  // source is read, for the fewest classes a run can have.
  check_run_memory(target, 1, available_memory_bytes(), what, unit, remedy);

  GDALRasterBand* band = dataset.GetRasterBand(1);
  read_names_and_colours(*band, raster.names, raster.colours);
  // GDAL's mask band is 0 where a cell has no valid value, whichever way the source marks that, so
  // no no-data value is compared here.
  GDALRasterBand* mask = band->GetMaskBand();
  raster.grid.codes.assign(target.cell_count());
  CoverCounts counts(target.columns);
  std::vector<double> values(static_cast<std::size_t>(window_columns));
  std::vector<std::uint8_t> valid(static_cast<std::size_t>(window_columns));
  // The target column of a source column, or the target row of a source
  // row: the one that holds the source cell's centre.
  const auto target_index = [&](std::int32_t source_index, double size, std::int32_t count) {
    // With source cells of 10 and target cells of 25, the centres 5, 15, 25, 35, 45 fall in the
    // target cells 0, 0, 1, 1, 1.
    const double across = std::floor((source_index + 0.5) * size / target.cell_size);
    // The cap keeps a centre beyond the last target cell from indexing outside the counters.
    return static_cast<std::size_t>(std::min(across, static_cast<double>(count - 1)));
  };
  std::vector<std::size_t> column_cell(static_cast<std::size_t>(window_columns));
  for (std::int32_t c = 0; c < window_columns; ++c) {
    column_cell[static_cast<std::size_t>(c)] = target_index(c, source.cell_size, target.columns);
  }
  std::size_t mixed_cells = 0;
  // Has to run before a cell of the next target row is counted, as both rows use the same
  // counters. Cells with an empty majority are left as assign() set them.
  const auto finish_row = [&](std::size_t target_row) {
    for (std::size_t column = 0; column < static_cast<std::size_t>(target.columns); ++column) {
      bool mixed = false;
      const std::optional<std::int32_t> code = counts.majority(column, mixed);
      // The codes are those of the counts, at most MAX_CATEGORIES: the
      // table has room for them.
      if (code) {
        static_cast<void>(raster.grid.codes.set(
            target_row * static_cast<std::size_t>(target.columns) + column, *code));
      }
      if (mixed) ++mixed_cells;
    }
    counts.clear();
  };
  std::size_t current_row = 0;
  for (std::int32_t r = 0; r < window_rows; ++r) {
    const std::int32_t source_row = range.first_row + r;
    // Drops an error left over from earlier GDAL calls, so that it is not taken for the reason of
    // a failure of this read.
    CPLErrorReset();
    // Float64 holds every 32-bit code exactly and keeps fractions visible; a read as integers
    // would round 3.5 without notice.
    if (band->RasterIO(GF_Read, range.first_column, source_row, window_columns, 1, values.data(),
                       window_columns, 1, GDT_Float64, 0, 0, nullptr) != CE_None ||
        mask->RasterIO(GF_Read, range.first_column, source_row, window_columns, 1, valid.data(),
                       window_columns, 1, GDT_Byte, 0, 0, nullptr) != CE_None) {
      throw RunError(path.string() + ": row " + std::to_string(source_row + 1) +
                     " cannot be read: " + gdal_reason("read error"));
    }
    const std::size_t row_cell = target_index(r, cell_height, target.rows);
    // Target rows never decrease as r grows, so a change means that the current one is complete.
    if (row_cell != current_row) {
      finish_row(current_row);
      current_row = row_cell;
    }
    for (std::int32_t c = 0; c < window_columns; ++c) {
      const auto i = static_cast<std::size_t>(c);
      std::optional<std::int32_t> code;
      // Values under the mask are not checked, so a no-data value such as NaN is no error; the
      // cell is counted as outside.
      if (valid[i] != 0) {
        const double value = values[i];
        // The range is tested before the cast below, because converting a double beyond the target
        // type is undefined. 3.0 passes; 3.5, NaN and 4294967295 do not.
        if (!(std::isfinite(value) && value == std::floor(value) && value >= INT32_MIN &&
              value <= INT32_MAX)) {
          const std::string cell = path.string() + ": cell (column " +
                                   std::to_string(range.first_column + c + 1) + ", row " +
                                   std::to_string(source_row + 1) + ") holds ";
          // A whole number beyond the codes (a UInt32 or 64-bit band) is
          // shown with all its digits.
          if (std::isfinite(value) && value == std::floor(value)) {
            // The largest finite double has 309 digits in fixed notation, so 400 characters hold
            // any value and its sign.
            std::array<char, 400> digits{};
            const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                               std::chars_format::fixed, 0);
            throw RunError(cell + std::string(digits.data(), written.ptr) +
                           ", beyond the class codes " + std::to_string(INT32_MIN) + " to " +
                           std::to_string(INT32_MAX));
          }
          throw RunError(cell + number_text(value) + ", which is not a whole-number class code");
        }
        code = static_cast<std::int32_t>(value);
      }
      // The limit applies to each code read, even one that would not win a target cell. add()
      // fails only for a cell with a code, so code can be dereferenced in the message.
      if (!counts.add(column_cell[i], code)) {
        throw RunError(path.string() + ": holds more than " + std::to_string(MAX_CATEGORIES) +
                       " class codes (" + codes_text(counts.codes()) + ", " +
                       std::to_string(*code) + ", ...); the simulator takes at most " +
                       std::to_string(MAX_CATEGORIES) + " classes");
      }
    }
  }
  // The loop finishes a target row only when another begins, so the last one is still open here.
  finish_row(current_row);
  // Reports the range after widening to whole cells, which is what was read. The exclusive last
  // index counted from 0 equals the last column or row counted from 1, so only the first ones need
  // the added 1.
  if (window) {
    raster.notes.push_back(
        std::string("window: source columns ") + std::to_string(range.first_column + 1) + " to " +
        std::to_string(range.last_column) + ", rows " + std::to_string(range.first_row + 1) +
        " to " + std::to_string(range.last_row) + " of " + std::to_string(source.columns) + " x " +
        std::to_string(source.rows));
  }
  if (resampled) {
    raster.notes.push_back(
        "coarsened from cells of " + number_text(source.cell_size) + " x " +
        number_text(cell_height) + " to " + number_text(target.cell_size) +
        ": each cell takes the code held by most of the source cells whose centres it covers "
        "(ties: the lower code; outside when more of them are no data); " +
        std::to_string(mixed_cells) + " of " + std::to_string(target.cell_count()) +
        " cells covered mixed codes");
  }
  return raster;
}

}  // namespace catfield::import_tool
