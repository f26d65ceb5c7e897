// The visit loop of one realization.
#include "engine/visit_loop.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

  if (batched) {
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
