// Checks of a run's inputs that lead to warnings only: the run and its
// results stay exactly as they would be without them.
#include "input/input_warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/file_names.h"
#include "core/generator_seed.h"
#include "core/run_error.h"

namespace catfield {

namespace {

// Looks over a run's inputs without changing them and words whatever is unusual as warning texts.
// input_warnings collects these in a fixed order: missing lags, transition table, marginal
// proportions, raster sizes; report_input_warnings passes each one to report_warning. Both lag
// checks use the same test for a lag without probabilities, so an all-zero lag is left to the
// missing-lag warning and is not reported again for its row sums. The two seed checks are not part
// of that collection and have to be called on their own.
bool lag_has_probabilities(const RunInputs& inputs, std::int32_t lag) {
  const std::int32_t class_count = inputs.parameters.class_count;
  for (std::int32_t from = 1; from <= class_count; ++from) {
    for (std::int32_t to = 1; to <= class_count; ++to) {
      // Any entry other than zero counts, a negative one too, so such a lag goes on to the table
      // checks instead of passing for missing.
      if (inputs.transition_table.at(from, to, lag) != 0.0) return true;
    }
  }
  return false;
}

// "2, 5-7, 10" for the lags 2, 5, 6, 7 and 10.
std::string lag_ranges(const std::vector<std::int32_t>& lags) {
  std::string text;
  for (std::size_t i = 0; i < lags.size();) {
    // Moves to the end of the consecutive stretch that starts at i, which needs the lags in
    // ascending order without duplicates. For 2, 5, 6, 7, 10 with i at 1, last stops at 3, "5-7"
    // is added and i goes on at 4.
    std::size_t last = i;
    while (last + 1 < lags.size() && lags[last + 1] == lags[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(lags[i]);
    if (last > i) {
      text += '-';
      text += std::to_string(lags[last]);
    }
    i = last + 1;
  }
  return text;
}

std::optional<std::string> missing_lag_warning(const RunInputs& inputs) {
  // The table is read for every class up to class_count, so a count outside its extent ends the
  // check before any access.
  if (inputs.parameters.class_count < 1 ||
      inputs.parameters.class_count > inputs.transition_table.class_extent()) {
    return std::nullopt;
  }
  // The table is asked for no lag above MAX_LAG, while the message still shows the full
  // search_radius. A radius below 1 leaves the loop empty and gives no warning.
  const std::int32_t radius = std::min(inputs.parameters.search_radius, MAX_LAG);
  std::vector<std::int32_t> missing;
  for (std::int32_t lag = 1; lag <= radius; ++lag) {
    if (!lag_has_probabilities(inputs, lag)) missing.push_back(lag);
  }
  if (missing.empty()) return std::nullopt;
  return std::string(PARAMETER_FILE_NAME) +
         ": no transition probabilities (no lag block, or only zeros) for lag" +
         std::string(missing.size() > 1 ? "s " : " ") + lag_ranges(missing) +
         " within search_radius " + std::to_string(inputs.parameters.search_radius) +
         ": a cell with a neighbour at such a lag fails its draw";
}

// A probability or a sum as the file's writer would recognise it: enough
// digits that 0.99899999 never shows as 0.999.
std::string shown_number(double value) {
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.10g", value);
  return shown;
}

// Decimal fractions are seldom exact in a double: ten times 0.1 adds up to slightly less than 1,
// hence a tolerance. A NaN sum compares false and so counts as off.
bool sums_to_one(double sum) {
  return std::fabs(sum - 1.0) <= PROBABILITY_SUM_TOLERANCE;
}

std::optional<std::string> marginal_warning(const RunInputs& inputs) {
  const std::int32_t class_count = inputs.parameters.class_count;
  double sum = 0.0;
  // Bounded by MAX_CATEGORIES as well, so a larger class_count does not index past the
  // proportions; p(k) sits at index k - 1.
  for (std::int32_t k = 1; k <= class_count && k <= MAX_CATEGORIES; ++k) {
    sum += inputs.parameters.marginal_proportions[static_cast<std::size_t>(k - 1)];
  }
  // A positive sum can still be normalised and at most earns the milder message. Zero, a negative
  // sum and NaN all fail this test and get the message after the block.
  if (sum > 0.0) {
    if (sums_to_one(sum)) return std::nullopt;
    return "PARAMETERS.TXT: the marginal proportions p(1)..p(" + std::to_string(class_count) +
           ") sum to " + shown_number(sum) +
           ", not 1: they are used as given (a cell without any neighbour draws from them "
           "normalised)";
  }
  char shown[32];
  std::snprintf(shown, sizeof shown, "%g", sum);
  return std::string(PARAMETER_FILE_NAME) + ": the marginal proportions sum to " + shown +
         ", not a positive value: a cell without any neighbour has no class distribution";
}

// The entries of the lag blocks that cannot be probabilities, and the rows
// that cannot be distributions. The run uses them exactly as given; one
// warning per kind names the first case in the order of the file's blocks
// (lag, then row, then column) and how many there are.
struct TableFinding {
  // Counts every case found, while the fields below describe the first one only.
  std::int32_t count = 0;
  std::int32_t lag = 0;
  std::int32_t row = 0;
  std::int32_t column = 0;
  double value = 0.0;    // the entry, or the row's sum for a row finding
  double row_sum = 0.0;  // the sum of the first finding's row

  void add(std::int32_t at_lag, std::int32_t at_row, std::int32_t at_column, double at_value,
           double sum) {
    // The comparison sees the count before the increment, so only the first call stores its case
    // and later ones just add to the number. That the first is also the lowest lag, row and column
    // rests on the caller's loop order.
    if (count++ > 0) return;
    lag = at_lag;
    row = at_row;
    column = at_column;
    value = at_value;
    row_sum = sum;
  }
};

// count includes the case already named in the message: 1 gives nothing, 2 gives " (and 1 more
// entry)", 5 gives " (and 4 more entries)".
std::string more_of(std::int32_t count, const char* one, const char* many) {
  if (count <= 1) return "";
  return " (and " + std::to_string(count - 1) + " more " + (count == 2 ? one : many) + ")";
}

std::string entry_warning(const TableFinding& finding, const char* problem) {
  return "PARAMETERS.TXT: transition probability T(" + std::to_string(finding.row) + "," +
         std::to_string(finding.column) + "," + std::to_string(finding.lag) +
         ") = " + shown_number(finding.value) + " at lag " + std::to_string(finding.lag) +
         ", row " + std::to_string(finding.row) + " (row sum " + shown_number(finding.row_sum) +
         ") is " + problem + more_of(finding.count, "entry", "entries") + ": used as given";
}

std::vector<std::string> transition_table_warnings(const RunInputs& inputs) {
  const std::int32_t class_count = inputs.parameters.class_count;
  std::vector<std::string> warnings;
  if (class_count < 1 || class_count > MAX_CATEGORIES) return warnings;
  TableFinding negative;
  TableFinding above_one;
  TableFinding row_sums;
  // A lag without any probability has no block in the file (or an all-zero
  // one); the missing-lag warning covers those within the search radius.
  for (std::int32_t lag = 1; lag <= MAX_LAG; ++lag) {
    // The loop runs over every lag of the table, not just those within the search radius, so
    // oddities in lags beyond it are reported too.
    if (!lag_has_probabilities(inputs, lag)) continue;
    for (std::int32_t from = 1; from <= class_count; ++from) {
      // Summed in a pass of its own, because an entry finding records the sum of its whole row and
      // the entry may stand in the first column.
      double sum = 0.0;
      for (std::int32_t to = 1; to <= class_count; ++to) {
        sum += inputs.transition_table.at(from, to, lag);
      }
      for (std::int32_t to = 1; to <= class_count; ++to) {
        const double value = inputs.transition_table.at(from, to, lag);
        // The three findings are independent. A row of -0.1 and 1.1 adds to both entry findings
        // though its sum is 1; a row of 0.5 and 0.2 adds to the row sums alone.
        if (value < 0.0) negative.add(lag, from, to, value, sum);
        if (value > 1.0) above_one.add(lag, from, to, value, sum);
      }
      // A row finding has no column, hence the 0, and its sum serves as the value shown.
      if (!sums_to_one(sum)) row_sums.add(lag, from, 0, sum, sum);
    }
  }
  if (negative.count > 0) warnings.push_back(entry_warning(negative, "negative"));
  if (above_one.count > 0) warnings.push_back(entry_warning(above_one, "above 1"));
  if (row_sums.count > 0) {
    warnings.push_back("PARAMETERS.TXT: the transition probabilities of lag " +
                       std::to_string(row_sums.lag) + ", row " + std::to_string(row_sums.row) +
                       " (from class " + std::to_string(row_sums.row) + ") sum to " +
                       shown_number(row_sums.value) + ", not 1" +
                       more_of(row_sums.count, "row", "rows") +
                       ": used as given (each cell's distribution is normalised)");
  }
  return warnings;
}

std::optional<std::string> size_warning(const RunInputs& inputs) {
  const SimulationParameters& parameters = inputs.parameters;
  // Each flag looks at columns and rows together, so both can hold at once: an output of 10 x 4
  // against a sample of 8 x 6 exceeds it in columns and falls short in rows, and the text then
  // carries both parts.
  const bool grid_beyond_sample =
      parameters.grid_columns > inputs.sample_columns || parameters.grid_rows > inputs.sample_rows;
  const bool sample_beyond_grid =
      inputs.sample_columns > parameters.grid_columns || inputs.sample_rows > parameters.grid_rows;
  if (!grid_beyond_sample && !sample_beyond_grid) return std::nullopt;
  std::string text = "the output raster is " + std::to_string(parameters.grid_columns) + " x " +
                     std::to_string(parameters.grid_rows) +
                     " (PARAMETERS.TXT) but the sample raster is " +
                     std::to_string(inputs.sample_columns) + " x " +
                     std::to_string(inputs.sample_rows) + " (SAMPLES.TXT):";
  if (grid_beyond_sample) text += " output cells beyond the sample raster are written as 0";
  if (grid_beyond_sample && sample_beyond_grid) text += ";";
  if (sample_beyond_grid)
    text += " sample cells beyond the output raster are simulated but not written";
  return text;
}

}  // namespace

std::optional<std::string> seed_reduction_warning(const RunInputs& inputs) {
  const std::int32_t seed = inputs.parameters.seed;
  const std::int32_t reduced = usable_seed(seed);
  // Whether to warn rests on usable_seed's result alone, so this follows whatever rule that
  // function applies.
  if (reduced == seed) return std::nullopt;
  return "PARAMETERS.TXT line " + std::to_string(inputs.seed_line) + ": seed " +
         std::to_string(seed) +
         (seed < 0 ? " is negative" : " is above " + std::to_string(LARGEST_DIRECT_SEED)) +
         "; the generator starts from " + std::to_string(reduced) + " instead (the seed modulo " +
         std::to_string(GENERATOR_MODULUS) + ")";
}

std::optional<std::string> seed_warning(std::int32_t seed) {
  // The sequence of a seed is that of its remainder modulo 524288. With
  // remainder 2^j x (odd), each factor 2 halves the period of 131072.
  std::int32_t state = seed % GENERATOR_MODULUS;
  // The remainder takes the sign of the seed in C++: -3 stays -3 and becomes 524285 here.
  if (state < 0) state += GENERATOR_MODULUS;
  const std::string prefix = std::string(PARAMETER_FILE_NAME) + ": seed " + std::to_string(seed);
  if (state == 0) return prefix + " makes the generator constant: every uniform number is 0.0";
  std::int32_t twos = 0;
  // Ends only because a state of 0 has returned above. The state is below 2^19, so twos is at most
  // 18, and 18 means exactly 262144, half the modulus.
  while (state % 2 == 0) {
    state /= 2;
    ++twos;
  }
  if (twos == 0) return std::nullopt;
  if (twos == 18) return prefix + " makes the generator constant: every uniform number is 0.5";
  // Seed 24 is 2^3 x 3, so the period is 1 << 14 = 16384. With 17 factors the shift would give 1,
  // so that case is set to 2 directly, the same as for 16.
  const std::int32_t period = twos >= 17 ? 2 : std::int32_t{1} << (17 - twos);
  return prefix + " is even (a multiple of 2^" + std::to_string(twos) +
         "): the generator repeats after " + std::to_string(period) + " numbers instead of 131072";
}

std::vector<std::string> input_warnings(const RunInputs& inputs) {
  std::vector<std::string> warnings;
  if (auto warning = missing_lag_warning(inputs)) warnings.push_back(std::move(*warning));
  for (std::string& warning : transition_table_warnings(inputs)) {
    warnings.push_back(std::move(warning));
  }
  // Taken by value because the elements of a braced list are const: only a copy can have its text
  // moved out.
  for (auto warning : {marginal_warning(inputs), size_warning(inputs)}) {
    if (warning) warnings.push_back(std::move(*warning));
  }
  return warnings;
}

void report_input_warnings(const RunInputs& inputs) {
  for (const std::string& warning : input_warnings(inputs)) report_warning(warning);
}

}  // namespace catfield
