// The visits of one realization: every unknown cell in random order, each
// given a class conditioned on the classes found around it.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/pcg64_generator.h"
#include "engine/realization_work.h"
#include "engine/run_generator.h"
#include "engine/uniform_generator.h"
#include "input/run_inputs.h"

namespace catfield {

// Told the visits done so far of a long realization, every PROGRESS_VISITS
// visits; it may only report, never change the realization. A report that
// throws ends the realization with that exception.
using VisitProgress = std::function<void(std::int32_t visits_done, std::int32_t visit_total)>;
inline constexpr std::int32_t PROGRESS_VISITS = std::int32_t{1} << 20;

// The steps at which each thread sharing one realization's visits calls a
// VisitTeamProbe: once the team's threads are started (before any visit,
// on the calling thread only), and after it has searched and after it has
// written its part of each batch. A probe that throws makes that thread
// fail there: the realization then ends with that exception, every thread
// joined. Tests inject failures with it.
enum class VisitTeamStep : std::uint8_t { started, searched, written };
using VisitTeamProbe = std::function<void(std::int32_t member, VisitTeamStep step)>;

// Runs work.unknown_total visits on work.working_grid, each taking exactly two
// generator values (the path pick, then the class draw), as work.visit_plan
// says (planned for one thread where it is not set). The classes drawn are
// the same for every plan. The loop is compiled once for each generator and
// byte-map layout; the run's generator and the plan pick one of them per
// realization, never per visit.
void simulate_visits(const RunInputs& inputs, RealizationWork& work, UniformGenerator& generator,
                     const VisitProgress& progress = {}, const VisitTeamProbe& probe = {});
void simulate_visits(const RunInputs& inputs, RealizationWork& work, Pcg64Generator& generator,
                     const VisitProgress& progress = {}, const VisitTeamProbe& probe = {});
void simulate_visits(const RunInputs& inputs, RealizationWork& work, RunGenerator& generator,
                     const VisitProgress& progress = {}, const VisitTeamProbe& probe = {});

}  // namespace catfield
