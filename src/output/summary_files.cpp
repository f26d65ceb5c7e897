// The summary files of a run, written after the probability rasters in a
// fixed order: the most probable class, its probability, the proportions.
#include "output/summary_files.h"

#include <string_view>

#include "core/file_names.h"
#include "core/run_error.h"
#include "output/file_placement.h"
#include "output/raster_files.h"
#include "output/text_format.h"

namespace catfield {
namespace {

constexpr std::string_view LINE_END = "\r\n";

std::filesystem::path in_directory(const std::filesystem::path& directory, std::string_view name) {
  return directory.empty() ? std::filesystem::path(name) : directory / name;
}

}  // namespace

std::string proportions_text(const RealizationStatistics& statistics,
                             const SimulationParameters& parameters) {
  const std::int32_t class_count = parameters.class_count;
  std::string text;
  for (std::int32_t r = 1; r <= parameters.realization_count; ++r) {
    append_integer_field(text, r, 4);
    for (std::int32_t k = 1; k <= class_count; ++k) {
      append_fixed_field(text, statistics.proportion(r, k), 8, 4);
    }
    text.append(LINE_END);
  }
  text.append("TT");
  for (std::int32_t k = 1; k <= class_count; ++k) {
    append_fixed_field(text, statistics.overall_proportions[static_cast<std::size_t>(k - 1)], 8, 4);
  }
  text.append(LINE_END);
  text.append(free_format_line({std::string_view("Valid: "), statistics.valid_realization_count}));
  text.append(LINE_END);
  return text;
}

void write_summary_files(const std::filesystem::path& directory,
                         const RealizationStatistics& statistics,
                         const SimulationParameters& parameters) {
  // Without a valid realization there is nothing to summarise; refused before
  // any summary file appears, so that a run never leaves a partial set.
  if (statistics.valid_realization_count == 0) {
    throw RunError("no realization was valid; no summary file was written");
  }
  const std::int32_t columns = parameters.grid_columns;
  const std::int32_t rows = parameters.grid_rows;

  std::string classes;
  write_raster_header(classes, columns, rows);
  write_integer_rows(classes, statistics.most_probable_class, columns, rows);
  create_new_file(in_directory(directory, MOST_PROBABLE_FILE_NAME), classes);

  std::string probabilities;
  write_raster_header(probabilities, columns, rows);
  write_real_rows(probabilities, float_layer(statistics.max_probability), columns, rows);
  create_new_file(in_directory(directory, MAX_PROBABILITY_FILE_NAME), probabilities);

  replace_file(in_directory(directory, PROPORTIONS_FILE_NAME),
               proportions_text(statistics, parameters));
}

void write_summary_files(const RealizationStatistics& statistics,
                         const SimulationParameters& parameters) {
  write_summary_files({}, statistics, parameters);
}

}  // namespace catfield
