// One run of catfield-estimate: read the raster, count the pairs, estimate
// the model, write the parameter file and the diagnostic report.
#pragma once

#include <ostream>

#include "estimate/estimate_options.h"

namespace catfield::estimate {

// The exit status of a run whose parameter file was written but holds a
// fallback table (said in a warning on standard error).
inline constexpr int EXIT_FALLBACK = 3;

// A class whose fitted mean length exceeds this many search radii is
// warned about: the chain then rests on lags too short to see it change.
inline constexpr double SHORT_RADIUS_FACTOR = 3.0;

// Runs the estimate the options describe. The report goes to `out` unless
// the options name a report file; warnings go to `err` as well. Returns
// whether the table written is a fallback. Throws RunError on any failure,
// before anything is written when the failure lies in the input or the
// options; an existing file is never replaced without options.force.
bool run_estimate(const EstimateOptions& options, std::ostream& out, std::ostream& err);

}  // namespace catfield::estimate
