// Whole-file writes that give a file its final name only when it is complete:
// an unnamed O_TMPFILE (or a uniquely named temporary file where the file
// system has no unnamed files) in the target's directory, written, flushed to
// the disk, then linked under its name (refusing an existing name) or renamed
// over the old file. Staged sets move with renameat2 without replacement (or
// a hard link where the file system lacks it), so that an existing name is
// never overwritten by accident.
#include "output/file_placement.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace catfield {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(std::string_view action, const fs::path& path, int error) {
  std::string message = "cannot ";
  message.append(action);
  message.push_back(' ');
  message.append(path.string());
  message.append(": ");
  message.append(std::strerror(error));
  throw RunError(message);
}

fs::path directory_of(const fs::path& path) {
  fs::path directory = path.parent_path();
  return directory.empty() ? fs::path(".") : directory;
}

// A name no other file of the directory has; creation with O_EXCL or a link
// still checks, and the caller tries the next name when it was taken after all.
fs::path temporary_name(const fs::path& directory) {
  static unsigned long counter = 0;
  ++counter;
  return directory /
         (".catfield-" + std::to_string(getpid()) + "-" + std::to_string(counter) + ".tmp");
}

constexpr int MAX_NAME_ATTEMPTS = 1000;

// Linking an unnamed file into a directory without privilege goes through its
// /proc/self/fd entry.
bool unnamed_files_can_be_linked() {
  static const bool available = access("/proc/self/fd", X_OK) == 0;
  return available;
}

// Moves `from` to `to` unless `to` exists. Returns 0 or the errno value.
int move_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // No atomic no-replace rename here: a hard link fails when the name exists.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // A file system without hard links either (FAT, some network shares): test,
  // then rename, leaving only the moment between the two open.
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
  if (std::rename(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

// Flushes a file (or a directory's entries) to the disk, so that a crash
// after the move finds the whole content under the new name. Staged files
// are never links; the target directory may be one.
void flush_to_disk(const fs::path& path, bool directory) {
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : O_NOFOLLOW));
  if (fd < 0) fail("open to flush", path, errno);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot flush a directory and say so with EINVAL.
  if (result != 0 && error != EINVAL) fail("flush to the disk", path, error);
}

PlacementStep& placement_step() {
  static PlacementStep step;
  return step;
}

void before_move(std::size_t moved) {
  if (placement_step()) placement_step()(moved);
}

}  // namespace

void set_placement_step_for_tests(PlacementStep step) {
  placement_step() = std::move(step);
}

StagedFile::StagedFile(const fs::path& target, TemporaryFile temporary)
    : target_(target), directory_(directory_of(target)) {
  open_unnamed_or_temporary(temporary);
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
}

void StagedFile::write(std::string_view bytes) {
  flushed_ = false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("write", target_, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void StagedFile::reserve_room(std::uint64_t bytes) {
  if (fd_ < 0 || bytes == 0 ||
      bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return;
  }
  // One allocation for the whole file instead of one reservation for each
  // block as it is written: ext4 then takes the 17.5 MB of raster text of a
  // 500 x 500 run of ten realizations in 1.4 ms instead of 2.2, and the
  // whole run is 1.3 % faster. The size stays that of what is written,
  // and the room asked for never reaches past it, so nothing is left taken
  // beyond the end. A file system without it (or a full disk) answers with
  // an error, passed over: the writes meet the same limits as before.
  static_cast<void>(::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)));
}

void StagedFile::sync() {
  if (flushed_) return;
  if (::fsync(fd_) != 0) fail("write", target_, errno);
  flushed_ = true;
}

void StagedFile::flush() {
  sync();
}

void StagedFile::start_flush() {
  if (flushed_ || fd_ < 0) return;
  // Only a start: a failure here is found again by the flush before naming,
  // which alone decides whether the file is complete.
  static_cast<void>(::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE));
}

void StagedFile::name_as_new(const fs::path& name) {
  if (!name_as_new_if_free(name)) fail("create", name, EEXIST);
}

bool StagedFile::name_as_new_if_free(const fs::path& name) {
  // An unnamed file stays open until it has a name; a named temporary file
  // is closed before its first link.
  if (fd_ >= 0) sync();
  if (temporary_path_.empty()) {
    const int error = link_unnamed(name);
    if (error == EEXIST) return false;
    if (error != 0) fail("create", name, error);
    if (const int close_error = close_file(); close_error != 0) {
      ::unlink(name.c_str());
      fail("write", name, close_error);
    }
    return true;
  }
  if (fd_ >= 0) {
    if (const int error = close_file(); error != 0) fail("write", name, error);
  }
  if (::link(temporary_path_.c_str(), name.c_str()) != 0) {
    if (errno == EEXIST) return false;
    fail("create", name, errno);
  }
  remove_temporary_name();
  return true;
}

std::optional<fs::path> StagedFile::name_as_new_under_free_name(const NextFreeName& next_name) {
  std::optional<fs::path> name = target_;
  // Each miss means another writer took the name in the meantime; a name can
  // be taken only so many times before the directory is plainly contested.
  for (int attempt = 1;; ++attempt) {
    if (name_as_new_if_free(*name)) return name;
    if (attempt == MAX_NAME_ATTEMPTS) fail("create", *name, EEXIST);
    name = next_name();
    if (!name) return std::nullopt;
  }
}

void StagedFile::name_as_new() {
  name_as_new(target_);
}

void StagedFile::name_by_replacing() {
  sync();
  if (temporary_path_.empty()) give_temporary_name();
  if (const int error = close_file(); error != 0) fail("write", target_, error);
  if (::rename(temporary_path_.c_str(), target_.c_str()) != 0) fail("replace", target_, errno);
  temporary_path_.clear();
}

void StagedFile::open_unnamed_or_temporary(TemporaryFile temporary) {
  if (temporary == TemporaryFile::unnamed_where_supported && unnamed_files_can_be_linked()) {
    fd_ = ::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return;
    // These say the file system or kernel has no unnamed files.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail("create", target_, errno);
  }
  for (int attempt = 1;; ++attempt) {
    const fs::path candidate = temporary_name(directory_);
    fd_ = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0) {
      temporary_path_ = candidate;
      return;
    }
    if (errno != EEXIST || attempt == MAX_NAME_ATTEMPTS) fail("create", target_, errno);
  }
}

int StagedFile::link_unnamed(const fs::path& name) const {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
}

void StagedFile::give_temporary_name() {
  for (int attempt = 1;; ++attempt) {
    const fs::path candidate = temporary_name(directory_);
    const int error = link_unnamed(candidate);
    if (error == 0) {
      temporary_path_ = candidate;
      return;
    }
    if (error != EEXIST || attempt == MAX_NAME_ATTEMPTS) fail("replace", target_, error);
  }
}

int StagedFile::close_file() {
  const int result = ::close(fd_);
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

void StagedFile::remove_temporary_name() {
  if (::unlink(temporary_path_.c_str()) != 0) fail("remove", temporary_path_, errno);
  temporary_path_.clear();
}

void create_new_file(const fs::path& path, std::string_view bytes, TemporaryFile temporary) {
  StagedFile file(path, temporary);
  file.write(bytes);
  file.name_as_new();
}

std::optional<fs::path> create_new_file_under_free_name(const NextFreeName& next_name,
                                                        std::string_view bytes,
                                                        TemporaryFile temporary) {
  const std::optional<fs::path> name = next_name();
  if (!name) return std::nullopt;
  StagedFile file(*name, temporary);
  file.write(bytes);
  return file.name_as_new_under_free_name(next_name);
}

std::optional<fs::path> move_under_free_name(const fs::path& from, const NextFreeName& next_name) {
  for (int attempt = 1;; ++attempt) {
    std::optional<fs::path> name = next_name();
    if (!name) return std::nullopt;
    const int error = move_without_replacing(from, *name);
    if (error == 0) return name;
    // Each miss means another writer took the name in the meantime.
    if (error != EEXIST || attempt == MAX_NAME_ATTEMPTS) {
      throw RunError("cannot move " + from.string() + " to " + name->string() + ": " +
                     std::strerror(error));
    }
  }
}

void name_together_as_new(const std::vector<StagedFile*>& files) {
  std::vector<fs::path> named;
  try {
    for (StagedFile* file : files) {
      file->name_as_new();
      named.push_back(file->target());
    }
  } catch (const RunError&) {
    // The names given so far are this call's own files, a moment old.
    for (const fs::path& path : named) ::unlink(path.c_str());
    throw;
  }
}

void replace_file(const fs::path& path, std::string_view bytes, TemporaryFile temporary) {
  StagedFile file(path, temporary);
  file.write(bytes);
  file.name_by_replacing();
}

bool name_is_taken(const fs::path& path) {
  struct stat status {};
  if (::fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  fail("look for", path, errno);
}

void require_writable_directory(const fs::path& directory) {
  const fs::path where = directory.empty() ? fs::path(".") : directory;
  const auto refuse = [&](int error) {
    throw RunError("cannot create files in " +
                   (directory.empty() ? std::string("the working directory") : directory.string()) +
                   ": " + std::strerror(error));
  };
  if (unnamed_files_can_be_linked()) {
    const int fd = ::open(where.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) refuse(errno);
  }
  // No unnamed files here: a named one, removed at once.
  for (int attempt = 1;; ++attempt) {
    const fs::path candidate = temporary_name(where);
    const int fd =
        ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(candidate.c_str());
      return;
    }
    if (errno != EEXIST || attempt == MAX_NAME_ATTEMPTS) refuse(errno);
  }
}

std::vector<std::string> existing_names(const fs::path& directory,
                                        const std::vector<std::string>& names) {
  std::vector<std::string> found;
  for (const std::string& name : names) {
    std::error_code error;
    const auto status = fs::symlink_status(directory / name, error);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::none) {
      found.push_back(name);
    }
  }
  return found;
}

NameTaken::NameTaken(const fs::path& path) : RunError(path.string() + ": exists"), path_(path) {}

StagingDirectory::StagingDirectory(const fs::path& parent, std::string_view prefix, Access access) {
  const fs::path directory = parent.empty() ? fs::path(".") : parent;
  std::string pattern = (directory / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("create a staging directory in", directory, errno);
  path_ = pattern;
  if (access == Access::as_new_folder) {
    // mkdtemp makes the directory private; a folder that users open is as
    // readable as any other they create.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(path_.c_str(), 0777 & ~mask) != 0) fail("set the permissions of", path_, errno);
  }
}

StagingDirectory::~StagingDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

OutputPlace place_of(const fs::path& path) {
  const fs::path directory = directory_of(path);
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) {
    const int error = errno;
    throw RunError(
        path.string() + ": cannot be written: the directory " + directory.string() +
        (error == ENOENT ? " does not exist" : ": " + std::string(std::strerror(error))));
  }
  if (!S_ISDIR(status.st_mode)) {
    throw RunError(path.string() + ": cannot be written: " + directory.string() +
                   " is not a directory");
  }
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          path.filename().string()};
}

bool output_takes_input(const fs::path& output, const fs::path& input) {
  struct stat read {};
  struct stat written {};
  if (::stat(input.c_str(), &read) != 0 || ::lstat(output.c_str(), &written) != 0) return false;
  if (S_ISREG(written.st_mode) && written.st_dev == read.st_dev && written.st_ino == read.st_ino) {
    return true;
  }
  // The same entry under two spellings: a link given as the input would be
  // replaced by the output, and the file read no longer named by it.
  struct stat entry {};
  if (::lstat(input.c_str(), &entry) != 0 || !output.has_filename() || !input.has_filename()) {
    return false;
  }
  return written.st_dev == entry.st_dev && written.st_ino == entry.st_ino;
}

OutputPlace check_output_place(const fs::path& path, bool replace) {
  if (!path.has_filename()) {
    throw RunError(path.string() + ": cannot be written: it names a directory, not a file");
  }
  OutputPlace place = place_of(path);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return place;
    fail("examine", path, errno);
  }
  if (!replace) throw RunError(path.string() + " exists; give --force to replace it");
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
    throw RunError(path.string() +
                   (S_ISDIR(status.st_mode) ? ": is a directory" : ": is not a regular file") +
                   ", which is never replaced");
  }
  return place;
}

void StagingDirectory::publish_replacing(const fs::path& target,
                                         const std::vector<std::string>& names,
                                         const std::vector<std::string>& stale) const {
  // Every name the set takes or makes stale, each once.
  std::vector<std::string> affected = names;
  for (const std::string& name : stale) {
    if (std::find(affected.begin(), affected.end(), name) == affected.end()) {
      affected.push_back(name);
    }
  }
  // Only files and links are ever replaced: a folder (or a device, a pipe)
  // under an output name stops the whole set before anything moves.
  std::vector<std::string> earlier;
  for (const std::string& name : affected) {
    struct stat status {};
    const fs::path entry = target / name;
    if (::lstat(entry.c_str(), &status) != 0) {
      if (errno == ENOENT) continue;
      fail("examine", entry, errno);
    }
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
      throw RunError(entry.string() +
                     (S_ISDIR(status.st_mode) ? ": is a directory" : ": is not a regular file") +
                     ", which is never replaced: nothing written");
    }
    earlier.push_back(name);
  }

  // Each earlier entry is kept in the staging directory (a hard link where
  // the file system has them, so that the new file still takes its name in
  // one rename; else moved aside), and put back if any step fails: the target
  // then holds the whole new set, or everything as it was.
  const auto kept = [&](const std::string& name) { return path_ / (".earlier-" + name); };
  std::vector<std::string> saved;
  std::vector<std::string> placed;
  const auto restore = [&]() {
    for (const std::string& name : placed) ::unlink((target / name).c_str());
    for (const std::string& name : saved) {
      std::rename(kept(name).c_str(), (target / name).c_str());
    }
  };
  for (const std::string& name : earlier) {
    const fs::path entry = target / name;
    if (::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, kept(name).c_str(), 0) != 0 &&
        std::rename(entry.c_str(), kept(name).c_str()) != 0) {
      const int error = errno;
      restore();
      fail("set aside the earlier file", entry, error);
    }
    saved.push_back(name);
  }
  for (const std::string& name : affected) {
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    if (::unlink((target / name).c_str()) != 0 && errno != ENOENT) {
      const int error = errno;
      restore();
      fail("remove the earlier file", target / name, error);
    }
  }
  for (const std::string& name : names) {
    const fs::path to = target / name;
    before_move(placed.size());
    if (std::rename((path_ / name).c_str(), to.c_str()) != 0) {
      const int error = errno;
      restore();
      fail("replace", to, error);
    }
    placed.push_back(name);
  }
  before_move(placed.size());
  flush_to_disk(target, true);
}

void StagingDirectory::publish_files(const fs::path& target, const std::vector<std::string>& names,
                                     const std::vector<std::string>& stale, bool replace) const {
  for (const std::string& name : names) flush_to_disk(path_ / name, false);
  if (replace) {
    publish_replacing(target, names, stale);
    return;
  }
  std::vector<fs::path> moved;
  for (const std::string& name : names) {
    const fs::path to = target / name;
    before_move(moved.size());
    const int error = move_without_replacing(path_ / name, to);
    if (error == 0) {
      moved.push_back(to);
      continue;
    }
    for (const fs::path& placed : moved) ::unlink(placed.c_str());
    if (error == EEXIST) throw NameTaken(to);
    fail("create", to, error);
  }
  before_move(moved.size());
  flush_to_disk(target, true);
}

void StagingDirectory::flush() const {
  for (const auto& entry : fs::directory_iterator(path_)) {
    if (entry.is_regular_file() && !entry.is_symlink()) flush_to_disk(entry.path(), false);
  }
  flush_to_disk(path_, true);
}

void StagingDirectory::become_folder(const fs::path& target) {
  before_move(0);
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
      // No atomic no-replace rename here: test, then rename (which would
      // otherwise take the place of an empty folder).
      struct stat existing {};
      error = ::lstat(target.c_str(), &existing) == 0           ? EEXIST
              : std::rename(path_.c_str(), target.c_str()) == 0 ? 0
                                                                : errno;
    }
    if (error == EEXIST || error == ENOTEMPTY) throw NameTaken(target);
    if (error != 0) fail("create", target, error);
  }
  path_.clear();
  before_move(1);
}

void StagingDirectory::exchange_with_folder(const fs::path& target) {
  before_move(0);
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    fail("replace", target, errno);
  }
  before_move(1);
}

}  // namespace catfield
