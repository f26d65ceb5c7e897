// SAMPLES.TXT: the raster size, two integers without effect, then one group
// of codes per raster row from the top, each row read from a new line.
#include "input/sample_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_names.h"
#include "core/run_error.h"
#include "input/free_format_reader.h"
#include "input/input_file.h"
#include "input/run_memory.h"

namespace catfield {

namespace {

// True for the message of a first value that is the keyword "ncols" of an
// ASCII grid header, in any letter case.
bool starts_as_ascii_grid(std::string_view message) {
  std::string lowered(message);
  for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lowered.find("\"ncols\" is not an integer") != std::string::npos;
}

// What a GIS file under the sample file's name is, told from its first
// bytes, with the advice that converts it; nothing for any other file. The
// file is opened again only on this path, after its reading failed, without
// waiting on anything that is not a plain file.
std::optional<std::string> gis_file_advice(const std::string& file_name) {
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::array<char, 72> head{};
  ssize_t length = 0;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    length = ::read(fd, head.data(), head.size());
  }
  ::close(fd);
  const std::string_view bytes(head.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
  using namespace std::string_view_literals;
  const auto starts = [&](std::string_view magic) { return bytes.starts_with(magic); };
  // Little- and big-endian TIFF and BigTIFF; the file code 9994 of a
  // shapefile's main part; an SQLite database, which a GeoPackage is.
  if (starts("II*\0"sv) || starts("MM\0*"sv) || starts("II+\0"sv) || starts("MM\0+"sv)) {
    return "the file is a GeoTIFF (or other TIFF) raster, not a sample raster: catfield-import "
           "converts it (rename it to map.tif, then run catfield-import map.tif)";
  }
  if (starts("\0\0\x27\x0a"sv)) {
    return "the file is the main part (.shp) of a shapefile, not a sample raster: "
           "catfield-import converts the points of a shapefile (rename it to points.shp, beside "
           "its .shx and .dbf files of the same name, then run catfield-import points.shp)";
  }
  if (starts("SQLite format 3\0"sv)) {
    return "the file is a GeoPackage (an SQLite database), not a sample raster: catfield-import "
           "converts its raster or point layer (rename it to data.gpkg, then run "
           "catfield-import data.gpkg)";
  }
  return std::nullopt;
}

bool is_sample_code(std::int32_t code, std::int32_t class_count) {
  return code == NODATA_VALUE || code == UNKNOWN_VALUE || (code >= 1 && code <= class_count);
}

// Reads the raster; with run parameters, every code is checked against their
// class count and the memory of the run is checked before the raster is
// allocated.
void parse_raster(std::istream& in, const std::string& file_name,
                  const SimulationParameters* parameters, std::int64_t grid_line,
                  bool reads_soft_data, std::int32_t& columns, std::int32_t& rows,
                  CategoryGrid& grid) {
  columns = 0;
  rows = 0;
  grid.resize(0, 0);
  FreeFormatReader reader(in, file_name);

  const std::array<ValueTarget, 2> size{&columns, &rows};
  std::vector<ValueOrigin> origins;
  try {
    origins = read_value_group(reader, size, [](std::size_t i) {
      return std::string(i == 0 ? "sample_columns" : "sample_rows");
    });
  } catch (const RunError& error) {
    // A raster saved from a GIS as an ASCII grid starts with its "ncols"
    // keyword: say what the file is and which tool converts it.
    if (!starts_as_ascii_grid(error.what())) throw;
    // The simulator's own rasters share the keywords but have no blank
    // between their codes, which no GIS reader takes: they go through the
    // export first.
    const std::filesystem::path path(file_name);
    const std::string name = path.filename().string();
    if (numbered_file_number(name, REALIZATION_BASE) ||
        numbered_file_number(name, PROBABILITY_BASE) || name == MOST_PROBABLE_FILE_NAME ||
        name == MAX_PROBABILITY_FILE_NAME) {
      std::filesystem::path tiff = path;
      tiff.replace_extension(".tif");
      throw RunError(std::string(error.what()) +
                     "; the file is a raster that catfield wrote, not a sample raster: turn it "
                     "into one with catfield-export " +
                     file_name + ", then catfield-import " + tiff.string() +
                     " --output DIR/SAMPLES.TXT");
    }
    const bool named_as_sample_file = file_name.ends_with(SAMPLE_FILE_NAME);
    throw RunError(std::string(error.what()) +
                   "; the file is a GIS ASCII grid, not a sample raster: catfield-import "
                   "converts it (" +
                   (named_as_sample_file
                        ? "rename it to grid.asc, then run catfield-import grid.asc"
                        : "catfield-import --output SAMPLES.TXT " + file_name) +
                   ")");
  }
  require_within(reader, origins[0], columns, 1, INT32_MAX, "sample_columns");
  require_within(reader, origins[1], rows, 1, INT32_MAX, "sample_rows");
  require_raster_size(reader, origins[1], columns, rows, "sample_columns x sample_rows");
  if (parameters) {
    const RunSize run{columns,
                      rows,
                      parameters->grid_columns,
                      parameters->grid_rows,
                      parameters->class_count,
                      parameters->realization_count,
                      reads_soft_data};
    // A sample raster that fits by itself leaves the output grid of the
    // parameter file to blame, by its line.
    const std::uint64_t needed = estimated_run_bytes(run, 1);
    const std::optional<std::uint64_t> available = available_memory_bytes();
    RunSize own = run;
    own.grid_columns = columns;
    own.grid_rows = rows;
    if (grid_line > 0 && available && needed > *available &&
        estimated_run_bytes(own, 1) <= *available) {
      throw RunError(std::string(PARAMETER_FILE_NAME) + " line " + std::to_string(grid_line) +
                     ": the output grid of " + std::to_string(run.grid_columns) + " x " +
                     std::to_string(run.grid_rows) + " cells makes this run need about " +
                     memory_text(needed) + " of memory, but only " + memory_text(*available) +
                     " is available (the sample raster " + file_name + " is " +
                     std::to_string(columns) + " x " + std::to_string(rows) + ")");
    }
    require_memory_for(reader, origins[1], run, needed);
  } else {
    require_memory_for(reader, origins[1], RunSize{columns, rows, 0, 0, 0, 0},
                       sample_raster_bytes(columns, rows));
  }
  grid.resize(columns, rows);

  // Group 2 must hold two integers, which have no effect on the run.
  std::array<std::int32_t, 2> unused{};
  const std::array<ValueTarget, 2> group_2{&unused[0], &unused[1]};
  read_value_group(reader, group_2,
                   [](std::size_t i) { return "value " + std::to_string(i + 1) + " of group 2"; });

  // The row count is taken once; rows after the last one are never read.
  const std::int32_t row_count = rows;
  const std::int32_t column_count = columns;
  const bool check_codes = parameters != nullptr;
  const std::int32_t class_count = check_codes ? parameters->class_count : 0;
  const std::string expected =
      check_codes ? "is not -9999, 0 or a class from 1 to " + std::to_string(class_count) : "";
  for (std::int32_t r = 1; r <= row_count; ++r) {
    reader.begin_group();
    for (std::int32_t c = 1; c <= column_count; ++c) {
      const auto name = [r, c] {
        return "row " + std::to_string(r) + ", column " + std::to_string(c);
      };
      std::int32_t& cell = grid.at(c, r);
      const ValueOrigin origin = reader.read_value(&cell, name);
      if (check_codes && !is_sample_code(cell, class_count)) {
        throw RunError(reader.value_message(origin, std::to_string(cell), expected, name()));
      }
    }
    reader.end_group();
  }
}

}  // namespace

void parse_sample_raster(std::istream& in, const std::string& file_name, std::int32_t& columns,
                         std::int32_t& rows, CategoryGrid& grid) {
  parse_raster(in, file_name, nullptr, 0, false, columns, rows, grid);
}

void parse_sample_file(std::istream& in, const std::string& file_name, RunInputs& inputs) {
  parse_raster(in, file_name, &inputs.parameters, inputs.grid_line, inputs.reads_soft_data,
               inputs.sample_columns, inputs.sample_rows, inputs.sample_grid);
  // Without a study-area cell there is nothing to simulate, and the class
  // proportions would be divided by a count of 0.
  for (std::int32_t r = 1; r <= inputs.sample_rows; ++r) {
    for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
      if (inputs.sample_grid.at(c, r) != NODATA_VALUE) return;
    }
  }
  throw RunError(file_name + ": no cell of the " + std::to_string(inputs.sample_columns) + " x " +
                 std::to_string(inputs.sample_rows) +
                 " raster is in the study area (every code is -9999)");
}

void read_sample_file(RunInputs& inputs) {
  const std::string file_name(SAMPLE_FILE_NAME);
  try {
    read_input_file(file_name, [&](std::istream& in) { parse_sample_file(in, file_name, inputs); });
  } catch (const RunError&) {
    // The first value of a GIS file is binary: say what the file is instead.
    if (const auto advice = gis_file_advice(file_name)) throw RunError(file_name + ": " + *advice);
    throw;
  }
}

void count_study_area_cells(RunInputs& inputs) {
  // Counted as a whole number and stored as a float once: adding 1.0 in a
  // float, exact up to 2^24 cells, would stop growing there, and every
  // proportion of a larger raster would be divided by 2^24.
  std::int64_t count = 0;
  for (std::int32_t r = 1; r <= inputs.sample_rows; ++r) {
    for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
      if (inputs.sample_grid.at(c, r) != NODATA_VALUE) ++count;
    }
  }
  inputs.study_area_cell_count = static_cast<float>(count);
}

}  // namespace catfield
