#include "driver/run_simulation.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_names.h"
#include "core/realization_fingerprint.h"
#include "core/run_error.h"
#include "core/usable_cpus.h"
#include "driver/generator_setup.h"
#include "driver/parallel_realizations.h"
#include "driver/realization_progress.h"
#include "engine/realization_step.h"
#include "engine/visit_plan.h"
#include "input/parameter_file.h"
#include "input/run_memory.h"
#include "input/sample_file.h"
#include "output/anisotropy_record.h"
#include "output/generator_record.h"
#include "output/raster_files.h"
#include "output/statistics.h"
#include "output/summary_files.h"
#include "output/text_format.h"

namespace catfield {

namespace {

// "3, 7-9" for the numbers 3, 7, 8 and 9, in ascending order.
std::string number_ranges(const std::vector<std::int32_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t last = i;
    while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (last > i) {
      text += '-';
      text += std::to_string(numbers[last]);
    }
    i = last + 1;
  }
  return text;
}

// What a kind of numbered result is called in the warning about results that
// got no file.
struct ResultKind {
  const char* one;          // "realization"
  const char* many;         // "realizations"
  const char* number_one;   // how one result is numbered: "realization"
  const char* number_many;  // "realizations"
  std::string_view base;    // "REALIZ"
  const char* consequence;  // what the user still has of them, or ""
};

const ResultKind REALIZATION_RESULTS{
    "realization",
    "realizations",
    "realization",
    "realizations",
    REALIZATION_BASE,
    "; they still count in the probabilities, OPCON.TXT, maxprob.TXT and proportions.txt"};
const ResultKind PROBABILITY_RESULTS{
    "probability raster", "probability rasters", "class", "classes", PROBABILITY_BASE, ""};

// One warning for every result of a kind that got no file: the 99 numbers
// of its name were all taken.
void warn_of_unnamed_results(const std::vector<std::int32_t>& unnamed, std::int32_t total,
                             const ResultKind& kind) {
  if (unnamed.empty()) return;
  const bool one = unnamed.size() == 1;
  std::string text = std::to_string(unnamed.size());
  text += " of ";
  text += std::to_string(total);
  text += ' ';
  text += total == 1 ? kind.one : kind.many;
  text += " (";
  text += one ? kind.number_one : kind.number_many;
  text += ' ';
  text += number_ranges(unnamed);
  text += one ? ") has" : ") have";
  text += " no file: every name from ";
  text += numbered_file_name(kind.base, 1);
  text += " to ";
  text += numbered_file_name(kind.base, MAX_FILE_NUMBER);
  text += " is taken";
  text += kind.consequence;
  report_warning(text);
}

}  // namespace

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

void run_simulation(SimulationState& state, std::int32_t requested_threads, OutputChoice output,
                    std::optional<GeneratorKind> requested_generator,
                    std::optional<GeometricAnisotropy> anisotropy) {
  RunInputs& inputs = state.inputs;
  inputs.anisotropy = anisotropy;
  const SimulationParameters& parameters = inputs.parameters;

  // Input: both files are read completely before anything is written.
  read_parameter_file(inputs);
  read_sample_file(inputs);
  count_study_area_cells(inputs);
  report_input_warnings(inputs);
  // The summary rasters are never replaced: a directory that holds one
  // already stops the run now, before it has written anything.
  require_summary_names_free();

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
  // Realizations in flight first; threads that no realization of its own
  // keeps busy share the visits of one (a single large realization uses
  // them all). The maps are the same for any plan.
  const VisitRaster raster{inputs.sample_columns, inputs.sample_rows, parameters.search_radius};
  const std::int32_t cpus = usable_cpu_count();
  RunThreadPlan plan = plan_run_threads(raster, requested_threads, realization_count, cpus);
  const std::int32_t requested_workers = plan.realization_workers;
  const RunSize size{inputs.sample_columns, inputs.sample_rows,     parameters.grid_columns,
                     parameters.grid_rows,  parameters.class_count, realization_count};
  const std::int32_t workers = workers_that_fit(size, requested_workers);
  if (workers < requested_workers) {
    report_note(std::to_string(workers) + " realizations at once instead of " +
                std::to_string(requested_workers) + ": each one in flight needs about " +
                memory_text(estimated_run_bytes(size, 3) - estimated_run_bytes(size, 2)) +
                " of memory");
    plan = plan_run_threads(raster, requested_threads, realization_count, cpus, workers);
  }
  std::vector<std::int32_t> unnamed_realizations;
  // A PCG64 run records what it made; a run on the default generator writes
  // exactly the files it always did.
  const bool record_run = generator == GeneratorKind::pcg64;
  Pcg64RunRecord record{parameters.seed, {}};
  // So does a run with an anisotropy, in a record of its own.
  const bool fingerprint_run = record_run || anisotropy.has_value();
  if (plan.realization_workers > 1) {
    run_realizations_in_parallel(state, plan.realization_workers, unnamed_realizations,
                                 output.realization_files,
                                 fingerprint_run ? &record.fingerprints : nullptr, plan.visits);
  } else {
    RealizationWork& work = state.realization;
    work.visit_plan = plan.visits;
    for (std::int32_t index = 1; index <= realization_count; ++index) {
      simulate_realization(inputs, work, state.generator, realization_progress(index));
      // Every realization is written, valid or not, before it is tested.
      if (output.realization_files &&
          !write_realization_file(work.working_grid, parameters.grid_columns,
                                  parameters.grid_rows)) {
        unnamed_realizations.push_back(index);
      }
      if (fingerprint_run) {
        record.fingerprints.push_back(realization_fingerprint(
            work.working_grid, parameters.grid_columns, parameters.grid_rows));
      }
      update_realization_statistics(state.statistics, work.working_grid, index, parameters);
      write_progress_line(index);
    }
  }
  warn_of_unnamed_results(unnamed_realizations, realization_count, REALIZATION_RESULTS);

  // End phase: every end-of-run value is computed from the statistics first,
  // then the probability rasters and the summary files are written from them.
  RealizationStatistics& statistics = state.statistics;
  if (statistics.valid_realization_count == 0) {
    throw RunError(
        "no realization was valid (every realization had a cell whose draw failed); "
        "no probability or summary file was written");
  }
  compute_most_probable_classes(statistics, parameters);
  compute_proportion_summary(statistics, parameters, inputs.study_area_cell_count);
  // Another run may have written its summary files meanwhile.
  require_summary_names_free();
  std::vector<std::int32_t> unnamed_classes;
  for (std::int32_t k = 1; output.probability_files && k <= parameters.class_count; ++k) {
    if (!write_probability_file(statistics, k, parameters.grid_columns, parameters.grid_rows)) {
      unnamed_classes.push_back(k);
    }
  }
  warn_of_unnamed_results(unnamed_classes, parameters.class_count, PROBABILITY_RESULTS);
  write_summary_files(statistics, parameters);
  if (record_run) {
    // The maps are complete without the record: a record that cannot be
    // written costs the reader of the run only the name of its generator.
    try {
      append_generator_record({}, record);
    } catch (const RunError& error) {
      report_warning(std::string(error.what()) + "; the realizations are complete, but " +
                     std::string(GENERATOR_RECORD_FILE_NAME) + " does not list this run");
    }
  }
  if (anisotropy) {
    try {
      append_anisotropy_record({}, {*anisotropy, parameters.seed, record.fingerprints});
    } catch (const RunError& error) {
      report_warning(std::string(error.what()) + "; the realizations are complete, but " +
                     std::string(ANISOTROPY_RECORD_FILE_NAME) + " does not list this run");
    }
  }

  write_console_line(free_format_line({std::string_view("Stop - Program terminated.")}));
  if (std::fflush(stdout) != 0) throw RunError("cannot write to standard output");
}

}  // namespace catfield
