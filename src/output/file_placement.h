// The one way output reaches the disk, for the simulator and every companion
// tool: a file is written whole under a temporary identity and gets its final
// name only once it is complete and flushed to the disk, under a name that is
// never taken from an existing entry, or by an atomic replace where replacing
// is the rule. A set of files (or a whole folder) is prepared in a staging
// directory and placed in one step. Symbolic links planted under a name never
// redirect a write.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_error.h"

namespace catfield {

// Where a file is written before it gets its name: an unnamed file where the
// file system has them (a crash while writing leaves nothing at all), else a
// uniquely named hidden file ".catfield-<pid>-<n>.tmp" in the same directory
// (which a crash may leave behind). `named` forces the second form.
enum class TemporaryFile { unnamed_where_supported, named };

// Creates `path` holding exactly `bytes`, failing when any entry of that name
// exists (a dangling symbolic link included). Throws RunError naming the path
// and the system's reason; on failure nothing is left behind.
void create_new_file(const std::filesystem::path& path, std::string_view bytes,
                     TemporaryFile temporary = TemporaryFile::unnamed_where_supported);

// Gives `path` exactly `bytes`, atomically replacing whatever entry had that
// name (a symbolic link is replaced itself; its target is never touched).
// Throws RunError naming the path and the system's reason; on failure the
// previous file stays as it was and no temporary file is left behind.
void replace_file(const std::filesystem::path& path, std::string_view bytes,
                  TemporaryFile temporary = TemporaryFile::unnamed_where_supported);

// True when an entry of that name exists, a dangling symbolic link included.
// Throws RunError when the system cannot tell.
bool name_is_taken(const std::filesystem::path& path);

// The names among `names` that exist in `directory`, a symbolic link (even a
// dangling one) counting as existing.
std::vector<std::string> existing_names(const std::filesystem::path& directory,
                                        const std::vector<std::string>& names);

// Thrown when placing a staged file or folder finds its name taken by then.
class NameTaken : public RunError {
 public:
  explicit NameTaken(const std::filesystem::path& path);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A fresh directory "<prefix>XXXXXX" (XXXXXX random) inside `parent`, where a
// set of files is prepared; being in the same directory as their destination,
// they move out of it in one rename each. Removed with whatever it still holds
// when the object dies.
class StagingDirectory {
 public:
  // owner_only suits files that move out; as_new_folder gives the directory the
  // permissions of any folder the user creates, for one that becomes a folder.
  enum class Access { owner_only, as_new_folder };

  StagingDirectory(const std::filesystem::path& parent, std::string_view prefix,
                   Access access = Access::owner_only);
  ~StagingDirectory();
  StagingDirectory(const StagingDirectory&) = delete;
  StagingDirectory& operator=(const StagingDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Moves the staged files `names`, in this order (put the main file last),
  // into `target`, having flushed them to the disk. Without `replace`, a name
  // taken in `target` by then stops the move: the files already moved are
  // taken back and NameTaken is thrown. With `replace`, each file replaces the
  // entry of its name (a symbolic link is replaced, never followed), and every
  // name of `stale` that is not among `names` is removed first, so that no
  // side file of an earlier output describes the new one. Throws RunError.
  void publish_files(const std::filesystem::path& target, const std::vector<std::string>& names,
                     const std::vector<std::string>& stale, bool replace) const;

  // The staging directory itself becomes the folder `target`, in one rename
  // that never replaces an existing entry (NameTaken when there is one).
  void become_folder(const std::filesystem::path& target);

  // The staging directory and the existing folder `target` swap names in one
  // step; the staging path then holds the earlier folder, removed with it.
  void exchange_with_folder(const std::filesystem::path& target);

 private:
  std::filesystem::path path_;
};

}  // namespace catfield
