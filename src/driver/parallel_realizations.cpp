#include "driver/parallel_realizations.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/file_names.h"
#include "core/phase_times.h"
#include "core/realization_fingerprint.h"
#include "core/run_error.h"
#include "driver/realization_progress.h"
#include "driver/run_simulation.h"
#include "engine/realization_step.h"
#include "engine/run_generator.h"
#include "output/raster_files.h"
#include "output/statistics.h"

namespace catfield {

namespace {

// A finished realization waiting for the commit stage: its raster file,
// written and flushed to the disk by the worker and still unnamed (none when
// no number was free as the worker looked), or the mark that the worker could
// not write it.
struct FinishedRealization {
  std::unique_ptr<StagedFile> file;
  bool file_failed = false;
  std::uint64_t fingerprint = 0;
  std::int32_t realization_index = 0;
  bool ready = false;
};

class RealizationPipeline {
 public:
  RealizationPipeline(SimulationState& state, std::int32_t worker_count,
                      std::vector<std::int32_t>& unnamed, bool realization_files,
                      std::vector<std::uint64_t>* fingerprints, const VisitPlan& visit_plan)
      : state_(state),
        unnamed_(unnamed),
        fingerprints_(fingerprints),
        worker_count_(worker_count),
        visit_plan_(visit_plan),
        realization_files_(realization_files),
        slots_(static_cast<std::size_t>(2 * worker_count)),
        steps_per_realization_(2 * static_cast<std::uint64_t>(count_unknown_cells(state.inputs))),
        first_generator_(state.generator),
        statistics_(state.statistics, state.inputs.parameters, worker_count) {}

  void run() {
    workers_.reserve(static_cast<std::size_t>(worker_count_));
    std::exception_ptr failure;
    try {
      for (std::int32_t w = 0; w < worker_count_; ++w) {
        workers_.emplace_back([this, w] { work_or_report(w); });
      }
      commit_all();
    } catch (...) {
      failure = std::current_exception();
    }
    stop_workers();
    // A worker's failure (memory running out) is the cause of the stop.
    if (worker_failure_) std::rethrow_exception(worker_failure_);
    if (failure) std::rethrow_exception(failure);
    advance_generator(state_.generator,
                      steps_per_realization_ *
                          static_cast<std::uint64_t>(state_.inputs.parameters.realization_count));
  }

 private:
  void stop_workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    slot_freed_.notify_all();
    for (auto& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
  }

  FinishedRealization& slot_of(std::int32_t realization_index) {
    return slots_[static_cast<std::size_t>(realization_index - 1) % slots_.size()];
  }

  // Runs work(); a failure in it stops the run instead of the process.
  void work_or_report(std::int32_t worker) {
    try {
      work(worker);
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        if (!worker_failure_) worker_failure_ = std::current_exception();
        stopping_ = true;
      }
      slot_ready_.notify_all();
      slot_freed_.notify_all();
    }
  }

  // A worker claims the next realization once its slot has been committed,
  // simulates it on its own grid, adds it to the statistics and hands its
  // file text over. The statistics are whole-number counts per cell and per
  // realization, so the order in which workers add them changes nothing; and
  // they are read only after the last realization has been committed.
  void work(std::int32_t worker) {
    const RunInputs& inputs = state_.inputs;
    const std::int32_t realization_count = inputs.parameters.realization_count;
    auto work = std::make_unique<RealizationWork>();
    work->visit_plan = visit_plan_;
    for (;;) {
      std::int32_t index = 0;
      {
        std::unique_lock lock(mutex_);
        slot_freed_.wait(lock, [&] {
          return stopping_ || next_to_claim_ > realization_count ||
                 next_to_claim_ - committed_ <= static_cast<std::int32_t>(slots_.size());
        });
        if (stopping_ || next_to_claim_ > realization_count) return;
        index = next_to_claim_++;
      }
      RunGenerator generator = first_generator_;
      advance_generator(generator, steps_per_realization_ * static_cast<std::uint64_t>(index - 1));
      simulate_realization(inputs, *work, generator, realization_progress(index));

      // The file is written and flushed here, in parallel; the commit stage
      // only names it. A write that fails is reported in order, as the plain
      // loop would report it. The disk takes the file while the statistics
      // are added.
      std::unique_ptr<StagedFile> file;
      bool file_failed = false;
      if (realization_files_) {
        const PhaseTimer timer(RunPhase::writing);
        try {
          file = start_realization_file(work->working_grid, inputs.parameters.grid_columns,
                                        inputs.parameters.grid_rows, 1);
        } catch (const RunError&) {
          file_failed = true;
        }
      }
      statistics_.add(work->working_grid, index, worker, visit_plan_.phase_threads);
      FinishedRealization& slot = slot_of(index);
      if (fingerprints_ != nullptr) {
        slot.fingerprint = realization_fingerprint(
            work->working_grid, inputs.parameters.grid_columns, inputs.parameters.grid_rows);
      }
      if (file) {
        const PhaseTimer timer(RunPhase::writing);
        try {
          file->flush();
        } catch (const RunError&) {
          file.reset();
          file_failed = true;
        }
      }
      {
        std::lock_guard lock(mutex_);
        slot.file = std::move(file);
        slot.file_failed = file_failed;
        slot.realization_index = index;
        slot.ready = true;
      }
      slot_ready_.notify_all();
    }
  }

  // The files and progress lines of the realizations, in ascending order, as
  // in the plain loop: a realization gets the next free number at its turn.
  void commit_all() {
    const SimulationParameters& parameters = state_.inputs.parameters;
    for (std::int32_t index = 1; index <= parameters.realization_count; ++index) {
      FinishedRealization& slot = slot_of(index);
      {
        std::unique_lock lock(mutex_);
        slot_ready_.wait(
            lock, [&] { return stopping_ || (slot.ready && slot.realization_index == index); });
        if (stopping_) return;
      }
      if (slot.file_failed) {
        finish_serially(index);
        return;
      }
      if (realization_files_ && !(slot.file && name_realization_file(*slot.file))) {
        unnamed_.push_back(index);
      }
      slot.file.reset();
      if (fingerprints_ != nullptr) fingerprints_->push_back(slot.fingerprint);
      write_progress_line(index);
      {
        std::lock_guard lock(mutex_);
        slot.ready = false;
        committed_ = index;
      }
      slot_freed_.notify_all();
    }
  }

  // A worker could not write the file of realization `from` (the disk full,
  // say, perhaps by the files of the realizations after it still in flight).
  // To fail, or not, exactly where the plain loop would, the workers stop,
  // every file in flight is dropped, and this stage goes on alone as the
  // plain loop does: it simulates each remaining realization again (from its
  // own point of the generator sequence, so the same one), counts those no
  // worker counted, and writes its file.
  void finish_serially(std::int32_t from) {
    stop_workers();
    for (FinishedRealization& slot : slots_) slot.file.reset();
    const RunInputs& inputs = state_.inputs;
    const SimulationParameters& parameters = inputs.parameters;
    auto work = std::make_unique<RealizationWork>();
    work->visit_plan = visit_plan_;
    for (std::int32_t index = from; index <= parameters.realization_count; ++index) {
      RunGenerator generator = first_generator_;
      advance_generator(generator, steps_per_realization_ * static_cast<std::uint64_t>(index - 1));
      simulate_realization(inputs, *work, generator, realization_progress(index));
      // Every realization claimed before the workers stopped is counted.
      if (index >= next_to_claim_) {
        update_realization_statistics(state_.statistics, work->working_grid, index, parameters);
      }
      if (!write_realization_file(work->working_grid, parameters.grid_columns,
                                  parameters.grid_rows)) {
        unnamed_.push_back(index);
      }
      if (fingerprints_ != nullptr) {
        fingerprints_->push_back(realization_fingerprint(
            work->working_grid, parameters.grid_columns, parameters.grid_rows));
      }
      write_progress_line(index);
    }
  }

  SimulationState& state_;
  std::vector<std::int32_t>& unnamed_;        // written by the commit stage only
  std::vector<std::uint64_t>* fingerprints_;  // likewise; none when not wanted
  const std::int32_t worker_count_;
  const VisitPlan visit_plan_;
  const bool realization_files_;
  std::vector<FinishedRealization> slots_;
  const std::uint64_t steps_per_realization_;
  const RunGenerator first_generator_;
  std::vector<std::thread> workers_;

  SharedStatistics statistics_;
  std::mutex mutex_;
  std::condition_variable slot_ready_;
  std::condition_variable slot_freed_;
  std::int32_t next_to_claim_ = 1;
  std::int32_t committed_ = 0;
  bool stopping_ = false;
  std::exception_ptr worker_failure_;
};

}  // namespace

void run_realizations_in_parallel(SimulationState& state, std::int32_t worker_count,
                                  std::vector<std::int32_t>& unnamed, bool realization_files,
                                  std::vector<std::uint64_t>* fingerprints,
                                  const VisitPlan& visit_plan) {
  RealizationPipeline pipeline(state, worker_count, unnamed, realization_files, fingerprints,
                               visit_plan);
  pipeline.run();
}

}  // namespace catfield
