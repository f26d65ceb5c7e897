// Puts a finished report on disk all at once: the files go into a fresh
// hidden folder beside the target, which then takes the target's name in one
// rename, so that no reader ever sees half a report. A marker file in the
// folder lists what the report wrote, so that a later --force recognises the
// folder as a report and replaces nothing else.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "report_page.h"

namespace catfield::report {

// The marker a report folder holds beside its page and images: its first
// line is REPORT_MARKER_HEADING, then one line per file the report wrote.
inline constexpr std::string_view REPORT_MARKER_NAME = ".catfield-report";
inline constexpr std::string_view REPORT_MARKER_HEADING =
    "catfield-report folder: every file listed below was written by catfield-report";

// Writes `files` (and the marker) as the folder `target`. When `target`
// exists the call fails, unless `replace` is set and `target` is an earlier
// report: a real folder (not a link) holding the marker and nothing but the
// files its marker lists, which is then swapped out atomically and removed.
// A target that is or holds any of `kept` (the run directory and the files
// the report read) is refused even then. Throws RunError naming the path and
// the reason; nothing is left behind on failure, and nothing of an existing
// target is touched when it is refused.
// An earlier report is checked once more after the swap, where it then lies:
// anything put into it meanwhile is not the tool's, and the swap is undone.
// `before_swap`, when given, runs between the first check and the swap (a
// seam for tests that change the folder in that moment).
void write_report_folder(const std::filesystem::path& target, const std::vector<ReportFile>& files,
                         bool replace, const std::vector<std::filesystem::path>& kept,
                         const std::function<void()>& before_swap = {});

}  // namespace catfield::report
