// The report of a run: its map images and one self-contained HTML page that
// shows the parameters, a legend, the maps and the charts.
#pragma once

#include <string>
#include <vector>

#include "run_report.h"

namespace catfield::report {

struct ReportFile {
  std::string name;   // within the report folder
  std::string bytes;  // whole content
};

// report.html first, then one PNG per map. The page refers to the images by
// their names beside it and loads nothing else.
std::vector<ReportFile> build_report_files(const RunReport& run, const ReportOptions& options);

}  // namespace catfield::report
