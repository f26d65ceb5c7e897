// The plan of a run's threads and of each realization's visits.
#include "engine/visit_plan.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace catfield {
namespace {

// Smaller batches leave too little work between two meetings of the threads.
constexpr std::int32_t THREADED_FROM_BATCH = 256;
constexpr std::int32_t THREADED_LARGEST_BATCH = 8192;

// The visits of a batch shared by threads, or 0 where the raster is too
// small for the radius. A visit lies near one of the visits before it in
// its batch with a chance of about (visits before) x (2R + 1)^2 / cells;
// batches of 0.04 x cells / (2R + 1)^2 visits search about one visit in
// fifty again.
std::int32_t thread_batch_visits(const VisitRaster& raster, const VisitSizing& sizing) {
  if (sizing.thread_batch_visits > 0) return sizing.thread_batch_visits;
  const double side = 2.0 * raster.radius + 1.0;
  const double cells = static_cast<double>(raster.columns) * static_cast<double>(raster.rows);
  const double fit = 0.04 * cells / (side * side);
  if (fit < THREADED_FROM_BATCH) return 0;
  return static_cast<std::int32_t>(std::bit_floor(
      static_cast<std::uint32_t>(std::min(fit, static_cast<double>(THREADED_LARGEST_BATCH)))));
}

}  // namespace

RunThreadPlan plan_run_threads(const VisitRaster& raster, std::int32_t thread_budget,
                               std::int32_t realization_count, std::int32_t usable_cpus,
                               std::int32_t worker_limit, const VisitSizing& sizing,
                               std::int32_t idle_cpus) {
  const std::int32_t cpus = std::max(usable_cpus, 1);
  const std::int32_t budget = thread_budget > 0 ? thread_budget : cpus;
  RunThreadPlan plan;
  plan.visits.control_interval = std::max(thread_batch_visits(raster, sizing), 1);
  plan.realization_workers =
      std::max(1, std::min({budget, realization_count, std::max(worker_limit, 1)}));
  const std::int32_t visit_budget = std::max(1, budget / plan.realization_workers);
  plan.visits.phase_threads = std::min({visit_budget, cpus, std::max(idle_cpus, 1)});

  const std::uint64_t cells =
      raster.columns > 0 && raster.rows > 0
          ? static_cast<std::uint64_t>(raster.columns) * static_cast<std::uint64_t>(raster.rows)
          : 0;
  if (cells < sizing.batched_from_cells) return plan;
  VisitPlan& visits = plan.visits;
  visits.source = VisitSource::batches;
  visits.batch_visits = sizing.batch_visits;

  const std::int32_t batch = visit_budget > 1 ? thread_batch_visits(raster, sizing) : 0;
  if (batch == 0) return plan;
  // No more threads than a batch has chunks to search, as the others would
  // only wait, and hold the rest up at every meeting.
  const std::int32_t chunk = std::max(sizing.search_chunk_visits, 1);
  const std::int32_t threads = std::clamp(batch / chunk, 1,
                                          std::min({visit_budget, cpus, std::max(idle_cpus, 1),
                                                    std::max(sizing.most_visit_threads, 1)}));
  if (threads < 2) return plan;
  visits.source = VisitSource::thread_batches;
  visits.batch_visits = batch;
  visits.search_chunk_visits = chunk;
  visits.visit_threads = threads;
  return plan;
}

}  // namespace catfield
