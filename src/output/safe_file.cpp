// Whole-file writes that give a file its final name only when it is complete:
// an unnamed O_TMPFILE (or a uniquely named temporary file where the file
// system has no unnamed files) in the target's directory, written, flushed to
// the disk, then linked under its name (refusing an existing name) or renamed
// over the old file.
#include "output/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/run_error.h"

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

}  // namespace

StagedFile::StagedFile(const fs::path& target, TemporaryFile temporary)
    : target_(target), directory_(directory_of(target)) {
  open_unnamed_or_temporary(temporary);
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
}

void StagedFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("write", target_, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void StagedFile::sync() {
  if (::fsync(fd_) != 0) fail("write", target_, errno);
}

void StagedFile::name_as_new(const fs::path& name) {
  sync();
  if (temporary_path_.empty()) {
    if (const int error = link_unnamed(name); error != 0) fail("create", name, error);
    if (const int error = close_file(); error != 0) {
      ::unlink(name.c_str());
      fail("write", name, error);
    }
    return;
  }
  if (const int error = close_file(); error != 0) fail("write", name, error);
  if (::link(temporary_path_.c_str(), name.c_str()) != 0) fail("create", name, errno);
  remove_temporary_name();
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

}  // namespace catfield
