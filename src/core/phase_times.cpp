// The phase times of a run, kept in nanoseconds by every thread at once.
#include "core/phase_times.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace catfield {
namespace {

// Indexed by the number of a RunPhase, so the order must be that of the enum; a new phase needs
// its name at the same position.
constexpr std::array<const char*, RUN_PHASE_COUNT> PHASE_NAMES{
    "reading", "realization_start", "random_path", "visits", "statistics", "end_phase", "writing"};

const char* phase_times_file() {
  // A function-local static is initialized once even when several threads arrive together, so
  // every caller sees the same answer. A variable set to nothing counts as unset.
  static const char* const file = [] {
    const char* name = std::getenv("CATFIELD_PHASE_TIMES");  // NOLINT(concurrency-mt-unsafe)
    return name != nullptr && name[0] != '\0' ? name : nullptr;
  }();
  return file;
}

std::array<std::atomic<std::int64_t>, RUN_PHASE_COUNT>& phase_nanoseconds() {
  static std::array<std::atomic<std::int64_t>, RUN_PHASE_COUNT> kept{};
  return kept;
}

}  // namespace

bool phase_times_on() {
  return phase_times_file() != nullptr;
}

void add_phase_seconds(RunPhase phase, double seconds) {
  // The fraction of a nanosecond is dropped. Relaxed order is enough, because the counters are
  // sums that guard no other data.
  phase_nanoseconds()[static_cast<std::size_t>(phase)].fetch_add(
      static_cast<std::int64_t>(seconds * 1e9), std::memory_order_relaxed);
}

std::array<double, RUN_PHASE_COUNT> phase_seconds() {
  std::array<double, RUN_PHASE_COUNT> seconds{};
  for (std::size_t p = 0; p < RUN_PHASE_COUNT; ++p) {
    seconds[p] = static_cast<double>(phase_nanoseconds()[p].load(std::memory_order_relaxed)) * 1e-9;
  }
  return seconds;
}

std::string phase_times_text(double run_seconds) {
  const std::array<double, RUN_PHASE_COUNT> seconds = phase_seconds();
  std::string text;
  char line[96];
  double timed = 0.0;
  for (std::size_t p = 0; p < RUN_PHASE_COUNT; ++p) {
    timed += seconds[p];
    // The share is of the run's time, so 2.5 s in a run of 10 s prints 25.0%; a run time of 0
    // prints 0.0% instead of dividing by it.
    std::snprintf(line, sizeof line, "%-18s %9.3f %6.1f%%\n", PHASE_NAMES[p], seconds[p],
                  run_seconds > 0.0 ? 100.0 * seconds[p] / run_seconds : 0.0);
    text += line;
  }
  std::snprintf(line, sizeof line, "%-18s %9.3f\n%-18s %9.3f\n", "phases", timed, "run",
                run_seconds);
  text += line;
  return text;
}

void write_phase_times(double run_seconds) {
  const char* name = phase_times_file();
  if (name == nullptr) return;
  // Append mode keeps the breakdowns that earlier runs left in the file.
  std::FILE* file = std::fopen(name, "a");
  if (file == nullptr) return;
  const std::string text = phase_times_text(run_seconds);
  (void)std::fwrite(text.data(), 1, text.size(), file);
  (void)std::fclose(file);
}

}  // namespace catfield
