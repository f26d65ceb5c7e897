// The visit loop of one realization.
#include "engine/visit_loop.h"

#include "engine/class_draw.h"
#include "engine/conditional_distribution.h"
#include "engine/neighbour_search.h"
#include "engine/random_path.h"

namespace catfield {

namespace {

// The class draw's uniform: the next value of the generator, as a double.
double next_draw_uniform(UniformGenerator& generator) {
  return next_uniform(generator, GENERATOR_BITS);
}
double next_draw_uniform(Pcg64Generator& generator) {
  return next_uniform(generator);
}

template <typename Generator>
void run_visits(const RunInputs& inputs, RealizationWork& work, Generator& generator) {
  VisitWorkspace& workspace = work.visit_workspace;
  const SimulationParameters& parameters = inputs.parameters;
  const SearchBounds bounds{inputs.sample_columns, inputs.sample_rows, parameters.search_radius};

  // Every listed cell remains, and the occupancy follows the freshly copied raster.
  start_random_path(workspace.remaining, work.unknown_cells, work.unknown_total,
                    inputs.sample_columns, inputs.sample_rows);
  build_occupancy(workspace.occupancy, work.working_grid, inputs.sample_columns,
                  inputs.sample_rows);

  const std::int32_t visit_total = work.unknown_total;
  for (std::int32_t visit = 1; visit <= visit_total; ++visit) {
    const PathPick pick =
        pick_cell(generator, workspace.remaining, work.unknown_count, inputs.sample_columns);
    const NeighbourSet neighbours =
        search_neighbours(workspace.occupancy, bounds, pick.visit_column, pick.visit_row);
    const double draw_uniform = next_draw_uniform(generator);
    const ClassDistribution cdf =
        conditional_distribution(parameters, inputs.transition_table, work.working_grid,
                                 pick.visit_column, pick.visit_row, neighbours);
    const std::int32_t code = draw_class(cdf, parameters.class_count, draw_uniform);
    set_cell_class(work.working_grid, workspace.occupancy, pick.visit_column, pick.visit_row, code);
    remove_picked(workspace.remaining, work.unknown_count, pick);
  }
}

}  // namespace

void simulate_visits(const RunInputs& inputs, RealizationWork& work, UniformGenerator& generator) {
  run_visits(inputs, work, generator);
}

void simulate_visits(const RunInputs& inputs, RealizationWork& work, Pcg64Generator& generator) {
  run_visits(inputs, work, generator);
}

void simulate_visits(const RunInputs& inputs, RealizationWork& work, RunGenerator& generator) {
  std::visit([&](auto& g) { run_visits(inputs, work, g); }, generator);
}

}  // namespace catfield
