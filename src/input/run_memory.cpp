// Memory estimate of a run from its sizes. The state of a run is the sample
// raster, for each realization in flight a working raster with its list of
// unknown cells and the bits of the random path and the neighbour search,
// and for the whole run one class count per output cell and class, and the
// end-of-run rasters of the most probable class and its probability. The
// bytes a cell of each part are those its layer declares in
// core/run_state_bytes.h; the soft data, when a run reads it, is the
// input layer's own.
#include "input/run_memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/category_grid.h"
#include "core/limits.h"
#include "core/run_error.h"
#include "core/run_state_bytes.h"
#include "input/soft_data.h"

namespace catfield {
namespace {

// A sample raster cell as the input layer holds it.
constexpr BytesPerCells SAMPLE_RASTER{sizeof(decltype(CategoryGrid::cells)::value_type)};
// Soft data as the input layer holds it: a probability a sample cell and
// class, and a byte a sample cell that says whether it has any.
constexpr BytesPerCells SOFT_PROBABILITY{sizeof(decltype(SoftData::probabilities)::value_type)};
constexpr BytesPerCells SOFT_PRESENT{sizeof(decltype(SoftData::present)::value_type)};

std::uint64_t cells_of(std::int32_t columns, std::int32_t rows) {
  return columns > 0 && rows > 0
             ? static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows)
             : 0;
}

}  // namespace

std::uint64_t sample_raster_bytes(std::int32_t columns, std::int32_t rows) {
  return SAMPLE_RASTER.of(cells_of(columns, rows));
}

std::uint64_t estimated_run_bytes(const RunSize& size, std::int32_t workers) {
  const std::uint64_t sample = cells_of(size.sample_columns, size.sample_rows);
  const std::uint64_t grid = cells_of(size.grid_columns, size.grid_rows);
  const std::uint64_t cover = cells_of(std::max(size.sample_columns, size.grid_columns),
                                       std::max(size.sample_rows, size.grid_rows));
  const auto classes = static_cast<std::uint64_t>(std::max(size.class_count, 0));
  const auto realizations = static_cast<std::uint64_t>(std::max(size.realization_count, 0));
  const auto width = static_cast<std::uint64_t>(class_count_width(size.realization_count));
  using Engine = EngineStateBytes;
  using Output = OutputStateBytes;
  // Per realization in flight: what the engine holds.
  std::uint64_t per_worker = Engine::working_raster.of(cover) +
                             Engine::unknown_cell_entry.of(sample) + Engine::path_bits.of(sample) +
                             Engine::path_count_tree.of(sample) + Engine::occupancy_bits.of(cover) +
                             Engine::search_codes.of(sample) + Engine::visit_tables;
  // Realizations in flight at once hand their raster text to the ordered
  // writer, in two slots per worker.
  if (workers > 1) {
    per_worker += 2 * (Output::realization_text.of(grid) +
                       Output::realization_text_row *
                           static_cast<std::uint64_t>(std::max(size.grid_rows, 0)));
  }
  const std::uint64_t statistics = width * classes * grid + Output::end_rasters.of(grid);
  const std::uint64_t proportions =
      realizations * (Output::class_proportion_entry * classes + Output::realization_fingerprint);
  const std::uint64_t soft =
      size.soft_data ? classes * SOFT_PROBABILITY.of(sample) + SOFT_PRESENT.of(sample) : 0;
  return sample_raster_bytes(size.sample_columns, size.sample_rows) +
         static_cast<std::uint64_t>(std::max(workers, 1)) * per_worker + statistics + proportions +
         soft;
}

std::int32_t workers_that_fit(const RunSize& size, std::int32_t wanted) {
  const std::optional<std::uint64_t> available = available_memory_bytes();
  std::int32_t workers = std::max(wanted, 1);
  if (!available) return workers;
  while (workers > 1 && estimated_run_bytes(size, workers) > *available) --workers;
  return workers;
}

std::optional<std::uint64_t> available_memory_bytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    std::uint64_t kilobytes = 0;
    if (fields >> kilobytes) return kilobytes * 1024;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::string memory_text(std::uint64_t bytes) {
  constexpr double MEGABYTE = 1024.0 * 1024.0;
  constexpr double GIGABYTE = 1024.0 * MEGABYTE;
  const auto value = static_cast<double>(bytes);
  char text[32];
  if (value >= GIGABYTE) {
    std::snprintf(text, sizeof text, "%.1f GB", value / GIGABYTE);
  } else {
    std::snprintf(text, sizeof text, "%.0f MB", std::max(1.0, value / MEGABYTE));
  }
  return text;
}

void require_raster_size(const FreeFormatReader& reader, const ValueOrigin& origin,
                         std::int32_t columns, std::int32_t rows, std::string_view name) {
  const std::uint64_t cells = cells_of(columns, rows);
  if (cells <= static_cast<std::uint64_t>(MAX_GRID_CELLS)) return;
  throw RunError(reader.value_message(origin, std::to_string(rows),
                                      "gives " + std::to_string(columns) + " x " +
                                          std::to_string(rows) + " = " + std::to_string(cells) +
                                          " cells, above the largest raster of " +
                                          std::to_string(MAX_GRID_CELLS) + " cells",
                                      name));
}

void require_memory_for(const FreeFormatReader& reader, const ValueOrigin& origin,
                        const RunSize& size, std::uint64_t needed) {
  const std::optional<std::uint64_t> available = available_memory_bytes();
  if (!available || needed <= *available) return;
  throw RunError(reader.value_message(
      origin, std::to_string(size.sample_rows),
      "makes a " + std::to_string(size.sample_columns) + " x " + std::to_string(size.sample_rows) +
          " raster, for which this " + (size.class_count > 0 ? "run" : "program") +
          (size.soft_data ? " with its soft data" : "") + " needs about " + memory_text(needed) +
          " of memory, but only " + memory_text(*available) + " is available",
      "sample_rows"));
}

}  // namespace catfield
