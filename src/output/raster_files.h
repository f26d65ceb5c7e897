// Raster text files: the six-line header, fixed-width rows, and the numbered
// REALIZnn.TXT / PROBABnn.TXT files under the lowest free number.
#pragma once

#include <cstdint>

#include "driver/category_grid.h"
#include "output/realization_statistics.h"

namespace catfield {

// Writes the grid region to the next free REALIZnn.TXT in the current
// directory; writes nothing when all 99 numbers are taken. Throws RunError
// when the file cannot be created or written.
void write_realization_file(const CategoryGrid& grid, std::int32_t columns, std::int32_t rows);

// Writes class k of class_frequency to the next free PROBABnn.TXT.
void write_probability_file(const ClassLayers<float>& class_frequency, std::int32_t k,
                            std::int32_t columns, std::int32_t rows);

}  // namespace catfield
