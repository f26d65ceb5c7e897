// The known cells of the sample raster in a bucket grid, so that the nearest
// of them to any cell are found by looking at the buckets around it, ring by
// ring, instead of at every known cell.
#pragma once

#include <cstdint>
#include <vector>

#include "core/category_grid.h"

namespace catfield {

struct KnownCell {
  std::int32_t column;
  std::int32_t row;
  std::int32_t class_code;
};

// A known cell found near another, and its squared distance in cells.
struct NearCell {
  std::int64_t square;
  std::int32_t index;  // into KnownCellIndex::cells()
};

// The known cells left out of a search: those whose index into the known
// cells is `fold` modulo `folds`; none when folds is 0.
struct ExcludedFold {
  std::int32_t folds = 0;
  std::int32_t fold = 0;

  bool excludes(std::int32_t index) const { return folds > 0 && index % folds == fold; }
};

class KnownCellIndex {
 public:
  // The cells of `grid` (columns x rows) holding a class 1..class_count, in
  // scan order.
  KnownCellIndex(const CategoryGrid& grid, std::int32_t columns, std::int32_t rows,
                 std::int32_t class_count);

  const std::vector<KnownCell>& cells() const { return cells_; }

  // The `count` known cells nearest to (column, row) within `radius` cells (0:
  // any distance), nearest first, ties in scan order, leaving out the cells
  // of `excluded`. `found` is replaced.
  void find_nearest(std::int32_t column, std::int32_t row, std::int32_t count, std::int32_t radius,
                    const ExcludedFold& excluded, std::vector<NearCell>& found) const;

 private:
  std::vector<KnownCell> cells_;
  std::int32_t bucket_size_ = 1;
  std::int32_t bucket_columns_ = 0;
  std::int32_t bucket_rows_ = 0;
  std::vector<std::int32_t> bucket_start_;  // cells of bucket b: order_[start[b]..start[b + 1])
  std::vector<std::int32_t> order_;
};

}  // namespace catfield
