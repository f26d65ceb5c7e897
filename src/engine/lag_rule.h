// The lag rule of a run: isotropic, or the command line's anisotropy with
// lags capped where the run's transition probabilities end.
#pragma once

#include <cstdint>

#include "engine/lag_table.h"
#include "input/run_inputs.h"

namespace catfield {

// The highest lag a stretched search may take: the search radius (at most
// MAX_LAG), or the highest lag with a transition probability in the table
// when that is higher. A pair farther than it across the grain reads the
// probabilities of that lag, which are near the marginal ones for any model
// whose lags reach its ranges.
std::int32_t anisotropic_lag_ceiling(const RunInputs& inputs);

// Isotropic without an anisotropy, else the anisotropy with its ceiling.
LagRule run_lag_rule(const RunInputs& inputs);

}  // namespace catfield
