#include "estimate/run_estimate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "driver/category_grid.h"
#include "driver/run_error.h"
#include "estimate/diagnostic_report.h"
#include "estimate/pair_counts.h"
#include "estimate/parameter_text.h"
#include "estimate/training_raster.h"
#include "estimate/transition_model.h"

namespace catfield::estimate {

namespace {

bool name_taken(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return std::filesystem::exists(status) || status.type() == std::filesystem::file_type::symlink;
}

// Reads whitespace- or comma-separated integer groups, one group per line
// start, the rest of a group's last line ignored.
class GroupReader {
 public:
  GroupReader(std::istream& in, const std::string& file_name) : in_(in), file_name_(file_name) {}

  void read(std::int32_t* targets, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
      std::string line;
      if (!std::getline(in_, line)) {
        throw RunError(file_name_ + ": the file ends at line " + std::to_string(line_number_) +
                       " before the raster is complete");
      }
      ++line_number_;
      for (char& c : line) {
        if (c == ',' || c == '\t' || c == '\r') c = ' ';
      }
      std::istringstream tokens(line);
      std::string token;
      while (filled < count && tokens >> token) {
        std::size_t used = 0;
        long long value = 0;
        try {
          value = std::stoll(token, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used != token.size() || value < INT32_MIN || value > INT32_MAX) {
          throw RunError(file_name_ + ": line " + std::to_string(line_number_) + ": '" + token +
                         "' is not an integer");
        }
        targets[filled++] = static_cast<std::int32_t>(value);
      }
    }
  }

 private:
  std::istream& in_;
  const std::string& file_name_;
  std::int32_t line_number_ = 0;
};

TrainingRaster read_training_raster(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RunError(path + ": cannot open for reading: " + std::strerror(errno));
  GroupReader reader(in, path);
  std::int32_t size[2] = {0, 0};
  reader.read(size, 2);
  if (size[0] < 1 || size[1] < 1 || size[0] > MAX_GRID_DIM || size[1] > MAX_GRID_DIM) {
    throw RunError(path + ": raster size " + std::to_string(size[0]) + " x " +
                   std::to_string(size[1]) + " is outside 1 to " + std::to_string(MAX_GRID_DIM));
  }
  std::int32_t ignored[2] = {0, 0};
  reader.read(ignored, 2);
  auto grid = std::make_unique<CategoryGrid>();
  std::vector<std::int32_t> row_codes(static_cast<std::size_t>(size[0]));
  for (std::int32_t row = 1; row <= size[1]; ++row) {
    reader.read(row_codes.data(), row_codes.size());
    for (std::int32_t column = 1; column <= size[0]; ++column) {
      grid->at(column, row) = row_codes[static_cast<std::size_t>(column - 1)];
    }
  }
  return make_training_raster(size[0], size[1], *grid, path);
}

void write_output_file(const std::string& path, const std::string& bytes, bool force) {
  const std::string temporary = path + ".partial";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (fd < 0) throw RunError(path + ": cannot create: " + std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw RunError(path + ": cannot write: " + std::strerror(saved));
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const int result =
      force ? ::rename(temporary.c_str(), path.c_str()) : ::link(temporary.c_str(), path.c_str());
  const int saved = errno;
  ::unlink(temporary.c_str());
  if (result != 0) throw RunError(path + ": cannot create: " + std::strerror(saved));
}

const char* direction_word(PairDirection direction) {
  switch (direction) {
    case PairDirection::rows:
      return " along raster rows";
    case PairDirection::columns:
      return " along raster columns";
    case PairDirection::all:
      break;
  }
  return "";
}

}  // namespace

void run_estimate(const EstimateOptions& options, std::ostream& out, std::ostream& err) {
  // Refuse at once what would be refused at the end, before any work.
  if (!options.force) {
    for (const std::string* name : {&options.output, options.report ? &*options.report : nullptr}) {
      if (name != nullptr && name_taken(*name)) {
        throw RunError(*name + " exists; give --force to replace it");
      }
    }
  }
  if (options.report && *options.report == options.output) {
    throw RunError("--report and --output name the same file '" + options.output + "'");
  }

  const TrainingRaster raster = read_training_raster(options.input);
  const std::int32_t radius = options.radius.value_or(default_radius(raster.columns, raster.rows));
  const PairCounts counts = count_pairs(raster, radius, options.direction);
  bool any_pair = false;
  for (std::int32_t lag = 1; lag <= radius && !any_pair; ++lag)
    any_pair = counts.lag_total(lag) > 0;
  if (!any_pair) {
    throw RunError(options.input + ": no two known cells lie within lag " + std::to_string(radius) +
                   " of each other" + direction_word(options.direction) +
                   ": there is nothing to estimate transitions from");
  }

  const std::vector<double> proportions = class_proportions(raster);
  const TransitionEstimate empirical = empirical_transitions(counts);
  const MarkovFit fit = fit_markov_chain(counts, proportions);
  const TransitionEstimate fitted = markov_transitions(fit, radius);

  if (options.model == ModelKind::empirical) {
    if (const std::optional<EmptyRow> empty = find_empty_row(counts)) {
      throw RunError(options.input + ": no pair of known cells at lag " +
                     std::to_string(empty->lag) + direction_word(options.direction) +
                     " starts in class " + std::to_string(empty->from_class) +
                     ", so its empirical row is empty; use --model markov or a smaller --radius");
    }
  }

  ParameterFileContent content;
  content.seed = options.seed;
  content.realization_count = options.realizations;
  content.grid_columns = options.grid_columns.value_or(raster.columns);
  content.grid_rows = options.grid_rows.value_or(raster.rows);
  content.proportions = proportions;
  content.table = options.model == ModelKind::markov ? fitted : empirical;

  std::vector<std::string> warnings = sparse_class_warnings(raster, counts);
  if (options.model == ModelKind::empirical) {
    std::int32_t lags_with_zeros = 0;
    for (std::int32_t lag = 1; lag <= radius; ++lag) {
      bool zero = false;
      for (std::int32_t i = 1; i <= raster.class_count; ++i) {
        for (std::int32_t j = 1; j <= raster.class_count; ++j)
          zero = zero || counts.at(i, j, lag) == 0;
      }
      if (zero) ++lags_with_zeros;
    }
    if (lags_with_zeros > 0) {
      warnings.push_back("the empirical table has zero entries at " +
                         std::to_string(lags_with_zeros) + " of its " + std::to_string(radius) +
                         " lags: catfield's draw fails for a cell whose neighbours rule out every "
                         "class (--model markov has no zero entry)");
    }
  }
  for (const std::string& warning : warnings)
    err << "catfield-estimate: warning: " << warning << "\n";

  write_output_file(options.output, format_parameter_file(content), options.force);
  const std::string report =
      format_report({options, raster, counts, empirical, fit, fitted, warnings});
  if (options.report) {
    write_output_file(*options.report, report, options.force);
  } else {
    out << report;
  }
}

}  // namespace catfield::estimate
