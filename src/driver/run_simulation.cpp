#include "driver/run_simulation.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/file_names.h"
#include "core/large_buffer.h"
#include "core/phase_times.h"
#include "core/program_options.h"
#include "core/realization_fingerprint.h"
#include "core/run_error.h"
#include "core/usable_cpus.h"
#include "driver/generator_setup.h"
#include "driver/kriged_map_run.h"
#include "driver/parallel_realizations.h"
#include "driver/realization_progress.h"
#include "engine/realization_step.h"
#include "engine/visit_plan.h"
#include "input/parameter_file.h"
#include "input/run_memory.h"
#include "input/sample_file.h"
#include "input/soft_data.h"
#include "input/target_proportions.h"
#include "output/anisotropy_record.h"
#include "output/generator_record.h"
#include "output/proportion_drift.h"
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

namespace {

// The target shares of classes 1..K: the file's, or the marginal
// proportions scaled to sum to 1.
std::vector<double> target_shares(const RunInputs& inputs, const MethodOptions& request) {
  const std::int32_t class_count = inputs.parameters.class_count;
  std::vector<double> targets;
  if (request.target_file) {
    const auto file = read_target_proportions(*request.target_file, class_count);
    targets.assign(file.begin(), file.begin() + class_count);
  } else {
    targets = normalised_shares(
        std::vector<double>(inputs.parameters.marginal_proportions.begin(),
                            inputs.parameters.marginal_proportions.begin() + class_count));
  }
  return targets;
}

// A share or strength in the record: six decimals.
std::string record_number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// The line of RUNOPTIONS.TXT of a run with proportion control.
std::string run_options_line(const MethodOptions& request, const std::vector<double>& targets) {
  std::string line;
  if (request.strength) {
    line += request.control_rule == ControlRule::path ? "proportion-control path strength "
                                                      : "proportion-control strength ";
    line += std::to_string(*request.strength);
    line += " targets";
    for (const double t : targets) {
      line += ' ';
      line += record_number(t);
    }
    line += " from ";
    line += request.target_file ? *request.target_file : std::string("PARAMETERS.TXT");
  }
  if (request.soft_prefix) {
    if (!line.empty()) line += "; ";
    line += "soft-data ";
    line += *request.soft_prefix;
    line += " weight ";
    line += record_number(request.soft_weight.value_or(1.0));
    if (request.soft_likelihood) line += " likelihood";
  }
  line += "\r\n";
  return line;
}

// Warns of the classes whose mean share over the valid realizations drifts
// from its target.
void warn_of_proportion_drift(const RealizationStatistics& statistics,
                              const std::vector<double>& targets,
                              const ProportionControl& control) {
  std::vector<double> realized;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    realized.push_back(static_cast<double>(statistics.overall_proportions[k]));
  }
  const std::vector<ClassDrift> drift = find_proportion_drift(targets, realized);
  if (drift.empty()) return;
  report_warning(drift_warning(
      drift, !control.on() ? "--proportion-control holds each realization near its targets"
             : control.rule == ControlRule::path
                 ? "a stronger --proportion-control path:STRENGTH holds them closer"
                 : "--proportion-control path ends each realization at its targets"));
}

// Names the realization files of a run that simulates one realization at a
// time, and writes their progress lines, on a thread of its own: the wait
// for a file to reach the disk overlaps the next realization instead of
// stalling the run. A file is written only once the one before it is named,
// so that it is meant for the same number, and fails under the same name,
// as when the loop names each file itself; each is named only once it is on
// the disk, and the line of a realization follows its file. A failure stops
// the naming and is rethrown to the loop before its next file, or at the end.
class RealizationFileNaming {
 public:
  explicit RealizationFileNaming(std::vector<std::int32_t>& unnamed)
      : unnamed_(unnamed), thread_([this] { name_in_turn(); }) {}
  ~RealizationFileNaming() {
    // A run stopped by a failure elsewhere still names the files it wrote.
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  RealizationFileNaming(const RealizationFileNaming&) = delete;
  RealizationFileNaming& operator=(const RealizationFileNaming&) = delete;

  // Realization `index`, its file (none when every number was taken).
  void hand_over(std::int32_t index, std::unique_ptr<StagedFile> file) {
    {
      std::lock_guard lock(mutex_);
      if (failure_) std::rethrow_exception(failure_);
      waiting_.push_back({index, std::move(file)});
    }
    changed_.notify_all();
  }

  // Waits until every file handed over is named: before the next is written,
  // and at the end.
  void finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || (waiting_.empty() && !busy_); });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  struct Job {
    std::int32_t index = 0;
    std::unique_ptr<StagedFile> file;
  };

  void name_in_turn() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
        if (waiting_.empty() || failure_) return;
        job = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
      }
      try {
        const PhaseTimer timer(RunPhase::writing);
        if (!(job.file && name_realization_file(*job.file))) unnamed_.push_back(job.index);
        job.file.reset();
        write_progress_line(job.index);
      } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        waiting_.clear();
      }
      {
        std::lock_guard lock(mutex_);
        busy_ = false;
      }
      changed_.notify_all();
    }
  }

  std::vector<std::int32_t>& unnamed_;  // the naming thread's until finish()
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> waiting_;
  bool busy_ = false;
  bool closing_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace

std::unique_ptr<PreparedRun> prepare_simulation(SimulationState& state,
                                                std::int32_t requested_threads,
                                                const OutputChoice& output,
                                                std::optional<GeneratorKind> requested_generator,
                                                const MethodOptions& proportions,
                                                bool reserve_names) {
  auto run = std::make_unique<PreparedRun>();
  run->output = output;
  run->io_threads = requested_threads > 0 ? requested_threads : usable_cpu_count();
  run->proportions = proportions;
  // Every lag in the frame of the anisotropy, when one is given.
  state.inputs.anisotropy = proportions.anisotropy;
  RunInputs& inputs = state.inputs;
  const SimulationParameters& parameters = inputs.parameters;

  // Input: both files are read completely before anything is written.
  std::optional<PhaseTimer> reading_timer(std::in_place, RunPhase::reading);
  read_parameter_file(inputs);
  inputs.reads_soft_data = proportions.soft_prefix.has_value();
  read_sample_file(inputs, run->io_threads);
  // The run's work lists the unknown cells of this sample raster afresh, not
  // those of whatever inputs the state held before.
  state.realization.unknown_cells_current = false;
  count_study_area_cells(inputs);
  report_input_warnings(inputs);
  // The target shares, and proportion control when asked for.
  const std::vector<double>& targets = run->targets = target_shares(inputs, proportions);
  inputs.proportion_control = {};
  if (proportions.strength) {
    inputs.proportion_control.strength = *proportions.strength;
    inputs.proportion_control.rule = proportions.control_rule;
    std::copy(targets.begin(), targets.end(), inputs.proportion_control.targets.begin());
  }
  inputs.soft_data = {};
  if (proportions.soft_prefix) {
    inputs.soft_data = read_soft_data(*proportions.soft_prefix, inputs.sample_columns,
                                      inputs.sample_rows, parameters.class_count);
    inputs.soft_data.weight = proportions.soft_weight.value_or(1.0);
    inputs.soft_data.likelihoods = proportions.soft_likelihood;
  }
  reading_timer.reset();
  // The end phase's passes take the threads allowed that are idle now.
  run->end_threads = std::min({requested_threads > 0 ? requested_threads : usable_cpu_count(),
                               usable_cpu_count(), idle_cpu_count()});
  // Before the first realization: the output directory takes new files,
  // holds no summary raster of an earlier run (they are never replaced), and
  // no other run there has taken the summary names, which stay this run's
  // until it ends. The results are written there from now on.
  if (reserve_names) {
    run->reservation = std::make_unique<SummaryNamesReservation>(output.directory);
  }
  if (!output.directory.empty()) enter_directory(output.directory, "--output-dir");

  // The generator is chosen, and checked against the run's size, before
  // anything is written.
  const GeneratorKind generator = run->generator = choose_generator(requested_generator, inputs);
  const std::int32_t unknown_cells = count_unknown_cells(inputs);
  for (const std::string& warning : generator_warnings(inputs, generator, unknown_cells)) {
    report_warning(warning);
  }
  check_distinct_realizations(inputs, generator, unknown_cells);

  // The kriged map, when asked for, needs only the inputs: a table it cannot
  // be made from stops the run here, before anything is written.
  if (output.kriged_map) {
    run->kriged_map = prepare_kriged_map(
        inputs, *output.kriged_map, requested_threads > 0 ? requested_threads : usable_cpu_count());
  }

  // Initialisation: the generator is seeded once; its sequence runs on from
  // one realization to the next.
  state.generator = start_generator(generator, parameters.seed);
  {
    const PhaseTimer timer(RunPhase::statistics);
    reset_statistics(state.statistics, parameters);
  }
  // The numbered files there now are earlier runs'; those that appear by the
  // end are this run's, since no other run writes here meanwhile.
  if (generator == GeneratorKind::pcg64) run->earlier_files = numbered_names_present();
  return run;
}

void run_simulation(SimulationState& state, std::int32_t requested_threads,
                    const OutputChoice& output, std::optional<GeneratorKind> requested_generator,
                    const MethodOptions& proportions) {
  const auto run_start = std::chrono::steady_clock::now();
  // The run-sized arrays are first touched on all the run's threads.
  set_large_buffer_threads(requested_threads > 0 ? requested_threads : usable_cpu_count());
  RunInputs& inputs = state.inputs;
  const SimulationParameters& parameters = inputs.parameters;
  const std::unique_ptr<PreparedRun> prepared =
      prepare_simulation(state, requested_threads, output, requested_generator, proportions);
  const GeneratorKind generator = prepared->generator;

  // Realization loop. Several workers give the same bytes as one: every
  // realization starts from its own point of the one generator sequence.
  const std::int32_t realization_count = parameters.realization_count;
  // Realizations in flight first; threads that no realization of its own
  // keeps busy share the visits of one (a single large realization uses
  // them all). The maps are the same for any plan.
  const VisitRaster raster{inputs.sample_columns, inputs.sample_rows, parameters.search_radius};
  const std::int32_t cpus = usable_cpu_count();
  const std::int32_t idle = idle_cpu_count();
  RunThreadPlan plan =
      plan_run_threads(raster, requested_threads, realization_count, cpus, 1 << 30, {}, idle);
  const std::int32_t requested_workers = plan.realization_workers;
  const RunSize size{inputs.sample_columns, inputs.sample_rows,     parameters.grid_columns,
                     parameters.grid_rows,  parameters.class_count, realization_count};
  const std::int32_t workers = workers_that_fit(size, requested_workers);
  if (workers < requested_workers) {
    report_note(std::to_string(workers) + " realizations at once instead of " +
                std::to_string(requested_workers) + ": each one in flight needs about " +
                memory_text(estimated_run_bytes(size, 3) - estimated_run_bytes(size, 2)) +
                " of memory");
    plan = plan_run_threads(raster, requested_threads, realization_count, cpus, workers, {}, idle);
  }
  std::vector<std::int32_t> unnamed_realizations;
  // A PCG64 run records what it made; a run on the default generator writes
  // exactly the files it always did.
  // So does a run with an anisotropy, in a record of its own.
  const bool record_run = generator == GeneratorKind::pcg64 || proportions.anisotropy.has_value();
  Pcg64RunRecord record{parameters.seed, {}};
  if (plan.realization_workers > 1) {
    run_realizations_in_parallel(state, plan.realization_workers, unnamed_realizations,
                                 output.realization_files,
                                 record_run ? &record.fingerprints : nullptr, plan.visits);
  } else {
    RealizationWork& work = state.realization;
    work.visit_plan = plan.visits;
    std::optional<RealizationFileNaming> naming;
    if (output.realization_files) naming.emplace(unnamed_realizations);
    for (std::int32_t index = 1; index <= realization_count; ++index) {
      simulate_realization(inputs, work, state.generator, realization_progress(index));
      // Every realization is written, valid or not, before it is tested.
      if (naming) {
        naming->finish();
        std::unique_ptr<StagedFile> file;
        {
          const PhaseTimer timer(RunPhase::writing);
          file = start_realization_file(work.working_grid, parameters.grid_columns,
                                        parameters.grid_rows, prepared->io_threads);
        }
        naming->hand_over(index, std::move(file));
      }
      if (record_run) {
        record.fingerprints.push_back(realization_fingerprint(
            work.working_grid, parameters.grid_columns, parameters.grid_rows));
      }
      update_realization_statistics(state.statistics, work.working_grid, index, parameters,
                                    plan.visits.phase_threads);
      if (!naming) write_progress_line(index);
    }
    if (naming) naming->finish();
  }
  finish_simulation(state, *prepared, unnamed_realizations, record_run ? &record : nullptr);
  const std::chrono::duration<double> run_time = std::chrono::steady_clock::now() - run_start;
  write_phase_times(run_time.count());
}

void finish_simulation(SimulationState& state, const PreparedRun& run,
                       const std::vector<std::int32_t>& unnamed_realizations,
                       const Pcg64RunRecord* record) {
  const RunInputs& inputs = state.inputs;
  const SimulationParameters& parameters = inputs.parameters;
  const OutputChoice& output = run.output;
  warn_of_unnamed_results(unnamed_realizations, parameters.realization_count, REALIZATION_RESULTS);

  // End phase: every end-of-run value is computed from the statistics first,
  // then the probability rasters and the summary files are written from them.
  RealizationStatistics& statistics = state.statistics;
  if (statistics.valid_realization_count == 0) {
    throw RunError(
        "no realization was valid (every realization had a cell whose draw failed); "
        "no probability or summary file was written");
  }
  compute_most_probable_classes(statistics, parameters, run.end_threads);
  compute_proportion_summary(statistics, parameters, state.inputs.study_area_cell_count);
  // Another run may have written its summary files meanwhile.
  require_summary_names_free();
  std::optional<PhaseTimer> writing_timer(std::in_place, RunPhase::writing);
  if (output.probability_files) {
    warn_of_unnamed_results(write_probability_files(statistics, parameters.grid_columns,
                                                    parameters.grid_rows, run.io_threads),
                            parameters.class_count, PROBABILITY_RESULTS);
  }
  write_summary_files(statistics, parameters, run.io_threads);
  writing_timer.reset();
  warn_of_proportion_drift(statistics, run.targets, inputs.proportion_control);
  if (inputs.proportion_control.on() || !inputs.soft_data.empty()) {
    try {
      append_record_line(std::string(RUN_OPTIONS_RECORD_FILE_NAME),
                         run_options_line(run.proportions, run.targets));
    } catch (const RunError& error) {
      report_warning(std::string(error.what()) + "; the realizations are complete, but " +
                     std::string(RUN_OPTIONS_RECORD_FILE_NAME) +
                     " does not list this run's options");
    }
  }
  if (run.kriged_map) write_kriged_map(*run.kriged_map, inputs, statistics);
  if (record != nullptr && run.proportions.anisotropy) {
    try {
      append_anisotropy_record(
          {}, {*run.proportions.anisotropy, parameters.seed, record->fingerprints});
    } catch (const RunError& error) {
      report_warning(std::string(error.what()) + "; the realizations are complete, but " +
                     std::string(ANISOTROPY_RECORD_FILE_NAME) + " does not list this run");
    }
  }
  if (record != nullptr && run.generator == GeneratorKind::pcg64) {
    std::vector<std::string> written;
    for (std::string& name : numbered_names_present()) {
      if (std::find(run.earlier_files.begin(), run.earlier_files.end(), name) ==
          run.earlier_files.end()) {
        written.push_back(std::move(name));
      }
    }
    // The maps are complete without the record: a record that cannot be
    // written costs the reader of the run only the name of its generator.
    try {
      append_generator_record({}, *record, written);
    } catch (const RunError& error) {
      report_warning(std::string(error.what()) + "; the realizations are complete, but " +
                     std::string(GENERATOR_RECORD_FILE_NAME) + " does not list this run");
    }
  }
  write_console_line(free_format_line({std::string_view("Stop - Program terminated.")}));
  if (std::fflush(stdout) != 0) throw RunError("cannot write to standard output");
}

}  // namespace catfield
