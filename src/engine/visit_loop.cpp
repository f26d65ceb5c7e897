// The visit loop of one realization.
#include "engine/visit_loop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "engine/class_draw.h"
#include "engine/conditional_distribution.h"
#include "engine/memory_request.h"
#include "engine/neighbour_search.h"
#include "engine/random_path.h"

namespace catfield {
namespace {

// On a raster taken in batches, the visit this many visits ahead has its
// byte map rows and occupancy words requested, and the one this many ahead
// the occupancy words of its rings beyond the first where those hold
// nothing (decided on the rows requested before). At a few hundred
// nanoseconds a visit, either distance leaves a main-memory read time to
// arrive.
constexpr std::int32_t CELL_AHEAD_VISITS = 24;
constexpr std::int32_t RINGS_AHEAD_VISITS = 10;
// And the one this many ahead the byte map line of each neighbour found
// beyond the first rings (found on the words requested before).
constexpr std::int32_t FAR_AHEAD_VISITS = 4;
// The rings beyond the first whose words are requested: most walks end in them.
constexpr std::int32_t RINGS_REQUESTED = 4;
static_assert(FAR_AHEAD_VISITS < RINGS_AHEAD_VISITS && RINGS_AHEAD_VISITS < CELL_AHEAD_VISITS);

// Asks for the cache lines that the search around (column, row) reads first:
// the tiles of the byte map (laid out in tiles on the batched path) under the
// square of the nearest rings, which also give the neighbours' codes, and
// the occupancy words of its own row and column, which its class is written
// into. Only a request: nothing is read, and no result depends on it.
void prefetch_around(const OccupancyMap& occupancy, std::int32_t column, std::int32_t row) {
  assert(occupancy.layout == CodeMapLayout::tiles && "the look-ahead reads tiles");
  const std::int8_t* codes = occupancy.map_codes.data();
  // The square's corners: its at most four tiles, each one cache line.
  request_line(codes + tiled_code_index(occupancy, column - NEAR_RINGS, row - NEAR_RINGS));
  request_line(codes + tiled_code_index(occupancy, column + NEAR_RINGS, row - NEAR_RINGS));
  request_line(codes + tiled_code_index(occupancy, column - NEAR_RINGS, row + NEAR_RINGS));
  request_line(codes + tiled_code_index(occupancy, column + NEAR_RINGS, row + NEAR_RINGS));
  request_line(occupancy.row_line(row) + (column - 1) / OCCUPANCY_WORD_BITS);
  request_line(occupancy.column_line(column) + (row - 1) / OCCUPANCY_WORD_BITS);
}

// The class draw's uniform: the next value of the generator, as a double.
double next_draw_uniform(UniformGenerator& generator) {
  return next_uniform(generator, GENERATOR_BITS);
}
double next_draw_uniform(Pcg64Generator& generator) {
  return next_uniform(generator);
}

// The rank that the next path value picks among `count` remaining cells, by
// the rule of each generator (as pick_cell takes it).
std::int32_t next_path_rank(UniformGenerator& generator, std::int32_t count) {
  return path_pick_index(count, static_cast<float>(next_uniform(generator, GENERATOR_BITS)));
}
std::int32_t next_path_rank(Pcg64Generator& generator, std::int32_t count) {
  return pick_index_of_bits(count, next_53_bits(generator));
}

// The visits with the path taken one visit at a time: each pick is a
// descent of the count tree, and the next visit's cell is selected during
// this visit's search so that those reads overlap.
template <typename Generator>
void visit_one_by_one(const RunInputs& inputs, RealizationWork& work, Generator& generator,
                      const VisitProgress& progress, const SearchBounds& bounds) {
  VisitWorkspace& workspace = work.visit_workspace;
  const std::int32_t visit_total = work.unknown_total;
  std::int32_t selected_ahead = 0;  // the cell of the next visit, when selected already
  std::int32_t rank_ahead = 0;
  for (std::int32_t visit = 1; visit <= visit_total; ++visit) {
    if (visit % PROGRESS_VISITS == 0 && progress) progress(visit, visit_total);
    // The cell of this visit: selected a visit early (see below), or now.
    PathPick pick{};
    if (selected_ahead != 0) {
      pick.pick_index = next_path_rank(generator, work.unknown_count);
      assert(pick.pick_index == rank_ahead && "the look at the next rank went astray");
      pick.position = selected_ahead;
      pick.visit_column = (pick.position - 1) % inputs.sample_columns + 1;
      pick.visit_row = (pick.position - 1) / inputs.sample_columns + 1;
    } else {
      pick = pick_cell(generator, workspace.remaining, work.unknown_count, inputs.sample_columns);
    }
    // The next visit's rank is known already (its path value follows this
    // visit's draw value), so its cell is selected now, among the cells
    // remaining before this visit's removal: those memory reads then overlap
    // this visit's search instead of waiting for it.
    std::int32_t found_ahead = 0;
    if (visit < visit_total) {
      Generator peek = generator;
      next_draw_uniform(peek);
      rank_ahead = next_path_rank(peek, work.unknown_count - 1);
      found_ahead = select_remaining_entry(workspace.remaining, rank_ahead);
    }
    const VisitNeighbours neighbours = search_visit_neighbours(
        workspace.occupancy, workspace.search_tables, bounds, pick.visit_column, pick.visit_row);
    const double draw_uniform = next_draw_uniform(generator);
    const std::int32_t code = draw_visit_class(workspace.transition_rows, neighbours, draw_uniform);
    // The cell is informed from now on. Its code (1 to K + 1, which the byte
    // map holds as it is) reaches the working raster after the last visit.
    assert(map_code_of(code) == code && "drawn code beyond the byte map");
    update_occupancy(workspace.occupancy, pick.visit_column, pick.visit_row, code);
    remove_picked(workspace.remaining, work.unknown_count, pick);
    // With this visit's cell gone, the entry of rank_ahead is the one found
    // when it lies before that cell, else the next remaining one after it.
    selected_ahead = 0;
    if (found_ahead != 0) {
      selected_ahead = found_ahead < pick.position
                           ? found_ahead
                           : next_remaining_entry(workspace.remaining, found_ahead, 2);
      if (selected_ahead == 0)
        selected_ahead = select_remaining_entry(workspace.remaining, rank_ahead);
    }
  }
}

// The visits with the path taken a batch of visits ahead. The path depends
// only on the generator, never on the classes drawn: a visit's two values are
// its path value and then its draw value, and its rank is fixed by the path
// value and the number of cells remaining. So the ranks of a whole batch are
// known at once, and its cells are taken from the count tree together, a
// level at a time; the visits then know the cells of the visits after them
// and ask for the memory of their searches well before it is read. The
// next batch is taken while this one is visited.
template <typename Generator>
void visit_in_batches(const RunInputs& inputs, RealizationWork& work, Generator& generator,
                      const VisitProgress& progress, const SearchBounds& bounds,
                      std::int32_t batch_visits) {
  assert(batch_visits >= 1 && (batch_visits & (batch_visits - 1)) == 0 &&
         "the batch must be a power of two");
  VisitWorkspace& workspace = work.visit_workspace;
  const std::int32_t visit_total = work.unknown_total;
  const auto batch = static_cast<std::size_t>(batch_visits);
  // Two batches in turn: visit i (from 0) takes slot i % (2 x batch).
  const std::size_t slot_mask = 2 * batch - 1;
  std::vector<std::int32_t> ranks(batch);
  std::vector<std::int32_t> positions(batch);
  // The cell of each slot's visit, and its draw value.
  std::vector<std::int32_t> columns(2 * batch);
  std::vector<std::int32_t> rows(2 * batch);
  std::vector<double> draws(2 * batch);
  std::int32_t taken = 0;  // visits whose cell and draw value are known
  const auto take_batch = [&] {
    const std::int32_t count = std::min(batch_visits, visit_total - taken);
    const std::size_t first = static_cast<std::size_t>(taken) & slot_mask;
    for (std::int32_t i = 0; i < count; ++i) {
      ranks[static_cast<std::size_t>(i)] =
          next_path_rank(generator, work.unknown_total - (taken + i));
      draws[first + static_cast<std::size_t>(i)] = next_draw_uniform(generator);
    }
    take_remaining_entries(workspace.remaining, ranks.data(), positions.data(), count);
    // The scan position in column and row, once: every stage reads them.
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t position = positions[static_cast<std::size_t>(i)] - 1;
      columns[first + static_cast<std::size_t>(i)] = position % inputs.sample_columns + 1;
      rows[first + static_cast<std::size_t>(i)] = position / inputs.sample_columns + 1;
    }
    taken += count;
  };
  // A batch is taken at the start of the one before it, so the visits look
  // ahead at most one batch.
  const std::int32_t cell_ahead = std::min(CELL_AHEAD_VISITS, batch_visits);
  const std::int32_t rings_ahead = std::min(RINGS_AHEAD_VISITS, batch_visits);
  const std::int32_t far_ahead = std::min(FAR_AHEAD_VISITS, batch_visits);
  // The sectors that the rings stage found empty, by visit, for the far
  // stage a few visits later; none for the first visits, which no rings
  // stage saw.
  std::array<std::uint32_t, 2 * RINGS_AHEAD_VISITS> walked_sectors{};
  // The first rings' hits that the rings stage found, by visit. They still
  // hold at the visit unless one of the visits in between lies within
  // NEAR_RINGS of it, which on a large raster almost never happens; the
  // visits in between are then all of the same batch, whose cells are still
  // in their slots, for every visit but the first rings_ahead of a batch.
  std::array<FirstRingHits, 2 * RINGS_AHEAD_VISITS> ahead_hits{};
  const auto slot_of = [&](std::int32_t visit) {
    return static_cast<std::size_t>(visit) & slot_mask;
  };
  // Whether none of the `since` visits before `visit` lies within `reach`
  // cells of (column, row) in both directions.
  const auto untouched_since = [&](std::int32_t visit, std::int32_t since, std::int32_t column,
                                   std::int32_t row, std::int32_t reach) {
    for (std::int32_t between = visit - since; between < visit; ++between) {
      const std::size_t other = static_cast<std::size_t>(between) & slot_mask;
      if (std::abs(columns[other] - column) <= reach && std::abs(rows[other] - row) <= reach) {
        return false;
      }
    }
    return true;
  };
  // Likewise the cells that the far stage found for the sectors without a
  // hit: they hold unless one of the visits since lies within the radius.
  std::array<FarNeighbours, 2 * RINGS_AHEAD_VISITS> ahead_far{};
  if (visit_total > 0) take_batch();
  for (std::int32_t index = 0; index < visit_total; ++index) {
    if ((index + 1) % PROGRESS_VISITS == 0 && progress) progress(index + 1, visit_total);
    if (index % batch_visits == 0 && taken < visit_total) take_batch();
    if (index + cell_ahead < visit_total) {
      const std::size_t ahead = slot_of(index + cell_ahead);
      prefetch_around(workspace.occupancy, columns[ahead], rows[ahead]);
    }
    if (index + rings_ahead < visit_total) {
      const std::size_t ahead = slot_of(index + rings_ahead);
      const auto stage = static_cast<std::size_t>(index + rings_ahead) % ahead_hits.size();
      ahead_hits[stage] = first_ring_hits(workspace.occupancy, workspace.search_tables,
                                          columns[ahead], rows[ahead]);
      walked_sectors[stage] = prefetch_next_rings(workspace.occupancy, bounds, columns[ahead],
                                                  rows[ahead], ahead_hits[stage], RINGS_REQUESTED);
    }
    if (index + far_ahead < visit_total) {
      const std::size_t ahead = slot_of(index + far_ahead);
      const auto stage = static_cast<std::size_t>(index + far_ahead) % ahead_far.size();
      ahead_far[stage] = prefetch_far_codes(workspace.occupancy, bounds, columns[ahead],
                                            rows[ahead], walked_sectors[stage]);
    }
    const std::size_t slot = slot_of(index);
    const std::int32_t column = columns[slot];
    const std::int32_t row = rows[slot];
    const auto stage = static_cast<std::size_t>(index) % ahead_hits.size();
    const bool hits_hold = index % batch_visits >= rings_ahead &&
                           untouched_since(index, rings_ahead, column, row, NEAR_RINGS);
    const bool far_holds =
        hits_hold && untouched_since(index, far_ahead, column, row, bounds.radius);
    const FirstRingHits hits =
        hits_hold ? ahead_hits[stage]
                  : first_ring_hits(workspace.occupancy, workspace.search_tables, column, row);
    const VisitNeighbours neighbours =
        search_visit_neighbours_after(workspace.occupancy, workspace.search_tables, bounds, column,
                                      row, hits, far_holds ? &ahead_far[stage] : nullptr);
    const std::int32_t code = draw_visit_class(workspace.transition_rows, neighbours, draws[slot]);
    assert(map_code_of(code) == code && "drawn code beyond the byte map");
    update_occupancy(workspace.occupancy, column, row, code);
    --work.unknown_count;
  }
}

// Several threads in one realization. A visit's search reads only the cells
// within the radius of its own cell (in both directions), and its draw only
// what the search found; the path and the draw values come from the
// generator alone. So the visits of a batch whose cells lie farther than the
// radius from every earlier visit of the batch find the same neighbours on
// the map as it stood before the batch as they would one by one: those are
// searched and drawn by all the threads at once, against that map, and
// their classes written. Then one thread searches and draws, in path order
// on the map as it then stands, each visit that lies near an earlier one of
// its batch. Writing a visit changes nothing that another visit of the
// batch reads unless the two lie within the radius of each other, and then
// the later one is among those searched on the map as it then stands; so
// every class is the one drawn one by one, whatever the number of threads.

// A batch of the parallel path, in path order.
struct VisitBatch {
  std::int32_t count = 0;
  // The path's ranks, and each entry's node at the level where the threads
  // split the count tree (which tells the thread that walks it on) with its
  // rank among the entries under that node.
  std::vector<std::int32_t> ranks;
  std::vector<std::int32_t> split_nodes;
  std::vector<std::int32_t> columns;
  std::vector<std::int32_t> rows;
  std::vector<double> draws;
  // The class drawn on the map as it stood before the batch; none where
  // near_earlier is set.
  std::vector<std::int32_t> codes;
  // 1 where an earlier visit of the batch lies within the radius in both
  // directions: the visit is searched once that one has its class.
  std::vector<std::uint8_t> near_earlier;

  explicit VisitBatch(std::int32_t capacity)
      : ranks(static_cast<std::size_t>(capacity)),
        split_nodes(static_cast<std::size_t>(capacity)),
        columns(static_cast<std::size_t>(capacity)),
        rows(static_cast<std::size_t>(capacity)),
        draws(static_cast<std::size_t>(capacity)),
        codes(static_cast<std::size_t>(capacity)),
        near_earlier(static_cast<std::size_t>(capacity)) {}
};

// The threads claim a batch's visits in chunks of this many, each chunk
// searched with its own look-ahead.
constexpr std::int32_t SEARCH_CHUNK_VISITS = 128;
// Smaller batches leave too little work between two meetings of the threads.
constexpr std::int32_t PARALLEL_FROM_BATCH = 256;
constexpr std::int32_t PARALLEL_LARGEST_BATCH = 8192;
// Beyond this many threads the visits of a 10,000 x 10,000 realization go
// no faster (measured: 8 threads 110-141 ns a visit, 12 to 15 threads
// 115-233), as main memory rather than the cores sets the pace; and each
// further thread is one more that may hold the others up at a meeting.
constexpr std::int32_t MOST_VISIT_THREADS = 8;
// The visits ahead whose cell the writing thread asks for.
constexpr std::int32_t WRITE_AHEAD_VISITS = 16;

// Where a team of threads meets: it waits by spinning before it sleeps. The
// threads of a realization meet three times a batch, some tens of
// microseconds apart, and waking a sleeping thread can take longer than
// that; but a member held up for long (the machine busy with other work)
// is waited for asleep, not with a core kept spinning.
class SpinMeeting {
 public:
  explicit SpinMeeting(std::int32_t members) : members_(members) {}

  // Returns once every member has arrived; whatever a member wrote before
  // arriving is then visible to every other.
  void arrive_and_wait() {
    const std::uint32_t round = round_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == members_) {
      arrived_.store(0, std::memory_order_relaxed);
      round_.store(round + 1, std::memory_order_release);
      round_.notify_all();
      return;
    }
    constexpr std::uint32_t SPINS_BEFORE_SLEEPING = 1U << 14;
    for (std::uint32_t spins = 0; round_.load(std::memory_order_acquire) == round; ++spins) {
      if (spins < SPINS_BEFORE_SLEEPING) {
        spin_pause();
      } else {
        round_.wait(round, std::memory_order_acquire);
      }
    }
  }

 private:
  static void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  const std::int32_t members_;
  std::atomic<std::int32_t> arrived_{0};
  std::atomic<std::uint32_t> round_{0};
};

// The visits of a batch on the parallel path, or 0 where the raster is too
// small for the radius. A visit lies near one of the visits before it in
// its batch with a chance of about (visits before) x (2R + 1)^2 / cells;
// batches of 0.04 x cells / (2R + 1)^2 visits search about one visit in
// fifty again.
std::int32_t parallel_batch_visits(const SearchBounds& bounds, const VisitPathPlan& plan) {
  if (plan.parallel_batch_visits > 0) return plan.parallel_batch_visits;
  const double side = 2.0 * bounds.radius + 1.0;
  const double cells = static_cast<double>(bounds.columns) * static_cast<double>(bounds.rows);
  const double fit = 0.04 * cells / (side * side);
  if (fit < PARALLEL_FROM_BATCH) return 0;
  return static_cast<std::int32_t>(std::bit_floor(
      static_cast<std::uint32_t>(std::min(fit, static_cast<double>(PARALLEL_LARGEST_BATCH)))));
}

// Finds the visits of a batch that lie within the radius of an earlier one,
// on a grid of square buckets at least the radius wide: two such visits lie
// in the same bucket or in neighbouring ones. The buckets are few enough
// (about eight for each visit of a batch) that they stay in a core's cache.
// Each thread marks the visits of its own band of bucket rows, and keeps
// the buckets of that band and of the rows just outside it.
class NearVisitFinder {
 public:
  NearVisitFinder(const SearchBounds& bounds, std::int32_t batch_visits, std::int32_t band,
                  std::int32_t bands)
      : reach_(bounds.radius),
        side_(std::max(bounds.radius, bucket_side(bounds, batch_visits))),
        bucket_columns_((bounds.columns + side_ - 1) / side_),
        first_row_(static_cast<std::int32_t>(
            static_cast<std::int64_t>((bounds.rows + side_ - 1) / side_) * band / bands)),
        end_row_(static_cast<std::int32_t>(
            static_cast<std::int64_t>((bounds.rows + side_ - 1) / side_) * (band + 1) / bands)),
        heads_(static_cast<std::size_t>(bucket_columns_) *
                   static_cast<std::size_t>(end_row_ - first_row_ + 2),
               -1),
        next_(static_cast<std::size_t>(batch_visits)) {}

  // Sets near_earlier for the visits in this band.
  void mark(VisitBatch& batch) {
    for (std::int32_t j = 0; j < batch.count; ++j) {
      const std::int32_t column = batch.columns[index(j)];
      const std::int32_t row = batch.rows[index(j)];
      const std::int32_t bucket_row = (row - 1) / side_;
      if (bucket_row < first_row_ - 1 || bucket_row > end_row_) continue;
      const std::int32_t bucket_column = (column - 1) / side_;
      if (bucket_row >= first_row_ && bucket_row < end_row_) {
        bool near = false;
        for (std::int32_t y = bucket_row - 1; !near && y <= bucket_row + 1; ++y) {
          for (std::int32_t x = std::max(bucket_column - 1, 0);
               !near && x <= std::min(bucket_column + 1, bucket_columns_ - 1); ++x) {
            for (std::int32_t k = heads_[bucket(x, y)]; !near && k >= 0; k = next_[index(k)]) {
              near = std::abs(batch.columns[index(k)] - column) <= reach_ &&
                     std::abs(batch.rows[index(k)] - row) <= reach_;
            }
          }
        }
        // Only the few near visits are written: the flags start at 0, and
        // the threads' bands lie mixed in them.
        if (near) batch.near_earlier[index(j)] = 1;
      }
      std::int32_t& head = heads_[bucket(bucket_column, bucket_row)];
      next_[index(j)] = head;
      head = j;
    }
    // Only the buckets used are cleared, for the next batch.
    for (std::int32_t j = 0; j < batch.count; ++j) {
      const std::int32_t bucket_row = (batch.rows[index(j)] - 1) / side_;
      if (bucket_row < first_row_ - 1 || bucket_row > end_row_) continue;
      heads_[bucket((batch.columns[index(j)] - 1) / side_, bucket_row)] = -1;
    }
  }

 private:
  static std::int32_t bucket_side(const SearchBounds& bounds, std::int32_t batch_visits) {
    const double cells = static_cast<double>(bounds.columns) * static_cast<double>(bounds.rows);
    return std::max(16,
                    static_cast<std::int32_t>(std::ceil(std::sqrt(cells / (8.0 * batch_visits)))));
  }
  static std::size_t index(std::int32_t i) { return static_cast<std::size_t>(i); }
  // Bucket rows first_row_ - 1 to end_row_ are kept (those outside the
  // raster stay empty).
  std::size_t bucket(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(y - first_row_ + 1) *
               static_cast<std::size_t>(bucket_columns_) +
           static_cast<std::size_t>(x);
  }

  std::int32_t reach_;
  std::int32_t side_;
  std::int32_t bucket_columns_;
  std::int32_t first_row_;  // the band: bucket rows first_row_ to end_row_ - 1
  std::int32_t end_row_;
  std::vector<std::int32_t> heads_;  // the latest visit in each bucket, -1 for none
  std::vector<std::int32_t> next_;   // the visit before it in the same bucket
};

// Searches and draws visits begin..end-1 of a batch (all but those near an
// earlier one) on the map as it stood before the batch, which no thread
// changes meanwhile: so every stage of the look-ahead holds at its visit.
void search_batch_chunk(const VisitWorkspace& workspace, const SearchBounds& bounds,
                        VisitBatch& batch, std::int32_t begin, std::int32_t end) {
  const OccupancyMap& occupancy = workspace.occupancy;
  constexpr std::size_t STAGES = std::size_t{2} * RINGS_AHEAD_VISITS;
  std::array<FirstRingHits, STAGES> hits{};
  std::array<std::uint32_t, STAGES> walked_sectors{};
  std::array<FarNeighbours, STAGES> far{};
  const auto at = [](std::int32_t visit) { return static_cast<std::size_t>(visit); };
  const auto cell_stage = [&](std::int32_t visit) {
    prefetch_around(occupancy, batch.columns[at(visit)], batch.rows[at(visit)]);
  };
  const auto rings_stage = [&](std::int32_t visit) {
    const std::size_t stage = at(visit) % STAGES;
    hits[stage] = first_ring_hits(occupancy, workspace.search_tables, batch.columns[at(visit)],
                                  batch.rows[at(visit)]);
    walked_sectors[stage] =
        prefetch_next_rings(occupancy, bounds, batch.columns[at(visit)], batch.rows[at(visit)],
                            hits[stage], RINGS_REQUESTED);
  };
  const auto far_stage = [&](std::int32_t visit) {
    const std::size_t stage = at(visit) % STAGES;
    far[stage] = prefetch_far_codes(occupancy, bounds, batch.columns[at(visit)],
                                    batch.rows[at(visit)], walked_sectors[stage]);
  };
  for (std::int32_t i = begin; i < std::min(begin + CELL_AHEAD_VISITS, end); ++i) cell_stage(i);
  for (std::int32_t i = begin; i < std::min(begin + RINGS_AHEAD_VISITS, end); ++i) rings_stage(i);
  for (std::int32_t i = begin; i < std::min(begin + FAR_AHEAD_VISITS, end); ++i) far_stage(i);
  for (std::int32_t visit = begin; visit < end; ++visit) {
    if (visit + CELL_AHEAD_VISITS < end) cell_stage(visit + CELL_AHEAD_VISITS);
    if (visit + RINGS_AHEAD_VISITS < end) rings_stage(visit + RINGS_AHEAD_VISITS);
    if (visit + FAR_AHEAD_VISITS < end) far_stage(visit + FAR_AHEAD_VISITS);
    if (batch.near_earlier[at(visit)] != 0) continue;
    const std::size_t stage = at(visit) % STAGES;
    const VisitNeighbours neighbours = search_visit_neighbours_after(
        occupancy, workspace.search_tables, bounds, batch.columns[at(visit)], batch.rows[at(visit)],
        hits[stage], &far[stage]);
    batch.codes[at(visit)] =
        draw_visit_class(workspace.transition_rows, neighbours, batch.draws[at(visit)]);
  }
}

// Asks for the lines that writing the class of (column, row) changes.
void prefetch_cell(const OccupancyMap& occupancy, std::int32_t column, std::int32_t row) {
  request_line(occupancy.map_codes.data() + tiled_code_index(occupancy, column, row));
  request_line(occupancy.row_line(row) + (column - 1) / OCCUPANCY_WORD_BITS);
  request_line(occupancy.column_line(column) + (row - 1) / OCCUPANCY_WORD_BITS);
}

// Writing a cell's class changes its own byte of the byte map, a word of its
// row's bits and a word of its column's bits, which covers 64 rows. So the
// threads share the writing by blocks of 64 rows: the cells of different
// blocks share no word, and the blocks of a tile row of the byte map do not
// straddle a tile.
constexpr std::int32_t WRITE_BLOCK_ROWS = OCCUPANCY_WORD_BITS;
static_assert(WRITE_BLOCK_ROWS % CODE_TILE_SIDE == 0 && CODE_TILE_BORDER % CODE_TILE_SIDE == 0);

// The batched path with up to `threads` threads, in batches of
// batch_visits. A batch is taken from the count tree in two parts: the
// calling thread draws its path and draw values and walks the top levels,
// where all entries meet; the other threads then walk the levels below,
// each for the entries under its own share of the nodes of the level
// between. A batch is searched, then written in two steps: each thread
// writes the visits of its own blocks that no earlier visit of the batch
// lies near, then the calling thread searches, draws and writes the others
// in path order. The steps of three batches overlap: while batch b is
// searched, the next one has its lower levels walked and the one after its
// top levels; while b is written, the visits of the next one that lie near
// earlier ones are found.
template <typename Generator>
void visit_in_parallel_batches(RealizationWork& work, Generator& generator,
                               std::int32_t sample_columns, const VisitProgress& progress,
                               const SearchBounds& bounds, std::int32_t batch_visits,
                               std::int32_t threads) {
  VisitWorkspace& workspace = work.visit_workspace;
  RemainingEntries& remaining = workspace.remaining;
  OccupancyMap& occupancy = workspace.occupancy;
  const std::int32_t visit_total = work.unknown_total;
  const auto at = [](std::int32_t i) { return static_cast<std::size_t>(i); };
  std::array<VisitBatch, 3> batches{VisitBatch(batch_visits), VisitBatch(batch_visits),
                                    VisitBatch(batch_visits)};
  const std::int32_t thread_limit = std::max(threads, 1);
  // Each thread's own visits, to take or to write, and the ranks and nodes
  // of those it takes: in arrays of its own, as threads that write into
  // the same cache line slow one another down. Sized before any starts.
  // Thread t takes into set t - 1 and writes from set t; the two steps are
  // apart by a meeting, so no set is used by two threads at once.
  struct OwnVisits {
    std::vector<std::int32_t> visits;
    std::vector<std::int32_t> ranks;
    std::vector<std::int32_t> positions;
  };
  std::vector<OwnVisits> own_visits(at(thread_limit),
                                    OwnVisits{std::vector<std::int32_t>(at(batch_visits)),
                                              std::vector<std::int32_t>(at(batch_visits)),
                                              std::vector<std::int32_t>(at(batch_visits))});
  std::vector<NearVisitFinder> near_visits;

  std::int32_t team = 1;  // the threads that did start
  std::int32_t split_level = 0;
  std::int32_t split_nodes = 1;
  std::optional<SpinMeeting> meeting;
  std::atomic<std::int32_t> next_chunk{0};
  bool finished = false;
  std::exception_ptr failure;
  std::int32_t generated = 0;  // visits whose path and draw values are drawn
  std::int32_t written = 0;

  // Draws a batch's values, in the order of the visits, and walks its top levels.
  const auto start_batch = [&](VisitBatch& batch) {
    batch.count = std::min(batch_visits, visit_total - generated);
    for (std::int32_t i = 0; i < batch.count; ++i) {
      batch.ranks[at(i)] = next_path_rank(generator, visit_total - (generated + i));
      batch.draws[at(i)] = next_draw_uniform(generator);
    }
    take_entries_to_level(remaining, batch.ranks.data(), batch.split_nodes.data(), batch.count,
                          split_level);
    std::fill_n(batch.near_earlier.begin(), batch.count, std::uint8_t{0});
    generated += batch.count;
  };
  // Walks the lower levels for walker `walker`'s share of the split level's
  // nodes, and gives those visits their column and row.
  const auto take_own_entries = [&](VisitBatch& batch, std::int32_t walker, std::int32_t walkers) {
    const auto first =
        static_cast<std::int32_t>(static_cast<std::int64_t>(split_nodes) * walker / walkers);
    const auto end =
        static_cast<std::int32_t>(static_cast<std::int64_t>(split_nodes) * (walker + 1) / walkers);
    OwnVisits& own = own_visits[at(walker)];
    std::int32_t own_count = 0;
    for (std::int32_t i = 0; i < batch.count; ++i) {
      const std::int32_t node = batch.split_nodes[at(i)];
      if (node >= first && node < end) {
        own.visits[at(own_count)] = i;
        own.ranks[at(own_count)] = batch.ranks[at(i)];
        own.positions[at(own_count)] = node;
        ++own_count;
      }
    }
    take_entries_from_level(remaining, own.ranks.data(), own.positions.data(), own_count,
                            split_level);
    for (std::int32_t n = 0; n < own_count; ++n) {
      const std::size_t i = at(own.visits[at(n)]);
      const std::int32_t position = own.positions[at(n)] - 1;
      batch.columns[i] = position % sample_columns + 1;
      batch.rows[i] = position / sample_columns + 1;
    }
  };
  const auto write_own_visits = [&](const VisitBatch& batch, std::int32_t member) {
    std::vector<std::int32_t>& own = own_visits[at(member)].visits;
    std::int32_t own_count = 0;
    for (std::int32_t i = 0; i < batch.count; ++i) {
      if (batch.near_earlier[at(i)] == 0 &&
          (batch.rows[at(i)] - 1) / WRITE_BLOCK_ROWS % team == member) {
        own[at(own_count++)] = i;
      }
    }
    for (std::int32_t n = 0; n < own_count; ++n) {
      if (n + WRITE_AHEAD_VISITS < own_count) {
        const std::size_t ahead = at(own[at(n + WRITE_AHEAD_VISITS)]);
        prefetch_cell(occupancy, batch.columns[ahead], batch.rows[ahead]);
      }
      const std::size_t i = at(own[at(n)]);
      assert(map_code_of(batch.codes[i]) == batch.codes[i] && "drawn code beyond the byte map");
      update_occupancy(occupancy, batch.columns[i], batch.rows[i], batch.codes[i]);
    }
  };
  const auto write_near_visits = [&](const VisitBatch& batch) {
    for (std::int32_t i = 0; i < batch.count; ++i) {
      if (batch.near_earlier[at(i)] == 0) continue;
      const std::int32_t column = batch.columns[at(i)];
      const std::int32_t row = batch.rows[at(i)];
      const std::int32_t code = draw_visit_class(
          workspace.transition_rows,
          search_visit_neighbours(occupancy, workspace.search_tables, bounds, column, row),
          batch.draws[at(i)]);
      assert(map_code_of(code) == code && "drawn code beyond the byte map");
      update_occupancy(occupancy, column, row, code);
    }
  };

  // The threads meet three times a batch: when it is searched, when it is
  // written but for its visits near earlier ones, and when those are
  // written. In the last step only the calling thread runs, so what it
  // sets there is read after.
  const auto member = [&](std::int32_t id) {
    for (std::size_t turn = 0;; turn = (turn + 1) % batches.size()) {
      VisitBatch& batch = batches[turn];
      VisitBatch& next = batches[(turn + 1) % batches.size()];
      // The calling thread starts the batch after next while the others
      // walk on the next one (alone, it does both).
      if (next.count > 0 && team == 1) take_own_entries(next, 0, 1);
      if (next.count > 0 && id > 0) take_own_entries(next, id - 1, team - 1);
      if (id == 0) {
        VisitBatch& after_next = batches[(turn + 2) % batches.size()];
        after_next.count = 0;
        if (generated < visit_total) start_batch(after_next);
      }
      for (std::int32_t chunk = next_chunk.fetch_add(SEARCH_CHUNK_VISITS); chunk < batch.count;
           chunk = next_chunk.fetch_add(SEARCH_CHUNK_VISITS)) {
        search_batch_chunk(workspace, bounds, batch, chunk,
                           std::min(chunk + SEARCH_CHUNK_VISITS, batch.count));
      }
      meeting->arrive_and_wait();
      write_own_visits(batch, id);
      if (next.count > 0) near_visits[at(id)].mark(next);
      meeting->arrive_and_wait();
      if (id == 0) {
        write_near_visits(batch);
        const std::int32_t before = written;
        written += batch.count;
        work.unknown_count -= batch.count;
        next_chunk.store(0);
        // A report that fails ends the realization, once the threads have.
        try {
          for (std::int32_t done = (before / PROGRESS_VISITS + 1) * PROGRESS_VISITS;
               progress && done <= written; done += PROGRESS_VISITS) {
            progress(done, visit_total);
          }
        } catch (...) {
          failure = std::current_exception();
        }
        finished = written == visit_total || failure != nullptr;
      }
      meeting->arrive_and_wait();
      if (finished) return;
    }
  };

  // Declared after all they use, so that the helpers are joined before any
  // of it goes. A thread that cannot be started leaves its share to the others.
  std::atomic<bool> started{false};
  std::vector<std::jthread> helpers;
  try {
    for (std::int32_t id = 1; id < thread_limit; ++id) {
      helpers.emplace_back([&member, &started, id] {
        started.wait(false);
        member(id);
      });
    }
  } catch (...) {
  }
  team = static_cast<std::int32_t>(helpers.size()) + 1;
  for (std::int32_t band = 0; band < team; ++band) {
    near_visits.emplace_back(bounds, batch_visits, band, team);
  }
  // The highest level with two nodes or more for each thread but the
  // calling one: the levels above it are walked by the calling thread, the
  // others by the rest.
  for (std::int32_t level = remaining.level_count - 1; level >= 0; --level) {
    if (entry_level_nodes(remaining, level) >= 2 * (team - 1)) {
      split_level = level;
      break;
    }
  }
  split_nodes = entry_level_nodes(remaining, split_level);
  // The first batch is taken and marked whole before the threads start,
  // and the second one started.
  start_batch(batches[0]);
  take_own_entries(batches[0], 0, 1);
  for (NearVisitFinder& finder : near_visits) finder.mark(batches[0]);
  if (generated < visit_total) start_batch(batches[1]);
  meeting.emplace(team);
  started.store(true);
  started.notify_all();
  member(0);
  for (std::jthread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

template <typename Generator>
void run_visits(const RunInputs& inputs, RealizationWork& work, Generator& generator,
                const VisitProgress& progress, const VisitPathPlan& plan) {
  VisitWorkspace& workspace = work.visit_workspace;
  const SimulationParameters& parameters = inputs.parameters;
  const SearchBounds bounds{inputs.sample_columns, inputs.sample_rows, parameters.search_radius};

  // Every listed cell remains, and the occupancy follows the freshly copied raster.
  start_random_path(workspace.remaining, work.unknown_cells, work.unknown_total,
                    inputs.sample_columns, inputs.sample_rows);
  // A raster whose search state fits in the caches gains nothing from
  // batches: its reads wait little, and the one-by-one pick costs less. The
  // batched path reads its byte map in tiles, which need fewer lines from
  // main memory but a little more work.
  const bool batched =
      cell_count(inputs.sample_columns, inputs.sample_rows) >= plan.batched_from_cells;
  build_occupancy(workspace.occupancy, work.working_grid, inputs.sample_columns, inputs.sample_rows,
                  batched ? CodeMapLayout::tiles : CodeMapLayout::rows);
  prepare_search_tables(workspace.search_tables, bounds.radius, workspace.occupancy.code_stride);
  prepare_transition_rows(workspace.transition_rows, parameters, inputs.transition_table);

  const std::int32_t threads = visit_threads_used(inputs, work.visit_threads, plan);
  if (threads > 1 && work.unknown_total > 0) {
    visit_in_parallel_batches(work, generator, inputs.sample_columns, progress, bounds,
                              parallel_batch_visits(bounds, plan), threads);
  } else if (batched) {
    visit_in_batches(inputs, work, generator, progress, bounds, plan.batch_visits);
  } else {
    visit_one_by_one(inputs, work, generator, progress, bounds);
  }
  const std::int32_t visit_total = work.unknown_total;
  // The drawn codes go into the working raster in one pass in scan order,
  // rather than one write at a random place per visit that would push the
  // search's own memory out of the caches.
  for (std::int32_t entry = 0; entry < visit_total; ++entry) {
    const auto slot = static_cast<std::size_t>(entry);
    const std::int32_t column = work.unknown_cells.columns[slot];
    const std::int32_t row = work.unknown_cells.rows[slot];
    const std::int8_t map_code =
        workspace.occupancy
            .map_codes[static_cast<std::size_t>(map_code_index(workspace.occupancy, column, row))];
    work.working_grid.at(column, row) = map_code;
  }
}

}  // namespace

std::int32_t visit_threads_used(const RunInputs& inputs, std::int32_t visit_threads,
                                const VisitPathPlan& plan) {
  const SearchBounds bounds{inputs.sample_columns, inputs.sample_rows,
                            inputs.parameters.search_radius};
  const bool batched =
      cell_count(inputs.sample_columns, inputs.sample_rows) >= plan.batched_from_cells;
  const std::int32_t batch = batched && visit_threads > 1 ? parallel_batch_visits(bounds, plan) : 0;
  if (batch == 0) return 1;
  // The threads wait for one another by spinning, so never more of them
  // than the hardware runs at once.
  const unsigned hardware = std::thread::hardware_concurrency();
  const std::int32_t threads =
      hardware == 0 ? visit_threads
                    : std::min(visit_threads, static_cast<std::int32_t>(std::min(hardware, 1024U)));
  // Tests that set small batches run them on every thread they ask for.
  // Otherwise no more threads than a batch has chunks to search, as the
  // others would only wait, and hold the rest up at every meeting; and no
  // more than MOST_VISIT_THREADS.
  if (plan.parallel_batch_visits > 0) return threads;
  return std::clamp(batch / SEARCH_CHUNK_VISITS, 1, std::min(threads, MOST_VISIT_THREADS));
}

void simulate_visits(const RunInputs& inputs, RealizationWork& work, UniformGenerator& generator,
                     const VisitProgress& progress, const VisitPathPlan& plan) {
  run_visits(inputs, work, generator, progress, plan);
}

void simulate_visits(const RunInputs& inputs, RealizationWork& work, Pcg64Generator& generator,
                     const VisitProgress& progress, const VisitPathPlan& plan) {
  run_visits(inputs, work, generator, progress, plan);
}

void simulate_visits(const RunInputs& inputs, RealizationWork& work, RunGenerator& generator,
                     const VisitProgress& progress, const VisitPathPlan& plan) {
  std::visit([&](auto& g) { run_visits(inputs, work, g, progress, plan); }, generator);
}

}  // namespace catfield
