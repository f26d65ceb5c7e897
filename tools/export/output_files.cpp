// Staging and publishing of output files with POSIX calls: mkdtemp for the
// staging directory, O_EXCL creation, and renameat2 without replacement (or
// link, where the file system lacks it) so that an existing name is never
// overwritten by accident.
#include "export/output_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/run_error.h"

namespace catfield::export_tool {
namespace {

std::string reason(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Moves `from` to `to` unless `to` exists. Returns 0 or the errno value.
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // No atomic no-replace rename here: a hard link fails when the name exists.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // A file system without hard links either (FAT, some network shares): test,
  // then rename, leaving only the moment between the two open.
  struct stat existing {};
  if (lstat(to.c_str(), &existing) == 0) return EEXIST;
  if (std::rename(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

// Flushes a file (or a directory's entries) to the disk, so that a crash
// after the move finds the whole content under the new name.
// The staged files are never links; the target directory may be one.
void flush_to_disk(const std::filesystem::path& path, bool directory = false) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : O_NOFOLLOW));
  if (fd < 0) throw RunError(path.string() + ": cannot be opened to flush it: " + reason(errno));
  const int result = fsync(fd);
  const int error = errno;
  close(fd);
  if (result != 0 && error != EINVAL) {
    throw RunError(path.string() + ": cannot be flushed to the disk: " + reason(error));
  }
}

}  // namespace

StagingDirectory::StagingDirectory(const std::filesystem::path& target) {
  std::string pattern = (target / ".catfield-export-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw RunError(target.string() + ": cannot create a staging directory: " + reason(errno));
  }
  path_ = pattern;
}

StagingDirectory::~StagingDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> existing_names(const std::filesystem::path& directory,
                                        const std::vector<std::string>& names) {
  std::vector<std::string> found;
  for (const std::string& name : names) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(directory / name, error);
    if (status.type() != std::filesystem::file_type::not_found &&
        status.type() != std::filesystem::file_type::none) {
      found.push_back(name);
    }
  }
  return found;
}

void publish_files(const StagingDirectory& staging, const std::filesystem::path& target,
                   const std::vector<std::string>& produced,
                   const std::vector<std::string>& related, bool replace) {
  for (const std::string& name : produced) flush_to_disk(staging / name);
  if (replace) {
    for (const std::string& name : related) {
      if (std::find(produced.begin(), produced.end(), name) != produced.end()) continue;
      const auto stale = target / name;
      if (unlink(stale.c_str()) != 0 && errno != ENOENT) {
        throw RunError(stale.string() + ": cannot remove the earlier file: " + reason(errno));
      }
    }
    for (const std::string& name : produced) {
      const auto to = target / name;
      if (std::rename((staging / name).c_str(), to.c_str()) != 0) {
        throw RunError(to.string() + ": cannot be written: " + reason(errno));
      }
    }
    flush_to_disk(target, true);
    return;
  }
  std::vector<std::filesystem::path> moved;
  for (const std::string& name : produced) {
    const auto to = target / name;
    const int error = move_without_replacing(staging / name, to);
    if (error == 0) {
      moved.push_back(to);
      continue;
    }
    for (const auto& placed : moved) unlink(placed.c_str());
    if (error == EEXIST) {
      throw RunError(to.string() + ": exists; use --force to replace it");
    }
    throw RunError(to.string() + ": cannot be written: " + reason(error));
  }
  flush_to_disk(target, true);
}

void write_new_file(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw RunError(path.string() + ": cannot be created: " + reason(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      close(fd);
      throw RunError(path.string() + ": cannot be written: " + reason(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) throw RunError(path.string() + ": cannot be written: " + reason(errno));
}

}  // namespace catfield::export_tool
