// Fuzz target of whole runs: the bytes shape a random but valid pair of input
// files on a tiny raster; the run goes in-process in a scratch directory, once
// on one thread and once on three, and every output file is checked against
// the realizations written, and the two runs against each other byte for byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/run_error.h"
#include "driver/run_simulation.h"
#include "driver/simulation_state.h"
#include "fuzz_check.h"
#include "whole_run/whole_run_case.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory for the whole process, on a memory file system where
// there is one (every output file is flushed to the disk), removed when the
// process ends normally.
class ScratchRoot {
 public:
  ScratchRoot() {
    const char* variable = std::getenv("TMPDIR");
    fs::path base = variable != nullptr ? fs::path(variable) : fs::path("/tmp");
    if (variable == nullptr && fs::is_directory("/dev/shm")) base = "/dev/shm";
    std::string pattern = (base / "catfield-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) catfield::fuzzing::fail("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchRoot() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& scratch_root() {
  static const ScratchRoot root;
  return root.path();
}

struct RunOutcome {
  bool completed = false;
  std::string error_message;
};

RunOutcome run_in(const fs::path& directory, std::int32_t threads) {
  const fs::path home = fs::current_path();
  fs::current_path(directory);
  RunOutcome outcome;
  try {
    // A fresh state for every run: its rasters are sized to the run's inputs.
    const auto state = catfield::make_simulation_state();
    catfield::run_simulation(*state, threads);
    outcome.completed = true;
  } catch (const catfield::RunError& error) {
    outcome.error_message = error.what();
  }
  fs::current_path(home);
  return outcome;
}

std::string describe(const catfield::whole_run::RunCase& run_case) {
  return "\n--- PARAMETERS.TXT\n" + run_case.parameter_text + "\n--- SAMPLES.TXT\n" +
         run_case.sample_text + "\n---";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  catfield::whole_run::ByteChoices choices(data, size);
  const auto run_case =
      catfield::whole_run::make_run_case([&choices](std::int32_t lowest, std::int32_t highest) {
        return choices.choose(lowest, highest);
      });

  const fs::path one = scratch_root() / "one-thread";
  const fs::path several = scratch_root() / "three-threads";
  for (const fs::path& directory : {one, several}) {
    fs::remove_all(directory);
    fs::create_directory(directory);
    catfield::whole_run::write_run_inputs(run_case, directory);
  }
  const RunOutcome first = run_in(one, 1);
  const RunOutcome second = run_in(several, 3);

  const auto problems =
      catfield::whole_run::check_run_outputs(run_case, one, first.completed, first.error_message);
  if (!problems.empty()) catfield::fuzzing::fail(problems.front() + describe(run_case));
  const auto differences = catfield::whole_run::compare_directories(one, several);
  if (!differences.empty() || first.completed != second.completed ||
      first.error_message != second.error_message) {
    catfield::fuzzing::fail("one thread and three differ: " +
                            (differences.empty() ? second.error_message : differences.front()) +
                            describe(run_case));
  }
  return 0;
}
