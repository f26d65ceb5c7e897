// Export defaults from an imported run's georeference.
#include "export/run_georeference.h"

#include <algorithm>
#include <cmath>

namespace catfield::export_tool {

// Cell size and corner are settled separately: a cell size from the options still combines with
// the run's corner, and because the height is computed from the size finally in force, the top
// edge stays at the run's whichever size won. A given x_lower_left ends the work early and leaves
// both corner coordinates as the caller set them.
void place_by_run(Georeference& place, std::int32_t rows, const tools::RunGeoreference& run,
                  const ExportOptions& options) {
  if (!options.cell_size) place.cell_size = run.cell_size;
  if (options.x_lower_left) return;
  place.x_lower_left = run.x_upper_left;
  const double height = place.cell_size * rows;
  double lower = run.y_upper_left - height;
  // The subtraction may round; a few steps of one unit in the last place
  // find the lower edge whose sum gives the top exactly, when one exists.
  for (int step = 0; step < 8 && lower + height != run.y_upper_left; ++step) {
    // Too low a sum moves the edge up by one representable value, too high a sum moves it down. If
    // no step matches, the last value tried is used.
    lower = std::nextafter(lower, lower + height < run.y_upper_left ? INFINITY : -INFINITY);
  }
  place.y_lower_left = lower;
}

ClassTable source_class_table(const std::set<std::int32_t>& codes_found,
                              const tools::RunGeoreference& run) {
  ClassTable table;
  std::set<std::int32_t> source_codes;
  for (const tools::SourceClass& entry : run.classes) {
    table.recode[entry.class_code] = entry.source_code;
    table.entries.push_back({entry.source_code, entry.name, entry.colour});
    source_codes.insert(entry.source_code);
  }
  std::int32_t next_free = source_codes.empty() ? 0 : *source_codes.rbegin() + 1;
  const auto class_count = static_cast<std::int32_t>(run.classes.size());
  for (const std::int32_t code : codes_found) {
    // Imported classes already have their entry from the loop above, so only codes that are no
    // class get past here.
    if (table.recode.contains(code)) continue;
    std::int32_t written = code;
    if (source_codes.contains(code)) {
      written = next_free++;
      // Only changed codes are recorded here; written_codes passes a code missing from recode
      // through unchanged.
      table.recode[code] = written;
    }
    const std::string name = code == 0                 ? "unknown"
                             : code == class_count + 1 ? "failed draw"
                                                       : "class " + std::to_string(code);
    const Colour colour = code == class_count + 1 ? tools::FAILED_COLOUR : default_colour(code);
    table.entries.push_back({written, name, colour});
  }
  std::sort(table.entries.begin(), table.entries.end(),
            [](const ClassEntry& a, const ClassEntry& b) { return a.code < b.code; });
  return table;
}

FieldCodes written_codes(const ClassTable& classes) {
  FieldCodes written{};
  for (std::size_t index = 0; index < written.size(); ++index) {
    // Index 0 stands for SMALLEST_FIELD_CODE, so a reader of the array must subtract that constant
    // from a code before indexing.
    const auto code = static_cast<std::int32_t>(index) + tools::SMALLEST_FIELD_CODE;
    const auto found = classes.recode.find(code);
    written[index] = found == classes.recode.end() ? code : found->second;
  }
  return written;
}

}  // namespace catfield::export_tool
