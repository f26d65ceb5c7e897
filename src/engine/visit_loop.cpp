// The visit loop of one realization, as one pipeline:
//
//   path source -> look-ahead window -> visit body (search, draw) -> write
//
// A path source gives each visit its cell and its draw value, in path order:
// one by one, in batches taken a level of the count tree at a time, or in
// batches whose walk and searches threads share. The look-ahead window asks
// for the memory of the coming visits' searches and keeps what it found for
// the visit, which takes it where it still holds. The body searches the four
// sectors, draws the class and writes it into the occupancy map (and, with
// proportion control, counts it). The body and the window are compiled for
// each byte-map layout and each set of the draw's modifiers (proportion
// control, soft data), the sources for each generator, and the plan and the
// run's options choose one of each per realization.
#include "engine/visit_loop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/block_threads.h"
#include "core/phase_times.h"
#include "engine/class_draw.h"
#include "engine/conditional_distribution.h"
#include "engine/conditional_distribution_body.h"
#include "engine/lag_rule.h"
#include "engine/memory_request.h"
#include "engine/neighbour_search.h"
#include "engine/neighbour_search_body.h"
#include "engine/proportion_control.h"
#include "engine/random_path.h"
#include "engine/soft_pull.h"
#include "engine/visit_plan.h"

namespace catfield {
namespace {

constexpr std::size_t at(std::int32_t i) {
  return static_cast<std::size_t>(i);
}

// ---------------------------------------------------------------------------
// The visit body: the search of the four sectors around a cell, the class
// drawn from what they found, and the write of that class.

// The modifiers of the class draw beyond the classic method, each compiled
// in or out: proportion control's factors, which the sources count and work
// out again as visits are made, and the soft data of the visited cell.
enum VisitModifiers : unsigned { PLAIN = 0U, CONTROLLED = 1U, SOFT = 2U };

template <CodeMapLayout LAYOUT_, unsigned MODIFIERS>
class VisitBody {
 public:
  static constexpr CodeMapLayout LAYOUT = LAYOUT_;

  VisitBody(VisitWorkspace& workspace, const SearchBounds& bounds, const RunInputs& inputs)
      : workspace_(workspace),
        bounds_(bounds),
        control_(inputs.proportion_control),
        soft_(inputs.soft_data) {
    if constexpr ((MODIFIERS & SOFT) != 0U) {
      // The prior a soft probability is weighed against: the marginal
      // proportions scaled to sum to 1, rounded as the soft data is held.
      const std::int32_t class_count = inputs.parameters.class_count;
      double total = 0.0;
      for (std::int32_t k = 0; k < class_count; ++k) {
        total += inputs.parameters.marginal_proportions[at(k)];
      }
      for (std::int32_t k = 0; k < class_count; ++k) {
        const double share =
            total > 0.0 ? inputs.parameters.marginal_proportions[at(k)] / total : 0.0;
        soft_prior_[at(k)] = static_cast<double>(static_cast<float>(share));
      }
      // Likelihoods carry no prior of their own to divide out.
      if (soft_.likelihoods) soft_prior_.fill(1.0);
    }
  }

  // The class that the visit of (column, row) draws with draw_uniform on the
  // map as it stands. `hits` and `far`, where given, are what a look-ahead
  // found for this cell on a map that has not changed near it since.
  [[gnu::always_inline]] std::int32_t draw(std::int32_t column, std::int32_t row,
                                           double draw_uniform, const NearRingHits* hits = nullptr,
                                           const FarNeighbours* far = nullptr) const {
    if constexpr (MODIFIERS == PLAIN && LAYOUT == CodeMapLayout::rows) {
      // The neighbours by sector: see draw_sector_classes_inline. The
      // team's visits in tiles, with their sectors in a loop, keep the list.
      return draw_sector_classes_inline(
          workspace_.transition_rows,
          neighbour_search_detail::search_sector_classes_inline<LAYOUT>(
              workspace_.occupancy, workspace_.search_tables, bounds_, column, row, hits, far),
          draw_uniform);
    }
    const VisitNeighbours neighbours =
        neighbour_search_detail::search_neighbours_inline<LAYOUT, false>(
            workspace_.occupancy, workspace_.search_tables, bounds_, column, row, hits, far);
    if constexpr (MODIFIERS == PLAIN) {
      return draw_visit_class_inline(workspace_.transition_rows, neighbours, draw_uniform);
    } else {
      const bool soft = (MODIFIERS & SOFT) != 0U && soft_.has(column, row);
      if ((MODIFIERS & CONTROLLED) == 0U && !soft) {
        return draw_visit_class(workspace_.transition_rows, neighbours, draw_uniform);
      }
      const auto count = at(workspace_.transition_rows.class_count);
      ClassWeights factors;  // NOLINT(cppcoreguidelines-pro-type-member-init): K set below
      for (std::size_t k = 0; k < count; ++k) {
        factors[k] = (MODIFIERS & CONTROLLED) != 0U ? workspace_.control.factors[k] : 1.0;
      }
      if (soft) {
        // Bayesian updating of the neighbours' distribution by the cell's
        // soft probability s(k) against the prior p(k), raised to the trust
        // weight: f(k) = (s(k) / p(k))^weight.
        const float* probabilities = soft_.cell(column, row);
        for (std::size_t k = 0; k < count; ++k) {
          const double prior = soft_prior_[k];
          if (!(prior > 0.0)) continue;
          factors[k] =
              factors[k] * soft_pull(static_cast<double>(probabilities[k]) / prior, soft_.weight);
        }
      }
      return draw_weighted_class(workspace_.transition_rows, neighbours, factors, draw_uniform);
    }
  }

  // The cell is informed from now on. Its code (1 to K + 1, which the byte
  // map holds as it is) reaches the working raster after the last visit.
  [[gnu::always_inline]] void write(std::int32_t column, std::int32_t row,
                                    std::int32_t code) const {
    assert(map_code_of(code) == code && "drawn code beyond the byte map");
    update_occupancy_in<LAYOUT>(workspace_.occupancy, column, row, code);
  }

  // After visits_done visits of the realization, the last of which drew
  // `code`: proportion control counts it, and at the end of each of its
  // intervals works its factors out again.
  void count(std::int32_t visits_done, std::int32_t code) const {
    if constexpr ((MODIFIERS & CONTROLLED) != 0U) {
      ControlState& state = workspace_.control;
      count_controlled_code(state, code);
      if (visits_done % state.interval == 0) update_control_factors(state, control_);
    } else {
      (void)visits_done;
      (void)code;
    }
  }

  // The same for a whole interval of visits at once, whose codes are given.
  void count_interval(const std::int32_t* codes, std::int32_t count) const {
    if constexpr ((MODIFIERS & CONTROLLED) != 0U) {
      ControlState& state = workspace_.control;
      for (std::int32_t i = 0; i < count; ++i) count_controlled_code(state, codes[i]);
      update_control_factors(state, control_);
    } else {
      (void)codes;
      (void)count;
    }
  }

  const OccupancyMap& occupancy() const { return workspace_.occupancy; }
  const SearchTables& tables() const { return workspace_.search_tables; }
  const SearchBounds& bounds() const { return bounds_; }

 private:
  VisitWorkspace& workspace_;
  SearchBounds bounds_;
  const ProportionControl& control_;
  const SoftData& soft_;
  std::array<double, MAX_CATEGORIES> soft_prior_{};
};

// ---------------------------------------------------------------------------
// The look-ahead window. The visit this many visits ahead has the lines of
// its near rings and its occupancy words requested, and the one this many
// ahead the occupancy words of its rings beyond the near ones where those
// hold nothing (decided on the rows requested before). At a few hundred
// nanoseconds a visit, either distance leaves a main-memory read time to
// arrive.
constexpr std::int32_t CELL_AHEAD_VISITS = 24;
constexpr std::int32_t RINGS_AHEAD_VISITS = 10;
// And the one this many ahead the byte map line of each neighbour found
// beyond the near rings (found on the words requested before).
constexpr std::int32_t FAR_AHEAD_VISITS = 4;
// The rings beyond the near ones whose words are requested: most walks end in them.
constexpr std::int32_t RINGS_REQUESTED = 4;
static_assert(FAR_AHEAD_VISITS < RINGS_AHEAD_VISITS && RINGS_AHEAD_VISITS < CELL_AHEAD_VISITS);

// When what a stage found for a visit still holds at the visit.
// - frozen_map: always; the map does not change while the window runs.
// - unless_near_between: unless one of the visits made since the stage ran
//   lies within reach of the cell (NEAR_RINGS for the near rings' hits, the
//   radius for the far walks), or the stage ran before its batch was taken
//   over the slots of those visits (the first visits of each batch).
enum class StageReuse : std::uint8_t { frozen_map, unless_near_between };

// The visits' cells are read by visit index (from 0) from slot index &
// slot_mask of `columns` and `rows`.
template <typename Body, StageReuse REUSE>
class LookAheadWindow {
 public:
  static constexpr CodeMapLayout LAYOUT = Body::LAYOUT;
  static_assert(LAYOUT == CodeMapLayout::tiles, "the look-ahead reads tiles");

  // The stages look at most one batch ahead, as that is as far as the
  // cells are known.
  LookAheadWindow(const Body& body, const std::int32_t* columns, const std::int32_t* rows,
                  std::size_t slot_mask, std::int32_t batch_visits)
      : body_(body),
        columns_(columns),
        rows_(rows),
        slot_mask_(slot_mask),
        batch_visits_(batch_visits),
        cell_ahead_(std::min(CELL_AHEAD_VISITS, batch_visits)),
        rings_ahead_(std::min(RINGS_AHEAD_VISITS, batch_visits)),
        far_ahead_(std::min(FAR_AHEAD_VISITS, batch_visits)) {}

  // Runs every stage for the first visits from `begin` (those before `end`),
  // which no earlier visit's advance reaches.
  void prime(std::int32_t begin, std::int32_t end) {
    for (std::int32_t i = begin; i < std::min(begin + cell_ahead_, end); ++i) cell_stage(i);
    for (std::int32_t i = begin; i < std::min(begin + rings_ahead_, end); ++i) rings_stage(i);
    for (std::int32_t i = begin; i < std::min(begin + far_ahead_, end); ++i) far_stage(i);
  }

  // Runs the stages of the visits ahead of visit `index`, those before `end`.
  void advance(std::int32_t index, std::int32_t end) {
    if (index + cell_ahead_ < end) cell_stage(index + cell_ahead_);
    if (index + rings_ahead_ < end) rings_stage(index + rings_ahead_);
    if (index + far_ahead_ < end) far_stage(index + far_ahead_);
  }

  // The class that visit `index` draws, with what the stages found where it holds.
  std::int32_t draw(std::int32_t index, double draw_uniform) const {
    const std::int32_t column = column_of(index);
    const std::int32_t row = row_of(index);
    const std::size_t stage = stage_of(index);
    if constexpr (REUSE == StageReuse::frozen_map) {
      return body_.draw(column, row, draw_uniform, &hits_[stage], &far_[stage]);
    } else {
      const bool hits_hold = index % batch_visits_ >= rings_ahead_ &&
                             untouched_since(index, rings_ahead_, column, row, NEAR_RINGS);
      const bool far_holds =
          hits_hold && untouched_since(index, far_ahead_, column, row, body_.bounds().radius);
      return body_.draw(column, row, draw_uniform, hits_hold ? &hits_[stage] : nullptr,
                        far_holds ? &far_[stage] : nullptr);
    }
  }

 private:
  static constexpr std::size_t STAGES = std::size_t{2} * RINGS_AHEAD_VISITS;
  std::int32_t column_of(std::int32_t visit) const { return columns_[at(visit) & slot_mask_]; }
  std::int32_t row_of(std::int32_t visit) const { return rows_[at(visit) & slot_mask_]; }
  static std::size_t stage_of(std::int32_t visit) { return at(visit) % STAGES; }

  // Asks for the cache lines that the search around the cell reads first:
  // the tiles of the byte map under the square of the near rings, which also
  // give the neighbours' codes, and the occupancy words of its own row and
  // column, which its class is written into. Only a request: nothing is
  // read, and no result depends on it.
  void cell_stage(std::int32_t visit) const {
    const OccupancyMap& occupancy = body_.occupancy();
    const std::int32_t column = column_of(visit);
    const std::int32_t row = row_of(visit);
    const std::int8_t* codes = occupancy.map_codes.data();
    // The square's corners: its at most four tiles, each one cache line.
    request_line(codes + tiled_code_index(occupancy, column - NEAR_RINGS, row - NEAR_RINGS));
    request_line(codes + tiled_code_index(occupancy, column + NEAR_RINGS, row - NEAR_RINGS));
    request_line(codes + tiled_code_index(occupancy, column - NEAR_RINGS, row + NEAR_RINGS));
    request_line(codes + tiled_code_index(occupancy, column + NEAR_RINGS, row + NEAR_RINGS));
    request_line(occupancy.row_line(row) + (column - 1) / OCCUPANCY_WORD_BITS);
    request_line(occupancy.column_line(column) + (row - 1) / OCCUPANCY_WORD_BITS);
  }
  void rings_stage(std::int32_t visit) {
    const std::size_t stage = stage_of(visit);
    hits_[stage] =
        near_ring_hits<LAYOUT>(body_.occupancy(), body_.tables(), column_of(visit), row_of(visit));
    walked_sectors_[stage] =
        prefetch_next_rings(body_.occupancy(), body_.bounds(), column_of(visit), row_of(visit),
                            hits_[stage], RINGS_REQUESTED);
  }
  void far_stage(std::int32_t visit) {
    const std::size_t stage = stage_of(visit);
    far_[stage] = prefetch_far_codes<LAYOUT>(body_.occupancy(), body_.bounds(), column_of(visit),
                                             row_of(visit), walked_sectors_[stage]);
  }

  // Whether none of the `since` visits before `visit` lies within `reach`
  // cells of (column, row) in both directions.
  bool untouched_since(std::int32_t visit, std::int32_t since, std::int32_t column,
                       std::int32_t row, std::int32_t reach) const {
    for (std::int32_t between = visit - since; between < visit; ++between) {
      if (std::abs(column_of(between) - column) <= reach &&
          std::abs(row_of(between) - row) <= reach) {
        return false;
      }
    }
    return true;
  }

  const Body& body_;
  const std::int32_t* columns_;
  const std::int32_t* rows_;
  std::size_t slot_mask_;
  std::int32_t batch_visits_;
  std::int32_t cell_ahead_;
  std::int32_t rings_ahead_;
  std::int32_t far_ahead_;
  // By visit, what the rings stage found (the near rings' hits, and the
  // sectors it found empty, for the far stage a few visits later) and what
  // the far stage found; none for visits no stage saw.
  std::array<NearRingHits, STAGES> hits_{};
  std::array<std::uint32_t, STAGES> walked_sectors_{};
  std::array<FarNeighbours, STAGES> far_{};
};

// ---------------------------------------------------------------------------
// Taking the path. The path depends only on the generator, never on the
// classes drawn: a visit's two values are its path value and then its draw
// value, and its rank is fixed by the path value and the number of cells
// remaining. So the ranks of a whole batch are known at once.

// Draws the path ranks and draw values of `count` visits from visit
// first_visit (from 0) on, in the order of the visits.
template <typename Generator>
void draw_path_values(Generator& generator, std::int32_t visit_total, std::int32_t first_visit,
                      std::int32_t count, std::int32_t* ranks, double* draws) {
  for (std::int32_t i = 0; i < count; ++i) {
    ranks[i] = next_path_rank(generator, visit_total - (first_visit + i));
    draws[i] = next_draw_uniform(generator);
  }
}

// Source one_by_one, for rasters whose maps and count tree stay in a core's
// caches: the cells of a few hundred visits are taken from the count tree
// together, a level at a time, before they are visited. Taken one by one,
// each pick is a chain of dependent reads down the tree that the processor
// can overlap little with the search; taken together, the reads of one
// level are independent of one another (measured on typical_500: 68 ns a
// visit with a descent a visit, the next one selected during the search,
// 60 with batches of 256). Spreading the take over the visits still loses
// with today's visit: one descent a visit for the cell eight visits ahead
// measured 48 ns a visit against 39, and only the top node's step of the
// next batch done in the visits 41 against 39. The byte map is in rows.

// The visits whose cells one_by_one takes together: enough for the reads of
// one level of the tree to overlap, few enough that their ranks, positions
// and draw values stay in the nearest cache.
constexpr std::int32_t ONE_BY_ONE_BATCH_VISITS = 256;

template <typename Generator, typename Body>
void visit_one_by_one(const Body& body, RealizationWork& work, Generator& generator,
                      std::int32_t sample_columns, const VisitProgress& progress) {
  RemainingEntries& remaining = work.visit_workspace.remaining;
  const std::int32_t visit_total = work.unknown_total;
  const CellOfPosition cell_of(sample_columns);
  constexpr std::int32_t BATCH = ONE_BY_ONE_BATCH_VISITS;
  std::array<std::int32_t, BATCH> ranks{};
  std::array<std::int32_t, BATCH> positions{};
  // This batch's draw values, then the next one's.
  std::array<double, 2 * at(BATCH)> draws{};
  double* draws_here = draws.data();
  double* draws_next = draws.data() + BATCH;
  draw_path_values(generator, visit_total, 0, std::min(BATCH, visit_total), ranks.data(),
                   draws_here);
  for (std::int32_t first = 0; first < visit_total; first += BATCH) {
    const std::int32_t count = std::min(BATCH, visit_total - first);
    take_remaining_entries(remaining, ranks.data(), positions.data(), count);
    // The next batch's values are drawn during this batch's visits, one
    // visit's values a visit, into the ranks the take is done with: the
    // generator's steps, a chain of dependent multiplications, then overlap
    // the searches instead of running alone before them (measured on
    // typical_500: 49.5 -> 48.4 ns a visit).
    const std::int32_t next_first = first + BATCH;
    const std::int32_t next_count = std::max(0, std::min(BATCH, visit_total - next_first));
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t visit = first + i + 1;
      if (visit % PROGRESS_VISITS == 0 && progress) progress(visit, visit_total);
      const PathCell cell = cell_of(positions[at(i)]);
      if (i < next_count) {
        ranks[at(i)] = next_path_rank(generator, visit_total - (next_first + i));
        draws_next[i] = next_draw_uniform(generator);
      }
      const std::int32_t code = body.draw(cell.column, cell.row, draws_here[i]);
      body.write(cell.column, cell.row, code);
      body.count(visit, code);
      --work.unknown_count;
    }
    std::swap(draws_here, draws_next);
  }
}

// Source batches: the cells of a batch are taken from the count tree
// together, a level at a time; the visits then know the cells of the visits
// after them and the window asks for the memory of their searches well
// before it is read. The next batch is taken at the start of this one.
template <typename Generator, typename Body>
void visit_in_batches(const Body& body, RealizationWork& work, Generator& generator,
                      std::int32_t sample_columns, const VisitProgress& progress,
                      std::int32_t batch_visits) {
  assert(batch_visits >= 1 && (batch_visits & (batch_visits - 1)) == 0 &&
         "the batch must be a power of two");
  RemainingEntries& remaining = work.visit_workspace.remaining;
  const std::int32_t visit_total = work.unknown_total;
  // Two batches in turn: visit i (from 0) takes slot i % (2 x batch).
  const std::size_t slot_mask = 2 * at(batch_visits) - 1;
  std::vector<std::int32_t> ranks(at(batch_visits));
  std::vector<std::int32_t> positions(at(batch_visits));
  std::vector<std::int32_t> columns(2 * at(batch_visits));
  std::vector<std::int32_t> rows(2 * at(batch_visits));
  std::vector<double> draws(2 * at(batch_visits));
  std::int32_t taken = 0;  // visits whose cell and draw value are known
  const auto take_batch = [&] {
    const std::int32_t count = std::min(batch_visits, visit_total - taken);
    const std::size_t first = at(taken) & slot_mask;
    draw_path_values(generator, visit_total, taken, count, ranks.data(), draws.data() + first);
    take_remaining_entries(remaining, ranks.data(), positions.data(), count);
    for (std::int32_t i = 0; i < count; ++i) {
      const PathCell cell = cell_at_position(positions[at(i)], sample_columns);
      columns[first + at(i)] = cell.column;
      rows[first + at(i)] = cell.row;
    }
    taken += count;
  };
  LookAheadWindow<Body, StageReuse::unless_near_between> window(body, columns.data(), rows.data(),
                                                                slot_mask, batch_visits);
  if (visit_total > 0) take_batch();
  for (std::int32_t index = 0; index < visit_total; ++index) {
    if ((index + 1) % PROGRESS_VISITS == 0 && progress) progress(index + 1, visit_total);
    if (index % batch_visits == 0 && taken < visit_total) take_batch();
    window.advance(index, visit_total);
    const std::size_t slot = at(index) & slot_mask;
    const std::int32_t code = window.draw(index, draws[slot]);
    body.write(columns[slot], rows[slot], code);
    body.count(index + 1, code);
    --work.unknown_count;
  }
}

// ---------------------------------------------------------------------------
// Source thread_batches: several threads in one realization. A visit's
// search reads only the cells within the radius of its own cell (in both
// directions), and its draw only what the search found; the path and the
// draw values come from the generator alone. So the visits of a batch whose
// cells lie farther than the radius from every earlier visit of the batch
// find the same neighbours on the map as it stood before the batch as they
// would one by one: those are searched and drawn by all the threads at
// once, against that map, and their classes written. Then one thread
// searches and draws, in path order on the map as it then stands, each
// visit that lies near an earlier one of its batch. Writing a visit changes
// nothing that another visit of the batch reads unless the two lie within
// the radius of each other, and then the later one is among those searched
// on the map as it then stands; so every class is the one drawn one by
// one, whatever the number of threads.

// A batch of the threaded source, in path order.
struct VisitBatch {
  std::int32_t count = 0;
  // The path's ranks, and each entry's node at the level where the threads
  // split the count tree (which tells the thread that walks it on) with its
  // rank among the entries under that node.
  std::vector<std::int32_t> ranks;
  std::vector<std::int32_t> split_nodes;
  // The same visits sorted by the thread that walks them on, in path order
  // within each thread's run (from walker_begin[w]), with each visit's
  // place in that order: every walker then writes only its own run of
  // these arrays, as threads writing into the same cache lines slow one
  // another down; the cells go back into path order after the walk.
  std::vector<std::int32_t> sorted_slots;
  std::vector<std::int32_t> sorted_ranks;
  std::vector<std::int32_t> sorted_positions;
  std::vector<std::int32_t> sorted_columns;
  std::vector<std::int32_t> sorted_rows;
  std::vector<std::int32_t> walker_begin;
  std::vector<std::int32_t> columns;
  std::vector<std::int32_t> rows;
  std::vector<double> draws;
  // The class drawn on the map as it stood before the batch; none where
  // near_earlier is set.
  std::vector<std::int32_t> codes;
  // 1 where an earlier visit of the batch lies within the radius in both
  // directions: the visit is searched once that one has its class.
  std::vector<std::uint8_t> near_earlier;
  // The visits where near_earlier is set, in path order: first the
  // free_near ones that no earlier of them lies near, which may be searched
  // at once when every other visit of the batch is written, then those
  // that must wait for an earlier one of them.
  std::vector<std::int32_t> near_visits;
  std::int32_t near_count = 0;
  std::int32_t free_near = 0;
  // As each member puts its share of the cells in path order (a run of
  // visit indices), it lists them for each band of the near-visit finders
  // that keeps their row and for the member that writes their block:
  // member m's list for band (or writer) b holds list_counts[m][b] visits
  // from list_capacity x (m x bands + b) on. A member then reads the lists
  // of its band (or blocks) of every member in turn, which gives its visits
  // in path order, rather than the whole batch.
  std::vector<std::int32_t> band_visits;
  std::vector<std::int32_t> band_counts;
  std::vector<std::int32_t> writer_visits;
  std::vector<std::int32_t> writer_counts;
  std::int32_t list_capacity = 0;
  std::int32_t list_members = 0;

  // Sizes the lists for `members` members, each putting at most `capacity` cells.
  void size_lists(std::int32_t members, std::int32_t capacity) {
    list_members = members;
    list_capacity = capacity;
    band_visits.assign(at(members) * at(members) * at(capacity), 0);
    writer_visits.assign(at(members) * at(members) * at(capacity), 0);
    band_counts.assign(at(members) * at(count_stride()), 0);
    writer_counts.assign(at(members) * at(count_stride()), 0);
  }
  // Each member's counts on cache lines of their own.
  std::int32_t count_stride() const { return std::max(list_members, 16); }
  std::size_t list_start(std::int32_t member, std::int32_t list) const {
    return (at(member) * at(list_members) + at(list)) * at(list_capacity);
  }
  std::size_t count_index(std::int32_t member, std::int32_t list) const {
    return at(member) * at(count_stride()) + at(list);
  }

  explicit VisitBatch(std::int32_t capacity)
      : ranks(at(capacity)),
        split_nodes(at(capacity)),
        sorted_slots(at(capacity)),
        sorted_ranks(at(capacity)),
        sorted_positions(at(capacity)),
        sorted_columns(at(capacity)),
        sorted_rows(at(capacity)),
        columns(at(capacity)),
        rows(at(capacity)),
        draws(at(capacity)),
        codes(at(capacity)),
        near_earlier(at(capacity)),
        near_visits(at(capacity)) {}
};

// The fewest free near visits of a batch (see list_near_visits) that the
// members search together, at the cost of one more meeting.
constexpr std::int32_t SHARED_NEAR_FROM = 8;

// Asks for the cache line at `address` to be written: the line comes
// owned by this core, rather than shared and then taken from the cores
// whose searches read it. Only a request, as request_line.
inline void request_line_to_write(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address, 1);
  asm volatile("" : : "r"(address));
#endif
}

// The visits ahead whose cell the writing thread asks for.
constexpr std::int32_t WRITE_AHEAD_VISITS = 16;

// Writing a cell's class changes its own byte of the byte map, a word of its
// row's bits and a word of its column's bits, which covers 64 rows. So the
// threads share the writing by blocks of 64 rows: the cells of different
// blocks share no word, and the blocks of a tile row of the byte map do not
// straddle a tile.
constexpr std::int32_t WRITE_BLOCK_ROWS = OCCUPANCY_WORD_BITS;
static_assert(WRITE_BLOCK_ROWS % CODE_TILE_SIDE == 0 && CODE_TILE_BORDER % CODE_TILE_SIDE == 0);

// Where a team of threads meets: it waits by spinning before it sleeps. The
// threads of a realization meet three times a batch, some tens of
// microseconds apart, and waking a sleeping thread can take longer than
// that: std::barrier, which sleeps at once, costs far more (measured on the
// team as it is now, 5000 x 5000 on 4 threads of an idle 15-processor
// machine: 283-298 ns a visit with std::barrier, 98-99 with this meeting,
// 163-170 on one thread). A member held up for long (the machine busy with
// other work) is waited for asleep, not with a core kept spinning.
// A member that fails abandons the meeting: every wait then returns false.
class SpinMeeting {
 public:
  explicit SpinMeeting(std::int32_t members) : members_(members) {}

  // True once every member has arrived; whatever a member wrote before
  // arriving is then visible to every other. False once the meeting is
  // abandoned.
  bool arrive_and_wait() {
    const std::uint32_t round = round_.load(std::memory_order_acquire);
    if (abandoned_.load(std::memory_order_acquire)) return false;
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == members_) {
      arrived_.store(0, std::memory_order_relaxed);
      round_.store(round + 1, std::memory_order_release);
      round_.notify_all();
      return !abandoned_.load(std::memory_order_acquire);
    }
    constexpr std::uint32_t SPINS_BEFORE_SLEEPING = 1U << 14;
    for (std::uint32_t spins = 0; round_.load(std::memory_order_acquire) == round; ++spins) {
      if (spins < SPINS_BEFORE_SLEEPING) {
        spin_pause();
      } else {
        round_.wait(round, std::memory_order_acquire);
      }
    }
    return !abandoned_.load(std::memory_order_acquire);
  }

  // Wakes every member that waits, and every later wait returns at once.
  void abandon() {
    abandoned_.store(true, std::memory_order_release);
    round_.fetch_add(1, std::memory_order_acq_rel);
    round_.notify_all();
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
  std::atomic<bool> abandoned_{false};
};

// Finds the visits of a batch that lie within the radius of an earlier one,
// on a grid of square buckets at least the radius wide: two such visits lie
// in the same bucket or in neighbouring ones. The buckets are few enough
// (two to eight for each visit of a batch) that they stay in a core's
// cache, and their side is a power of two, so that a cell's bucket takes a
// shift rather than a division (two divisions a visit and member made the
// finding of near visits cost as much as the searches).
// Each thread marks the visits of its own band of bucket rows, and keeps
// the buckets of that band and of the rows just outside it.
class NearVisitFinder {
 public:
  NearVisitFinder(const SearchBounds& bounds, std::int32_t batch_visits, std::int32_t band,
                  std::int32_t bands)
      : reach_(bounds.radius),
        side_shift_(side_shift(bounds, batch_visits)),
        bucket_columns_(((bounds.columns - 1) >> side_shift_) + 1),
        first_row_(static_cast<std::int32_t>(
            static_cast<std::int64_t>(((bounds.rows - 1) >> side_shift_) + 1) * band / bands)),
        end_row_(static_cast<std::int32_t>(
            static_cast<std::int64_t>(((bounds.rows - 1) >> side_shift_) + 1) * (band + 1) /
            bands)),
        heads_(at(bucket_columns_) * at(end_row_ - first_row_ + 2), -1),
        next_(at(batch_visits)) {}

  // The side of the buckets, as a power of two.
  static std::int32_t side_shift(const SearchBounds& bounds, std::int32_t batch_visits) {
    return static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(
        std::max(bounds.radius, bucket_side(bounds, batch_visits)) - 1)));
  }
  // Whether this band keeps the buckets of a bucket row.
  bool keeps(std::int32_t bucket_row) const {
    return bucket_row >= first_row_ - 1 && bucket_row <= end_row_;
  }

  // Sets near_earlier for the visits in band `band`, given the lists of
  // the visits whose rows it keeps.
  void mark(VisitBatch& batch, std::int32_t band) {
    for (std::int32_t member = 0; member < batch.list_members; ++member) {
      const std::int32_t* visits = batch.band_visits.data() + batch.list_start(member, band);
      const std::int32_t count = batch.band_counts[batch.count_index(member, band)];
      for (std::int32_t n = 0; n < count; ++n) {
        const std::int32_t j = visits[n];
        const std::int32_t column = batch.columns[at(j)];
        const std::int32_t row = batch.rows[at(j)];
        const std::int32_t bucket_row = (row - 1) >> side_shift_;
        const std::int32_t bucket_column = (column - 1) >> side_shift_;
        if (bucket_row >= first_row_ && bucket_row < end_row_) {
          bool near = false;
          for (std::int32_t y = bucket_row - 1; !near && y <= bucket_row + 1; ++y) {
            for (std::int32_t x = std::max(bucket_column - 1, 0);
                 !near && x <= std::min(bucket_column + 1, bucket_columns_ - 1); ++x) {
              for (std::int32_t k = heads_[bucket(x, y)]; !near && k >= 0; k = next_[at(k)]) {
                near = std::abs(batch.columns[at(k)] - column) <= reach_ &&
                       std::abs(batch.rows[at(k)] - row) <= reach_;
              }
            }
          }
          // Only the few near visits are written: the flags start at 0, and
          // the threads' bands lie mixed in them.
          if (near) batch.near_earlier[at(j)] = 1;
        }
        std::int32_t& head = heads_[bucket(bucket_column, bucket_row)];
        next_[at(j)] = head;
        head = j;
      }
    }
    // Only the buckets used are cleared, for the next batch.
    for (std::int32_t member = 0; member < batch.list_members; ++member) {
      const std::int32_t* visits = batch.band_visits.data() + batch.list_start(member, band);
      const std::int32_t count = batch.band_counts[batch.count_index(member, band)];
      for (std::int32_t n = 0; n < count; ++n) {
        const std::size_t j = at(visits[n]);
        heads_[bucket((batch.columns[j] - 1) >> side_shift_, (batch.rows[j] - 1) >> side_shift_)] =
            -1;
      }
    }
  }

 private:
  static std::int32_t bucket_side(const SearchBounds& bounds, std::int32_t batch_visits) {
    const double cells = static_cast<double>(bounds.columns) * static_cast<double>(bounds.rows);
    return std::max(16,
                    static_cast<std::int32_t>(std::ceil(std::sqrt(cells / (8.0 * batch_visits)))));
  }
  // Bucket rows first_row_ - 1 to end_row_ are kept (those outside the
  // raster stay empty).
  std::size_t bucket(std::int32_t x, std::int32_t y) const {
    return at(y - first_row_ + 1) * at(bucket_columns_) + at(x);
  }

  std::int32_t reach_;
  std::int32_t side_shift_;  // the buckets' side is 2^side_shift_
  std::int32_t bucket_columns_;
  std::int32_t first_row_;  // the band: bucket rows first_row_ to end_row_ - 1
  std::int32_t end_row_;
  std::vector<std::int32_t> heads_;  // the latest visit in each bucket, -1 for none
  std::vector<std::int32_t> next_;   // the visit before it in the same bucket
};

// The team of threads of one realization. A batch is taken from the count
// tree in two parts: the calling thread (member 0) draws its path and draw
// values, walks the top levels, where all entries meet, and sorts the
// entries by the member that walks them on; the other members then walk
// the levels below, each for the entries under its own share of the nodes
// of the level between, and the cells go back into path order. A batch has
// the visits that lie near an earlier one found and is searched, then
// written in two steps: each member writes the visits of its own blocks
// that no earlier visit of the batch lies near, then the near visits are
// searched (shared where they need no other near one) and the calling
// thread writes them in path order. The steps of three batches overlap:
// while batch b is searched, the next one has its lower levels walked and
// the one after its top levels; while b is written, the next one's cells
// go back into path order. Each member but the calling thread finds the
// near visits of its band before it searches, so that the searches, taken
// a chunk at a time, even out how long each member's share of the other
// steps took.
template <typename Generator, typename Body>
class VisitTeam {
 public:
  VisitTeam(const Body& body, RealizationWork& work, Generator& generator,
            std::int32_t sample_columns, const VisitPlan& plan, const VisitProgress& progress,
            const VisitTeamProbe& probe)
      : body_(body),
        work_(work),
        remaining_(work.visit_workspace.remaining),
        generator_(generator),
        sample_columns_(sample_columns),
        visit_total_(work.unknown_total),
        batch_visits_(plan.batch_visits),
        chunk_visits_(plan.search_chunk_visits),
        threads_(plan.visit_threads),
        progress_(progress),
        probe_(probe),
        batches_{VisitBatch(plan.batch_visits), VisitBatch(plan.batch_visits),
                 VisitBatch(plan.batch_visits)},
        own_visits_(at(plan.visit_threads), OwnVisits(plan.batch_visits)) {
    // Room for a near-visit finder per thread that may start; their buckets
    // are sized in prepare(), once the team is known, and a failure there
    // stops the helpers before any takes part.
    near_visits_.reserve(at(threads_));
    assert(batch_visits_ == plan.control_interval &&
           "proportion control works its factors out once a batch");
  }

  // Visits every unknown cell; returns once every member has stopped, and
  // rethrows the first failure of any.
  void run() {
    std::vector<std::jthread> helpers;
    try {
      // A thread that cannot be started leaves its share to the others.
      try {
        for (std::int32_t id = 1; id < threads_; ++id) {
          helpers.emplace_back([this, id] { take_part_when_told(id); });
        }
      } catch (const std::system_error&) {
      }
      team_ = static_cast<std::int32_t>(helpers.size()) + 1;
      if (probe_) probe_(0, VisitTeamStep::started);
      prepare();
      meeting_.emplace(team_);
    } catch (...) {
      fail(std::current_exception());
    }
    // The helpers are told to start, or to stop when preparing failed, and
    // are joined before anything they use goes.
    go_.store(failed() ? GO_STOP : GO_RUN, std::memory_order_release);
    go_.notify_all();
    if (!failed()) take_part(0);
    for (std::jthread& helper : helpers) helper.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Each thread's own visits to write: in an array of its own, as threads
  // that write into the same cache line slow one another down.
  struct OwnVisits {
    explicit OwnVisits(std::int32_t capacity) : visits(at(capacity)) {}
    std::vector<std::int32_t> visits;
  };

  static constexpr std::int32_t GO_WAIT = 0;
  static constexpr std::int32_t GO_RUN = 1;
  static constexpr std::int32_t GO_STOP = 2;

  // The split level, the finders and the first two batches, before any
  // helper takes part.
  void prepare() {
    // The calling thread, which starts every batch alone, finds no near
    // visits where others can.
    bands_ = std::max(team_ - 1, 1);
    for (std::int32_t band = 0; band < bands_; ++band) {
      near_visits_.emplace_back(body_.bounds(), batch_visits_, band, bands_);
    }
    // The highest level with two nodes or more for each thread but the
    // calling one: the levels above it are walked by the calling thread,
    // the others by the rest.
    for (std::int32_t level = remaining_.level_count - 1; level >= 0; --level) {
      if (entry_level_nodes(remaining_, level) >= 2 * (team_ - 1)) {
        split_level_ = level;
        break;
      }
    }
    split_nodes_ = entry_level_nodes(remaining_, split_level_);
    // Walker w walks on the entries under nodes split_nodes_ x w / walkers
    // to split_nodes_ x (w + 1) / walkers of the split level.
    walkers_ = std::max(team_ - 1, 1);
    node_walkers_.resize(at(split_nodes_));
    for (std::int32_t walker = 0; walker < walkers_; ++walker) {
      const auto first =
          static_cast<std::int32_t>(static_cast<std::int64_t>(split_nodes_) * walker / walkers_);
      const auto end = static_cast<std::int32_t>(static_cast<std::int64_t>(split_nodes_) *
                                                 (walker + 1) / walkers_);
      std::fill(node_walkers_.begin() + first, node_walkers_.begin() + end, walker);
    }
    walker_cursors_.resize(at(walkers_));
    // The bands that keep each bucket row, and the member that writes each
    // block of rows.
    const SearchBounds& bounds = body_.bounds();
    bucket_shift_ = NearVisitFinder::side_shift(bounds, batch_visits_);
    const std::int32_t bucket_rows = ((bounds.rows - 1) >> bucket_shift_) + 1;
    row_bands_begin_.assign(1, 0);
    for (std::int32_t bucket_row = 0; bucket_row < bucket_rows; ++bucket_row) {
      for (std::int32_t band = 0; band < bands_; ++band) {
        if (near_visits_[at(band)].keeps(bucket_row)) row_bands_.push_back(band);
      }
      row_bands_begin_.push_back(static_cast<std::int32_t>(row_bands_.size()));
    }
    for (std::int32_t block = 0; block * WRITE_BLOCK_ROWS < bounds.rows; ++block) {
      block_writers_.push_back(block % team_);
    }
    const std::int32_t share = (batch_visits_ + team_ - 1) / team_;
    for (VisitBatch& batch : batches_) {
      batch.walker_begin.assign(at(walkers_) + 1, 0);
      batch.size_lists(team_, share);
    }
    // The first batch is taken whole before the threads start, and the
    // second one started.
    start_batch(batches_[0]);
    for (std::int32_t walker = 0; walker < walkers_; ++walker) {
      take_own_entries(batches_[0], walker);
    }
    for (std::int32_t member = 0; member < team_; ++member) {
      put_cells_in_path_order(batches_[0], member);
    }
    if (generated_ < visit_total_) start_batch(batches_[1]);
  }

  void take_part_when_told(std::int32_t id) {
    std::int32_t go = GO_WAIT;
    while ((go = go_.load(std::memory_order_acquire)) == GO_WAIT) go_.wait(GO_WAIT);
    if (go == GO_RUN) take_part(id);
  }

  // One member's part of every batch, until the last is written or a
  // member fails.
  void take_part(std::int32_t id) {
    try {
      for (std::size_t turn = 0;; turn = (turn + 1) % batches_.size()) {
        VisitBatch& batch = batches_[turn];
        VisitBatch& next = batches_[(turn + 1) % batches_.size()];
        // The calling thread starts the batch after next while the others
        // walk on the next one (alone, it does both).
        if (next.count > 0 && team_ == 1) take_own_entries(next, 0);
        if (next.count > 0 && id > 0) take_own_entries(next, id - 1);
        if (id == 0) {
          VisitBatch& after_next = batches_[(turn + 2) % batches_.size()];
          after_next.count = 0;
          if (generated_ < visit_total_) start_batch(after_next);
        }
        if (team_ == 1) near_visits_[0].mark(batch, 0);
        if (id > 0) near_visits_[at(id) - 1].mark(batch, id - 1);
        search_chunks(batch);
        if (probe_) probe_(id, VisitTeamStep::searched);
        if (!meeting_->arrive_and_wait()) return;
        if (next.count > 0) put_cells_in_path_order(next, id);
        write_own_visits(batch, id);
        if (id == 0) list_near_visits(batch);
        if (probe_) probe_(id, VisitTeamStep::written);
        if (!meeting_->arrive_and_wait()) return;
        // Where enough near visits need no other near one, every member
        // takes a share of their searches.
        if (batch.free_near >= SHARED_NEAR_FROM) {
          search_free_near_visits(batch);
          if (!meeting_->arrive_and_wait()) return;
        }
        // In this step only the calling thread runs, so what it sets here
        // is read after the next meeting.
        if (id == 0) {
          write_near_visits(batch);
          finish_batch(batch);
        }
        if (!meeting_->arrive_and_wait()) return;
        if (finished_) return;
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // Draws a batch's values, in the order of the visits, walks its top
  // levels and sorts its entries by walker (in path order for each).
  void start_batch(VisitBatch& batch) {
    batch.count = std::min(batch_visits_, visit_total_ - generated_);
    draw_path_values(generator_, visit_total_, generated_, batch.count, batch.ranks.data(),
                     batch.draws.data());
    take_entries_to_level(remaining_, batch.ranks.data(), batch.split_nodes.data(), batch.count,
                          split_level_);
    std::fill(batch.walker_begin.begin(), batch.walker_begin.end(), 0);
    for (std::int32_t i = 0; i < batch.count; ++i) {
      ++batch.walker_begin[at(node_walkers_[at(batch.split_nodes[at(i)])]) + 1];
    }
    for (std::int32_t walker = 0; walker < walkers_; ++walker) {
      batch.walker_begin[at(walker) + 1] += batch.walker_begin[at(walker)];
      walker_cursors_[at(walker)] = batch.walker_begin[at(walker)];
    }
    for (std::int32_t i = 0; i < batch.count; ++i) {
      const std::int32_t node = batch.split_nodes[at(i)];
      const std::int32_t slot = walker_cursors_[at(node_walkers_[at(node)])]++;
      batch.sorted_slots[at(i)] = slot;
      batch.sorted_ranks[at(slot)] = batch.ranks[at(i)];
      batch.sorted_positions[at(slot)] = node;
    }
    std::fill_n(batch.near_earlier.begin(), batch.count, std::uint8_t{0});
    generated_ += batch.count;
  }

  // Walks the lower levels for walker `walker`'s run of the sorted entries,
  // and gives those visits their column and row.
  void take_own_entries(VisitBatch& batch, std::int32_t walker) {
    const std::int32_t first = batch.walker_begin[at(walker)];
    const std::int32_t end = batch.walker_begin[at(walker) + 1];
    take_entries_from_level(remaining_, batch.sorted_ranks.data() + first,
                            batch.sorted_positions.data() + first, end - first, split_level_);
    for (std::int32_t slot = first; slot < end; ++slot) {
      const PathCell cell = cell_at_position(batch.sorted_positions[at(slot)], sample_columns_);
      batch.sorted_columns[at(slot)] = cell.column;
      batch.sorted_rows[at(slot)] = cell.row;
    }
  }

  // Member `member` puts its share of the batch's cells in path order, and
  // lists them for the bands that keep their rows and for their writers.
  void put_cells_in_path_order(VisitBatch& batch, std::int32_t member) const {
    const auto first =
        static_cast<std::int32_t>(static_cast<std::int64_t>(batch.count) * member / team_);
    const auto end =
        static_cast<std::int32_t>(static_cast<std::int64_t>(batch.count) * (member + 1) / team_);
    std::int32_t* const band_visits = batch.band_visits.data() + batch.list_start(member, 0);
    std::int32_t* const writer_visits = batch.writer_visits.data() + batch.list_start(member, 0);
    std::int32_t* const band_counts = batch.band_counts.data() + batch.count_index(member, 0);
    std::int32_t* const writer_counts = batch.writer_counts.data() + batch.count_index(member, 0);
    std::fill_n(band_counts, team_, 0);
    std::fill_n(writer_counts, team_, 0);
    const auto capacity = at(batch.list_capacity);
    for (std::int32_t i = first; i < end; ++i) {
      const std::size_t slot = at(batch.sorted_slots[at(i)]);
      const std::int32_t row = batch.sorted_rows[slot];
      batch.columns[at(i)] = batch.sorted_columns[slot];
      batch.rows[at(i)] = row;
      const std::size_t bucket_row = at((row - 1) >> bucket_shift_);
      for (std::int32_t n = row_bands_begin_[bucket_row]; n < row_bands_begin_[bucket_row + 1];
           ++n) {
        const std::int32_t band = row_bands_[at(n)];
        band_visits[at(band) * capacity + at(band_counts[band]++)] = i;
      }
      const std::int32_t writer = block_writers_[at((row - 1) / WRITE_BLOCK_ROWS)];
      writer_visits[at(writer) * capacity + at(writer_counts[writer]++)] = i;
    }
  }

  // Claims chunks of the batch until none is left, and searches and draws
  // their visits on the map as it stood before the batch, which no thread
  // changes meanwhile: so every stage of the window holds at its visit.
  // The visits near an earlier one are searched too (while the others may
  // still be finding them), and searched again once those have their class.
  void search_chunks(VisitBatch& batch) {
    for (std::int32_t chunk = next_chunk_.fetch_add(chunk_visits_); chunk < batch.count;
         chunk = next_chunk_.fetch_add(chunk_visits_)) {
      const std::int32_t end = std::min(chunk + chunk_visits_, batch.count);
      LookAheadWindow<Body, StageReuse::frozen_map> window(
          body_, batch.columns.data(), batch.rows.data(), ~std::size_t{0}, batch_visits_);
      window.prime(chunk, end);
      for (std::int32_t visit = chunk; visit < end; ++visit) {
        window.advance(visit, end);
        batch.codes[at(visit)] = window.draw(visit, batch.draws[at(visit)]);
      }
    }
  }

  void write_own_visits(const VisitBatch& batch, std::int32_t member) {
    std::vector<std::int32_t>& own = own_visits_[at(member)].visits;
    std::int32_t own_count = 0;
    for (std::int32_t putter = 0; putter < batch.list_members; ++putter) {
      const std::int32_t* visits = batch.writer_visits.data() + batch.list_start(putter, member);
      const std::int32_t count = batch.writer_counts[batch.count_index(putter, member)];
      for (std::int32_t n = 0; n < count; ++n) {
        if (batch.near_earlier[at(visits[n])] == 0) own[at(own_count++)] = visits[n];
      }
    }
    const OccupancyMap& occupancy = body_.occupancy();
    for (std::int32_t n = 0; n < own_count; ++n) {
      if (n + WRITE_AHEAD_VISITS < own_count) {
        const std::size_t ahead = at(own[at(n + WRITE_AHEAD_VISITS)]);
        const std::int32_t column = batch.columns[ahead];
        const std::int32_t row = batch.rows[ahead];
        request_line_to_write(occupancy.map_codes.data() +
                              tiled_code_index(occupancy, column, row));
        request_line_to_write(occupancy.row_line(row) + (column - 1) / OCCUPANCY_WORD_BITS);
        request_line_to_write(occupancy.column_line(column) + (row - 1) / OCCUPANCY_WORD_BITS);
      }
      const std::size_t i = at(own[at(n)]);
      body_.write(batch.columns[i], batch.rows[i], batch.codes[i]);
    }
  }

  // Lists the batch's near visits, those that no earlier of them lies
  // within the radius of first. A near visit that no earlier near one lies
  // near has every visit within its reach before it written once the
  // others are, and no visit after it within its reach among those
  // written with it (that one would lie near it): so those are searched
  // together, and the rest one by one after them.
  void list_near_visits(VisitBatch& batch) {
    const std::int32_t reach = body_.bounds().radius;
    std::vector<std::int32_t>& near = all_near_;
    std::vector<std::int32_t>& chained = chained_near_;
    near.clear();
    chained.clear();
    for (std::int32_t i = 0; i < batch.count; ++i) {
      if (batch.near_earlier[at(i)] != 0) near.push_back(i);
    }
    // Free ones go to the front, in path order; the others follow in theirs.
    std::int32_t free_near = 0;
    for (std::size_t n = 0; n < near.size(); ++n) {
      const std::size_t visit = at(near[n]);
      bool free = true;
      for (std::size_t m = 0; free && m < n; ++m) {
        const std::size_t earlier = at(near[m]);
        free = std::abs(batch.columns[earlier] - batch.columns[visit]) > reach ||
               std::abs(batch.rows[earlier] - batch.rows[visit]) > reach;
      }
      if (free) {
        batch.near_visits[at(free_near++)] = near[n];
      } else {
        chained.push_back(near[n]);
      }
    }
    std::copy(chained.begin(), chained.end(), batch.near_visits.begin() + free_near);
    batch.near_count = static_cast<std::int32_t>(near.size());
    batch.free_near = free_near;
  }

  // Claims the free near visits one by one and searches and draws them.
  void search_free_near_visits(VisitBatch& batch) {
    for (std::int32_t n = next_near_.fetch_add(1); n < batch.free_near;
         n = next_near_.fetch_add(1)) {
      const std::size_t visit = at(batch.near_visits[at(n)]);
      batch.codes[visit] = body_.draw(batch.columns[visit], batch.rows[visit], batch.draws[visit]);
    }
  }

  // Writes the free near visits, drawn on their own where the members did
  // not share them, then searches, draws and writes the others in path order.
  void write_near_visits(VisitBatch& batch) {
    const bool searched = batch.free_near >= SHARED_NEAR_FROM;
    for (std::int32_t n = 0; n < batch.near_count; ++n) {
      const std::size_t visit = at(batch.near_visits[at(n)]);
      const std::int32_t column = batch.columns[visit];
      const std::int32_t row = batch.rows[visit];
      if (!searched || n >= batch.free_near) {
        batch.codes[visit] = body_.draw(column, row, batch.draws[visit]);
      }
      body_.write(column, row, batch.codes[visit]);
    }
  }

  // Counts the batch's visits and reports progress; a report that fails
  // ends the realization once the threads have.
  void finish_batch(const VisitBatch& batch) {
    const std::int32_t before = written_;
    written_ += batch.count;
    work_.unknown_count -= batch.count;
    body_.count_interval(batch.codes.data(), batch.count);
    next_chunk_.store(0);
    next_near_.store(0);
    for (std::int32_t done = (before / PROGRESS_VISITS + 1) * PROGRESS_VISITS;
         progress_ && done <= written_; done += PROGRESS_VISITS) {
      progress_(done, visit_total_);
    }
    finished_ = written_ == visit_total_;
  }

  // Keeps the first failure and stops every member at its next meeting.
  void fail(std::exception_ptr failure) {
    {
      const std::lock_guard<std::mutex> lock(failure_mutex_);
      if (!failure_) failure_ = std::move(failure);
    }
    failed_.store(true, std::memory_order_release);
    if (meeting_) meeting_->abandon();
  }
  bool failed() const { return failed_.load(std::memory_order_acquire); }

  const Body& body_;
  RealizationWork& work_;
  RemainingEntries& remaining_;
  Generator& generator_;
  const std::int32_t sample_columns_;
  const std::int32_t visit_total_;
  const std::int32_t batch_visits_;
  const std::int32_t chunk_visits_;
  const std::int32_t threads_;
  const VisitProgress& progress_;
  const VisitTeamProbe& probe_;
  std::array<VisitBatch, 3> batches_;
  std::vector<OwnVisits> own_visits_;
  std::vector<NearVisitFinder> near_visits_;

  std::int32_t team_ = 1;  // the threads that did start
  std::int32_t split_level_ = 0;
  std::int32_t split_nodes_ = 1;
  std::int32_t walkers_ = 1;
  std::int32_t bands_ = 1;                     // of the near-visit finders: member b + 1 has band b
  std::vector<std::int32_t> node_walkers_;     // the walker of each node of the split level
  std::vector<std::int32_t> walker_cursors_;   // the calling thread's, as it sorts a batch
  std::int32_t bucket_shift_ = 0;              // the near-visit finders' buckets' side, 2^this
  std::vector<std::int32_t> row_bands_begin_;  // by bucket row, from where row_bands_ lists
  std::vector<std::int32_t> row_bands_;        // the bands that keep it
  std::vector<std::int32_t> block_writers_;    // the member that writes each block of rows
  std::int32_t generated_ = 0;                 // visits whose path and draw values are drawn
  std::int32_t written_ = 0;
  bool finished_ = false;
  std::optional<SpinMeeting> meeting_;
  std::atomic<std::int32_t> next_chunk_{0};
  std::atomic<std::int32_t> next_near_{0};
  // The calling thread's, as it lists near visits.
  std::vector<std::int32_t> all_near_;
  std::vector<std::int32_t> chained_near_;
  std::atomic<std::int32_t> go_{GO_WAIT};
  std::atomic<bool> failed_{false};
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
};

// ---------------------------------------------------------------------------
// One realization's visits in the plan's source and layout.

template <CodeMapLayout LAYOUT, unsigned MODIFIERS, typename Generator>
void visit_in_layout(const RunInputs& inputs, RealizationWork& work, Generator& generator,
                     const VisitPlan& plan, const SearchBounds& bounds,
                     const VisitProgress& progress, const VisitTeamProbe& probe) {
  VisitWorkspace& workspace = work.visit_workspace;
  const VisitBody<LAYOUT, MODIFIERS> body(workspace, bounds, inputs);
  if constexpr ((MODIFIERS & CONTROLLED) != 0U) {
    start_control(workspace.control, inputs.proportion_control, work.working_grid,
                  inputs.sample_columns, inputs.sample_rows, inputs.parameters.class_count,
                  plan.control_interval);
  }
  if constexpr (LAYOUT == CodeMapLayout::rows) {
    visit_one_by_one(body, work, generator, inputs.sample_columns, progress);
  } else if (plan.source == VisitSource::thread_batches && work.unknown_total > 0) {
    VisitTeam<Generator, decltype(body)>(body, work, generator, inputs.sample_columns, plan,
                                         progress, probe)
        .run();
  } else {
    visit_in_batches(body, work, generator, inputs.sample_columns, progress, plan.batch_visits);
  }
  // The drawn codes go into the working raster in one pass in scan order,
  // rather than one write at a random place per visit that would push the
  // search's own memory out of the caches; each entry is a cell of its own,
  // so blocks of entries are shared by the threads.
  for_each_block(work.unknown_total, BLOCK_CELLS, plan.phase_threads,
                 [&](std::int64_t first, std::int64_t last) {
                   for (auto entry = static_cast<std::int32_t>(first); entry < last; ++entry) {
                     const std::int32_t column = work.unknown_cells.columns[at(entry)];
                     const std::int32_t row = work.unknown_cells.rows[at(entry)];
                     work.working_grid.at(column, row) =
                         workspace.occupancy.map_codes[static_cast<std::size_t>(
                             code_index_in<LAYOUT>(workspace.occupancy, column, row))];
                   }
                 });
}

// The variant of the draw's modifiers, chosen once per realization.
template <CodeMapLayout LAYOUT, typename Generator>
void visit_with_modifiers(unsigned modifiers, const RunInputs& inputs, RealizationWork& work,
                          Generator& generator, const VisitPlan& plan, const SearchBounds& bounds,
                          const VisitProgress& progress, const VisitTeamProbe& probe) {
  switch (modifiers) {
    case PLAIN:
      visit_in_layout<LAYOUT, PLAIN>(inputs, work, generator, plan, bounds, progress, probe);
      break;
    case CONTROLLED:
      visit_in_layout<LAYOUT, CONTROLLED>(inputs, work, generator, plan, bounds, progress, probe);
      break;
    case SOFT:
      visit_in_layout<LAYOUT, SOFT>(inputs, work, generator, plan, bounds, progress, probe);
      break;
    default:
      visit_in_layout<LAYOUT, CONTROLLED | SOFT>(inputs, work, generator, plan, bounds, progress,
                                                 probe);
      break;
  }
}

#ifndef NDEBUG
// Whether the kept path and occupancy are those the work's list and raster
// make: checked in debug builds before they are used.
bool kept_start_matches(const VisitStart& start, const RealizationWork& work,
                        const RunInputs& inputs, CodeMapLayout layout) {
  auto fresh = std::make_unique<VisitStart>();
  start_random_path(fresh->remaining, work.unknown_cells, work.unknown_total, inputs.sample_columns,
                    inputs.sample_rows);
  build_occupancy(fresh->occupancy, work.working_grid, inputs.sample_columns, inputs.sample_rows,
                  layout);
  return fresh->remaining.words == start.remaining.words &&
         fresh->remaining.nodes.size() == start.remaining.nodes.size() &&
         std::memcmp(fresh->remaining.nodes.data(), start.remaining.nodes.data(),
                     start.remaining.nodes.size() * sizeof(EntryCountNode)) == 0 &&
         fresh->remaining.level_start == start.remaining.level_start &&
         fresh->remaining.level_count == start.remaining.level_count &&
         fresh->occupancy.map_codes == start.occupancy.map_codes &&
         fresh->occupancy.row_bits == start.occupancy.row_bits &&
         fresh->occupancy.column_bits == start.occupancy.column_bits;
}
#endif

template <typename Generator>
void run_visits(const RunInputs& inputs, RealizationWork& work, Generator& generator,
                const VisitProgress& progress, const VisitTeamProbe& probe) {
  VisitWorkspace& workspace = work.visit_workspace;
  const SimulationParameters& parameters = inputs.parameters;
  const SearchBounds bounds{inputs.sample_columns, inputs.sample_rows, parameters.search_radius};
  const VisitPlan plan = work.visit_plan.value_or(
      plan_run_threads({bounds.columns, bounds.rows, bounds.radius}, 1, 1, 1).visits);
  const CodeMapLayout layout = code_layout_of(plan);

  // Every listed cell remains, and the occupancy follows the freshly copied
  // raster: both as the work's first realization made them, while its list
  // is current and the layout the same (realization_work.h).
  VisitStart& start = work.visit_start;
  const bool kept = work.unknown_cells_current && start.current && start.occupancy.layout == layout;
  assert(!kept || kept_start_matches(start, work, inputs, layout));
  {
    const PhaseTimer timer(RunPhase::random_path);
    if (kept) {
      workspace.remaining = start.remaining;
    } else {
      start_random_path(workspace.remaining, work.unknown_cells, work.unknown_total,
                        inputs.sample_columns, inputs.sample_rows);
    }
  }
  std::optional<PhaseTimer> start_timer(std::in_place, RunPhase::realization_start);
  if (kept) {
    workspace.occupancy = start.occupancy;
  } else {
    build_occupancy(workspace.occupancy, work.working_grid, inputs.sample_columns,
                    inputs.sample_rows, layout, plan.phase_threads);
    start.current = false;
    if (work.unknown_cells_current && plan.phase_threads <= 1 &&
        static_cast<std::int64_t>(inputs.sample_columns) * inputs.sample_rows <=
            KEPT_VISIT_START_CELLS) {
      start.remaining = workspace.remaining;
      start.occupancy = workspace.occupancy;
      start.current = true;
    }
  }
  const LagRule rule = run_lag_rule(inputs);
  prepare_search_tables(workspace.search_tables, bounds.radius, workspace.occupancy.code_stride,
                        rule);
  prepare_transition_rows(workspace.transition_rows, parameters, inputs.transition_table,
                          rule.anisotropic ? rule.ceiling : -1);
  start_timer.reset();
  const PhaseTimer visits_timer(RunPhase::visits);
  const unsigned modifiers = (inputs.proportion_control.on() ? CONTROLLED : PLAIN) |
                             (inputs.soft_data.empty() ? PLAIN : SOFT);
  if (layout == CodeMapLayout::tiles) {
    visit_with_modifiers<CodeMapLayout::tiles>(modifiers, inputs, work, generator, plan, bounds,
                                               progress, probe);
  } else {
    visit_with_modifiers<CodeMapLayout::rows>(modifiers, inputs, work, generator, plan, bounds,
                                              progress, probe);
  }
}

}  // namespace

void simulate_visits(const RunInputs& inputs, RealizationWork& work, UniformGenerator& generator,
                     const VisitProgress& progress, const VisitTeamProbe& probe) {
  run_visits(inputs, work, generator, progress, probe);
}

void simulate_visits(const RunInputs& inputs, RealizationWork& work, Pcg64Generator& generator,
                     const VisitProgress& progress, const VisitTeamProbe& probe) {
  run_visits(inputs, work, generator, progress, probe);
}

void simulate_visits(const RunInputs& inputs, RealizationWork& work, RunGenerator& generator,
                     const VisitProgress& progress, const VisitTeamProbe& probe) {
  std::visit([&](auto& g) { run_visits(inputs, work, g, progress, probe); }, generator);
}

}  // namespace catfield
