/*
 * Writes the kriged map as a set of staged files that get their names together at the end.
 * kriged_file_names fixes the order of the set, and write_kriged_files picks each name by its
 * position there, so the two must change together. Until the last call no file has its final name,
 * and an exception on the way destroys the staged files, which leaves nothing behind.
 */
#include "output/kriged_files.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/file_names.h"
#include "core/run_error.h"
#include "output/file_placement.h"
#include "output/raster_files.h"
#include "output/text_format.h"

namespace catfield {
namespace {

std::filesystem::path in_directory(const std::filesystem::path& directory, std::string_view name) {
  return directory.empty() ? std::filesystem::path(name) : directory / name;
}

}  // namespace

// With 3 classes, positions 0 to 2 are the class probabilities, 3 the class raster, 4 its
// probability and 5 the check text.
std::vector<std::string> kriged_file_names(std::int32_t class_count) {
  std::vector<std::string> names;
  for (std::int32_t k = 1; k <= class_count; ++k) {
    names.push_back(numbered_file_name(KRIGED_PROBABILITY_BASE, k));
  }
  names.emplace_back(KRIGED_CLASS_FILE_NAME);
  names.emplace_back(KRIGED_MAX_FILE_NAME);
  names.emplace_back(KRIGING_CHECK_FILE_NAME);
  return names;
}

// A name can still be taken after this check; the naming in write_kriged_files then fails for the
// whole set.
void require_kriged_names_free(std::int32_t class_count, const std::filesystem::path& directory) {
  for (const std::string& name : kriged_file_names(class_count)) {
    const std::filesystem::path path = in_directory(directory, name);
    if (name_is_taken(path)) {
      throw RunError("cannot create " + path.string() + ": " + std::strerror(EEXIST) +
                     " (move the kriged rasters of the earlier run away first)");
    }
  }
}

void write_kriged_files(const std::vector<FloatGrid>& probabilities,
                        const CategoryGrid& most_probable, const FloatGrid& max_probability,
                        std::string_view check_text, std::int32_t columns, std::int32_t rows,
                        const std::filesystem::path& directory) {
  const auto class_count = static_cast<std::int32_t>(probabilities.size());
  const std::vector<std::string> names = kriged_file_names(class_count);
  // StagedFile can be neither copied nor moved, so the vector holds pointers, and each file stays
  // put while the vector grows.
  std::vector<std::unique_ptr<StagedFile>> files;
  const auto write_real = [&](const FloatGrid& grid, const std::string& name) {
    files.push_back(std::make_unique<StagedFile>(in_directory(directory, name)));
    // The callback appends only the fields of row r; write_raster_text adds the header and the
    // line ends.
    write_raster_text(*files.back(), columns, rows, [&](std::string& text, std::int32_t r) {
      for (std::int32_t c = 1; c <= columns; ++c) {
        append_fixed_field(text, grid.at(c, r), 8, 4);
      }
    });
  };
  for (std::int32_t k = 1; k <= class_count; ++k) {
    write_real(probabilities[static_cast<std::size_t>(k - 1)],
               names[static_cast<std::size_t>(k - 1)]);
  }
  files.push_back(std::make_unique<StagedFile>(
      in_directory(directory, names[static_cast<std::size_t>(class_count)])));
  write_raster_text(*files.back(), columns, rows, [&](std::string& text, std::int32_t r) {
    append_integer_row(text, most_probable, columns, r);
  });
  write_real(max_probability, names[static_cast<std::size_t>(class_count) + 1]);
  files.push_back(std::make_unique<StagedFile>(
      in_directory(directory, names[static_cast<std::size_t>(class_count) + 2])));
  // The check text goes in as given, without a raster header.
  files.back()->write(check_text);
  std::vector<StagedFile*> staged;
  staged.reserve(files.size());
  for (const auto& file : files) staged.push_back(file.get());
  name_together_as_new(staged);
}

}  // namespace catfield
