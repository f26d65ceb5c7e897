// The plan of a run's threads: realizations in flight first, the threads
// left over to the visits of each where the raster is large enough for its
// radius, and every cap.
#include "engine/visit_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace catfield {
namespace {

// Runs tables of inputs through plan_run_threads and checks how it divides a thread budget. The
// budget, or the usable processors where it is 0, goes first to workers, at most one per
// realization and no more than the worker limit; what is left to each worker is offered to its
// visits. With 12 threads, 3 realizations give 3 workers of 4 visit threads, while a worker limit
// of 2 gives 2 workers of 6. The 1448 x 1448 row has 2096704 cells, 448 short of 2^21, so its
// visits go one by one.
TEST(PlanRunThreads, SharesThreadsAndCapsThem) {
  struct Case {
    std::string name;
    VisitRaster raster;
    std::int32_t budget;
    std::int32_t realizations;
    std::int32_t cpus;
    std::int32_t worker_limit;
    std::int32_t workers;
    VisitSource source;
    std::int32_t batch;
    std::int32_t visit_threads;
  };
  // Far above every budget and realization count in the table, so a row with this worker limit is
  // decided by its other numbers.
  constexpr std::int32_t ANY = 1 << 30;
  const VisitRaster small{500, 500, 20};
  const VisitRaster large{10000, 10000, 20};
  const Case cases[] = {
      {"small raster, one thread", small, 1, 10, 15, ANY, 1, VisitSource::one_by_one, 0, 1},
      {"small raster, threads to realizations", small, 8, 50, 15, ANY, 8, VisitSource::one_by_one,
       0, 1},
      {"never more workers than realizations", small, 8, 3, 15, ANY, 3, VisitSource::one_by_one, 0,
       1},
      {"budget 0 is every usable processor", small, 0, 1000, 6, ANY, 6, VisitSource::one_by_one, 0,
       1},
      {"small raster, threads left over stay unused", small, 8, 1, 15, ANY, 1,
       VisitSource::one_by_one, 0, 1},
      {"large raster, one thread: batches", large, 1, 1, 15, ANY, 1, VisitSource::batches, 4096, 1},
      {"large raster, all threads to one realization, at most eight", large, 15, 1, 15, ANY, 1,
       VisitSource::thread_batches, 2048, 8},
      {"large raster, no more visit threads than usable processors", large, 15, 1, 2, ANY, 1,
       VisitSource::thread_batches, 2048, 2},
      {"large raster, one usable processor", large, 8, 1, 1, ANY, 1, VisitSource::batches, 4096, 1},
      {"large raster, threads shared by realizations", large, 12, 3, 15, ANY, 3,
       VisitSource::thread_batches, 2048, 4},
      {"memory limits the workers, visits take the rest", large, 12, 6, 15, 2, 2,
       VisitSource::thread_batches, 2048, 6},
      {"a batch of 512 has four search chunks",
       {5000, 5000, 20},
       15,
       1,
       15,
       ANY,
       1,
       VisitSource::thread_batches,
       512,
       4},
      {"radius too large for threads",
       {2000, 2000, 60},
       15,
       1,
       15,
       ANY,
       1,
       VisitSource::batches,
       4096,
       1},
      {"below 2^21 cells: one by one",
       {1448, 1448, 20},
       15,
       1,
       15,
       ANY,
       1,
       VisitSource::one_by_one,
       0,
       1},
  };
  for (const Case& c : cases) {
    const RunThreadPlan plan =
        plan_run_threads(c.raster, c.budget, c.realizations, c.cpus, c.worker_limit);
    EXPECT_EQ(plan.realization_workers, c.workers) << c.name;
    EXPECT_EQ(plan.visits.source, c.source) << c.name;
    EXPECT_EQ(plan.visits.batch_visits, c.batch) << c.name;
    EXPECT_EQ(plan.visits.visit_threads, c.visit_threads) << c.name;
    // The layout follows from the visits alone: rows go with one_by_one, tiles with both kinds of
    // batches, so no row states it.
    EXPECT_EQ(code_layout_of(plan.visits),
              c.source == VisitSource::one_by_one ? CodeMapLayout::rows : CodeMapLayout::tiles)
        << c.name;
  }
}

// Tests pass small sizes through the same plan, and meet the same caps.
TEST(PlanRunThreads, SizesGivenMeetTheSameCaps) {
  const VisitRaster tiny{40, 30, 3};
  // With the default sizing a raster of 1200 cells is visited one by one; these sizes let it reach
  // the batch and thread choices.
  const VisitSizing sizing{0, 8, 16, 1};
  const RunThreadPlan plan = plan_run_threads(tiny, 20, 1, 15, 1 << 30, sizing);
  EXPECT_EQ(plan.visits.source, VisitSource::thread_batches);
  EXPECT_EQ(plan.visits.batch_visits, 16);
  EXPECT_EQ(plan.visits.visit_threads, MOST_VISIT_THREADS);
  // Three usable processors cap the visits below both the budget of 20 and MOST_VISIT_THREADS.
  EXPECT_EQ(plan_run_threads(tiny, 20, 1, 3, 1 << 30, sizing).visits.visit_threads, 3);
  EXPECT_EQ(plan_run_threads(tiny, 1, 1, 15, 1 << 30, sizing).visits.source, VisitSource::batches);
  // A busy machine: the visits take no more threads than processors are idle.
  EXPECT_EQ(plan_run_threads(tiny, 20, 1, 15, 1 << 30, sizing, 3).visits.visit_threads, 3);
  // One idle processor leaves nothing to share, so the source falls back to plain batches, just as
  // with a budget of 1 above.
  EXPECT_EQ(plan_run_threads(tiny, 20, 1, 15, 1 << 30, sizing, 1).visits.source,
            VisitSource::batches);
}

// The whole-raster passes of a realization take the threads no other
// realization in flight holds, within the usable and idle processors, on
// rasters of any size.
TEST(PlanRunThreads, PhaseThreadsAreTheBudgetLeftToOneRealization) {
  const VisitRaster small{40, 30, 3};
  const VisitRaster large{10000, 10000, 20};
  // The small raster gets all 6 threads here, although its size would keep its visits on one.
  EXPECT_EQ(plan_run_threads(small, 6, 1, 15).visits.phase_threads, 6);
  // The cap of eight on visit threads does not hold for these passes: all 15 processors are taken.
  EXPECT_EQ(plan_run_threads(large, 0, 1, 15).visits.phase_threads, 15);
  EXPECT_EQ(plan_run_threads(large, 0, 1, 15, 1 << 30, {}, 4).visits.phase_threads, 4);
  EXPECT_EQ(plan_run_threads(large, 20, 1, 12).visits.phase_threads, 12);
  // Three realizations in flight share 12 threads, which leaves 4 to each.
  EXPECT_EQ(plan_run_threads(large, 12, 3, 15).visits.phase_threads, 4);
  // Fifteen realizations run at once and use up the budget, so each keeps only its own thread.
  EXPECT_EQ(plan_run_threads(large, 15, 1000, 15).visits.phase_threads, 1);
  EXPECT_EQ(plan_run_threads(large, 1, 1, 15).visits.phase_threads, 1);
}

}  // namespace
}  // namespace catfield
