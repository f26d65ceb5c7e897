/*
 * Runs all realizations of a set of inputs on a team of threads and returns the statistics and
 * messages without writing result files. The entry function first checks the inputs, settles the
 * generator and plans the threads, then resets the statistics and starts the team. Workers claim
 * indices from a shared counter, while the calling thread polls the caller and waits. The most
 * probable classes and the proportion summary are computed only after every worker has been
 * joined, so they read the counts without a lock.
 */
#include "driver/run_in_memory.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/usable_cpus.h"
#include "driver/generator_setup.h"
#include "driver/run_simulation.h"
#include "engine/realization_step.h"
#include "engine/visit_plan.h"
#include "input/input_warnings.h"
#include "input/run_memory.h"
#include "input/sample_file.h"
#include "output/statistics.h"

namespace catfield {

namespace {

// Workers that each claim the next realization, simulate it from its own
// point of the generator sequence, count it and hand it to the sink, while
// the calling thread waits and asks the caller whether to go on. The counts
// are whole numbers, so the order in which workers add them changes nothing.
class InMemoryTeam {
 public:
  InMemoryTeam(const RunInputs& inputs, const InMemoryRunOptions& options,
               RealizationStatistics& statistics, const RunGenerator& first_generator,
               std::int32_t worker_count, const VisitPlan& visit_plan)
      : inputs_(inputs),
        options_(options),
        statistics_(statistics),
        first_generator_(first_generator),
        steps_per_realization_(2 * static_cast<std::uint64_t>(count_unknown_cells(inputs))),
        worker_count_(worker_count),
        visit_plan_(visit_plan) {}

  // Starting the threads is inside the try as well: if one cannot be started, those already
  // running must still be joined, because destroying a joinable std::thread ends the process.
  void run() {
    std::exception_ptr failure;
    try {
      for (std::int32_t w = 0; w < worker_count_; ++w) {
        workers_.emplace_back([this] { work_or_report(); });
      }
      wait_for_all();
    } catch (...) {
      failure = std::current_exception();
    }
    stop_workers();
    // wait_for_all returns normally when a worker fails, so that failure is rethrown by the second
    // test. If the calling thread threw too, its exception wins.
    if (failure) std::rethrow_exception(failure);
    if (worker_failure_) std::rethrow_exception(worker_failure_);
  }

 private:
  // Nothing is interrupted: a worker sees the flag only at its next claim, so the joins last until
  // the realizations in flight are simulated, counted and handed to the sink.
  void stop_workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    for (auto& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
  }

  // An exception leaving a thread function would end the process, so it is kept for run() to
  // rethrow. Only the first is kept, and the notification spares the calling thread the rest of
  // its poll interval.
  void work_or_report() {
    try {
      work();
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        if (!worker_failure_) worker_failure_ = std::current_exception();
        stopping_ = true;
      }
      finished_.notify_all();
    }
  }

  void work() {
    const std::int32_t total = inputs_.parameters.realization_count;
    auto work = std::make_unique<RealizationWork>();
    work->visit_plan = visit_plan_;
    for (;;) {
      std::int32_t index = 0;
      {
        std::lock_guard lock(mutex_);
        // Test and increment share one lock, so no index is claimed twice.
        if (stopping_ || next_to_claim_ > total) return;
        index = next_to_claim_++;
      }
      RunGenerator generator = first_generator_;
      advance_generator(generator, steps_per_realization_ * static_cast<std::uint64_t>(index - 1));
      simulate_realization(inputs_, *work, generator);
      {
        // A mutex of its own, so that adding up a whole grid does not hold up claims or the
        // calling thread.
        std::lock_guard lock(statistics_mutex_);
        update_realization_statistics(statistics_, work->working_grid, index, inputs_.parameters);
      }
      // Called with no lock held, so a slow sink delays only its own worker. The grid is reused
      // for this worker's next realization, so a sink must copy what it wants to keep. Counting as
      // done comes afterwards, so done == total means that every sink call has returned.
      if (options_.realization_sink) options_.realization_sink(index, work->working_grid);
      {
        std::lock_guard lock(mutex_);
        ++done_;
      }
      finished_.notify_all();
    }
  }

  // Returns once every realization is done; throws RunStopped when the
  // caller says stop, and returns early when a worker failed.
  void wait_for_all() {
    const std::int32_t total = inputs_.parameters.realization_count;
    // At least 1 ms, so a zero or negative setting does not turn the wait into a busy loop.
    const auto poll = std::chrono::milliseconds(std::max(1, options_.poll_milliseconds));
    // No count equals -1, so the first wait returns at once and keep_going is asked with 0 done
    // before anything has finished.
    std::int32_t reported = -1;
    for (;;) {
      std::int32_t done = 0;
      {
        std::unique_lock lock(mutex_);
        // The result is ignored on purpose: after a timeout the loop goes on with an unchanged
        // count, which is what makes keep_going a regular poll.
        finished_.wait_for(lock, poll, [&] { return worker_failure_ || done_ != reported; });
        if (worker_failure_) return;
        done = done_;
      }
      reported = done;
      // Asked before the test for completion, so a false answer at done == total still ends in
      // RunStopped.
      if (options_.keep_going && !options_.keep_going(done, total)) {
        throw RunStopped("the run was stopped after " + std::to_string(done) + " of " +
                         std::to_string(total) + " realizations");
      }
      if (done == total) return;
    }
  }

  const RunInputs& inputs_;
  const InMemoryRunOptions& options_;
  RealizationStatistics& statistics_;
  const RunGenerator first_generator_;
  const std::uint64_t steps_per_realization_;
  const std::int32_t worker_count_;
  const VisitPlan visit_plan_;
  std::vector<std::thread> workers_;

  std::mutex statistics_mutex_;
  // Guards the claim counter, the done count, the stop flag and the worker failure while workers
  // run; after the joins run() reads the failure without it.
  std::mutex mutex_;
  std::condition_variable finished_;
  std::int32_t next_to_claim_ = 1;
  std::int32_t done_ = 0;
  bool stopping_ = false;
  std::exception_ptr worker_failure_;
};

}  // namespace

InMemoryRunResult run_in_memory(RunInputs& inputs, const InMemoryRunOptions& options) {
  InMemoryRunResult result;
  const SimulationParameters& parameters = inputs.parameters;

  // The checks of the program, before the first realization.
  count_study_area_cells(inputs);
  result.warnings = input_warnings(inputs);
  result.generator = options.requested_generator.value_or(DEFAULT_GENERATOR);
  if (!options.requested_generator) {
    // Only a caller who named no generator is switched to pcg64; an explicit choice stands and can
    // at most draw warnings or fail the check below.
    if (const auto beyond = beyond_classic_limits(inputs)) {
      result.generator = GeneratorKind::pcg64;
      result.notes.push_back("the generator is pcg64, the default for runs with " + *beyond);
    }
  }
  const std::int32_t unknown_cells = count_unknown_cells(inputs);
  for (std::string& warning : generator_warnings(inputs, result.generator, unknown_cells)) {
    result.warnings.push_back(std::move(warning));
  }
  check_distinct_realizations(inputs, result.generator, unknown_cells);

  // As many realizations at once as the threads and the memory allow; the
  // threads left over share the visits of each.
  const std::int32_t realization_count = parameters.realization_count;
  const VisitRaster raster{inputs.sample_columns, inputs.sample_rows, parameters.search_radius};
  const std::int32_t cpus = usable_cpu_count();
  const std::int32_t idle = idle_cpu_count();
  // The limit of 1 << 30 realizations at once is in effect none; the memory check below supplies
  // the real one.
  RunThreadPlan plan = plan_run_threads(raster, options.requested_threads, realization_count, cpus,
                                        1 << 30, {}, idle);
  const std::int32_t requested_workers = plan.realization_workers;
  const RunSize size{inputs.sample_columns, inputs.sample_rows,     parameters.grid_columns,
                     parameters.grid_rows,  parameters.class_count, realization_count};
  const std::int32_t workers = workers_that_fit(size, requested_workers);
  if (workers < requested_workers) {
    result.notes.push_back(std::to_string(workers) + " realizations at once instead of " +
                           std::to_string(requested_workers));
    // Planned again with the smaller number as the limit, since the visit plan made for more
    // workers no longer matches.
    plan = plan_run_threads(raster, options.requested_threads, realization_count, cpus, workers, {},
                            idle);
  }

  // Must come before the team starts, because the workers only add to these counts.
  reset_statistics(result.statistics, parameters);
  InMemoryTeam team(inputs, options, result.statistics,
                    start_generator(result.generator, parameters.seed), workers, plan.visits);
  team.run();

  // The end phase of the program, without its files.
  RealizationStatistics& statistics = result.statistics;
  // Found out only after the whole run, so the sink has already received every realization when
  // this is thrown.
  if (statistics.valid_realization_count == 0) {
    throw RunError(
        "no realization was valid (every realization had a cell whose draw failed); "
        "no probability or summary file was written");
  }
  compute_most_probable_classes(statistics, parameters);
  compute_proportion_summary(statistics, parameters, inputs.study_area_cell_count);
  return result;
}

}  // namespace catfield
