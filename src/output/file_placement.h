// The one way output reaches the disk, for the simulator and every companion
// tool: a file is written whole under a temporary identity and gets its final
// name only once it is complete and flushed to the disk, under a name that is
// never taken from an existing entry, or by an atomic replace where replacing
// is the rule. A set of files (or a whole folder) is prepared in a staging
// directory and placed in one step. Symbolic links planted under a name never
// redirect a write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/run_error.h"

namespace catfield {

// Where a file is written before it gets its name: an unnamed file where the
// file system has them (a crash while writing leaves nothing at all), else a
// uniquely named hidden file ".catfield-<pid>-<n>.tmp" in the same directory
// (which a crash may leave behind). `named` forces the second form.
enum class TemporaryFile { unnamed_where_supported, named };

// Gives the next name to try for a new file, or none when none is left.
using NextFreeName = std::function<std::optional<std::filesystem::path>()>;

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

  // Asks the file system for the disk room of the first `bytes` bytes at
  // once, before they are written, where it can give it; never more than
  // the file will hold, since room past its end would stay taken. Only
  // advice: the writes alone decide what the file holds and whether it fails.
  void reserve_room(std::uint64_t bytes);

  // Flushes what is written so far to the disk now, so that naming the file
  // later (from another thread, say) has nothing left to wait for.
  void flush();

  // Sets the disk to work on what is written so far and returns at once,
  // so that formatting the next file overlaps this one's writing; the flush
  // that naming does still waits for it, and the file gets its name only
  // once it is on the disk.
  void start_flush();

  // Flushes to the disk and gives the file its target name (or `name`, in the
  // same directory), failing when an entry of that name exists.
  void name_as_new();
  void name_as_new(const std::filesystem::path& name);

  // The same, but when an entry of that name exists, returns false and the
  // file stays unnamed, to be named again.
  bool name_as_new_if_free(const std::filesystem::path& name);

  // Gives the file its target name or, when another writer takes that name
  // first, the name `next_name` gives then, and so on, so that two runs
  // writing into one directory never fail on a name the other took. Returns
  // the name the file got, or none when `next_name` has none left (the file
  // stays unnamed and leaves nothing behind).
  std::optional<std::filesystem::path> name_as_new_under_free_name(const NextFreeName& next_name);

  const std::filesystem::path& target() const { return target_; }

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
  bool flushed_ = false;                  // nothing written since the last flush
  std::filesystem::path temporary_path_;  // empty while the file has no name
};

// Creates `path` holding exactly `bytes`, failing when any entry of that name
// exists (a dangling symbolic link included). Throws RunError naming the path
// and the system's reason; on failure nothing is left behind.
void create_new_file(const std::filesystem::path& path, std::string_view bytes,
                     TemporaryFile temporary = TemporaryFile::unnamed_where_supported);

// Creates a new file holding exactly `bytes` under the name `next_name` gives.
// When another writer takes that name between the choice and the creation,
// `next_name` is asked again, so that two runs writing into one directory
// never fail on a name the other took. Returns the name the file got, or none
// when `next_name` has none left (nothing is written then). Throws RunError
// naming the path and the system's reason; on failure nothing is left behind.
std::optional<std::filesystem::path> create_new_file_under_free_name(
    const NextFreeName& next_name, std::string_view bytes,
    TemporaryFile temporary = TemporaryFile::unnamed_where_supported);

// Moves the complete file `from` (in the same file system) to the name
// `next_name` gives, never replacing an entry: when another writer takes that
// name first, `next_name` is asked again. Returns the name the file got, or
// none when `next_name` has none left (the file stays where it is). Throws
// RunError naming both paths and the system's reason.
std::optional<std::filesystem::path> move_under_free_name(const std::filesystem::path& from,
                                                          const NextFreeName& next_name);

// Names every one of `files` as new, in order, or none of them: when a name
// is taken by then (RunError "cannot create <path>: File exists") or another
// failure stops the naming, the files this call named are removed again, so
// that files that describe one another never stand next to another run's.
void name_together_as_new(const std::vector<StagedFile*>& files);

// Gives `path` exactly `bytes`, atomically replacing whatever entry had that
// name (a symbolic link is replaced itself; its target is never touched).
// Throws RunError naming the path and the system's reason; on failure the
// previous file stays as it was and no temporary file is left behind.
void replace_file(const std::filesystem::path& path, std::string_view bytes,
                  TemporaryFile temporary = TemporaryFile::unnamed_where_supported);

// True when an entry of that name exists, a dangling symbolic link included.
// Throws RunError when the system cannot tell.
bool name_is_taken(const std::filesystem::path& path);

// Where a file is, or would be, placed: the device and inode of its directory
// and its name there, so that two spellings of one place ("here/P.TXT" with
// "here" a link to ".", and "P.TXT") compare equal.
struct OutputPlace {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string name;
  friend bool operator==(const OutputPlace&, const OutputPlace&) = default;
};

// The place of `path`, whose directory must exist. Throws RunError naming the
// path and the reason when the directory is missing or not a directory.
OutputPlace place_of(const std::filesystem::path& path);

// True when writing the output `output` would take the place of the file the
// input `input` reads: the two name one entry, or the output's entry is that
// very file (a hard link, or the file a link given as the input leads to). An
// output that is a symbolic link is replaced itself, so the file it leads to
// is never at stake. False when either is missing.
bool output_takes_input(const std::filesystem::path& output, const std::filesystem::path& input);

// Checks before anything is written that `path` can take a new file: its
// directory exists, and its name is free, or with `replace` held by a file
// or a symbolic link (never a directory, which is not replaced). Throws
// RunError naming the path and the reason; returns the place.
OutputPlace check_output_place(const std::filesystem::path& path, bool replace);

// Checks before any work that `directory` (empty: the current directory)
// can take new files, by making one that leaves no trace. Throws RunError
// "cannot create files in <directory>: <reason>" ("the working directory"
// for the current one) when it cannot.
void require_writable_directory(const std::filesystem::path& directory);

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

// Called by StagingDirectory::publish_files before the move of each staged
// file into its place, with the number of files moved so far, and once more
// with the count of the set when all are in place; by become_folder and
// exchange_with_folder with 0 before their one rename and 1 after it. None by default: a test
// stops the process there to see what an interruption between two moves
// leaves on the disk.
using PlacementStep = std::function<void(std::size_t moved)>;
void set_placement_step_for_tests(PlacementStep step);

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
  // side file of an earlier output describes the new one; an entry under any
  // of these names that is neither a file nor a link (a folder) stops the set
  // before anything moves, and a failure on the way puts every earlier entry
  // back: the set is placed whole or not at all. Throws RunError.
  void publish_files(const std::filesystem::path& target, const std::vector<std::string>& names,
                     const std::vector<std::string>& stale, bool replace) const;

  // Flushes every file the directory holds, and the directory itself, to the
  // disk, so that a crash after the folder's rename finds whole files.
  void flush() const;

  // The staging directory itself becomes the folder `target`, in one rename
  // that never replaces an existing entry (NameTaken when there is one).
  void become_folder(const std::filesystem::path& target);

  // The staging directory and the existing folder `target` swap names in one
  // step; the staging path then holds the earlier folder, removed with it.
  void exchange_with_folder(const std::filesystem::path& target);

  // Leaves the directory and what it holds in place when the object dies.
  void keep() { path_.clear(); }

 private:
  // publish_files with `replace`.
  void publish_replacing(const std::filesystem::path& target, const std::vector<std::string>& names,
                         const std::vector<std::string>& stale) const;

  std::filesystem::path path_;
};

}  // namespace catfield
