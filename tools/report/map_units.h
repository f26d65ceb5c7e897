// Where an imported run's grid lies and in what units, from its georeference:
// the coordinate reference system by name and code, the cell size and the
// extent in the system's own units, for the page to show map distances
// beside cells.
#pragma once

#include <cstdint>
#include <string>

#include "common/georeference_sidecar.h"

namespace catfield::report {

struct MapUnits {
  std::string crs_name;            // "WGS 84 / UTM zone 33N"; empty: no system known
  std::string crs_code;            // "EPSG:32633"; empty: the system has no code
  std::string unit = "map units";  // "m", "ft", "degrees", ...
  double cell_size = 0.0;
  double x_left = 0.0;  // outer corner of cell (1, 1)
  double y_top = 0.0;
};

// The units of `georeference`, the WKT of its system read through GDAL. A
// system that GDAL cannot read keeps its name out and its unit "map units".
MapUnits describe_georeference(const tools::RunGeoreference& georeference);

// A map distance for the reader: "120 m", "0.25 degrees", a value with up to
// six significant digits.
std::string map_distance(double value, const MapUnits& units);

// A coordinate or size with up to ten significant digits, no exponent for
// ordinary map coordinates: "400020", "30.7", "0.000833".
std::string map_number(double value);

// A round length for a scale bar at most `longest` long: 1, 2 or 5 times a
// power of ten.
double scale_bar_length(double longest);

}  // namespace catfield::report
