// The georeference of a run's sample raster, kept beside it by
// catfield-import: where the grid lies (upper-left corner, cell size, size),
// its coordinate reference system and the classes of the source data, so
// that the export and the report of a run need not be told again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/class_palette.h"

namespace catfield::tools {

// File name of the georeference, in the directory of the sample raster.
inline constexpr const char* GEOREFERENCE_FILE_NAME = "GEOREFERENCE.json";

// File name of the run's legend, beside the sample raster.
inline constexpr const char* RUN_LEGEND_FILE_NAME = "LEGEND.TXT";

// One class of the run: its number 1..K in the simulator's files, the code it
// has in the source data, its name and its colour.
struct SourceClass {
  std::int32_t class_code = 0;
  std::int32_t source_code = 0;
  std::string name;
  Rgba colour;
  friend bool operator==(const SourceClass&, const SourceClass&) = default;
};

struct RunGeoreference {
  std::string samples_file;  // name of the sample raster it describes
  std::string source;        // what the sample raster was made from
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  double x_upper_left = 0.0;  // outer corner of cell (1, 1)
  double y_upper_left = 0.0;
  double cell_size = 0.0;
  std::string crs_wkt;               // empty: none known
  std::vector<SourceClass> classes;  // classes 1..K in order
  // The fingerprint (file_fingerprint) of the sample raster written with it,
  // the identity of the set; empty in a file that has none.
  std::string samples_fingerprint;
  friend bool operator==(const RunGeoreference&, const RunGeoreference&) = default;

  double y_lower_left() const { return y_upper_left - cell_size * rows; }
};

// A fingerprint of a file's bytes: "fnv1a64:" and 16 hexadecimal digits of
// FNV-1a with 64 bits.
std::string file_fingerprint(std::string_view bytes);

// The same fingerprint of bytes given piece by piece, for a file written so.
class Fingerprint {
 public:
  void add(std::string_view bytes);
  std::string text() const;

 private:
  std::uint64_t hash_ = 14695981039346656037U;  // FNV-1a's offset basis
};

// The file's text: JSON, numbers written so that they read back exactly.
std::string format_georeference(const RunGeoreference& georeference);

// Reads the text back. Throws RunError naming `file_name` and the entry at
// fault.
RunGeoreference parse_georeference(const std::string& text, const std::string& file_name);

// What a georeference must agree with to be the run's: the sample raster the
// run reads (its path, and its size when it was read: without it neither its
// name nor its size is compared) and the run's number of classes (none
// without a readable parameter file).
struct RunShape {
  std::filesystem::path samples_path;
  std::optional<std::int32_t> columns;
  std::optional<std::int32_t> rows;
  std::optional<std::int32_t> class_count;
};

// The first way `georeference` does not describe the run, as the words to
// follow the georeference's path ("describes 5 x 3 cells, but the sample
// raster run/SAMPLES.TXT has 4 x 3"): another sample raster's name, another
// grid size, another class count (a georeference without classes names
// none). None when it fits. A training import's georeference left beside a
// run made from other samples is told this way.
std::optional<std::string> georeference_misfit(const RunGeoreference& georeference,
                                               const RunShape& run);

// The georeference file of `directory` when there is one. Throws RunError
// when it exists but cannot be read or is damaged, or when the sample raster
// beside it is not the one it was written with: the three files of an import
// are placed one by one, the georeference first and the sample raster last,
// so an import stopped between two of them leaves a new georeference beside
// the earlier sample raster (or none), which this refuses.
std::optional<RunGeoreference> find_georeference(const std::filesystem::path& directory);

}  // namespace catfield::tools
