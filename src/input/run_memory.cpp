// Memory estimate of a run from its sizes. The state of a run is the sample
// raster, for each realization in flight a working raster with its list of
// unknown cells and the bits of the random path and the neighbour search,
// and for the whole run one class count per output cell and class, and the
// end-of-run rasters of the most probable class and its probability.
#include "input/run_memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/limits.h"
#include "core/run_error.h"

namespace catfield {
namespace {

std::uint64_t cells_of(std::int32_t columns, std::int32_t rows) {
  return columns > 0 && rows > 0
             ? static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows)
             : 0;
}

}  // namespace

std::int32_t class_count_width(std::int32_t realization_count) {
  if (realization_count <= std::numeric_limits<std::uint8_t>::max()) return 1;
  if (realization_count <= std::numeric_limits<std::uint16_t>::max()) return 2;
  return 4;
}

std::uint64_t estimated_run_bytes(const RunSize& size, std::int32_t workers) {
  const std::uint64_t sample = cells_of(size.sample_columns, size.sample_rows);
  const std::uint64_t grid = cells_of(size.grid_columns, size.grid_rows);
  const std::uint64_t cover = cells_of(std::max(size.sample_columns, size.grid_columns),
                                       std::max(size.sample_rows, size.grid_rows));
  const auto classes = static_cast<std::uint64_t>(std::max(size.class_count, 0));
  const auto width = static_cast<std::uint64_t>(class_count_width(size.realization_count));
  // Per realization in flight: the working raster (4 bytes a cell), the list
  // of unknown cells (8 bytes an entry, every sample cell at most), the path's
  // bit per cell with its count tree, the row and column occupancy bits, the
  // search's byte per cell, and the visit tables (the lag of every squared
  // distance up to the largest radius, 2 MiB at most, and the transition
  // rows, laid out only within 4 MiB).
  std::uint64_t per_worker =
      4 * cover + 8 * sample + sample / 8 + sample / 16 + cover / 4 + sample + (6U << 20U);
  // Realizations in flight at once hand their raster text to the ordered
  // writer: two slots of two bytes a cell, and a line end a row, per worker.
  if (workers > 1) {
    per_worker += 2 * (2 * grid + 4 * static_cast<std::uint64_t>(std::max(size.grid_rows, 0)));
  }
  const std::uint64_t statistics = width * classes * grid + 4 * grid;
  const std::uint64_t proportions =
      8 * static_cast<std::uint64_t>(std::max(size.realization_count, 0)) * (classes + 1);
  return 4 * sample + static_cast<std::uint64_t>(std::max(workers, 1)) * per_worker + statistics +
         proportions;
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
          " needs about " + memory_text(needed) + " of memory, but only " +
          memory_text(*available) + " is available",
      "sample_rows"));
}

}  // namespace catfield
