// Helpers of the output tests.
#include "output/output_test_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "core/run_error.h"
#include "support/test_support.h"

namespace catfield::testing {

// Serves tests that compare output with stored bytes or directory contents, and tests that need a
// write to fail for real. For the latter, a forked child runs the body under the limit, sends the
// RunError text through a pipe and its result as exit status, while the parent drains the pipe
// before reaping the child.
std::string golden(const std::string& name) {
  return read_file(std::filesystem::path(CATFIELD_GOLDEN_DIR) / "output" / name);
}

ChildOutcome run_with_file_size_limit(std::uint64_t limit_bytes,
                                      const std::function<void()>& body) {
  int message_pipe[2];
  if (pipe(message_pipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(message_pipe[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit_bytes;
    limit.rlim_max = limit_bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    int status = 0;
    try {
      body();
    } catch (const RunError& error) {
      const std::string message = error.what();
      if (write(message_pipe[1], message.data(), message.size()) < 0) _exit(4);
      status = 1;
    } catch (...) {
      status = 2;
    }
    // Returning instead would let the child carry on with the test as a second process; _exit also
    // skips exit handlers and inherited stdio buffers.
    _exit(status);
  }
  // While the parent held its own write end, read would never report end of file and the loop
  // would hang.
  close(message_pipe[1]);
  ChildOutcome outcome;
  char buffer[1024];
  for (;;) {
    const ssize_t n = read(message_pipe[0], buffer, sizeof buffer);
    if (n > 0) {
      outcome.error_message.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(message_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

std::set<std::string> entry_names(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace catfield::testing
