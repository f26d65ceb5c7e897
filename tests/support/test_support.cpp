/*
 * Runs a program as a child process in a given directory and collects its exit status and output,
 * next to helpers for scratch directories and whole files. Constructing a StartedProgram forks and
 * returns while the child runs, so several can overlap; wait then reaps the child and reads its
 * output, once per object. A positive pid_ means a child is still to be reaped, which tells the
 * destructor whether to kill it.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace catfield::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "catfield-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so path_ can be set only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> read_directory(const std::filesystem::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    // This test follows links: a link to a regular file is read as that file, while directories
    // and dangling links are left out.
    if (entry.is_regular_file()) files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      break;
    }
  }
  return text;
}

}  // namespace

StartedProgram::StartedProgram(const std::filesystem::path& directory, const RunOptions& options,
                               TimeLimit time_limit_seconds) {
  const std::string program =
      options.program.empty() ? std::string(CATFIELD_BINARY) : options.program;
  // Child output goes to unnamed temporary files so that large outputs never
  // block on a pipe.
  out_file_ = std::tmpfile();
  err_file_ = std::tmpfile();
  if (out_file_ == nullptr || err_file_ == nullptr) throw std::runtime_error("tmpfile failed");

  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // The pointers lead into argv_strings, which must not grow or change from here until execv.
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Changing directory first means a relative program path is resolved there. _exit skips the
    // parent's inherited exit handlers and unflushed stdio buffers, which exit would run and write
    // a second time.
    if (chdir(directory.c_str()) != 0) _exit(126);
    dup2(fileno(out_file_), STDOUT_FILENO);
    dup2(fileno(err_file_), STDERR_FILENO);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    if (options.file_size_limit) {
      // An ignored signal stays ignored across exec, so a write past the limit fails with "File
      // too large" instead of killing the program. The limit covers the captured output files too.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      limit.rlim_cur = *options.file_size_limit;
      limit.rlim_max = *options.file_size_limit;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The alarm outlives exec: a program that hangs ends with SIGALRM.
    if (time_limit_seconds) alarm(*time_limit_seconds);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

StartedProgram::~StartedProgram() {
  // Reached with a live child when wait was not called, for instance after an exception; killing
  // and reaping it leaves no process behind.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_file_ != nullptr) std::fclose(out_file_);
  if (err_file_ != nullptr) std::fclose(err_file_);
}

RunResult StartedProgram::wait() {
  if (pid_ <= 0) throw std::logic_error("the program was already waited for");
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // Once reaped, the number may go to another process, which the destructor would otherwise kill.
  pid_ = 0;
  RunResult result;
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A program stopped by the alarm, signal 14 on Linux, is reported as 142.
    result.exit_status = 128 + WTERMSIG(status);
  }
  // The child shared these file offsets and left them at the end of its output.
  std::rewind(out_file_);
  std::rewind(err_file_);
  result.standard_output = read_all(fileno(out_file_));
  result.standard_error = read_all(fileno(err_file_));
  return result;
}

RunResult run_program(const std::filesystem::path& directory, const RunOptions& options,
                      TimeLimit time_limit_seconds) {
  return StartedProgram(directory, options, time_limit_seconds).wait();
}

std::filesystem::path source_path(const std::string& relative) {
  return std::filesystem::path(CATFIELD_SOURCE_DIR) / relative;
}

// Text after the last CRLF is dropped: "a\r\nb" gives only "a". A lone newline stays inside its
// line.
std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos;
       end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace catfield::testing
