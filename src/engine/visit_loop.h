// The visits of one realization: every unknown cell in random order, each
// given a class conditioned on the classes found around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/pcg64_generator.h"
#include "engine/realization_work.h"
#include "engine/run_generator.h"
#include "engine/uniform_generator.h"
#include "input/run_inputs.h"

namespace catfield {

// Told the visits done so far of a long realization, every PROGRESS_VISITS
// visits; it may only report, never change the realization.
using VisitProgress = std::function<void(std::int32_t visits_done, std::int32_t visit_total)>;
inline constexpr std::int32_t PROGRESS_VISITS = std::int32_t{1} << 20;

// How the visits take their path; the cells visited, and so every result,
// are the same either way. Rasters of batched_from_cells cells or more take
// the cells of batch_visits visits (a power of two) at once, ahead of the
// visits, and read around the cells ahead; smaller ones take one cell a
// visit. Tests choose batches on small rasters.
// With work.visit_threads above one, a batched raster whose batches can be
// large without their visits often lying near one another has each batch
// searched by several threads at once; parallel_batch_visits, when not 0,
// sets those batches' size (any size from 1), else the raster and the
// radius do.
struct VisitPathPlan {
  std::size_t batched_from_cells;
  std::int32_t batch_visits;
  std::int32_t parallel_batch_visits = 0;
};
// From 2^21 cells on, the byte map of a raster alone no longer fits in a
// core's own cache.
inline constexpr VisitPathPlan DEFAULT_VISIT_PATH_PLAN{std::size_t{1} << 21, 4096};

// The threads that one realization's visits use when work.visit_threads is
// visit_threads: 1 where the raster is too small for its radius to gain from
// more (a batch would hold too few visits far enough apart), and never more
// than the hardware threads, nor (but in tests that set the batch) eight.
std::int32_t visit_threads_used(const RunInputs& inputs, std::int32_t visit_threads,
                                const VisitPathPlan& plan = DEFAULT_VISIT_PATH_PLAN);

// Runs work.unknown_total visits on work.working_grid, each taking exactly two
// generator values (the path pick, then the class draw).
// The loop is compiled once for each generator; the run's generator picks one
// of them per realization, never per value.
void simulate_visits(const RunInputs& inputs, RealizationWork& work, UniformGenerator& generator,
                     const VisitProgress& progress = {},
                     const VisitPathPlan& plan = DEFAULT_VISIT_PATH_PLAN);
void simulate_visits(const RunInputs& inputs, RealizationWork& work, Pcg64Generator& generator,
                     const VisitProgress& progress = {},
                     const VisitPathPlan& plan = DEFAULT_VISIT_PATH_PLAN);
void simulate_visits(const RunInputs& inputs, RealizationWork& work, RunGenerator& generator,
                     const VisitProgress& progress = {},
                     const VisitPathPlan& plan = DEFAULT_VISIT_PATH_PLAN);

}  // namespace catfield
