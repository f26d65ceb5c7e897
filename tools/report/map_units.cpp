/*
 * Turns a run's georeference into the names and numbers printed beside its maps. The cell size and
 * corner are copied before GDAL reads the WKT, so they survive a system that cannot be read. The
 * unit found there ends every distance text, while the scale-bar length is plain arithmetic
 * without units.
 */
#include "map_units.h"

#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>

namespace catfield::report {
namespace {

// The short form of the usual linear units, else the name GDAL gives.
std::string unit_symbol(const std::string& name) {
  if (name == "metre" || name == "meter" || name == "Meter") return "m";
  if (name == "kilometre" || name == "kilometer") return "km";
  if (name == "foot" || name == "Foot" || name == "foot_us" || name == "US survey foot") {
    // "foot_us" needs its own test because the search for "US" is case-sensitive.
    return name.find("US") != std::string::npos || name == "foot_us" ? "US ft" : "ft";
  }
  if (name.empty() || name == "unknown") return "map units";
  return name;
}

}  // namespace

MapUnits describe_georeference(const tools::RunGeoreference& georeference) {
  MapUnits units;
  units.cell_size = georeference.cell_size;
  units.x_left = georeference.x_upper_left;
  units.y_top = georeference.y_upper_left;
  if (georeference.crs_wkt.empty()) return units;
  OGRSpatialReference crs;
  if (crs.importFromWkt(georeference.crs_wkt.c_str()) != OGRERR_NONE) return units;
  if (const char* name = crs.GetName()) units.crs_name = name;
  // The null key asks for the code of the whole system, not of one of its parts.
  const char* authority = crs.GetAuthorityName(nullptr);
  const char* code = crs.GetAuthorityCode(nullptr);
  if (authority != nullptr && code != nullptr) {
    units.crs_code = std::string(authority) + ":" + code;
  }
  if (crs.IsGeographic()) {
    const char* angular = nullptr;
    crs.GetAngularUnits(&angular);
    const std::string name = angular != nullptr ? angular : "";
    units.unit = name == "degree" || name.empty() ? "degrees" : name;
  } else {
    const char* linear = nullptr;
    crs.GetLinearUnits(&linear);
    units.unit = unit_symbol(linear != nullptr ? linear : "");
  }
  return units;
}

std::string map_number(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

std::string map_distance(double value, const MapUnits& units) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return std::string(buffer) + " " + units.unit;
}

double scale_bar_length(double longest) {
  // Negated so that NaN is refused along with zero and negative lengths.
  if (!(longest > 0.0) || !std::isfinite(longest)) return 0.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(longest)));
  // For 37 the magnitude is 10: 50 is too long, 20 fits and is returned.
  for (const double factor : {5.0, 2.0, 1.0}) {
    if (factor * magnitude <= longest) return factor * magnitude;
  }
  return magnitude;
}

}  // namespace catfield::report
