// Writers of the raster text files. Each file is written a few rows at a time
// under a temporary identity and named only when whole.
#include "output/raster_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "core/file_names.h"
#include "core/limits.h"
#include "input/parallel_work.h"
#include "output/file_placement.h"
#include "output/statistics.h"
#include "output/text_format.h"

namespace catfield {
namespace {

// The writers append CR LF after every header line and row themselves, so a RowWriter must leave
// it out or the line would end twice.
constexpr std::string_view LINE_END = "\r\n";
// append_integer_row also steps through its row two bytes at a time with literal 2s, so this width
// cannot be changed alone.
constexpr std::int32_t CODE_FIELD_WIDTH = 2;
// append_probability_field finds the text of a count at count times this width, and
// write_real_rows reserves 8 bytes a column to match.
constexpr std::int32_t PROBABILITY_FIELD_WIDTH = 8;
constexpr std::int32_t PROBABILITY_DECIMALS = 4;

void append_header_line(std::string& text, std::string_view keyword, std::int32_t value,
                        std::int32_t width) {
  text.append(keyword);
  append_integer_field(text, value, width);
  text.append(LINE_END);
}

// Negative dimensions become 0 here; cast directly, -1 would turn into a huge unsigned size and
// make a reserve or resize throw.
std::size_t count_of(std::int32_t n) {
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::filesystem::path in_directory(const std::filesystem::path& directory,
                                   const std::string& name) {
  return directory.empty() ? std::filesystem::path(name) : directory / name;
}

// Text is handed to the file once it holds this much: a few rows of a large
// raster, the whole of a small one.
constexpr std::size_t TEXT_PIECE_BYTES = std::size_t{1} << 20;

// The lowest free numbered name of `base` in `directory`, searched afresh on
// every call, so that a number another run took meanwhile is passed over.
NextFreeName numbered_names(const std::filesystem::path& directory, std::string_view base) {
  // The directory is copied into the callable, but base is only a view, so the characters behind
  // it must outlive every call of the search.
  return [directory, base]() -> std::optional<std::filesystem::path> {
    const std::optional<std::string> name = next_numbered_name(base, directory);
    if (!name) return std::nullopt;
    return in_directory(directory, *name);
  };
}

// Creates the next free numbered file of `base` with the header and the rows,
// if any number is free. Should another run take the number before the file
// gets it, the file takes the next free number instead.
bool write_numbered_raster(const std::filesystem::path& directory, std::string_view base,
                           std::int32_t columns, std::int32_t rows, const RowWriter& write_row,
                           std::int32_t threads, std::size_t least_row_bytes) {
  const NextFreeName next_name = numbered_names(directory, base);
  const std::optional<std::filesystem::path> path = next_name();
  if (!path) return false;
  StagedFile file(*path);
  write_raster_text(file, columns, rows, write_row, threads, least_row_bytes);
  return file.name_as_new_under_free_name(next_name).has_value();
}

}  // namespace

void write_raster_header(std::string& text, std::int32_t columns, std::int32_t rows) {
  append_header_line(text, "ncols", columns, 4);
  append_header_line(text, "nrows", rows, 4);
  append_header_line(text, "xllcorner", 0, 4);
  append_header_line(text, "yllcorner", 0, 4);
  append_header_line(text, "cellsize", RASTER_CELL_SIZE, 4);
  // This field is wider than the others because -9999 takes five characters and would not fit in
  // four.
  append_header_line(text, "NODATA_value", NODATA_VALUE, 8);
}

void append_integer_row(std::string& text, const CategoryGrid& grid, std::int32_t columns,
                        std::int32_t row) {
  // The fields of codes 0 to 99, the classes and the failure code, come from
  // a table; any other code (no-data among them) is formatted.
  static const std::array<char, std::size_t{2}* 100> CODE_FIELDS = [] {
    std::array<char, std::size_t{2} * 100> fields{};
    for (std::size_t code = 0; code < 100; ++code) {
      fields[2 * code] = code < 10 ? ' ' : static_cast<char>('0' + code / 10);
      fields[2 * code + 1] = static_cast<char>('0' + code % 10);
    }
    return fields;
  }();
  const std::size_t start = text.size();
  text.resize(start + 2 + 2 * count_of(columns), ' ');
  char* field = text.data() + start + 2;
  const std::int32_t* codes = &grid.cells[grid.offset(1, row)];
  // The field of the last other code met: the no-data cells of a row are
  // mostly one code, formatted once.
  std::string other;
  std::int32_t other_code = 0;
  for (std::int32_t c = 0; c < columns; ++c, field += 2) {
    const std::int32_t code = codes[c];
    if (code >= 0 && code < 100) {
      std::memcpy(field, &CODE_FIELDS[2 * static_cast<std::size_t>(code)], 2);
    } else {
      if (other.empty() || code != other_code) {
        other.clear();
        append_integer_field(other, code, CODE_FIELD_WIDTH);
        other_code = code;
      }
      field[0] = other[0];
      field[1] = other[1];
    }
  }
}

void write_integer_rows(std::string& text, const CategoryGrid& grid, std::int32_t columns,
                        std::int32_t rows) {
  // Two blanks, two characters a column and CR LF: 3 columns need 10 bytes a row, so the loop
  // never has to reallocate.
  text.reserve(text.size() + count_of(rows) * (4 + 2 * count_of(columns)));
  for (std::int32_t r = 1; r <= rows; ++r) {
    append_integer_row(text, grid, columns, r);
    text.append(LINE_END);
  }
}

void write_real_rows(std::string& text, const FloatGrid& cells, std::int32_t columns,
                     std::int32_t rows) {
  text.reserve(text.size() + count_of(rows) * (2 + 8 * count_of(columns)));
  for (std::int32_t r = 1; r <= rows; ++r) {
    for (std::int32_t c = 1; c <= columns; ++c) {
      append_fixed_field(text, cells.at(c, r), PROBABILITY_FIELD_WIDTH, PROBABILITY_DECIMALS);
    }
    text.append(LINE_END);
  }
}

ProbabilityFields probability_fields(const RealizationStatistics& statistics) {
  // A negative count is treated as 0, which still yields one entry, for count 0.
  const auto valid = static_cast<std::uint32_t>(std::max(statistics.valid_realization_count, 0));
  ProbabilityFields fields;
  fields.values.reserve(static_cast<std::size_t>(valid) + 1);
  for (std::uint32_t count = 0; count <= valid; ++count) {
    // With 4 valid realizations the entries are 0, 0.25, 0.5, 0.75 and 1, and the text is 40
    // characters long. The text is formatted from the stored float, so a cell with an equal value
    // gets the very characters direct formatting would give.
    fields.values.push_back(probability_of_count(statistics, count));
    append_fixed_field(fields.text, fields.values.back(), PROBABILITY_FIELD_WIDTH,
                       PROBABILITY_DECIMALS);
  }
  return fields;
}

void append_probability_field(std::string& text, const ProbabilityFields& fields,
                              std::uint32_t count, float value) {
  // The bound is checked before indexing, and the comparison is deliberately exact: a value
  // differing in its last bit is formatted afresh. Count 3 copies characters 24 to 31.
  if (count < fields.values.size() && fields.values[count] == value) {
    const auto width = static_cast<std::size_t>(PROBABILITY_FIELD_WIDTH);
    text.append(fields.text, static_cast<std::size_t>(count) * width, width);
    return;
  }
  append_fixed_field(text, value, PROBABILITY_FIELD_WIDTH, PROBABILITY_DECIMALS);
}

void append_probability_row(std::string& text, const RealizationStatistics& statistics,
                            const ProbabilityFields& fields, std::int32_t k, std::int32_t columns,
                            std::int32_t row) {
  const auto width = static_cast<std::size_t>(PROBABILITY_FIELD_WIDTH);
  const std::size_t start = text.size();
  text.resize(start + width * count_of(columns));
  char* field = text.data() + start;
  const std::size_t known = fields.values.size();
  // The row's counts of class k, widened, in pieces that stay in the cache.
  constexpr std::int32_t PIECE = 512;
  std::array<std::uint32_t, PIECE> counts{};
  for (std::int32_t c = 1; c <= columns; ++c, field += width) {
    // The probability of the cell is the value of its count, by definition;
    // a count beyond the valid realizations cannot occur, but would still
    // be formatted right.
    const auto at = static_cast<std::size_t>((c - 1) % PIECE);
    if (at == 0) {
      statistics.class_counts.class_row_counts(row, k, c, std::min(PIECE, columns - c + 1),
                                               counts.data());
    }
    const std::uint32_t count = counts[at];
    if (count < known) {
      std::memcpy(field, fields.text.data() + static_cast<std::size_t>(count) * width, width);
    } else {
      std::string other;
      append_fixed_field(other, probability_of_count(statistics, count), PROBABILITY_FIELD_WIDTH,
                         PROBABILITY_DECIMALS);
      std::memcpy(field, other.data(), width);
    }
  }
}

std::size_t least_integer_row_bytes(std::int32_t columns) {
  return 2 + count_of(CODE_FIELD_WIDTH) * count_of(columns) + LINE_END.size();
}

std::size_t least_probability_row_bytes(std::int32_t columns) {
  return count_of(PROBABILITY_FIELD_WIDTH) * count_of(columns) + LINE_END.size();
}

void write_raster_text(StagedFile& file, std::int32_t columns, std::int32_t rows,
                       const RowWriter& write_row, std::int32_t threads,
                       std::size_t least_row_bytes) {
  std::string header;
  write_raster_header(header, columns, rows);
  if (least_row_bytes > 0) {
    file.reserve_room(header.size() + count_of(rows) * static_cast<std::uint64_t>(least_row_bytes));
  }
  file.write(header);
  if (rows <= 0) return;
  // Pieces of whole rows, about TEXT_PIECE_BYTES of text each at the widest
  // field, made on the threads and written in row order.
  const std::size_t row_bytes = 4 + count_of(PROBABILITY_FIELD_WIDTH) * count_of(columns);
  const auto rows_per_piece =
      static_cast<std::int32_t>(std::clamp<std::size_t>(TEXT_PIECE_BYTES / row_bytes, 1, 1 << 20));
  const std::int64_t pieces =
      (static_cast<std::int64_t>(rows) + rows_per_piece - 1) / rows_per_piece;
  make_pieces_in_order(
      pieces, threads,
      [&](std::int64_t piece, std::string& text) {
        const auto first = static_cast<std::int32_t>(piece * rows_per_piece) + 1;
        const std::int32_t last = std::min(rows, first + rows_per_piece - 1);
        // Room for the piece at once, rather than by doubling copies.
        text.reserve(static_cast<std::size_t>(last - first + 1) * row_bytes);
        for (std::int32_t r = first; r <= last; ++r) {
          write_row(text, r);
          text.append(LINE_END);
        }
      },
      [&](const std::string& text) { file.write(text); });
}

std::optional<std::string> next_numbered_name(std::string_view base,
                                              const std::filesystem::path& directory) {
  for (std::int32_t number = 1; number <= MAX_FILE_NUMBER; ++number) {
    std::string name = numbered_file_name(base, number);
    // Gaps are filled: with 01 and 03 taken, 02 is returned. The name is not reserved, so it can
    // be lost before a file receives it.
    if (!name_is_taken(in_directory(directory, name))) return name;
  }
  return std::nullopt;
}

std::vector<std::string> numbered_names_present(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const std::string_view base : {REALIZATION_BASE, PROBABILITY_BASE}) {
    for (std::int32_t number = 1; number <= MAX_FILE_NUMBER; ++number) {
      std::string name = numbered_file_name(base, number);
      if (name_is_taken(in_directory(directory, name))) names.push_back(std::move(name));
    }
  }
  return names;
}

std::int32_t free_numbered_names(std::string_view base) {
  std::int32_t free = 0;
  for (std::int32_t number = 1; number <= MAX_FILE_NUMBER; ++number) {
    if (!name_is_taken(numbered_file_name(base, number))) ++free;
  }
  return free;
}

bool write_realization_file(const std::filesystem::path& directory, const CategoryGrid& grid,
                            std::int32_t columns, std::int32_t rows, std::int32_t threads) {
  return write_numbered_raster(
      directory, REALIZATION_BASE, columns, rows,
      [&](std::string& text, std::int32_t r) { append_integer_row(text, grid, columns, r); },
      threads, least_integer_row_bytes(columns));
}

bool write_probability_file(const std::filesystem::path& directory,
                            const RealizationStatistics& statistics, std::int32_t k,
                            std::int32_t columns, std::int32_t rows, std::int32_t threads) {
  const ProbabilityFields fields = probability_fields(statistics);
  return write_numbered_raster(
      directory, PROBABILITY_BASE, columns, rows,
      [&](std::string& text, std::int32_t r) {
        append_probability_row(text, statistics, fields, k, columns, r);
      },
      threads, least_probability_row_bytes(columns));
}

std::vector<std::int32_t> write_probability_files(const std::filesystem::path& directory,
                                                  const RealizationStatistics& statistics,
                                                  std::int32_t columns, std::int32_t rows,
                                                  std::int32_t threads) {
  const std::int32_t class_count = statistics.class_counts.classes();
  std::vector<std::int32_t> unnamed;
  if (class_count <= 0) return unnamed;
  // The names the classes get in order, as many as are free: written one
  // class after the other, class k would take the k-th of them.
  std::vector<std::filesystem::path> targets;
  for (std::int32_t number = 1; number <= MAX_FILE_NUMBER && std::ssize(targets) < class_count;
       ++number) {
    const std::filesystem::path path =
        in_directory(directory, numbered_file_name(PROBABILITY_BASE, number));
    if (!name_is_taken(path)) targets.push_back(path);
  }
  const ProbabilityFields fields = probability_fields(statistics);
  // Every file is written whole on threads of its own, each with its share
  // of the threads, and set to go to the disk while the next is formatted;
  // they are named afterwards, in class order, once they are on the disk,
  // so that the numbers come out as written in turn.
  const auto staged_count = static_cast<std::int32_t>(targets.size());
  const std::int32_t at_once = std::clamp(threads, 1, std::max(staged_count, 1));
  const std::int32_t threads_per_file = std::max(threads / at_once, 1);
  std::vector<std::unique_ptr<StagedFile>> files(targets.size());
  std::vector<std::exception_ptr> failures(targets.size());
  run_tasks(staged_count, at_once, [&](std::int64_t i) {
    const auto index = static_cast<std::size_t>(i);
    const auto k = static_cast<std::int32_t>(i) + 1;
    try {
      files[index] = std::make_unique<StagedFile>(targets[index]);
      write_raster_text(
          *files[index], columns, rows,
          [&](std::string& text, std::int32_t r) {
            append_probability_row(text, statistics, fields, k, columns, r);
          },
          threads_per_file, least_probability_row_bytes(columns));
      files[index]->start_flush();
    } catch (...) {
      failures[index] = std::current_exception();
      files[index].reset();
    }
  });
  // Then all of them are flushed at once, on threads that only wait for the
  // disk (whatever the thread count), so that one commit of the file
  // system's journal serves them all rather than one commit each.
  run_tasks(staged_count, staged_count, [&](std::int64_t i) {
    const auto index = static_cast<std::size_t>(i);
    if (failures[index]) return;
    try {
      files[index]->flush();
    } catch (...) {
      failures[index] = std::current_exception();
      files[index].reset();
    }
  });
  const NextFreeName next_name = numbered_names(directory, PROBABILITY_BASE);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (failures[i]) std::rethrow_exception(failures[i]);
    if (!files[i]->name_as_new_under_free_name(next_name)) {
      unnamed.push_back(static_cast<std::int32_t>(i) + 1);
    }
  }
  for (std::int32_t k = staged_count + 1; k <= class_count; ++k) unnamed.push_back(k);
  return unnamed;
}

std::unique_ptr<StagedFile> start_realization_file(const CategoryGrid& grid, std::int32_t columns,
                                                   std::int32_t rows, std::int32_t threads) {
  const std::optional<std::filesystem::path> path = numbered_names({}, REALIZATION_BASE)();
  if (!path) return nullptr;
  auto file = std::make_unique<StagedFile>(*path);
  write_raster_text(
      *file, columns, rows,
      [&](std::string& text, std::int32_t r) { append_integer_row(text, grid, columns, r); },
      threads, least_integer_row_bytes(columns));
  file->start_flush();
  return file;
}

bool name_realization_file(StagedFile& file) {
  // The number found while staging is not reused. Two files staged together may both have seen 05
  // free; the one named first takes it and the other moves on to the next free number.
  return file.name_as_new_under_free_name(numbered_names({}, REALIZATION_BASE)).has_value();
}

void write_realization_file_as(const std::filesystem::path& path, const CategoryGrid& grid,
                               std::int32_t columns, std::int32_t rows) {
  StagedFile file(path);
  write_raster_text(
      file, columns, rows,
      [&](std::string& text, std::int32_t r) { append_integer_row(text, grid, columns, r); }, 1,
      least_integer_row_bytes(columns));
  file.name_as_new();
}

bool move_into_realization_file(const std::filesystem::path& complete_file) {
  return move_under_free_name(complete_file, numbered_names({}, REALIZATION_BASE)).has_value();
}

std::string realization_file_text(const CategoryGrid& grid, std::int32_t columns,
                                  std::int32_t rows) {
  std::string text;
  write_raster_header(text, columns, rows);
  // The rows must stay identical to those of write_raster_text with append_integer_row, the
  // difference being that the whole raster is held in memory here.
  write_integer_rows(text, grid, columns, rows);
  return text;
}

bool write_numbered_file(std::string_view base, std::string_view text) {
  return create_new_file_under_free_name(numbered_names({}, base), text).has_value();
}

bool write_realization_file(const CategoryGrid& grid, std::int32_t columns, std::int32_t rows,
                            std::int32_t threads) {
  return write_realization_file({}, grid, columns, rows, threads);
}

bool write_probability_file(const RealizationStatistics& statistics, std::int32_t k,
                            std::int32_t columns, std::int32_t rows) {
  return write_probability_file({}, statistics, k, columns, rows);
}

std::vector<std::int32_t> write_probability_files(const RealizationStatistics& statistics,
                                                  std::int32_t columns, std::int32_t rows,
                                                  std::int32_t threads) {
  return write_probability_files({}, statistics, columns, rows, threads);
}

}  // namespace catfield
