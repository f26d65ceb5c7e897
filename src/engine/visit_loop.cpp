// The visit loop of one realization.
#include "engine/visit_loop.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>

#include "engine/class_draw.h"
#include "engine/conditional_distribution.h"
#include "engine/memory_request.h"
#include "engine/neighbour_search.h"
#include "engine/random_path.h"

namespace catfield {
namespace {

// Visits looked ahead, in stages: the path rank of a visit is known this
// many visits before it, and the memory its pick and its search read is
// requested a level at a time, each request at a distance where the one
// before it has arrived: the count node over its word, then its word, then
// the byte map and occupancy words around its cell, then the occupancy
// words of the rings beyond the first where those hold nothing. On a large
// raster, read at a random place on every visit, these reads then no longer
// wait for main memory one after the other.
constexpr std::int32_t PATH_AHEAD_VISITS = 16;
constexpr std::int32_t WORD_AHEAD_VISITS = 12;
constexpr std::int32_t CELL_AHEAD_VISITS = 8;
constexpr std::int32_t RINGS_AHEAD_VISITS = 4;
// The rings beyond the first whose words are requested: most walks end in them.
constexpr std::int32_t RINGS_REQUESTED = 4;
// Ranks and cells of the visits looked ahead, by visit number modulo this.
constexpr std::int32_t AHEAD_SLOTS = 32;
static_assert(PATH_AHEAD_VISITS < AHEAD_SLOTS && WORD_AHEAD_VISITS < PATH_AHEAD_VISITS &&
              CELL_AHEAD_VISITS < WORD_AHEAD_VISITS && RINGS_AHEAD_VISITS < CELL_AHEAD_VISITS);

// Rasters from this many cells on are looked ahead in: their byte map alone
// no longer fits in a core's own cache.
constexpr std::size_t LOOKAHEAD_MIN_CELLS = std::size_t{1} << 21;

// Asks for the cache lines that the search around (column, row) reads first:
// the rows of the bordered code map over the nearest rings, which also give
// the neighbours' codes, and the occupancy words of the rings beyond them.
// Only a request: nothing is read, and no result depends on it.
void prefetch_around(const OccupancyMap& occupancy, std::int32_t position, std::int32_t columns,
                     std::int32_t rows) {
  const std::int32_t column = (position - 1) % columns + 1;
  const std::int32_t row = (position - 1) / columns + 1;
  const std::int8_t* centre = occupancy.map_codes.data() + code_map_index(occupancy, column, row);
  for (std::int32_t dr = -NEAR_RINGS; dr <= NEAR_RINGS; ++dr) {
    const std::int8_t* first =
        centre + static_cast<std::ptrdiff_t>(dr) * occupancy.code_stride - NEAR_RINGS;
    request_line(first);
    request_line(first + std::ptrdiff_t{2} * NEAR_RINGS);
  }
  constexpr std::int32_t REACH = NEAR_RINGS + 1;
  const auto column_word = static_cast<std::size_t>((column - 1) / OCCUPANCY_WORD_BITS);
  const auto row_word = static_cast<std::size_t>((row - 1) / OCCUPANCY_WORD_BITS);
  for (const std::int32_t r : {row - REACH, row, row + REACH}) {
    if (r >= 1 && r <= rows) request_line(occupancy.row_line(r) + column_word);
  }
  for (const std::int32_t c : {column - REACH, column, column + REACH}) {
    if (c >= 1 && c <= columns) request_line(occupancy.column_line(c) + row_word);
  }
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

template <typename Generator>
void run_visits(const RunInputs& inputs, RealizationWork& work, Generator& generator,
                const VisitProgress& progress) {
  VisitWorkspace& workspace = work.visit_workspace;
  const SimulationParameters& parameters = inputs.parameters;
  const SearchBounds bounds{inputs.sample_columns, inputs.sample_rows, parameters.search_radius};

  // Every listed cell remains, and the occupancy follows the freshly copied raster.
  start_random_path(workspace.remaining, work.unknown_cells, work.unknown_total,
                    inputs.sample_columns, inputs.sample_rows);
  build_occupancy(workspace.occupancy, work.working_grid, inputs.sample_columns,
                  inputs.sample_rows);
  prepare_search_tables(workspace.search_tables, bounds.radius, workspace.occupancy.code_stride);
  prepare_transition_rows(workspace.transition_rows, parameters, inputs.transition_table);

  const std::int32_t visit_total = work.unknown_total;
  // Runs PATH_AHEAD_VISITS visits ahead of the generator: its path uniform
  // gives the exact rank that visit will pick, and the entry of that rank
  // among the cells remaining now lies at most that many entries before the
  // one it will take, in the same neighbourhood. Only memory requests follow
  // from it.
  // A raster whose search state fits in the caches gains nothing from it,
  // and the look-ahead's own selections cost as much as the pick.
  const bool look_ahead =
      cell_count(inputs.sample_columns, inputs.sample_rows) >= LOOKAHEAD_MIN_CELLS;
  Generator ahead = generator;
  std::array<std::int32_t, AHEAD_SLOTS> ahead_ranks{};
  std::array<std::int32_t, AHEAD_SLOTS> ahead_cells{};
  const auto slot_of = [](std::int32_t visit) {
    return static_cast<std::size_t>(visit % AHEAD_SLOTS);
  };
  for (std::int32_t visit = 1; look_ahead && visit <= std::min(PATH_AHEAD_VISITS, visit_total);
       ++visit) {
    ahead_ranks[slot_of(visit)] = next_path_rank(ahead, work.unknown_count - (visit - 1));
    next_draw_uniform(ahead);
  }
  std::int32_t selected_ahead = 0;  // the cell of the next visit, when selected already
  std::int32_t rank_ahead = 0;
  for (std::int32_t visit = 1; visit <= visit_total; ++visit) {
    if (visit % PROGRESS_VISITS == 0 && progress) progress(visit, visit_total);
    if (look_ahead) {
      const RemainingEntries& remaining = workspace.remaining;
      if (visit + PATH_AHEAD_VISITS <= visit_total) {
        const std::int32_t target = visit + PATH_AHEAD_VISITS;
        ahead_ranks[slot_of(target)] =
            next_path_rank(ahead, work.unknown_count - PATH_AHEAD_VISITS);
        next_draw_uniform(ahead);
        prefetch_remaining_level(remaining, ahead_ranks[slot_of(target)], 0);
      }
      if (visit + WORD_AHEAD_VISITS <= visit_total) {
        prefetch_remaining_level(remaining, ahead_ranks[slot_of(visit + WORD_AHEAD_VISITS)], -1);
      }
      if (visit + CELL_AHEAD_VISITS <= visit_total) {
        const std::int32_t target = visit + CELL_AHEAD_VISITS;
        const std::int32_t cell = select_remaining_entry(remaining, ahead_ranks[slot_of(target)]);
        ahead_cells[slot_of(target)] = cell;
        prefetch_around(workspace.occupancy, cell, inputs.sample_columns, inputs.sample_rows);
      }
      if (visit > CELL_AHEAD_VISITS - RINGS_AHEAD_VISITS &&
          visit + RINGS_AHEAD_VISITS <= visit_total) {
        const std::int32_t cell = ahead_cells[slot_of(visit + RINGS_AHEAD_VISITS)];
        prefetch_next_rings(workspace.occupancy, workspace.search_tables, bounds,
                            (cell - 1) % inputs.sample_columns + 1,
                            (cell - 1) / inputs.sample_columns + 1, RINGS_REQUESTED);
      }
    }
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
  // The drawn codes go into the working raster in one pass in scan order,
  // rather than one write at a random place per visit that would push the
  // search's own memory out of the caches.
  for (std::int32_t entry = 0; entry < visit_total; ++entry) {
    const auto slot = static_cast<std::size_t>(entry);
    const std::int32_t column = work.unknown_cells.columns[slot];
    const std::int32_t row = work.unknown_cells.rows[slot];
    const std::int8_t map_code =
        workspace.occupancy
            .map_codes[static_cast<std::size_t>(code_map_index(workspace.occupancy, column, row))];
    work.working_grid.at(column, row) = map_code;
  }
}

}  // namespace

void simulate_visits(const RunInputs& inputs, RealizationWork& work, UniformGenerator& generator,
                     const VisitProgress& progress) {
  run_visits(inputs, work, generator, progress);
}

void simulate_visits(const RunInputs& inputs, RealizationWork& work, Pcg64Generator& generator,
                     const VisitProgress& progress) {
  run_visits(inputs, work, generator, progress);
}

void simulate_visits(const RunInputs& inputs, RealizationWork& work, RunGenerator& generator,
                     const VisitProgress& progress) {
  std::visit([&](auto& g) { run_visits(inputs, work, g, progress); }, generator);
}

}  // namespace catfield
