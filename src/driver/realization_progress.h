// Progress of a long realization on standard error: cells done, the rate and
// the time left, every few seconds. Standard output keeps its fixed lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/visit_loop.h"

namespace catfield {

// The progress line of realization `index` after `done` of `total` visits in
// `elapsed_seconds`.
std::string realization_progress_text(std::int32_t index, std::int32_t done, std::int32_t total,
                                      double elapsed_seconds);

// The progress line of a run spread over `ranks` processes, `done` of
// `total` realizations finished after `elapsed_seconds`: the count, the rate
// and the time left.
std::string run_progress_text(std::int32_t done, std::int32_t total, std::int32_t ranks,
                              double elapsed_seconds);

// A VisitProgress for realization `index` that writes its line at most every
// ten seconds, the first after five.
VisitProgress realization_progress(std::int32_t index);

}  // namespace catfield
