// The visit loop of one realization.
#include "engine/visit_loop.h"

#include <cassert>
#include <cstddef>

#include "engine/class_draw.h"
#include "engine/conditional_distribution.h"
#include "engine/neighbour_search.h"
#include "engine/random_path.h"

namespace catfield {
namespace {

// Visits looked ahead: the memory around a cell is requested this many
// visits before the cell is simulated, so that on a large raster, read at a
// random place on every visit, the reads of the search and the draw no
// longer wait for main memory one after the other.
constexpr std::int32_t LOOKAHEAD_VISITS = 4;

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
    __builtin_prefetch(first);
    __builtin_prefetch(first + std::ptrdiff_t{2} * NEAR_RINGS);
  }
  constexpr std::int32_t REACH = NEAR_RINGS + 1;
  const auto column_word = static_cast<std::size_t>((column - 1) / OCCUPANCY_WORD_BITS);
  const auto row_word = static_cast<std::size_t>((row - 1) / OCCUPANCY_WORD_BITS);
  for (const std::int32_t r : {row - REACH, row, row + REACH}) {
    if (r >= 1 && r <= rows) __builtin_prefetch(occupancy.row_line(r) + column_word);
  }
  for (const std::int32_t c : {column - REACH, column, column + REACH}) {
    if (c >= 1 && c <= columns) __builtin_prefetch(occupancy.column_line(c) + row_word);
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
  // Runs LOOKAHEAD_VISITS visits ahead of the generator: its path uniform
  // gives the rank that visit will pick, and the entry of that rank among
  // the cells remaining now lies at most that many entries before the one
  // it will take, in the same neighbourhood. Only memory requests follow
  // from it.
  // A raster whose search state fits in the caches gains nothing from it,
  // and the look-ahead's own selection costs as much as the pick.
  const bool look_ahead =
      cell_count(inputs.sample_columns, inputs.sample_rows) >= LOOKAHEAD_MIN_CELLS;
  Generator ahead = generator;
  for (std::int32_t step = 0; look_ahead && step < 2 * LOOKAHEAD_VISITS; ++step) {
    next_draw_uniform(ahead);
  }
  std::int32_t selected_ahead = 0;  // the cell of the next visit, when selected already
  std::int32_t rank_ahead = 0;
  for (std::int32_t visit = 1; visit <= visit_total; ++visit) {
    if (visit % PROGRESS_VISITS == 0 && progress) progress(visit, visit_total);
    if (look_ahead && visit + LOOKAHEAD_VISITS <= visit_total) {
      const std::int32_t rank = next_path_rank(ahead, work.unknown_count - LOOKAHEAD_VISITS);
      next_draw_uniform(ahead);
      prefetch_around(workspace.occupancy, select_remaining_entry(workspace.remaining, rank),
                      inputs.sample_columns, inputs.sample_rows);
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
