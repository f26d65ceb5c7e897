// The end-of-run files: OPCON.TXT, maxprob.TXT and proportions.txt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/model_parameters.h"
#include "output/realization_statistics.h"

namespace catfield {

// Throws RunError "cannot create OPCON.TXT: File exists" (or maxprob.TXT),
// the message the end of the run would give, when either summary raster name
// is taken in `directory` (empty: the current directory). A run checks this
// before its first realization, so that a stale summary file stops it before
// it writes anything, and again before its first end-of-run file.
void require_summary_names_free(const std::filesystem::path& directory = {});

// The summary names OPCON.TXT, maxprob.TXT and proportions.txt of a
// directory (empty: the current directory) taken by one run from its start
// to its end, so that a second run started there meanwhile stops before its
// first realization instead of after its last: the end-of-run names are
// fixed, and two runs can never both write them. Nothing is written to take
// them: the run holds a lock on the directory itself, which the system drops
// when the run ends in any way, a kill included. On a file system without
// such locks the names are not held, and the end of the run still never
// replaces a summary raster.
class SummaryNamesReservation {
 public:
  // Throws RunError, before anything is written: "cannot create files in
  // <directory>: <reason>" when the directory cannot take new files;
  // "<directory>: another catfield run ..." when a run there holds the
  // names; and the message of require_summary_names_free.
  explicit SummaryNamesReservation(const std::filesystem::path& directory = {});
  ~SummaryNamesReservation();
  SummaryNamesReservation(const SummaryNamesReservation&) = delete;
  SummaryNamesReservation& operator=(const SummaryNamesReservation&) = delete;

 private:
  int fd_ = -1;
};

// Writes OPCON.TXT, maxprob.TXT and proportions.txt in that order in the
// current directory from statistics whose end-of-run values are computed
// (most probable classes, proportion summary). OPCON.TXT and maxprob.TXT are
// created as new files, both or neither: when either name is taken by then,
// neither is written. proportions.txt replaces any earlier one. Throws
// RunError, before writing anything, when no realization was valid, and when a
// file cannot be created or written. The two rasters are made on up to
// `threads` threads, with the same bytes as on one.
void write_summary_files(const RealizationStatistics& statistics,
                         const SimulationParameters& parameters, std::int32_t threads = 1);

// The same in `directory` (empty: the current directory).
void write_summary_files(const std::filesystem::path& directory,
                         const RealizationStatistics& statistics,
                         const SimulationParameters& parameters, std::int32_t threads = 1);

// The lines of proportions.txt from summarised statistics, each with CR LF.
std::string proportions_text(const RealizationStatistics& statistics,
                             const SimulationParameters& parameters);

}  // namespace catfield
