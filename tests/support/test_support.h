// Helpers shared by the tests: the message of a thrown error, scratch
// directories, whole-file reads and writes, and running the catfield program
// as a child process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/run_error.h"

namespace catfield::testing {

// What error_of gives for a call that throws nothing.
inline constexpr const char* NO_ERROR_THROWN = "(no error)";

// The message of the RunError that `call` throws, or NO_ERROR_THROWN when it
// throws none; any other exception escapes to fail the test.
template <typename Call>
std::string error_of(Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (const RunError& error) {
    return error.what();
  }
  return NO_ERROR_THROWN;
}

// A fresh empty directory, removed with its content when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// The lines of a text whose lines end in CR LF, without their ends; text
// after the last CR LF is not a line and is left out.
std::vector<std::string> crlf_lines(const std::string& text);

// Every regular file of a directory by name, with its bytes.
std::map<std::string, std::string> read_directory(const std::filesystem::path& directory);

struct RunResult {
  int exit_status = -1;  // exit code, or 128 + signal number
  std::string standard_output;
  std::string standard_error;
};

struct RunOptions {
  std::vector<std::string> arguments;
  // RLIMIT_FSIZE for the child (SIGXFSZ is ignored there, so a write past the
  // limit fails with EFBIG instead of killing the process).
  std::optional<std::uint64_t> file_size_limit;
  std::string program;  // empty: the catfield program
};

// A time limit ends the child with SIGALRM (exit status 142) after that many
// seconds, so that a program that hangs fails its test instead of stalling it.
using TimeLimit = std::optional<unsigned>;

// The program started with `directory` as its working directory, running
// alongside the caller until wait(). A child not waited for is killed.
class StartedProgram {
 public:
  StartedProgram(const std::filesystem::path& directory, const RunOptions& options = {},
                 TimeLimit time_limit_seconds = std::nullopt);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  RunResult wait();

 private:
  int pid_ = 0;
  std::FILE* out_file_ = nullptr;
  std::FILE* err_file_ = nullptr;
};

// Runs the program with `directory` as its working directory.
RunResult run_program(const std::filesystem::path& directory, const RunOptions& options = {},
                      TimeLimit time_limit_seconds = std::nullopt);

// Path of a file in the source tree, from the project root.
std::filesystem::path source_path(const std::string& relative);

}  // namespace catfield::testing
