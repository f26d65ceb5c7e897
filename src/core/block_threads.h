// Whole-raster passes (copying the sample raster, counting the classes of a
// realization, the most probable class of every cell) shared by threads in
// blocks of rows. Each block writes only its own cells, so the result is the
// same for any number of threads.
#pragma once

#include <cstdint>
#include <functional>

namespace catfield {

// Calls work(first, last) for the blocks [first, last) that cover [0, count)
// in steps of `grain` (the last block may be shorter), on up to `threads`
// threads, the calling one included; returns when every block is done. Each
// block is done once, by one thread; a thread that cannot be started leaves
// its blocks to the others. An exception thrown by work stops the blocks not
// yet begun and is rethrown here once every thread has stopped.
void for_each_block(std::int64_t count, std::int64_t grain, std::int32_t threads,
                    const std::function<void(std::int64_t first, std::int64_t last)>& work);

// The rows of a block on a raster of `columns` columns: enough rows for about
// `cells` cells, rounded up to a multiple of `multiple` rows (at least one).
std::int64_t rows_per_block(std::int32_t columns, std::int64_t cells, std::int32_t multiple = 1);

// About the cells of one block of a whole-raster pass: fewer make a thread's
// start cost more than its share of the pass.
inline constexpr std::int64_t BLOCK_CELLS = std::int64_t{1} << 18;

}  // namespace catfield
