#include "driver/run_simulation.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <thread>

#include "driver/parallel_realizations.h"
#include "driver/run_error.h"
#include "engine/visit_loop.h"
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

void start_realization(const RunInputs& inputs, RealizationWork& work) {
  // The working raster covers the sample region and the output region; cells
  // beyond the sample region are never simulated and keep 0. It is sized once
  // and then only recopied.
  const std::int32_t columns = std::max(inputs.sample_columns, inputs.parameters.grid_columns);
  const std::int32_t rows = std::max(inputs.sample_rows, inputs.parameters.grid_rows);
  if (work.working_grid.columns() != columns || work.working_grid.rows() != rows) {
    work.working_grid.resize(columns, rows);
  }
  // Remove every class the previous realization drew.
  for (std::int32_t r = 1; r <= inputs.sample_rows; ++r) {
    for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
      work.working_grid.at(c, r) = inputs.sample_grid.at(c, r);
    }
  }
  // The unknown cells in scan order; the random path indexes into this order.
  work.unknown_cells.columns.clear();
  work.unknown_cells.rows.clear();
  for (std::int32_t r = 1; r <= inputs.sample_rows; ++r) {
    for (std::int32_t c = 1; c <= inputs.sample_columns; ++c) {
      if (inputs.sample_grid.at(c, r) == UNKNOWN_VALUE) {
        work.unknown_cells.columns.push_back(c);
        work.unknown_cells.rows.push_back(r);
      }
    }
  }
  work.unknown_total = static_cast<std::int32_t>(work.unknown_cells.columns.size());
  work.unknown_count = work.unknown_total;
}

void simulate_realization(SimulationState& state) {
  const SimulationParameters& parameters = state.inputs.parameters;
  start_realization(state.inputs, state.realization);
  simulate_visits(state.inputs, state.realization, state.generator);
  write_realization_file(state.realization.working_grid, parameters.grid_columns,
                         parameters.grid_rows);
  update_realization_statistics(state.statistics, state.realization.working_grid,
                                state.realization_index, parameters);
  write_progress_line(state.realization_index);
}

std::int32_t resolve_worker_count(std::int32_t requested_threads, std::int32_t realization_count) {
  std::int32_t threads = requested_threads;
  if (threads <= 0) {
    const unsigned hardware = std::thread::hardware_concurrency();
    threads = hardware == 0 ? 1 : static_cast<std::int32_t>(std::min(hardware, 1024u));
  }
  return std::max(1, std::min(threads, realization_count));
}

void run_simulation(SimulationState& state, std::int32_t requested_threads) {
  RunInputs& inputs = state.inputs;
  const SimulationParameters& parameters = inputs.parameters;

  // Input: both files are read completely before anything is written.
  read_parameter_file(inputs);
  read_sample_file(inputs);
  count_study_area_cells(inputs);
  report_input_warnings(inputs);

  // Initialisation: the generator is seeded once; its sequence runs on from
  // one realization to the next.
  state.generator.state = parameters.seed;
  reset_statistics(state.statistics, parameters);

  // Realization loop. Several workers give the same bytes as one: every
  // realization starts from its own point of the one generator sequence.
  const std::int32_t realization_count = parameters.realization_count;
  const std::int32_t workers = resolve_worker_count(requested_threads, realization_count);
  if (workers > 1) {
    run_realizations_in_parallel(state, workers);
  } else {
    for (state.realization_index = 1; state.realization_index <= realization_count;
         ++state.realization_index) {
      simulate_realization(state);
    }
  }

  // End phase: probabilities per class, the most probable class, summaries.
  if (state.statistics.valid_realization_count == 0) {
    throw RunError(
        "no realization was valid (every realization had a cell whose draw failed); "
        "no probability or summary file was written");
  }
  for (std::int32_t k = 1; k <= parameters.class_count; ++k) {
    write_probability_file(state.statistics, k, parameters.grid_columns, parameters.grid_rows);
  }
  compute_most_probable_classes(state.statistics, state.realization.working_grid, parameters);
  write_summary_files(state.statistics, state.realization.working_grid, parameters,
                      inputs.study_area_cell_count);

  write_console_line(free_format_line({std::string_view("Stop - Program terminated.")}));
  if (std::fflush(stdout) != 0) throw RunError("cannot write to standard output");
}

}  // namespace catfield
