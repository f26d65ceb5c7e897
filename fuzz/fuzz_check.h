// What a fuzz target does when an invariant fails: print the finding and
// abort, so that libFuzzer keeps the input that shows it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace catfield::fuzzing {

[[noreturn]] inline void fail(const std::string& finding) {
  std::fprintf(stderr, "fuzz finding: %s\n", finding.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void require(bool holds, const std::string& finding) {
  if (!holds) fail(finding);
}

}  // namespace catfield::fuzzing
