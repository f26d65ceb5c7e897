// Raster text files: the six-line header, fixed-width rows, and the numbered
// REALIZnn.TXT / PROBABnn.TXT files under the lowest free number.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/category_grid.h"
#include "output/file_placement.h"
#include "output/realization_statistics.h"

namespace catfield {

// Appends one raster row, without its line end, to a text.
using RowWriter = std::function<void(std::string& text, std::int32_t row)>;

// Appends the six header lines (ncols, nrows, xllcorner, yllcorner, cellsize,
// NODATA_value), each ending in CR LF.
void write_raster_header(std::string& text, std::int32_t columns, std::int32_t rows);

// Appends rows 1..rows, each two blanks and one 2-character field per column
// (codes that do not fit, -9999 among them, show as "**"), then CR LF.
void write_integer_rows(std::string& text, const CategoryGrid& grid, std::int32_t columns,
                        std::int32_t rows);

// Appends rows 1..rows, each one 8-character field with 4 decimals per column,
// then CR LF.
void write_real_rows(std::string& text, const FloatGrid& cells, std::int32_t columns,
                     std::int32_t rows);

// Appends row `row` of the grid as write_integer_rows does, without line end.
void append_integer_row(std::string& text, const CategoryGrid& grid, std::int32_t columns,
                        std::int32_t row);

// The 8-character field of every probability a cell can have, count / valid
// realizations for count 0..valid: a probability raster takes at most these
// valid + 1 distinct values, and each is formatted once.
struct ProbabilityFields {
  std::vector<float> values;
  std::string text;  // value i at 8 * i
};
ProbabilityFields probability_fields(const RealizationStatistics& statistics);

// Appends the field of `value`, a cell's probability whose count is `count`:
// from the fields when they hold that count with that very value, formatted
// otherwise.
void append_probability_field(std::string& text, const ProbabilityFields& fields,
                              std::uint32_t count, float value);

// Appends row `row` of the probability raster of class k, without line end:
// the field of each cell's count, as append_probability_field gives it.
void append_probability_row(std::string& text, const RealizationStatistics& statistics,
                            const ProbabilityFields& fields, std::int32_t k, std::int32_t columns,
                            std::int32_t row);

// Writes the header and rows 1..rows of `write_row`, each then CR LF, into
// `file` in pieces, so that no more than a few rows of text are held at once.
// With more than one thread, the pieces are made on up to `threads` threads
// (write_row is then called from several at once) and written in row order:
// the same bytes. least_row_bytes, when given, is the fewest bytes a row
// takes with its line end (every field at its width): the file asks for the
// room of that many rows at once (StagedFile::reserve_room).
void write_raster_text(StagedFile& file, std::int32_t columns, std::int32_t rows,
                       const RowWriter& write_row, std::int32_t threads = 1,
                       std::size_t least_row_bytes = 0);

// The fewest bytes of a row of append_integer_row and of
// append_probability_row (or any row of 8-character fields), line end
// included: a field is never narrower than its width.
std::size_t least_integer_row_bytes(std::int32_t columns);
std::size_t least_probability_row_bytes(std::int32_t columns);

// base + NN + ".TXT" for the lowest NN from 01 to 99 under which `directory`
// (empty: the current directory) holds no entry at all, a dangling symbolic
// link counting as an entry; no name when all 99 are taken.
std::optional<std::string> next_numbered_name(std::string_view base,
                                              const std::filesystem::path& directory = {});

// The numbered names (REALIZnn.TXT, then PROBABnn.TXT, each by number) that
// `directory` (empty: the current directory) holds, links included.
std::vector<std::string> numbered_names_present(const std::filesystem::path& directory = {});
// How many of the 99 names base + NN + ".TXT" the current directory leaves
// free now: the files of that kind a run can still add.
std::int32_t free_numbered_names(std::string_view base);

// Writes the grid region to the next free REALIZnn.TXT in the current
// directory. When another writer takes the chosen number first, the file
// takes the next free one. Returns false, having written nothing, when all 99
// numbers are taken. Throws RunError when the file cannot be created or
// written.
// The rows are made on up to `threads` threads, with the same bytes.
bool write_realization_file(const CategoryGrid& grid, std::int32_t columns, std::int32_t rows,
                            std::int32_t threads = 1);

// Writes the probabilities of class k to the next free PROBABnn.TXT, likewise.
bool write_probability_file(const RealizationStatistics& statistics, std::int32_t k,
                            std::int32_t columns, std::int32_t rows);

// A realization's raster file written whole under a temporary identity,
// formatted on `threads` and set to go to the disk, for name_realization_file
// to name later (its flush waits until the file is on the disk), possibly
// from another thread; none, and nothing built, when all 99 REALIZnn.TXT
// numbers are taken now. Throws RunError when the file cannot be written.
std::unique_ptr<StagedFile> start_realization_file(const CategoryGrid& grid, std::int32_t columns,
                                                   std::int32_t rows, std::int32_t threads);

// Names a staged realization file REALIZnn.TXT under the lowest number free
// now, the next free one when another writer takes it first; false, the file
// leaving nothing behind, when all 99 are taken.
bool name_realization_file(StagedFile& file);

// Writes a realization's raster file whole under the new name `path`, by way
// of a temporary identity, flushed to the disk: a failure leaves nothing.
// Throws RunError when the file cannot be written or the name is taken.
void write_realization_file_as(const std::filesystem::path& path, const CategoryGrid& grid,
                               std::int32_t columns, std::int32_t rows);

// Gives a complete realization file written elsewhere on the same file system
// (by another process, say) the lowest free REALIZnn.TXT name of the current
// directory, the next free one when another writer takes it first; false,
// the file staying where it is, when all 99 are taken.
bool move_into_realization_file(const std::filesystem::path& complete_file);

// The whole text of a realization's raster file: header and integer rows.
std::string realization_file_text(const CategoryGrid& grid, std::int32_t columns,
                                  std::int32_t rows);

// Creates the next free numbered file of `base` ("REALIZ" or "PROBAB") in the
// current directory with `text`, likewise; false when all 99 numbers are
// taken. Lets the text be prepared away from the moment its name is chosen.
bool write_numbered_file(std::string_view base, std::string_view text);

// The same two writers in `directory` (empty: the current directory).
bool write_realization_file(const std::filesystem::path& directory, const CategoryGrid& grid,
                            std::int32_t columns, std::int32_t rows, std::int32_t threads = 1);
bool write_probability_file(const std::filesystem::path& directory,
                            const RealizationStatistics& statistics, std::int32_t k,
                            std::int32_t columns, std::int32_t rows, std::int32_t threads = 1);

// The probability rasters of every class, as write_probability_file for
// k = 1, 2, ... in turn would write them, made on up to `threads` threads at
// once. Returns the classes, ascending, that got no file because every
// number was taken. When a file cannot be written, the files of the classes
// before it are named all the same and the failure of the lowest class is
// thrown: the files on the disk are those a run in turn would leave.
std::vector<std::int32_t> write_probability_files(const std::filesystem::path& directory,
                                                  const RealizationStatistics& statistics,
                                                  std::int32_t columns, std::int32_t rows,
                                                  std::int32_t threads);
std::vector<std::int32_t> write_probability_files(const RealizationStatistics& statistics,
                                                  std::int32_t columns, std::int32_t rows,
                                                  std::int32_t threads);

}  // namespace catfield
