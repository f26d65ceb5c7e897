#include "estimate/pair_counts.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>

#include "core/integer_lag.h"
#include "core/run_error.h"

namespace catfield::estimate {

namespace {

struct SelectedOffset {
  std::int32_t column_offset;
  std::int32_t row_offset;
  std::int32_t lag;
  std::int32_t direction = 0;  // which table of a directional count
};

// The largest column and row offsets that can join two cells of the raster
// at a lag up to max_lag in the chosen direction.
std::int32_t column_reach(std::int32_t max_lag, std::int32_t columns, PairDirection direction) {
  return direction == PairDirection::columns ? 0 : std::min(max_lag, columns - 1);
}
std::int32_t row_reach(std::int32_t max_lag, std::int32_t rows, PairDirection direction) {
  return direction == PairDirection::rows ? 0 : std::min(max_lag, rows - 1);
}

// Every offset of the direction whose lag lies in 1..max_lag. The set holds
// each offset together with its opposite, so the counts of (i, j) and (j, i)
// agree.
std::vector<SelectedOffset> select_offsets(std::int32_t max_lag, std::int32_t columns,
                                           std::int32_t rows, PairDirection direction) {
  const std::int32_t reach_c = column_reach(max_lag, columns, direction);
  const std::int32_t reach_r = row_reach(max_lag, rows, direction);
  std::vector<SelectedOffset> offsets;
  for (std::int32_t dr = -reach_r; dr <= reach_r; ++dr) {
    for (std::int32_t dc = -reach_c; dc <= reach_c; ++dc) {
      if (dc == 0 && dr == 0) continue;
      const std::int32_t lag = lag_of_offset(dc, dr);
      if (lag >= 1 && lag <= max_lag) offsets.push_back({dc, dr, lag});
    }
  }
  return offsets;
}

// The smallest n >= minimum whose only prime factors are 2, 3, 5 and 7, the
// sizes the transform handles fastest.
std::int32_t smooth_transform_size(std::int32_t minimum) {
  for (std::int32_t n = std::max(minimum, 1);; ++n) {
    std::int32_t rest = n;
    for (const std::int32_t factor : {2, 3, 5, 7}) {
      while (rest % factor == 0) rest /= factor;
    }
    if (rest == 1) return n;
  }
}

struct FftwFree {
  void operator()(void* memory) const { fftw_free(memory); }
};
using RealBuffer = std::unique_ptr<double[], FftwFree>;
using ComplexBuffer = std::unique_ptr<fftw_complex[], FftwFree>;

struct PlanDestroy {
  void operator()(fftw_plan plan) const { fftw_destroy_plan(plan); }
};
using Plan = std::unique_ptr<std::remove_pointer_t<fftw_plan>, PlanDestroy>;

RealBuffer allocate_real(std::size_t size) {
  RealBuffer buffer(fftw_alloc_real(size));
  if (!buffer) throw std::bad_alloc();
  return buffer;
}
ComplexBuffer allocate_complex(std::size_t size) {
  ComplexBuffer buffer(fftw_alloc_complex(size));
  if (!buffer) throw std::bad_alloc();
  return buffer;
}

}  // namespace

std::int32_t lag_of_offset(std::int32_t column_offset, std::int32_t row_offset) {
  return integer_lag(1 + column_offset, 1 + row_offset, 1, 1);
}

std::int64_t PairCounts::row_total(std::int32_t from, std::int32_t lag) const {
  std::int64_t total = 0;
  for (std::int32_t to = 1; to <= class_count; ++to) total += at(from, to, lag);
  return total;
}

std::int64_t PairCounts::lag_total(std::int32_t lag) const {
  std::int64_t total = 0;
  for (std::int32_t from = 1; from <= class_count; ++from) total += row_total(from, lag);
  return total;
}

PairCounts make_empty_counts(std::int32_t class_count, std::int32_t max_lag) {
  PairCounts counts;
  counts.class_count = class_count;
  counts.max_lag = max_lag;
  counts.counts.assign(static_cast<std::size_t>(class_count) *
                           static_cast<std::size_t>(class_count) *
                           static_cast<std::size_t>(max_lag),
                       0);
  return counts;
}

namespace {

// Counts the pairs of every offset into the table of its direction; the
// reach is the largest column and row offset among them.
std::vector<PairCounts> count_offset_pairs(const TrainingRaster& raster, std::int32_t max_lag,
                                           const std::vector<SelectedOffset>& offsets,
                                           std::int32_t reach_c, std::int32_t reach_r,
                                           std::int32_t direction_count) {
  const std::int32_t k_count = raster.class_count;
  std::vector<PairCounts> tables(static_cast<std::size_t>(direction_count),
                                 make_empty_counts(k_count, max_lag));
  if (offsets.empty()) return tables;

  // Zero padding of at least the reach keeps the circular correlation of the
  // transform free of wrapped-around pairs at every selected offset.
  const std::int32_t n_columns = smooth_transform_size(raster.columns + reach_c);
  const std::int32_t n_rows = smooth_transform_size(raster.rows + reach_r);
  const auto real_size = static_cast<std::size_t>(n_rows) * static_cast<std::size_t>(n_columns);
  const auto spectrum_size =
      static_cast<std::size_t>(n_rows) * static_cast<std::size_t>(n_columns / 2 + 1);

  RealBuffer real = allocate_real(real_size);
  ComplexBuffer product = allocate_complex(spectrum_size);
  std::vector<ComplexBuffer> spectra;
  spectra.reserve(static_cast<std::size_t>(k_count));
  for (std::int32_t k = 0; k < k_count; ++k) spectra.push_back(allocate_complex(spectrum_size));

  const Plan forward(
      fftw_plan_dft_r2c_2d(n_rows, n_columns, real.get(), spectra[0].get(), FFTW_ESTIMATE));
  const Plan backward(
      fftw_plan_dft_c2r_2d(n_rows, n_columns, product.get(), real.get(), FFTW_ESTIMATE));
  if (!forward || !backward) throw RunError("cannot plan the Fourier transforms of the pair count");

  // The spectrum of each class's indicator raster.
  for (std::int32_t k = 1; k <= k_count; ++k) {
    std::fill(real.get(), real.get() + real_size, 0.0);
    for (std::int32_t row = 1; row <= raster.rows; ++row) {
      for (std::int32_t column = 1; column <= raster.columns; ++column) {
        if (raster.at(column, row) == k) {
          real[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(n_columns) +
               static_cast<std::size_t>(column - 1)] = 1.0;
        }
      }
    }
    fftw_execute_dft_r2c(forward.get(), real.get(), spectra[static_cast<std::size_t>(k - 1)].get());
  }

  // Where each selected offset lands in the circular correlation.
  std::vector<std::size_t> positions;
  positions.reserve(offsets.size());
  for (const SelectedOffset& offset : offsets) {
    const auto r = static_cast<std::size_t>((offset.row_offset + n_rows) % n_rows);
    const auto c = static_cast<std::size_t>((offset.column_offset + n_columns) % n_columns);
    positions.push_back(r * static_cast<std::size_t>(n_columns) + c);
  }

  // Correlation of classes i and j: at offset d, the number of cells x of
  // class i whose cell x + d is of class j. The offsets come in opposite
  // pairs, so (j, i) has the counts of (i, j).
  const double scale = 1.0 / static_cast<double>(real_size);
  double largest_gap = 0.0;
  for (std::int32_t i = 1; i <= k_count; ++i) {
    for (std::int32_t j = i; j <= k_count; ++j) {
      const auto* first = reinterpret_cast<const std::complex<double>*>(
          spectra[static_cast<std::size_t>(i - 1)].get());
      const auto* second = reinterpret_cast<const std::complex<double>*>(
          spectra[static_cast<std::size_t>(j - 1)].get());
      auto* out = reinterpret_cast<std::complex<double>*>(product.get());
      for (std::size_t n = 0; n < spectrum_size; ++n) out[n] = std::conj(first[n]) * second[n];
      fftw_execute_dft_c2r(backward.get(), product.get(), real.get());
      for (std::size_t n = 0; n < offsets.size(); ++n) {
        const double value = real[positions[n]] * scale;
        const double rounded = std::nearbyint(value);
        largest_gap = std::max(largest_gap, std::fabs(value - rounded));
        tables[static_cast<std::size_t>(offsets[n].direction)].at(i, j, offsets[n].lag) +=
            static_cast<std::int64_t>(rounded);
      }
      for (PairCounts& counts : tables) {
        if (j == i) continue;
        for (std::int32_t lag = 1; lag <= max_lag; ++lag) {
          counts.at(j, i, lag) = counts.at(i, j, lag);
        }
      }
    }
  }
  // Round-off of a transform this size stays many orders of magnitude below
  // one half; anything near it would mean a count could be off by one.
  if (!(largest_gap < 0.25)) {
    throw RunError("the Fourier pair count is not exact (round-off " + std::to_string(largest_gap) +
                   "); the counts cannot be trusted");
  }
  for (PairCounts& counts : tables) counts.largest_rounding_gap = largest_gap;
  return tables;
}

}  // namespace

PairCounts count_pairs(const TrainingRaster& raster, std::int32_t max_lag,
                       PairDirection direction) {
  return count_offset_pairs(raster, max_lag,
                            select_offsets(max_lag, raster.columns, raster.rows, direction),
                            column_reach(max_lag, raster.columns, direction),
                            row_reach(max_lag, raster.rows, direction), 1)
      .front();
}

std::int32_t direction_of_offset(std::int32_t column_offset, std::int32_t row_offset,
                                 std::int32_t direction_count) {
  // One of each opposite pair stands for both, so the two share a direction.
  if (row_offset > 0 || (row_offset == 0 && column_offset < 0)) {
    column_offset = -column_offset;
    row_offset = -row_offset;
  }
  // The azimuth clockwise from north, 0 up to 180 degrees.
  double azimuth =
      std::atan2(static_cast<double>(column_offset), -static_cast<double>(row_offset)) *
      (180.0 / std::numbers::pi);
  if (azimuth < 0.0) azimuth += 180.0;
  const double width = 180.0 / static_cast<double>(direction_count);
  const auto sector = static_cast<std::int32_t>(std::floor((azimuth + 0.5 * width) / width));
  return sector % direction_count;
}

std::vector<DirectionalOffset> directional_offsets(const TrainingRaster& raster,
                                                   std::int32_t max_lag,
                                                   std::int32_t direction_count) {
  std::vector<DirectionalOffset> offsets;
  const double cells = static_cast<double>(raster.columns) * static_cast<double>(raster.rows);
  for (const SelectedOffset& offset :
       select_offsets(max_lag, raster.columns, raster.rows, PairDirection::all)) {
    const double joined = static_cast<double>(raster.columns - std::abs(offset.column_offset)) *
                          static_cast<double>(raster.rows - std::abs(offset.row_offset));
    offsets.push_back(
        {offset.column_offset, offset.row_offset, offset.lag,
         direction_of_offset(offset.column_offset, offset.row_offset, direction_count),
         joined / cells});
  }
  return offsets;
}

std::vector<PairCounts> count_directional_pairs(const TrainingRaster& raster, std::int32_t max_lag,
                                                std::int32_t direction_count) {
  std::vector<SelectedOffset> offsets =
      select_offsets(max_lag, raster.columns, raster.rows, PairDirection::all);
  for (SelectedOffset& offset : offsets) {
    offset.direction =
        direction_of_offset(offset.column_offset, offset.row_offset, direction_count);
  }
  return count_offset_pairs(raster, max_lag, offsets,
                            column_reach(max_lag, raster.columns, PairDirection::all),
                            row_reach(max_lag, raster.rows, PairDirection::all), direction_count);
}

}  // namespace catfield::estimate
