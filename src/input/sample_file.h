// Reader of SAMPLES.TXT, the conditioning raster: every cell outside the
// study area (-9999), unknown (0) or known with a class.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "core/category_grid.h"
#include "input/input_warnings.h"
#include "input/run_inputs.h"

namespace catfield {

// Reads SAMPLES.TXT from the current working directory into sample_columns,
// sample_rows and sample_grid. Needs inputs.parameters already read. Throws
// RunError on any failure. The rows of a large raster are read on up to
// `threads` threads, with the same result and the same message on bad input
// (about the first bad value in the file) as on one.
void read_sample_file(RunInputs& inputs, std::int32_t threads = 1);

// The same from an open stream; file_name is used in messages only. Rejects,
// besides malformed values, a size outside 1..500, a code other than -9999, 0
// and 1..class_count, and a raster without any study-area cell.
void parse_sample_file(std::istream& in, const std::string& file_name, RunInputs& inputs,
                       std::int32_t threads = 1);

// A raster in the layout of SAMPLES.TXT checked for its form alone: integer
// values and a size from 1 to 500, whatever the codes. grid is zeroed, then
// filled over columns x rows. For tools that learn the classes from the raster.
void parse_sample_raster(std::istream& in, const std::string& file_name, std::int32_t& columns,
                         std::int32_t& rows, CategoryGrid& grid, std::int32_t threads = 1);

// study_area_cell_count: the cells of the sample region that are not NODATA.
void count_study_area_cells(RunInputs& inputs);

}  // namespace catfield
