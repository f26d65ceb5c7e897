// One run of catfield-import: read the source, build the sample raster, its
// legend and georeference, and place the three files.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/georeference_sidecar.h"
#include "import/class_raster.h"
#include "import/import_options.h"

namespace catfield::import_tool {

// File name of the run's legend, beside the sample raster.
inline constexpr const char* LEGEND_FILE_NAME = tools::RUN_LEGEND_FILE_NAME;

// The codes of the sample raster: NODATA_VALUE outside the study area,
// UNKNOWN_VALUE for a cell to simulate, 1..K a known class.
struct SampleGrid {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::vector<std::int32_t> codes;  // row by row from the top
};

// The text of a sample raster file: size, two ignored integers, one line of
// codes per row from the top.
std::string format_sample_file(const SampleGrid& samples);

// The first lines of a sample raster file, and one row of its codes.
std::string sample_file_header(std::int32_t columns, std::int32_t rows);
void append_sample_row(std::string& text, const std::int32_t* codes, std::int32_t columns);

// Which of the `candidates` (indices of known cells, shuffled in place)
// stay known: the round(fraction x count) cells of a seeded random choice,
// the same on every machine for the same seed.
std::vector<bool> choose_known_cells(std::size_t cell_count, std::vector<std::uint32_t> candidates,
                                     double fraction, std::uint64_t seed);

// Runs the import; the report of what was done goes to `out`, one line per
// fact, warnings to `warnings`. Throws RunError.
void run_import(const ImportOptions& options, std::ostream& out, std::ostream& warnings);

}  // namespace catfield::import_tool
