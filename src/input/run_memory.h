// How much memory a run needs, estimated from the sizes in its input files
// before any raster is allocated, and how much the machine has available, so
// that a raster too large is refused with a message instead of failing
// halfway through the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/run_state_bytes.h"
#include "input/free_format_reader.h"

namespace catfield {

// The sizes that decide the memory of a run.
struct RunSize {
  std::int32_t sample_columns = 0;
  std::int32_t sample_rows = 0;
  std::int32_t grid_columns = 0;
  std::int32_t grid_rows = 0;
  std::int32_t class_count = 0;
  std::int32_t realization_count = 0;
  // Whether the run reads soft data: the K probabilities of every sample
  // cell and its mark of having any.
  bool soft_data = false;
};

// Bytes of a sample raster of columns x rows cells, read alone.
std::uint64_t sample_raster_bytes(std::int32_t columns, std::int32_t rows);

// Bytes of the whole state of a run with `workers` realizations in flight,
// an upper bound that leaves out only small fixed tables.
std::uint64_t estimated_run_bytes(const RunSize& size, std::int32_t workers);

// The most realizations in flight, at most `wanted` and at least 1, whose
// estimated memory fits in the memory available.
std::int32_t workers_that_fit(const RunSize& size, std::int32_t wanted);

// Bytes the system can give this process without swapping: MemAvailable of
// /proc/meminfo, else the free physical pages; std::nullopt when unknown.
std::optional<std::uint64_t> available_memory_bytes();

// "812 MB", "3.4 GB": a byte count for a message, rounded.
std::string memory_text(std::uint64_t bytes);

// Throws RunError at `origin` when columns x rows is above MAX_GRID_CELLS.
void require_raster_size(const FreeFormatReader& reader, const ValueOrigin& origin,
                         std::int32_t columns, std::int32_t rows, std::string_view name);

// Throws RunError at `origin` (the raster's row count) when `needed` bytes
// for a raster of `size` are more than the memory available, saying how much
// is needed. A size without classes stands for a program reading the raster
// alone.
void require_memory_for(const FreeFormatReader& reader, const ValueOrigin& origin,
                        const RunSize& size, std::uint64_t needed);

}  // namespace catfield
