// Helpers of the output tests: every name a directory holds, and a forked
// child under a file-size limit, so that a write really fails (SIGXFSZ is
// ignored there: the write returns EFBIG) without touching the test process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace catfield::testing {

struct ChildOutcome {
  int exit_status = -1;       // 0: the body returned; 1: it threw RunError
  std::string error_message;  // what() of the RunError
};

// Runs `body` in a child with RLIMIT_FSIZE set to `limit_bytes`.
ChildOutcome run_with_file_size_limit(std::uint64_t limit_bytes, const std::function<void()>& body);

// The bytes of a hand-written golden file of the writers (tests/golden/output).
std::string golden(const std::string& name);

// Every entry of the directory, hidden names and symbolic links included.
std::set<std::string> entry_names(const std::filesystem::path& directory);

}  // namespace catfield::testing
