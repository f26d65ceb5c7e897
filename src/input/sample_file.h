// Reader of SAMPLES.TXT, the conditioning raster: every cell outside the
// study area (-9999), unknown (0) or known with a class.
#pragma once

#include <istream>
#include <string>

#include "driver/simulation_state.h"

namespace catfield {

// Reads SAMPLES.TXT from the current working directory into sample_columns,
// sample_rows and sample_grid. Needs inputs.parameters already read. Throws
// RunError on any failure.
void read_sample_file(RunInputs& inputs);

// The same from an open stream; file_name is used in messages only.
void parse_sample_file(std::istream& in, const std::string& file_name, RunInputs& inputs);

// study_area_cell_count: the cells of the sample region that are not NODATA.
void count_study_area_cells(RunInputs& inputs);

// Warnings for inputs that would waste a run (missing lag blocks, sizes that
// differ, weak seeds); the run goes on unchanged.
void report_input_warnings(const RunInputs& inputs);

}  // namespace catfield
