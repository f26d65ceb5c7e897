#include "report_folder.h"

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

}  // namespace

void write_report_folder(const fs::path& given_target, const std::vector<ReportFile>& files,
                         bool replace) {
  fs::path target = given_target.lexically_normal();
  if (!target.has_filename()) target = target.parent_path();  // "out/" names "out"
  std::error_code error;
  const auto status = fs::symlink_status(target, error);
  const bool exists = fs::exists(status);
  if (exists && !replace) fail(target, "exists already: remove it, or pass --force to replace it");
  if (exists && (!fs::is_directory(status) || !fs::exists(target / "report.html", error))) {
    fail(target, "exists and is not an earlier report (no report.html in it): not replacing it");
  }

  // The report is prepared in a hidden folder beside the target, which then
  // takes the target's name in one step.
  std::string prefix(".");
  prefix.append(target.filename().string());
  prefix.append(".tmp-");
  StagingDirectory scratch(target.parent_path(), prefix, StagingDirectory::Access::as_new_folder);
  for (const ReportFile& file : files) create_new_file(scratch / file.name, file.bytes);

  if (!exists) {
    try {
      scratch.become_folder(target);
    } catch (const NameTaken&) {
      fail(target, "exists already: remove it, or pass --force to replace it");
    }
    return;
  }
  // The new report takes the old one's place in one step; the scratch folder
  // then holds the old report and is removed with it.
  scratch.exchange_with_folder(target);
}

}  // namespace catfield::report
