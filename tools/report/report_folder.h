// Puts a finished report on disk all at once: the files go into a fresh
// hidden folder beside the target, which then takes the target's name in one
// rename, so that no reader ever sees half a report.
#pragma once

#include <filesystem>
#include <vector>

#include "report_page.h"

namespace catfield::report {

// Writes `files` as the folder `target`. When `target` exists the call fails,
// unless `replace` is set and `target` is an earlier report (a folder holding
// report.html), which is then swapped out atomically and removed. Throws
// RunError naming the path and the reason; nothing is left behind on failure.
void write_report_folder(const std::filesystem::path& target, const std::vector<ReportFile>& files,
                         bool replace);

}  // namespace catfield::report
