// Accumulation of realization statistics and their end-of-run conversion.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/category_grid.h"
#include "core/model_parameters.h"
#include "output/realization_statistics.h"

namespace catfield {

// No valid realization yet, every class count of the grid region 0, and the
// counts sized to the grid region, the classes and the realizations.
void reset_statistics(RealizationStatistics& statistics, const SimulationParameters& parameters);

// True when no cell of the grid region holds a code above class_count (a
// failed draw); cells outside the study area and unknown cells do not count.
bool realization_is_valid(const CategoryGrid& working_grid, const SimulationParameters& parameters,
                          std::int32_t threads = 1);

// Validity test of the realization in `working_grid`, then, if valid, its
// class counts per cell and per realization. The proportions row of the
// realization is reset either way, so an invalid one keeps 0 for every class.
// The grid's rows are shared by up to `threads` threads, with the same
// counts for any number.
void update_realization_statistics(RealizationStatistics& statistics,
                                   const CategoryGrid& working_grid, std::int32_t realization_index,
                                   const SimulationParameters& parameters,
                                   std::int32_t threads = 1);

// Statistics that several realization workers add to at once, each its own
// realizations. The class counts are split into bands of rows, each under a
// lock of its own, and each worker begins on a band of its own, so that they
// seldom wait for one another; the counts are whole numbers, the same in any
// order of addition.
class SharedStatistics {
 public:
  // For `workers` workers adding to `statistics`, already reset.
  SharedStatistics(RealizationStatistics& statistics, const SimulationParameters& parameters,
                   std::int32_t workers);
  SharedStatistics(const SharedStatistics&) = delete;
  SharedStatistics& operator=(const SharedStatistics&) = delete;

  // update_realization_statistics for realization `realization_index`, from
  // any worker, `worker` being its number from 0, on up to `threads` threads.
  void add(const CategoryGrid& working_grid, std::int32_t realization_index, std::int32_t worker,
           std::int32_t threads = 1);

 private:
  RealizationStatistics& statistics_;
  const SimulationParameters& parameters_;
  std::int32_t workers_;
  std::int32_t band_rows_;
  std::int32_t band_count_;
  std::vector<std::mutex> band_locks_;
  std::mutex valid_lock_;
};

// The probability of a cell that held a class in `count` valid realizations:
// count / valid_realization_count in double, stored as a float; 0 when no
// realization is valid.
float probability_of_count(const RealizationStatistics& statistics, std::uint32_t count);

// The probability of class k in the cell: its count divided by the number of
// valid realizations in double, stored as a float; 0 when none was valid.
float class_probability(const RealizationStatistics& statistics, std::int32_t column,
                        std::int32_t row, std::int32_t k);

// Fills the grid region of most_probable_class with each cell's most probable
// class (the lowest class among equals, class 1 where every probability is 0)
// and max_probability with its probability; the rows shared by up to
// `threads` threads, with the same values for any number.
void compute_most_probable_classes(RealizationStatistics& statistics,
                                   const SimulationParameters& parameters,
                                   std::int32_t threads = 1);

// Per-realization counts give proportions of the study area, and
// overall_proportions their mean over the valid realizations. Throws RunError,
// leaving every value as it is, when no realization was valid or the study
// area is empty: the proportions are then undefined.
void compute_proportion_summary(RealizationStatistics& statistics,
                                const SimulationParameters& parameters,
                                float study_area_cell_count);

}  // namespace catfield
