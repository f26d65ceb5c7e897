// Capacities of the fixed-size simulation state and the fixed cell codes.
// The capacities are requirements on the input files: the readers reject
// anything beyond them before the first realization.
#pragma once

#include <cstdint>

namespace catfield {

inline constexpr std::int32_t MAX_GRID_DIM = 500;
inline constexpr std::int32_t MAX_CATEGORIES = 10;
inline constexpr std::int32_t MAX_LAG = 300;
inline constexpr std::int32_t MAX_UNKNOWN_CELLS = 250000;
inline constexpr std::int32_t MAX_REALIZATIONS = 1000;

// Cell codes of a CategoryGrid. Classes are 1..class_count; in a working grid
// class_count + 1 marks a cell whose draw failed.
inline constexpr std::int32_t NODATA_VALUE = -9999;
inline constexpr std::int32_t UNKNOWN_VALUE = 0;

}  // namespace catfield
