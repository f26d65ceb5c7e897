// The output layer's figures in the memory estimate of a run, checked
// against the types of the statistics and the generator record it keeps.
// The estimate itself is made below this layer, from core/run_state_bytes.h.
#pragma once

#include "core/run_state_bytes.h"
#include "output/generator_record.h"
#include "output/realization_statistics.h"

namespace catfield {

// The end-of-run rasters: the most probable class and its probability.
static_assert(sizeof(decltype(RealizationStatistics::most_probable_class.cells)::value_type) +
                      sizeof(decltype(RealizationStatistics::max_probability.cells)::value_type) ==
                  OutputStateBytes::end_rasters.bytes &&
              OutputStateBytes::end_rasters.cells == 1);

// Per realization and class: the cells of the class and their proportion.
static_assert(sizeof(decltype(RealizationStatistics::class_cells)::value_type) +
                  sizeof(decltype(RealizationStatistics::realization_proportions)::value_type) ==
              OutputStateBytes::class_proportion_entry);

// Per realization: its fingerprint.
static_assert(sizeof(decltype(Pcg64RunRecord::fingerprints)::value_type) ==
              OutputStateBytes::realization_fingerprint);

}  // namespace catfield
