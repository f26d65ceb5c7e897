/*
 * Sorts the known cells of a raster into square buckets once, then answers nearest-cell queries by
 * widening square rings of buckets around the query cell. The constructor collects the cells in
 * scan order and lays their indices out bucket by bucket in one flat array. A search reads those
 * arrays without changing them and stops as soon as no farther ring can improve its result.
 */
#include "engine/known_cell_index.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace catfield {
namespace {

// Breaking ties by index makes the order total, so the cells kept do not depend on the order in
// which buckets are visited.
bool nearer(const NearCell& a, const NearCell& b) {
  return a.square != b.square ? a.square < b.square : a.index < b.index;
}

}  // namespace

KnownCellIndex::KnownCellIndex(const CategoryGrid& grid, std::int32_t columns, std::int32_t rows,
                               std::int32_t class_count) {
  for (std::int32_t r = 1; r <= rows; ++r) {
    for (std::int32_t c = 1; c <= columns; ++c) {
      const std::int32_t code = grid.at(c, r);
      if (code >= 1 && code <= class_count) cells_.push_back({c, r, code});
    }
  }
  // Buckets of about four known cells each.
  const double area =
      static_cast<double>(std::max(columns, 1)) * static_cast<double>(std::max(rows, 1));
  // With 100 known cells in a 100 x 100 raster this gives 400 cells of area, so buckets of side 20
  // in a 5 x 5 grid. The lower bound of 1 avoids a division by zero when nothing is known.
  const double per_cell = 4.0 * area / static_cast<double>(std::max<std::size_t>(cells_.size(), 1));
  bucket_size_ = std::clamp(static_cast<std::int32_t>(std::sqrt(per_cell)), 1, 4096);
  bucket_columns_ = (std::max(columns, 1) + bucket_size_ - 1) / bucket_size_;
  bucket_rows_ = (std::max(rows, 1) + bucket_size_ - 1) / bucket_size_;
  const std::size_t buckets =
      static_cast<std::size_t>(bucket_columns_) * static_cast<std::size_t>(bucket_rows_);
  bucket_start_.assign(buckets + 1, 0);
  const auto bucket_of = [&](const KnownCell& cell) {
    return static_cast<std::size_t>((cell.row - 1) / bucket_size_) *
               static_cast<std::size_t>(bucket_columns_) +
           static_cast<std::size_t>((cell.column - 1) / bucket_size_);
  };
  // Counts go one place up, so that the running sum turns entry b into the start of bucket b and
  // entry b + 1 into its end.
  for (const KnownCell& cell : cells_) ++bucket_start_[bucket_of(cell) + 1];
  for (std::size_t b = 0; b < buckets; ++b) bucket_start_[b + 1] += bucket_start_[b];
  order_.assign(cells_.size(), 0);
  // A separate write position per bucket, because the starts themselves must survive the filling.
  std::vector<std::int32_t> next(bucket_start_.begin(), bucket_start_.end() - 1);
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    std::int32_t& slot = next[bucket_of(cells_[i])];
    order_[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(i);
    ++slot;
  }
}

void KnownCellIndex::find_nearest(std::int32_t column, std::int32_t row, std::int32_t count,
                                  std::int32_t radius, const ExcludedFold& excluded,
                                  std::vector<NearCell>& found) const {
  found.clear();
  if (count <= 0 || cells_.empty()) return;
  // Without a radius the limit is the largest integer, so neither the ring test nor the cell test
  // ever rejects by distance.
  const std::int64_t radius_square =
      radius > 0 ? static_cast<std::int64_t>(radius) * radius : INT64_MAX;
  const std::int32_t home_column = (column - 1) / bucket_size_;
  const std::int32_t home_row = (row - 1) / bucket_size_;
  const auto wanted = static_cast<std::size_t>(count);
  const std::int32_t rings = std::max(bucket_columns_, bucket_rows_);
  for (std::int32_t ring = 0; ring <= rings; ++ring) {
    // Every cell of ring `ring` + 1 or beyond lies at least ring x size + 1
    // cells away along one axis.
    const std::int64_t reach = static_cast<std::int64_t>(ring - 1) * bucket_size_ + 1;
    if (ring > 0 && reach > 0 && reach * reach > radius_square) break;
    // The comparison is strict because a cell at an equal distance but with a lower index may
    // still lie in this ring. With buckets of side 20, ring 2 begins 21 cells away: a last kept
    // square of 400 ends the search, one of 441 does not.
    if (ring > 0 && found.size() >= wanted && reach > 0 &&
        found[wanted - 1].square < reach * reach) {
      break;
    }
    for (std::int32_t br = home_row - ring; br <= home_row + ring; ++br) {
      if (br < 0 || br >= bucket_rows_) continue;
      const bool edge_row = br == home_row - ring || br == home_row + ring;
      // The top and bottom rows of the ring are walked in full, the rows between only at their two
      // end buckets, so no bucket is visited twice.
      for (std::int32_t bc = home_column - ring; bc <= home_column + ring;
           bc += edge_row ? 1 : std::max(2 * ring, 1)) {
        if (bc < 0 || bc >= bucket_columns_) continue;
        const std::size_t bucket =
            static_cast<std::size_t>(br) * static_cast<std::size_t>(bucket_columns_) +
            static_cast<std::size_t>(bc);
        for (std::int32_t slot = bucket_start_[bucket]; slot < bucket_start_[bucket + 1]; ++slot) {
          const std::int32_t index = order_[static_cast<std::size_t>(slot)];
          // Skipped before being counted, so an excluded cell never takes the place of a usable
          // one.
          if (excluded.excludes(index)) continue;
          const KnownCell& cell = cells_[static_cast<std::size_t>(index)];
          const std::int64_t dc = cell.column - column;
          const std::int64_t dr = cell.row - row;
          const std::int64_t square = dc * dc + dr * dr;
          if (square <= radius_square) found.push_back({square, index});
        }
      }
    }
    // Keep only the nearest `count` so far, sorted.
    if (found.size() > wanted) {
      std::nth_element(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(wanted) - 1,
                       found.end(), nearer);
      found.resize(wanted);
    }
    // The stopping test of the next ring reads the last wanted entry as the farthest one kept,
    // which holds only once the list is sorted.
    std::sort(found.begin(), found.end(), nearer);
  }
}

}  // namespace catfield
