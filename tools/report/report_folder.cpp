#include "report_folder.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "core/run_error.h"
#include "output/file_placement.h"

namespace catfield::report {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const fs::path& path, const std::string& reason) {
  throw RunError(path.string() + ": " + reason);
}

// The marker's text for a report of these files.
std::string marker_text(const std::vector<ReportFile>& files) {
  std::string text(REPORT_MARKER_HEADING);
  text.push_back('\n');
  for (const ReportFile& file : files) text += file.name + "\n";
  return text;
}

// The names an earlier report's marker lists; nothing when `folder` holds no
// marker of this tool (missing, not a regular file, or another first line).
std::optional<std::set<std::string>> marker_names(const fs::path& folder) {
  const fs::path marker = folder / REPORT_MARKER_NAME;
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(marker, error))) return std::nullopt;
  std::ifstream in(marker, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != REPORT_MARKER_HEADING) return std::nullopt;
  std::set<std::string> names;
  while (std::getline(in, line)) {
    if (!line.empty()) names.insert(line);
  }
  if (in.bad()) return std::nullopt;
  return names;
}

// True when `inner` is `outer` or lies inside it, both taken as the file
// system resolves them (links followed); compared by device and inode
// along the way up from `inner`, so that no spelling hides the run.
bool is_within(const fs::path& inner, const fs::path& outer) {
  struct stat outer_status {};
  if (stat(outer.c_str(), &outer_status) != 0) return false;
  std::error_code error;
  fs::path step = fs::weakly_canonical(fs::absolute(inner, error), error);
  if (error) return false;
  while (true) {
    struct stat status {};
    if (stat(step.c_str(), &status) == 0 && status.st_dev == outer_status.st_dev &&
        status.st_ino == outer_status.st_ino) {
      return true;
    }
    if (!step.has_relative_path()) return false;
    step = step.parent_path();
  }
}

// Refuses to replace anything but an earlier report holding only its own
// files, and anything that holds the run. `folder` is inspected; messages name
// `target`, the folder's name as the user gave it.
void check_replaceable(const fs::path& folder, const fs::path& target,
                       const std::vector<fs::path>& kept) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder, error))) {
    fail(target, "exists and is not a folder of an earlier report: not replacing it");
  }
  for (const fs::path& path : kept) {
    if (is_within(path, folder)) {
      fail(target, "holds " + path.string() +
                       ", which this report reads: not replacing it (write the report "
                       "elsewhere with --output)");
    }
  }
  const auto listed = marker_names(folder);
  if (!listed) {
    fail(target, "exists and is not an earlier report of catfield-report (it holds no " +
                     std::string(REPORT_MARKER_NAME) +
                     " marker): not replacing it; remove it yourself, or write the report "
                     "elsewhere with --output");
  }
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name == REPORT_MARKER_NAME) continue;
    if (!listed->contains(name) || !it->is_regular_file(error) || it->is_symlink(error)) {
      fail(target, "holds " + name +
                       ", which catfield-report did not write: not replacing it (move that "
                       "away first)");
    }
  }
  if (error) fail(target, "cannot list the folder: " + error.message());
}

}  // namespace

void write_report_folder(const fs::path& given_target, const std::vector<ReportFile>& files,
                         bool replace, const std::vector<fs::path>& kept,
                         const std::function<void()>& before_swap) {
  fs::path target = given_target.lexically_normal();
  if (!target.has_filename()) target = target.parent_path();  // "out/" names "out"
  std::error_code error;
  const auto status = fs::symlink_status(target, error);
  const bool exists = fs::exists(status);
  if (exists && !replace) fail(target, "exists already: remove it, or pass --force to replace it");
  if (exists) check_replaceable(target, target, kept);

  // The report is prepared in a hidden folder beside the target, which then
  // takes the target's name in one step.
  std::string prefix(".");
  prefix.append(target.filename().string());
  prefix.append(".tmp-");
  StagingDirectory scratch(target.parent_path(), prefix, StagingDirectory::Access::as_new_folder);
  for (const ReportFile& file : files) create_new_file(scratch / file.name, file.bytes);
  create_new_file(scratch / REPORT_MARKER_NAME, marker_text(files));

  if (!exists) {
    try {
      scratch.become_folder(target);
    } catch (const NameTaken&) {
      fail(target, "exists already: remove it, or pass --force to replace it");
    }
    return;
  }
  // The new report takes the old one's place in one step; the scratch folder
  // then holds the old report and is removed with it. Whatever came into the
  // old folder since it was checked came along: it is checked again where it
  // now lies, and put back in place of the new report unless it is still
  // only an earlier report, so that nothing the tool did not write is removed.
  if (before_swap) before_swap();
  scratch.exchange_with_folder(target);
  try {
    check_replaceable(scratch.path(), target, kept);
  } catch (const RunError&) {
    try {
      scratch.exchange_with_folder(target);
    } catch (const RunError&) {
      // The earlier folder stays where the swap left it, never removed.
      const fs::path earlier = scratch.path();
      scratch.keep();
      fail(target,
           "changed while the report was written, and could not be put back: the "
           "earlier folder is now " +
               earlier.string());
    }
    throw;
  }
}

}  // namespace catfield::report
