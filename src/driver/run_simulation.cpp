#include "driver/run_simulation.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <thread>

#include "core/run_error.h"
#include "driver/generator_setup.h"
#include "driver/parallel_realizations.h"
#include "engine/realization_step.h"
#include "input/parameter_file.h"
#include "input/sample_file.h"
#include "output/raster_files.h"
#include "output/statistics.h"
#include "output/summary_files.h"
#include "output/text_format.h"

namespace catfield {

void write_console_line(const std::string& line_without_end) {
  const std::string line = line_without_end + "\r\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
    throw RunError("cannot write to standard output");
  }
}

std::string progress_line(std::int32_t realization_index) {
  return free_format_line({std::string_view(" REALIZATION"), realization_index}) + "\r\n";
}

void write_progress_line(std::int32_t realization_index) {
  const std::string line = progress_line(realization_index);
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
    throw RunError("cannot write to standard output");
  }
}

std::int32_t resolve_worker_count(std::int32_t requested_threads, std::int32_t realization_count) {
  std::int32_t threads = requested_threads;
  if (threads <= 0) {
    const unsigned hardware = std::thread::hardware_concurrency();
    threads = hardware == 0 ? 1 : static_cast<std::int32_t>(std::min(hardware, 1024u));
  }
  return std::max(1, std::min(threads, realization_count));
}

void run_simulation(SimulationState& state, std::int32_t requested_threads,
                    std::optional<GeneratorKind> requested_generator) {
  RunInputs& inputs = state.inputs;
  const SimulationParameters& parameters = inputs.parameters;

  // Input: both files are read completely before anything is written.
  read_parameter_file(inputs);
  read_sample_file(inputs);
  count_study_area_cells(inputs);
  report_input_warnings(inputs);

  // The generator is chosen, and checked against the run's size, before
  // anything is written.
  const GeneratorKind generator = choose_generator(requested_generator, inputs);
  const std::int32_t unknown_cells = count_unknown_cells(inputs);
  for (const std::string& warning : generator_warnings(inputs, generator, unknown_cells)) {
    report_warning(warning);
  }
  check_distinct_realizations(inputs, generator, unknown_cells);

  // Initialisation: the generator is seeded once; its sequence runs on from
  // one realization to the next.
  state.generator = start_generator(generator, parameters.seed);
  reset_statistics(state.statistics, parameters);

  // Realization loop. Several workers give the same bytes as one: every
  // realization starts from its own point of the one generator sequence.
  const std::int32_t realization_count = parameters.realization_count;
  const std::int32_t workers = resolve_worker_count(requested_threads, realization_count);
  if (workers > 1) {
    run_realizations_in_parallel(state, workers);
  } else {
    RealizationWork& work = state.realization;
    for (std::int32_t index = 1; index <= realization_count; ++index) {
      simulate_realization(inputs, work, state.generator);
      // Every realization is written, valid or not, before it is tested.
      write_realization_file(work.working_grid, parameters.grid_columns, parameters.grid_rows);
      update_realization_statistics(state.statistics, work.working_grid, index, parameters);
      write_progress_line(index);
    }
  }

  // End phase: every end-of-run value is computed from the statistics first,
  // then the probability rasters and the summary files are written from them.
  RealizationStatistics& statistics = state.statistics;
  if (statistics.valid_realization_count == 0) {
    throw RunError(
        "no realization was valid (every realization had a cell whose draw failed); "
        "no probability or summary file was written");
  }
  compute_class_probabilities(statistics, parameters);
  compute_most_probable_classes(statistics, parameters);
  compute_proportion_summary(statistics, parameters, inputs.study_area_cell_count);
  for (std::int32_t k = 1; k <= parameters.class_count; ++k) {
    write_probability_file(statistics.class_frequency, k, parameters.grid_columns,
                           parameters.grid_rows);
  }
  write_summary_files(statistics, parameters);

  write_console_line(free_format_line({std::string_view("Stop - Program terminated.")}));
  if (std::fflush(stdout) != 0) throw RunError("cannot write to standard output");
}

}  // namespace catfield
