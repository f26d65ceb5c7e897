// The rasters of the kriged map: the most probable class of each cell, its
// probability, and the probability of every class, in the layout of the
// simulation's own rasters and under names of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/category_grid.h"
#include "core/file_names.h"

namespace catfield {

// Every name the kriged map of class_count classes writes, in the order
// written: one file a class, the class raster, its probability, and the
// text of the check on the known cells.
std::vector<std::string> kriged_file_names(std::int32_t class_count);

// Throws RunError "cannot create KRIGED.TXT: File exists" (or another of the
// names) when a name of the kriged map is taken in `directory` (empty: the
// current directory): the kriged rasters never replace a file.
void require_kriged_names_free(std::int32_t class_count,
                               const std::filesystem::path& directory = {});

// Writes the kriged rasters of columns x rows cells and `check_text` (lines
// ending in CR LF), all of them or none: when a name is taken by the time
// they are named, none is left. Throws RunError when a file cannot be
// created or written.
void write_kriged_files(const std::vector<FloatGrid>& probabilities,
                        const CategoryGrid& most_probable, const FloatGrid& max_probability,
                        std::string_view check_text, std::int32_t columns, std::int32_t rows,
                        const std::filesystem::path& directory = {});

}  // namespace catfield
