// Safe placing of output files: each is written whole under a private
// staging directory inside the target directory, then moved to its name in
// one step, so no reader ever sees a half-written file and nothing that
// exists is replaced without --force.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace catfield::export_tool {

// A fresh directory, readable by its owner only, created inside `target`
// so that moves out of it stay on one file system; removed with whatever is
// left in it when the object dies.
class StagingDirectory {
 public:
  explicit StagingDirectory(const std::filesystem::path& target);
  ~StagingDirectory();
  StagingDirectory(const StagingDirectory&) = delete;
  StagingDirectory& operator=(const StagingDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The names among `names` that exist in `directory`, a symbolic link (even a
// dangling one) counting as existing.
std::vector<std::string> existing_names(const std::filesystem::path& directory,
                                        const std::vector<std::string>& names);

// Moves the staged files `produced` (in that order: put the main file last)
// into `target`. Without `replace` a name that exists by then stops the move
// and the files already moved are taken back. With `replace` each file
// replaces what holds its name (a symbolic link is replaced, never
// followed), and every name of `related` that was not produced is removed,
// so no stale side file describes the new output. Throws RunError.
void publish_files(const StagingDirectory& staging, const std::filesystem::path& target,
                   const std::vector<std::string>& produced,
                   const std::vector<std::string>& related, bool replace);

// Writes `bytes` as a new file; throws RunError naming it on failure.
void write_new_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace catfield::export_tool
