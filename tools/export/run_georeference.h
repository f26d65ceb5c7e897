// The georeference that catfield-import leaves beside a run's sample raster,
// as the defaults of an export: where the rasters lie, their coordinate
// reference system, and the classes with the codes, names and colours of the
// source data. Options given on the command line still win.
#pragma once

#include <array>
#include <cstdint>
#include <set>

#include "common/georeference_sidecar.h"
#include "export/class_table.h"
#include "export/export_options.h"
#include "export/georeference.h"

namespace catfield::export_tool {

// Takes the corner and cell size the options leave open from the run's
// georeference. A raster of `rows` rows is aligned at its top-left cell,
// which is cell (1, 1) of the sample raster whatever the number of rows; its
// lower edge is chosen so that lower edge + rows x cell size gives the top
// edge of the georeference to the last bit, as every reader computes it.
void place_by_run(Georeference& place, std::int32_t rows, const tools::RunGeoreference& run,
                  const ExportOptions& options);

// The classes of an imported run: class k written as its source code, with
// the source's name and colour. A code found that is no class (0, or the
// failed draw K + 1) keeps its code unless a source code has it, else takes
// the next code above the largest source code.
ClassTable source_class_table(const std::set<std::int32_t>& codes_found,
                              const tools::RunGeoreference& run);

// The code each code of a class raster's fields is written as, by the
// table: entry i for the code SMALLEST_FIELD_CODE + i.
using FieldCodes = std::array<std::int32_t, tools::FIELD_CODE_COUNT>;
FieldCodes written_codes(const ClassTable& classes);

}  // namespace catfield::export_tool
