// Statistics over the realizations of a run. Counts are whole numbers; every
// division is done in double precision and stored as a
// 4-byte float, and the proportion means are summed in 4-byte floats.
#include "output/statistics.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/block_threads.h"
#include "core/phase_times.h"
#include "core/run_error.h"
#include "core/run_state_bytes.h"
#include "output/state_bytes.h"

namespace catfield {
namespace {

// Turns finished category grids into counts, and the counts into probabilities and proportions.
// reset_statistics sizes and zeroes the counters, update_realization_statistics adds one
// realization to them, and the two compute functions derive their results from what has
// accumulated. The reset must therefore come first, and the compute calls after the last update.
// valid_realization_count is the shared divisor of the probabilities and of the overall means, so
// a realization that fails the validity test affects neither.
float divide(double numerator, double divisor) {
  return static_cast<float>(numerator / divisor);
}

// The realization's cells of each class, from the counts of its blocks of
// rows (class_count + 1 entries a block, class k at entry k), summed in
// block order.
void store_class_cells(RealizationStatistics& statistics, std::int32_t realization_index,
                       std::int32_t class_count, const std::vector<std::int64_t>& block_cells) {
  const auto classes = static_cast<std::size_t>(class_count) + 1;
  for (std::int32_t k = 1; k <= class_count; ++k) {
    std::int64_t cells = 0;
    for (std::size_t b = 0; b < block_cells.size(); b += classes) {
      cells += block_cells[b + static_cast<std::size_t>(k)];
    }
    statistics.cells_of_class(realization_index, k) = cells;
  }
}

}  // namespace

void reset_statistics(RealizationStatistics& statistics, const SimulationParameters& parameters) {
  statistics.valid_realization_count = 0;
  // A cell gains at most one count per realization, so the number of realizations bounds each
  // counter and decides its width.
  statistics.class_counts.resize(parameters.grid_columns, parameters.grid_rows,
                                 parameters.class_count,
                                 class_count_width(parameters.realization_count));
  statistics.realization_capacity = std::max(parameters.realization_count, 0);
  // Both factors are widened before the multiplication, so the product is not formed in 32 bits.
  // With 50 realizations and 4 classes there are 200 entries, one per pair of realization and
  // class; a negative count is taken as 0.
  const std::size_t entries = static_cast<std::size_t>(statistics.realization_capacity) *
                              static_cast<std::size_t>(std::max(parameters.class_count, 0));
  statistics.class_cells.assign(entries, 0);
  statistics.realization_proportions.assign(entries, 0.0f);
  statistics.overall_proportions.assign(
      static_cast<std::size_t>(std::max(parameters.class_count, 0)), 0.0f);
}

bool realization_is_valid(const CategoryGrid& working_grid, const SimulationParameters& parameters,
                          std::int32_t threads) {
  const std::int64_t block_rows = rows_per_block(parameters.grid_columns, BLOCK_CELLS);
  const auto columns = static_cast<std::size_t>(std::max(parameters.grid_columns, 0));
  std::atomic<bool> valid{true};
  for_each_block(columns > 0 ? parameters.grid_rows : 0, block_rows, threads,
                 [&](std::int64_t first, std::int64_t last) {
                   for (auto r = static_cast<std::int32_t>(first + 1); r <= last; ++r) {
                     const std::int32_t* codes = &working_grid.cells[working_grid.offset(1, r)];
                     if (std::any_of(codes, codes + columns, [&](std::int32_t code) {
                           return code > parameters.class_count;
                         })) {
                       valid.store(false, std::memory_order_relaxed);
                       return;
                     }
                   }
                 });
  return valid.load(std::memory_order_relaxed);
}

void update_realization_statistics(RealizationStatistics& statistics,
                                   const CategoryGrid& working_grid, std::int32_t realization_index,
                                   const SimulationParameters& parameters, std::int32_t threads) {
  const PhaseTimer timer(RunPhase::statistics);
  const std::int32_t class_count = parameters.class_count;
  for (std::int32_t k = 1; k <= class_count; ++k) {
    statistics.cells_of_class(realization_index, k) = 0;
  }
  if (!realization_is_valid(working_grid, parameters, threads)) return;
  ++statistics.valid_realization_count;

  // One pass over the grid region in blocks of rows: each cell adds one to
  // the count of the class it holds. A cell outside the study area, or one
  // never simulated, holds no class and adds nothing. Each block keeps its
  // own cells of each class; whole numbers, they add up alike in any order.
  if (parameters.grid_columns <= 0 || parameters.grid_rows <= 0) return;
  const std::int64_t block_rows = rows_per_block(parameters.grid_columns, BLOCK_CELLS);
  const auto classes = static_cast<std::size_t>(class_count) + 1;
  std::vector<std::int64_t> block_cells(
      static_cast<std::size_t>((parameters.grid_rows - 1) / block_rows + 1) * classes, 0);
  for_each_block(
      parameters.grid_rows, block_rows, threads, [&](std::int64_t first, std::int64_t last) {
        std::int64_t* cells = &block_cells[static_cast<std::size_t>(first / block_rows) * classes];
        for (auto r = static_cast<std::int32_t>(first + 1); r <= last; ++r) {
          statistics.class_counts.add_row(r, &working_grid.cells[working_grid.offset(1, r)],
                                          parameters.grid_columns, cells);
        }
      });
  store_class_cells(statistics, realization_index, class_count, block_cells);
}

SharedStatistics::SharedStatistics(RealizationStatistics& statistics,
                                   const SimulationParameters& parameters, std::int32_t workers)
    : statistics_(statistics),
      parameters_(parameters),
      workers_(std::max(workers, 1)),
      // Four bands a worker, of one row at least.
      band_rows_(
          std::max((std::max(parameters.grid_rows, 0) + 4 * workers_ - 1) / (4 * workers_), 1)),
      band_count_((std::max(parameters.grid_rows, 0) + band_rows_ - 1) / band_rows_),
      band_locks_(static_cast<std::size_t>(std::max(band_count_, 1))) {}

void SharedStatistics::add(const CategoryGrid& working_grid, std::int32_t realization_index,
                           std::int32_t worker, std::int32_t threads) {
  const PhaseTimer timer(RunPhase::statistics);
  const std::int32_t class_count = parameters_.class_count;
  // The realization's own entries: no other worker writes them.
  for (std::int32_t k = 1; k <= class_count; ++k) {
    statistics_.cells_of_class(realization_index, k) = 0;
  }
  if (!realization_is_valid(working_grid, parameters_, threads)) return;
  // Each band keeps its own cells of each class, summed in band order.
  const auto classes = static_cast<std::size_t>(class_count) + 1;
  std::vector<std::int64_t> band_cells(static_cast<std::size_t>(band_count_) * classes, 0);
  if (parameters_.grid_columns > 0 && band_count_ > 0) {
    const std::int32_t first_band = static_cast<std::int32_t>(
        (static_cast<std::int64_t>(worker % workers_) * band_count_) / workers_);
    // The bands in turn from the worker's first, shared by its threads.
    const std::int64_t grain = std::max<std::int64_t>(
        rows_per_block(parameters_.grid_columns, BLOCK_CELLS) / band_rows_, 1);
    for_each_block(band_count_, grain, threads, [&](std::int64_t first, std::int64_t last) {
      for (std::int64_t i = first; i < last; ++i) {
        const auto band = static_cast<std::int32_t>((first_band + i) % band_count_);
        const std::int32_t first_row = band * band_rows_ + 1;
        const std::int32_t last_row = std::min(parameters_.grid_rows, first_row + band_rows_ - 1);
        std::int64_t* cells = &band_cells[static_cast<std::size_t>(band) * classes];
        const std::lock_guard lock(band_locks_[static_cast<std::size_t>(band)]);
        for (std::int32_t r = first_row; r <= last_row; ++r) {
          statistics_.class_counts.add_row(r, &working_grid.cells[working_grid.offset(1, r)],
                                           parameters_.grid_columns, cells);
        }
      }
    });
  }
  store_class_cells(statistics_, realization_index, class_count, band_cells);
  const std::lock_guard lock(valid_lock_);
  ++statistics_.valid_realization_count;
}

float class_probability(const RealizationStatistics& statistics, std::int32_t column,
                        std::int32_t row, std::int32_t k) {
  return probability_of_count(statistics, statistics.class_counts.at(column, row, k));
}

float probability_of_count(const RealizationStatistics& statistics, std::uint32_t count) {
  // Without this exit a count of 0 would be divided as 0 / 0 and give a NaN. Otherwise 3 of 8
  // valid realizations give 0.375.
  if (statistics.valid_realization_count == 0) return 0.0f;
  return divide(static_cast<double>(count),
                static_cast<double>(statistics.valid_realization_count));
}

void compute_most_probable_classes(RealizationStatistics& statistics,
                                   const SimulationParameters& parameters, std::int32_t threads) {
  const PhaseTimer timer(RunPhase::end_phase);
  if (statistics.most_probable_class.columns() != parameters.grid_columns ||
      statistics.most_probable_class.rows() != parameters.grid_rows) {
    statistics.most_probable_class.resize(parameters.grid_columns, parameters.grid_rows);
  }
  if (statistics.max_probability.columns() != parameters.grid_columns ||
      statistics.max_probability.rows() != parameters.grid_rows) {
    statistics.max_probability.resize(parameters.grid_columns, parameters.grid_rows);
  }
  if (parameters.grid_columns <= 0 || parameters.grid_rows <= 0) return;
  // A probability depends on the count alone: each is divided once, for the
  // counts up to the valid realizations (no count is higher), or up to a
  // million of them, beyond which a count is divided where it is met.
  constexpr std::uint32_t MOST_TABLED_COUNT = 1U << 20U;
  const std::uint32_t valid =
      std::min(static_cast<std::uint32_t>(std::max(statistics.valid_realization_count, 0)),
               MOST_TABLED_COUNT);
  std::vector<float> probability_of(static_cast<std::size_t>(valid) + 1);
  for (std::uint32_t count = 0; count <= valid; ++count) {
    probability_of[count] = probability_of_count(statistics, count);
  }
  // Up to the table's end a higher count is a higher probability (counts
  // one apart differ by 1/valid, far above a float's step near 1), so the
  // most probable class is that of the highest count; beyond it two counts
  // might round to one probability, and the probabilities are compared.
  const bool by_count =
      statistics.valid_realization_count >= 1 &&
      static_cast<std::uint32_t>(statistics.valid_realization_count) <= MOST_TABLED_COUNT &&
      parameters.class_count >= 1;
  const ClassCounts& counts = statistics.class_counts;
  const std::int64_t block_rows = rows_per_block(parameters.grid_columns, BLOCK_CELLS);
  const auto classes = static_cast<std::size_t>(std::max(parameters.class_count, 0));
  for_each_block(
      parameters.grid_rows, block_rows, threads, [&](std::int64_t first, std::int64_t last) {
        // By count: the line of each class in turn against the highest count
        // so far of each cell, the first class of the highest count kept by
        // selects that the compiler vectorizes (comparing probabilities cell
        // by cell mispredicted about every other cell: at 500 x 500 and five
        // classes 0.77 ms, now 0.40). Otherwise a row's counts at a time,
        // widened, cell after cell.
        const auto columns = static_cast<std::size_t>(parameters.grid_columns);
        std::vector<std::uint32_t> best_counts(by_count ? columns : 0);
        std::vector<std::int32_t> best_of(by_count ? columns : 0);
        std::vector<std::uint32_t> line(by_count ? columns : 0);
        std::vector<std::uint32_t> row_counts(by_count ? 0 : columns * classes);
        for (auto r = static_cast<std::int32_t>(first + 1); r <= last; ++r) {
          std::int32_t* best_classes =
              &statistics.most_probable_class.cells[statistics.most_probable_class.offset(1, r)];
          float* best_probabilities =
              &statistics.max_probability.cells[statistics.max_probability.offset(1, r)];
          if (by_count) {
            std::uint32_t* const bc = best_counts.data();
            std::int32_t* const bk = best_of.data();
            std::uint32_t* const ln = line.data();
            counts.class_row_counts(r, 1, 1, parameters.grid_columns, bc);
            std::fill_n(bk, columns, 1);
            for (std::int32_t k = 2; k <= parameters.class_count; ++k) {
              counts.class_row_counts(r, k, 1, parameters.grid_columns, ln);
              for (std::size_t c = 0; c < columns; ++c) {
                const std::uint32_t count = ln[c];
                const std::uint32_t best = bc[c];
                bk[c] = count > best ? k : bk[c];
                bc[c] = count > best ? count : best;
              }
            }
            std::copy_n(bk, columns, best_classes);
            for (std::size_t c = 0; c < columns; ++c) {
              const std::uint32_t count = bc[c];
              best_probabilities[c] =
                  count <= valid ? probability_of[count] : probability_of_count(statistics, count);
            }
            continue;
          }
          counts.row_counts(r, parameters.grid_columns, row_counts.data());
          const std::uint32_t* cell_counts = row_counts.data();
          for (std::int32_t c = 1; c <= parameters.grid_columns; ++c, cell_counts += classes) {
            std::int32_t best_class = 1;
            float best_probability = 0.0f;
            for (std::int32_t k = 1; k <= parameters.class_count; ++k) {
              const std::uint32_t count = cell_counts[k - 1];
              const float probability =
                  count <= valid ? probability_of[count] : probability_of_count(statistics, count);
              if (probability > best_probability) {
                best_probability = probability;
                best_class = k;
              }
            }
            best_classes[c - 1] = best_class;
            best_probabilities[c - 1] = best_probability;
          }
        }
      });
}

void compute_proportion_summary(RealizationStatistics& statistics,
                                const SimulationParameters& parameters,
                                float study_area_cell_count) {
  const PhaseTimer timer(RunPhase::end_phase);
  if (statistics.valid_realization_count == 0) {
    throw RunError("no realization was valid; no summary file was written");
  }
  if (!(study_area_cell_count > 0.0f)) {
    throw RunError("the sample raster has no cell in the study area; no summary file was written");
  }
  const std::int32_t realization_count = parameters.realization_count;
  for (std::int32_t k = 1; k <= parameters.class_count; ++k) {
    float sum = 0.0f;
    for (std::int32_t r = 1; r <= realization_count; ++r) {
      // A count below 2^24 is exact as a float; a larger one is divided as it is.
      const float proportion = divide(static_cast<double>(statistics.cells_of_class(r, k)),
                                      static_cast<double>(study_area_cell_count));
      statistics.realization_proportions[statistics.proportion_offset(r, k)] = proportion;
      sum += proportion;  // rounded to a 4-byte float after each addition
    }
    statistics.overall_proportions[static_cast<std::size_t>(k - 1)] =
        divide(static_cast<double>(sum), static_cast<double>(statistics.valid_realization_count));
  }
}

}  // namespace catfield
