// Output files that are never seen half-written: the whole content goes to a
// file without a final name first, and gets its name only once it is complete
// and flushed to the disk. Symbolic links planted under a name never redirect
// a write. Used by the simulator and by the companion tools.
#pragma once

#include <filesystem>
#include <string_view>

namespace catfield {

// Where a file is written before it gets its name: an unnamed file where the
// file system has them (a crash while writing leaves nothing at all), else a
// uniquely named hidden file ".catfield-<pid>-<n>.tmp" in the same directory
// (which a crash may leave behind). `named` forces the second form.
enum class TemporaryFile { unnamed_where_supported, named };

// A file being written before it has its final name: written piece by piece
// (so that a large raster never needs its whole text in memory), then flushed
// to the disk and named. Whatever happens, the destructor leaves no temporary
// file behind; a file never named leaves nothing at all.
class StagedFile {
 public:
  // Opens the file in the directory of `target`, the name it is meant for.
  explicit StagedFile(const std::filesystem::path& target,
                      TemporaryFile temporary = TemporaryFile::unnamed_where_supported);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Appends all of `bytes`. Throws RunError naming the target.
  void write(std::string_view bytes);

  // Flushes to the disk and gives the file its target name (or `name`, in the
  // same directory), failing when an entry of that name exists.
  void name_as_new();
  void name_as_new(const std::filesystem::path& name);

  // Flushes to the disk and gives the file its target name in place of
  // whatever entry had it.
  void name_by_replacing();

 private:
  void sync();
  void open_unnamed_or_temporary(TemporaryFile temporary);
  int link_unnamed(const std::filesystem::path& name) const;
  void give_temporary_name();
  int close_file();
  void remove_temporary_name();

  std::filesystem::path target_;
  std::filesystem::path directory_;
  int fd_ = -1;
  std::filesystem::path temporary_path_;  // empty while the file has no name
};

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

}  // namespace catfield
