// Fuzz target of the SAMPLES.TXT reader: the first byte sets the class count,
// the rest is the file. Any bytes give either a raster within the capacities,
// with valid codes inside its region and zero beyond it, or a RunError that
// names the file. The form-only raster reader must accept whatever the full
// reader accepts, with the same cells.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/run_error.h"
#include "driver/simulation_state.h"
#include "fuzz_check.h"
#include "input/free_format_reader.h"
#include "input/sample_file.h"
#include "reader_inputs.h"

namespace {

using catfield::fuzzing::require;

void require_named(const catfield::RunError& error) {
  const std::string message = error.what();
  require(message.rfind("SAMPLES.TXT", 0) == 0, "a message does not name the file: " + message);
  require(message.size() <= 400, "a message is not bounded: " + message);
}

// The fuzz process runs under a memory limit of its own (scripts/fuzz.sh),
// far below what a machine gives a real run, while a raster of a few hundred
// million cells is a size the readers accept and allocate once the memory
// check lets them. Inputs that declare more cells than the fuzz process can
// hold are therefore left out; the readers' size and memory messages have
// tests of their own.
constexpr std::int64_t FUZZ_MAX_CELLS = std::int64_t{1} << 22;

bool declares_more_cells_than_fuzzing_holds(const std::string& text) {
  std::istringstream in(text);
  catfield::FreeFormatReader reader(in, "SAMPLES.TXT");
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  const std::array<catfield::ValueTarget, 2> size{&columns, &rows};
  try {
    catfield::read_value_group(reader, size, [](std::size_t) { return std::string("size"); });
  } catch (const catfield::RunError&) {
    return false;  // the readers refuse it before any allocation
  }
  return columns > 0 && rows > 0 && std::int64_t{columns} * rows > FUZZ_MAX_CELLS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto state = catfield::make_simulation_state();
  static auto raster = std::make_unique<catfield::CategoryGrid>();
  catfield::RunInputs& inputs = state->inputs;
  const auto input = catfield::fuzzing::decode_sample_file_input(data, size);
  inputs.parameters.class_count = input.class_count;
  const std::string& text = input.text;
  if (declares_more_cells_than_fuzzing_holds(text)) return 0;

  std::int32_t columns = 0;
  std::int32_t rows = 0;
  bool raster_read = false;
  try {
    std::istringstream in(text);
    catfield::parse_sample_raster(in, "SAMPLES.TXT", columns, rows, *raster);
    raster_read = true;
  } catch (const catfield::RunError& error) {
    require_named(error);
  }
  try {
    std::istringstream in(text);
    catfield::parse_sample_file(in, "SAMPLES.TXT", inputs);
  } catch (const catfield::RunError& error) {
    require_named(error);
    return 0;
  }

  require(raster_read, "the form-only reader refused a file the full reader accepted");
  require(columns == inputs.sample_columns && rows == inputs.sample_rows,
          "the two readers disagree on the size");
  require(columns >= 1 && rows >= 1 && std::int64_t{columns} * rows <= catfield::MAX_GRID_CELLS,
          "a raster size beyond the capacity");
  require(inputs.sample_grid.columns() >= columns && inputs.sample_grid.rows() >= rows &&
              raster->columns() >= columns && raster->rows() >= rows,
          "a grid smaller than the raster it holds");
  bool study_cell = false;
  // The region and, where the grids hold them, the row and column just beyond it.
  const std::int32_t last_row = std::min({rows + 1, inputs.sample_grid.rows(), raster->rows()});
  const std::int32_t last_column =
      std::min({columns + 1, inputs.sample_grid.columns(), raster->columns()});
  for (std::int32_t r = 1; r <= last_row; ++r) {
    for (std::int32_t c = 1; c <= last_column; ++c) {
      const std::int32_t code = inputs.sample_grid.at(c, r);
      require(code == raster->at(c, r), "the two readers disagree on a cell");
      if (c > columns || r > rows) {
        require(code == 0, "a cell beyond the raster region is not 0");
      } else {
        require(
            code == catfield::NODATA_VALUE || (code >= 0 && code <= inputs.parameters.class_count),
            "a code that is neither no-data, unknown nor a class");
        study_cell = study_cell || code != catfield::NODATA_VALUE;
      }
    }
  }
  require(study_cell, "a raster without a study-area cell was accepted");
  return 0;
}
