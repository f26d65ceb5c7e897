#include "report_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "core/run_error.h"
#include "output/safe_file.h"

namespace catfield::report {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const fs::path& path, const std::string& reason) {
  throw RunError(path.string() + ": " + reason);
}

// The temporary folder, removed with its content unless released.
class ScratchFolder {
 public:
  explicit ScratchFolder(const fs::path& target) {
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string name(".");
    name += target.filename().string();
    name += ".tmp-XXXXXX";
    std::string pattern = (parent / name).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      fail(parent, std::string("cannot create a folder for the report: ") + std::strerror(errno));
    }
    path_ = pattern;
    // mkdtemp makes the folder private; the report is as readable as any
    // file the user creates.
    const mode_t mask = umask(0);
    umask(mask);
    std::error_code ignored;
    fs::permissions(path_, static_cast<fs::perms>(0777 & ~mask), ignored);
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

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

  ScratchFolder scratch(target);
  for (const ReportFile& file : files) create_new_file(scratch.path() / file.name, file.bytes);

  if (!exists) {
    if (renameat2(AT_FDCWD, scratch.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
        0) {
      fail(target, std::string("cannot create the report folder: ") + std::strerror(errno));
    }
    return;
  }
  // The new report takes the old one's place in one step; the scratch folder
  // then holds the old report and is removed with it.
  if (renameat2(AT_FDCWD, scratch.path().c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    fail(target, std::string("cannot replace the earlier report: ") + std::strerror(errno));
  }
}

}  // namespace catfield::report
