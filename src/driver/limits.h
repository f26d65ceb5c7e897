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

// Every call of the generator uses 20 bits: modulus 2^19, multiplier 1027.
inline constexpr std::int32_t GENERATOR_BITS = 20;

// Raster text files.
inline constexpr std::int32_t RASTER_CELL_SIZE = 50;
inline constexpr std::int32_t MAX_FILE_NUMBER = 99;
inline constexpr std::int32_t FREE_FORMAT_INTEGER_WIDTH = 11;

}  // namespace catfield
