// The summary files of a run, written after the probability rasters in a
// fixed order: the most probable class, its probability, the proportions.
#include "output/summary_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/file_names.h"
#include "core/run_error.h"
#include "input/parallel_work.h"
#include "output/file_placement.h"
#include "output/raster_files.h"
#include "output/text_format.h"

namespace catfield {
namespace {

constexpr std::string_view LINE_END = "\r\n";

std::filesystem::path in_directory(const std::filesystem::path& directory, std::string_view name) {
  return directory.empty() ? std::filesystem::path(name) : directory / name;
}

}  // namespace

std::string proportions_text(const RealizationStatistics& statistics,
                             const SimulationParameters& parameters) {
  const std::int32_t class_count = parameters.class_count;
  std::string text;
  for (std::int32_t r = 1; r <= parameters.realization_count; ++r) {
    append_integer_field(text, r, 4);
    for (std::int32_t k = 1; k <= class_count; ++k) {
      append_fixed_field(text, statistics.proportion(r, k), 8, 4);
    }
    text.append(LINE_END);
  }
  text.append("TT");
  for (std::int32_t k = 1; k <= class_count; ++k) {
    append_fixed_field(text, statistics.overall_proportions[static_cast<std::size_t>(k - 1)], 8, 4);
  }
  text.append(LINE_END);
  text.append(free_format_line({std::string_view("Valid: "), statistics.valid_realization_count}));
  text.append(LINE_END);
  return text;
}

void require_summary_names_free(const std::filesystem::path& directory) {
  for (const std::string_view name : {MOST_PROBABLE_FILE_NAME, MAX_PROBABILITY_FILE_NAME}) {
    const std::filesystem::path path = in_directory(directory, name);
    if (name_is_taken(path)) {
      throw RunError("cannot create " + path.string() + ": " + std::strerror(EEXIST));
    }
  }
}

SummaryNamesReservation::SummaryNamesReservation(const std::filesystem::path& directory) {
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
  require_writable_directory(directory);
  fd_ = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    throw RunError("cannot open the directory " + where.string() + ": " + std::strerror(errno));
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd_);
    fd_ = -1;
    throw RunError(
        "cannot create " + in_directory(directory, MOST_PROBABLE_FILE_NAME).string() +
        ": another catfield run in " +
        (directory.empty() ? std::string("this directory") : directory.string()) +
        " has taken the names OPCON.TXT, maxprob.TXT and proportions.txt; nothing written (let "
        "it finish, or run in another directory)");
  }
  // Any other failure to lock says the file system has no such locks: the
  // run goes on without them.
  try {
    require_summary_names_free(directory);
  } catch (const RunError&) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
}

SummaryNamesReservation::~SummaryNamesReservation() {
  if (fd_ >= 0) ::close(fd_);
}

void write_summary_files(const std::filesystem::path& directory,
                         const RealizationStatistics& statistics,
                         const SimulationParameters& parameters, std::int32_t threads) {
  // Without a valid realization there is nothing to summarise; refused before
  // any summary file appears, so that a run never leaves a partial set.
  if (statistics.valid_realization_count == 0) {
    throw RunError("no realization was valid; no summary file was written");
  }
  const std::int32_t columns = parameters.grid_columns;
  const std::int32_t rows = parameters.grid_rows;

  // The largest probability of a cell is that of its most probable class, one
  // of the values count / valid realizations, formatted once each.
  const ProbabilityFields fields = probability_fields(statistics);
  const auto max_probability_row = [&](std::string& text, std::int32_t r) {
    constexpr std::size_t WIDTH = 8;
    const std::size_t start = text.size();
    text.resize(start + WIDTH * static_cast<std::size_t>(std::max(columns, 0)));
    char* field = text.data() + start;
    std::string other;
    for (std::int32_t c = 1; c <= columns; ++c, field += WIDTH) {
      const std::int32_t best = statistics.most_probable_class.at(c, r);
      const std::uint32_t count = best >= 1 && best <= statistics.class_counts.classes()
                                      ? statistics.class_counts.at(c, r, best)
                                      : std::uint32_t{0};
      const float value = statistics.max_probability.at(c, r);
      if (count < fields.values.size() && fields.values[count] == value) {
        std::memcpy(field, fields.text.data() + count * WIDTH, WIDTH);
      } else {
        other.clear();
        append_fixed_field(other, value, static_cast<std::int32_t>(WIDTH), 4);
        std::memcpy(field, other.data(), WIDTH);
      }
    }
  };
  // Both rasters are written at once, each with half the threads; should
  // both fail, the failure of OPCON.TXT is the one reported, as when they are
  // written in turn.
  StagedFile classes(in_directory(directory, MOST_PROBABLE_FILE_NAME));
  StagedFile probabilities(in_directory(directory, MAX_PROBABILITY_FILE_NAME));
  const std::int32_t at_once = threads >= 2 ? 2 : 1;
  const std::int32_t threads_per_file = std::max(threads / at_once, 1);
  run_tasks(2, at_once, [&](std::int64_t file) {
    if (file == 0) {
      write_raster_text(
          classes, columns, rows,
          [&](std::string& text, std::int32_t r) {
            append_integer_row(text, statistics.most_probable_class, columns, r);
          },
          threads_per_file, least_integer_row_bytes(columns));
      classes.start_flush();
    } else {
      write_raster_text(probabilities, columns, rows, max_probability_row, threads_per_file,
                        least_probability_row_bytes(columns));
      probabilities.start_flush();
    }
  });
  // Both on the disk before either is named, flushed at once on threads
  // that only wait for the disk; a failure of OPCON.TXT is the one reported,
  // as when they are written in turn.
  run_tasks(2, 2, [&](std::int64_t file) {
    if (file == 0) {
      classes.flush();
    } else {
      probabilities.flush();
    }
  });

  // The most probable class and its probability describe one another: a
  // directory never holds this run's one next to another run's other.
  name_together_as_new({&classes, &probabilities});

  replace_file(in_directory(directory, PROPORTIONS_FILE_NAME),
               proportions_text(statistics, parameters));
}

void write_summary_files(const RealizationStatistics& statistics,
                         const SimulationParameters& parameters, std::int32_t threads) {
  write_summary_files({}, statistics, parameters, threads);
}

}  // namespace catfield
