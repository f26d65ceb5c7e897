// Realizations simulated on several threads at once, with results identical
// to the one-thread run: each realization starts from its own jumped-ahead
// generator state, workers add their whole-number counts to the statistics
// and write and flush their raster files under temporary identities, and one
// ordered commit stage names the files and reports the realizations in
// ascending order, exactly as the plain loop does.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/simulation_state.h"
#include "engine/visit_plan.h"

namespace catfield {

// Runs realizations 1..realization_count on `worker_count` worker threads
// (at least 2). The calling thread is the commit stage. A RunError raised
// while writing or committing realization r stops the workers and
// propagates at r's turn: the
// realizations before r are fully committed, none after; a failure in a
// worker (memory running out) stops the run likewise. The realizations that
// got no file, every number being taken, are added to `unnamed` in ascending
// order. Without realization_files no REALIZnn.TXT is prepared or written.
// With `fingerprints`, the fingerprint of every realization is added to it in
// ascending order. Each realization's visits follow visit_plan.
void run_realizations_in_parallel(SimulationState& state, std::int32_t worker_count,
                                  std::vector<std::int32_t>& unnamed, bool realization_files = true,
                                  std::vector<std::uint64_t>* fingerprints = nullptr,
                                  const VisitPlan& visit_plan = {});

}  // namespace catfield
