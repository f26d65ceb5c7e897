// Opening the input files, and turning the system's failures into the run's
// error reports. Only a regular file is read: a named pipe would block the run
// until some other program writes to it, and a device such as /dev/zero never
// ends, so both are refused before a single byte is read.
#include "input/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <streambuf>

#include "core/run_error.h"

namespace catfield {

namespace {

// What an entry that is not a regular file is, for the message that refuses it.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

[[noreturn]] void refuse(const std::string& file_name, mode_t mode) {
  const std::string kind = kind_of(mode);
  if (S_ISDIR(mode)) throw RunError(file_name + ": cannot read: it is a directory, not a file");
  throw RunError(file_name + ": cannot read: it is " + kind + ", not a regular file");
}

[[noreturn]] void fail(const std::string& file_name, const char* action, int error) {
  throw RunError(file_name + ": cannot " + action + ": " + std::strerror(error));
}

// The open file descriptor, closed whatever happens.
class InputDescriptor {
 public:
  explicit InputDescriptor(int fd) : fd_(fd) {}
  ~InputDescriptor() { ::close(fd_); }
  InputDescriptor(const InputDescriptor&) = delete;
  InputDescriptor& operator=(const InputDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A read-only stream buffer over a file descriptor. A failing read throws
// RunError with the system's reason, straight through the reader.
class DescriptorBuffer : public std::streambuf {
 public:
  DescriptorBuffer(int fd, const std::string& file_name) : fd_(fd), file_name_(file_name) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    for (;;) {
      const ssize_t count = ::read(fd_, buffer_.data(), buffer_.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) fail(file_name_, "read", errno);
      if (count == 0) return traits_type::eof();
      setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
      return traits_type::to_int_type(*gptr());
    }
  }

 private:
  int fd_;
  const std::string& file_name_;
  std::array<char, 65536> buffer_{};
};

}  // namespace

void read_input_file(const std::string& file_name,
                     const std::function<void(std::istream& in)>& parse) {
  // Looked at before it is opened: opening a named pipe for reading waits
  // for a writer.
  struct stat status {};
  if (::stat(file_name.c_str(), &status) != 0) fail(file_name, "open", errno);
  if (!S_ISREG(status.st_mode)) refuse(file_name, status.st_mode);

  // Should the name have been replaced in between, the open still returns
  // at once, and the open file is checked again.
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(file_name, "open", errno);
  const InputDescriptor descriptor(fd);
  if (::fstat(fd, &status) != 0) fail(file_name, "read", errno);
  if (!S_ISREG(status.st_mode)) refuse(file_name, status.st_mode);
  // Reads of a regular file never wait anyway; the flag goes for clarity.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) fail(file_name, "read", errno);

  DescriptorBuffer buffer(fd, file_name);
  std::istream in(&buffer);
  // A parser that reads through the stream itself gets the read failure too.
  in.exceptions(std::ios::badbit);
  parse(in);
}

}  // namespace catfield
