// Limits of a run and the fixed cell codes. The run's state is sized to the
// input it reads, so the limits are requirements on the input files that the
// readers check before the first realization; within the classic limits every
// output is fixed to the byte by the model's own generator.
#pragma once

#include <cstdint>

namespace catfield {

// The largest inputs a run takes. Classes stop at 98 because the failure
// code class_count + 1 must fit the two-character code field of a raster
// file; raster sizes are bounded by the memory there is (checked from an
// estimate before the rasters are allocated) and by positions fitting in a
// 4-byte signed integer.
inline constexpr std::int32_t MAX_CATEGORIES = 98;
inline constexpr std::int32_t MAX_LAG = 1000;
inline constexpr std::int32_t MAX_REALIZATIONS = 100000;
inline constexpr std::int64_t MAX_GRID_CELLS = 2147483647;

// The classic limits, within which the state once had fixed capacity: a run
// inside all of them keeps the model's own generator as its default and its
// every byte as it always was.
inline constexpr std::int32_t CLASSIC_GRID_DIM = 500;
inline constexpr std::int32_t CLASSIC_CATEGORIES = 10;
inline constexpr std::int32_t CLASSIC_LAG = 300;
inline constexpr std::int32_t CLASSIC_REALIZATIONS = 1000;

// Cell codes of a CategoryGrid. Classes are 1..class_count; in a working grid
// class_count + 1 marks a cell whose draw failed.
inline constexpr std::int32_t NODATA_VALUE = -9999;
inline constexpr std::int32_t UNKNOWN_VALUE = 0;

}  // namespace catfield
