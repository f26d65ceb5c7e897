// SAMPLES.TXT: the raster size, two integers without effect, then one group
// of codes per raster row from the top, each row read from a new line.
#include "input/sample_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_names.h"
#include "core/run_error.h"
#include "input/free_format_reader.h"
#include "input/input_file.h"
#include "input/parallel_work.h"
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

// The rows of a large raster are read a block of lines at a time, the lines
// of a block on every thread given. Most rasters hold one row a line, codes
// apart by blanks: such a line is read here directly. The first line of
// another form (a row over several lines, commas, repeat factors, a code out
// of place, anything) hands the reading from its start on to the
// free-format reader, which says exactly what it would have said had it read
// the file from the start: the lines before it said nothing but their codes.
constexpr std::size_t ROW_BLOCK_BYTES = std::size_t{8} << 20;
// A block is read this much at a time, so that the end of a small file
// comes before a whole block of memory has been cleared for it.
constexpr std::size_t READ_STEP_BYTES = std::size_t{1} << 20;
// Blocks smaller than this many bytes a thread are not split further.
constexpr std::size_t MIN_BYTES_A_THREAD = std::size_t{256} << 10;

// Gives the bytes of `head`, then those left in `rest`.
class ContinuedBuffer : public std::streambuf {
 public:
  ContinuedBuffer(std::string head, std::streambuf* rest) : head_(std::move(head)), rest_(rest) {
    setg(head_.data(), head_.data(), head_.data() + head_.size());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::streamsize count =
        rest_ == nullptr ? 0
                         : rest_->sgetn(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    if (count <= 0) return traits_type::eof();
    setg(chunk_.data(), chunk_.data(), chunk_.data() + count);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string head_;
  std::streambuf* rest_;
  std::array<char, 65536> chunk_{};
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads `columns` codes from the line [p, end), `end` its line feed or, with
// `line_feed` false, the end of the file, into `cells`, when the line is of
// the plain form: blanks or tabs, then the codes, each an optional sign and
// up to 9 digits, apart by blanks or tabs; after the last code anything, so
// long as it holds no carriage return but one just before the line feed.
// With `class_count` above 0 every code must be a sample code. False, with
// nothing decided, for any other line.
bool read_plain_row(const char* p, const char* end, bool line_feed, std::int32_t* cells,
                    std::int32_t columns, std::int32_t class_count) {
  for (std::int32_t c = 0; c < columns; ++c) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end) return false;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* const digits = p;
    std::int32_t value = 0;
    while (p < end && is_digit(*p) && p - digits < 9) {
      value = value * 10 + (*p - '0');
      ++p;
    }
    if (p == digits || (p < end && is_digit(*p))) return false;
    if (negative) value = -value;
    if (class_count > 0 && !is_sample_code(value, class_count)) return false;
    if (p == end) {
      if (c + 1 < columns) return false;
    } else if (*p != ' ' && *p != '\t' &&
               (c + 1 < columns || (*p != '\r' && *p != ',' && *p != '/'))) {
      return false;
    }
    // Only a code the free-format reader reads alike is stored: "2*" is no
    // code but a repeat factor, whose empty values keep the cell's value.
    cells[c] = value;
  }
  // A carriage return alone is a blank to the free-format reader, but one
  // it notes, for the message about a file that ends too soon.
  for (const char* cr = p;
       (cr = static_cast<const char*>(std::memchr(cr, '\r', static_cast<std::size_t>(end - cr)))) !=
       nullptr;
       ++cr) {
    if (!(line_feed && cr + 1 == end)) return false;
  }
  return true;
}

struct PlainRowsResult {
  std::int32_t next_row = 1;              // the first row not read yet
  std::unique_ptr<ContinuedBuffer> rest;  // where the free-format reader reads on
};

// Reads rows 1..rows of the plain form from `source`, at the start of the
// line `reader` would read next, while they come. Returns the first row not
// read and, when that row is within the raster, `reader` set to read on at
// the start of its line, from the buffer returned.
PlainRowsResult read_plain_rows(FreeFormatReader& reader, std::streambuf* source,
                                CategoryGrid& grid, std::int32_t columns, std::int32_t rows,
                                std::int32_t class_count, std::int32_t threads) {
  PlainRowsResult result;
  std::int64_t line = reader.line_number();
  std::string block;
  for (;;) {
    const std::size_t carried = block.size();
    // Up to a block, a step at a time; a short read is the end of the file.
    std::size_t got = 0;
    while (got < ROW_BLOCK_BYTES) {
      const std::size_t step = std::min(READ_STEP_BYTES, ROW_BLOCK_BYTES - got);
      block.resize(carried + got + step);
      const std::streamsize read =
          source == nullptr
              ? 0
              : source->sgetn(block.data() + carried + got, static_cast<std::streamsize>(step));
      got += static_cast<std::size_t>(std::max<std::streamsize>(read, 0));
      if (read < static_cast<std::streamsize>(step)) break;
    }
    block.resize(carried + got);
    const bool at_end = got < ROW_BLOCK_BYTES;
    // Whole lines only, and at the end of the file its last line too.
    std::size_t usable = block.size();
    if (!at_end) {
      const std::size_t last_feed = block.rfind('\n');
      usable = last_feed == std::string::npos ? 0 : last_feed + 1;
    }
    const std::int64_t rows_left = static_cast<std::int64_t>(rows) - result.next_row + 1;
    std::size_t resume_offset = 0;
    std::int64_t resume_lines = 0;  // lines read before the offset
    bool resume = usable == 0;      // a line longer than a block, or nothing left
    if (!resume) {
      // Chunks of whole lines, one a thread.
      const std::int64_t chunk_count = std::clamp<std::int64_t>(
          static_cast<std::int64_t>(usable / MIN_BYTES_A_THREAD), 1, std::max(threads, 1));
      std::vector<std::size_t> starts(static_cast<std::size_t>(chunk_count) + 1, usable);
      starts[0] = 0;
      for (std::int64_t i = 1; i < chunk_count; ++i) {
        const std::size_t guess =
            usable * static_cast<std::size_t>(i) / static_cast<std::size_t>(chunk_count);
        const std::size_t feed =
            block.find('\n', std::max(guess, starts[static_cast<std::size_t>(i - 1)]));
        starts[static_cast<std::size_t>(i)] =
            feed == std::string::npos || feed + 1 > usable ? usable : feed + 1;
      }
      // The line index of each chunk's first line.
      std::vector<std::int64_t> first_line(static_cast<std::size_t>(chunk_count) + 1, 0);
      run_tasks(chunk_count, threads, [&](std::int64_t i) {
        const auto index = static_cast<std::size_t>(i);
        first_line[index + 1] =
            std::count(block.data() + starts[index], block.data() + starts[index + 1], '\n');
      });
      // An unfinished last line of the file counts too.
      const bool open_last_line = usable > 0 && block[usable - 1] != '\n';
      if (open_last_line) ++first_line.back();
      for (std::size_t i = 1; i < first_line.size(); ++i) first_line[i] += first_line[i - 1];
      const std::int64_t lines = std::min(first_line.back(), rows_left);
      // Per chunk, its first line of another form: line index and offset.
      std::vector<std::int64_t> failed_line(static_cast<std::size_t>(chunk_count), -1);
      std::vector<std::size_t> failed_offset(static_cast<std::size_t>(chunk_count), 0);
      run_tasks(chunk_count, threads, [&](std::int64_t i) {
        const auto index = static_cast<std::size_t>(i);
        std::size_t at = starts[index];
        for (std::int64_t j = first_line[index]; j < first_line[index + 1] && j < lines; ++j) {
          const char* const begin = block.data() + at;
          const char* feed =
              static_cast<const char*>(std::memchr(begin, '\n', starts[index + 1] - at));
          const bool line_feed = feed != nullptr;
          if (!line_feed) feed = block.data() + starts[index + 1];
          const auto row = static_cast<std::int32_t>(result.next_row + j);
          if (!read_plain_row(begin, feed, line_feed, &grid.at(1, row), columns, class_count)) {
            failed_line[index] = j;
            failed_offset[index] = at;
            return;
          }
          at = static_cast<std::size_t>(feed - block.data()) + 1;
        }
      });
      resume_lines = lines;
      resume_offset = usable;
      for (std::size_t i = 0; i < failed_line.size(); ++i) {
        if (failed_line[i] >= 0) {
          resume = true;
          resume_lines = failed_line[i];
          resume_offset = failed_offset[i];
          break;
        }
      }
      if (!resume && lines == rows_left) {
        result.next_row = rows + 1;
        return result;
      }
      resume = resume || at_end;
    }
    if (resume) {
      result.next_row = static_cast<std::int32_t>(result.next_row + resume_lines);
      result.rest = std::make_unique<ContinuedBuffer>(
          block.substr(std::min(resume_offset, block.size())), source);
      reader.resume_at_line(result.rest.get(), line + resume_lines);
      return result;
    }
    result.next_row = static_cast<std::int32_t>(result.next_row + resume_lines);
    line += resume_lines;
    block.erase(0, usable);
  }
}

// Reads the raster; with run parameters, every code is checked against their
// class count and the memory of the run is checked before the raster is
// allocated.
void parse_raster(std::istream& in, const std::string& file_name,
                  const SimulationParameters* parameters, std::int64_t grid_line,
                  bool reads_soft_data, std::int32_t& columns, std::int32_t& rows,
                  CategoryGrid& grid, std::int32_t threads) {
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
  PlainRowsResult plain;
  if (reader.at_line_start()) {
    plain = read_plain_rows(reader, in.rdbuf(), grid, column_count, row_count,
                            check_codes ? class_count : 0, threads);
  }
  for (std::int32_t r = plain.next_row; r <= row_count; ++r) {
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
                         std::int32_t& rows, CategoryGrid& grid, std::int32_t threads) {
  parse_raster(in, file_name, nullptr, 0, false, columns, rows, grid, threads);
}

void parse_sample_file(std::istream& in, const std::string& file_name, RunInputs& inputs,
                       std::int32_t threads) {
  parse_raster(in, file_name, &inputs.parameters, inputs.grid_line, inputs.reads_soft_data,
               inputs.sample_columns, inputs.sample_rows, inputs.sample_grid, threads);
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

void read_sample_file(RunInputs& inputs, std::int32_t threads) {
  const std::string file_name(SAMPLE_FILE_NAME);
  try {
    read_input_file(file_name,
                    [&](std::istream& in) { parse_sample_file(in, file_name, inputs, threads); });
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
