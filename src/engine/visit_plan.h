// How a run spends its threads and how each realization takes its visits:
// decided once, from the raster, the radius, the thread budget and the
// number of realizations, by one pure function that the driver and the
// visit loop both follow. Every plan gives the same classes in every cell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/occupancy_map.h"

namespace catfield {

// Where the visits of a realization take their cells from.
// - one_by_one: the cells of 256 visits taken from the count tree together,
//   a level at a time, for rasters whose maps stay in a core's cache; the
//   byte map in rows.
// - batches: the cells of a batch of visits taken a level of the count tree
//   at a time, ahead of the visits, which ask for the memory of the coming
//   searches; the byte map in tiles.
// - thread_batches: the same batches, the count tree walk and the searches
//   of each shared by visit_threads threads.
enum class VisitSource : std::uint8_t { one_by_one, batches, thread_batches };

struct VisitPlan {
  VisitSource source = VisitSource::one_by_one;
  std::int32_t batch_visits = 0;         // batches and thread_batches
  std::int32_t search_chunk_visits = 0;  // thread_batches: visits a thread claims at once
  std::int32_t visit_threads = 1;        // thread_batches: 2 or more
  // Proportion control works its factors out again every this many visits:
  // the batch that threads would share on this raster (whether they do or
  // not), else 1; so the classes drawn are the same for any thread count.
  std::int32_t control_interval = 1;
  // The threads that share the whole-raster passes of a realization (its
  // start, its class counts): those of the budget that no other realization
  // in flight holds, within the usable and idle processors.
  std::int32_t phase_threads = 1;
};

// The byte map layout that a plan's visits read.
constexpr CodeMapLayout code_layout_of(const VisitPlan& plan) {
  return plan.source == VisitSource::one_by_one ? CodeMapLayout::rows : CodeMapLayout::tiles;
}

// Beyond this many threads the visits of a 10,000 x 10,000 realization go
// no faster (measured again on the team whose walkers write their own runs
// and whose members read only their own bands' and blocks' visits, one
// realization at radius 20, bench/large large_raster_bench --team-only,
// three rounds of 8, 12 and 15 threads in turn, with other work keeping
// the machine at a load of 10 to 16: 8 threads 39.3-40.3 ns a visit,
// 12 threads 39.7-70.5, 15 threads 42.4-438, one thread 138-147), as the
// calling thread, which starts every batch alone, sets the pace; and each
// further thread is one more that may hold the others up at a meeting. A 5000 x 5000 realization's
// batches hold four search chunks, so it takes four threads at most.
inline constexpr std::int32_t MOST_VISIT_THREADS = 8;

// The sizes the plan works from. Users run the defaults; tests pass small
// ones, so that small rasters take every source, and still meet every cap.
struct VisitSizing {
  // From 2^21 cells on, the byte map of a raster alone no longer fits in a
  // core's own cache: the reads of one-by-one visits wait on main memory.
  std::size_t batched_from_cells = std::size_t{1} << 21;
  std::int32_t batch_visits = 4096;
  // The batches of thread_batches; 0 lets the raster and the radius choose.
  std::int32_t thread_batch_visits = 0;
  std::int32_t search_chunk_visits = 128;
  // The most threads of one realization's visits; benches that measure
  // where the cap belongs raise it.
  std::int32_t most_visit_threads = MOST_VISIT_THREADS;
};

// The raster a run visits and its search radius.
struct VisitRaster {
  std::int32_t columns;
  std::int32_t rows;
  std::int32_t radius;
};

// The run's threads: realizations in flight at once, and the plan of each
// one's visits.
struct RunThreadPlan {
  std::int32_t realization_workers = 1;
  VisitPlan visits;
};

// thread_budget: the threads the user allows (0: one per usable processor);
// usable_cpus: the processors the process may run on; worker_limit: the
// realizations in flight that memory allows; idle_cpus: those of the usable
// processors that no other task wants now (the visit threads of one
// realization meet three times a batch, and on a busy machine a member
// waiting for a processor holds all the others up: measured, 4 threads on
// a machine with 21 runnable tasks for 15 processors took 100 to 1700 ns a
// visit against 162 on one). Realizations in flight come
// first (up to the budget and the realization count); threads left over go
// to the visits of each, where the raster is large enough for the radius
// (a batch must hold enough visits far enough apart), never more than the
// usable (nor idle) processors (waiting threads spin at first), nor than a batch has
// search chunks, nor MOST_VISIT_THREADS.
RunThreadPlan plan_run_threads(const VisitRaster& raster, std::int32_t thread_budget,
                               std::int32_t realization_count, std::int32_t usable_cpus,
                               std::int32_t worker_limit = 1 << 30, const VisitSizing& sizing = {},
                               std::int32_t idle_cpus = 1 << 30);

}  // namespace catfield
