// Where the time of a run goes, phase by phase, for whoever tunes it: kept
// only when the environment variable CATFIELD_PHASE_TIMES names a file, to
// which the run then adds its breakdown at its end. A run without it keeps
// no clock and writes nothing more.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace catfield {

enum class RunPhase : std::uint8_t {
  reading,            // the parameter and sample files (and soft data)
  realization_start,  // working raster, unknown-cell list, occupancy and search tables
  random_path,        // the count tree of the cells still to visit
  visits,             // the visits and the copy of their classes into the raster
  statistics,         // validity and the class counts of each realization
  end_phase,          // most probable class, its probability, proportions
  writing,            // realization, probability and summary files
};
inline constexpr std::size_t RUN_PHASE_COUNT = 7;

// True when the run keeps its phase times (read once, at the first call).
bool phase_times_on();

// Adds `seconds` to the phase; phases of realizations in flight at once add
// up, so that their sum can exceed the run's time.
void add_phase_seconds(RunPhase phase, double seconds);

// The phase times kept so far, and the lines that report them with the
// run's own time: "phase seconds share" per phase.
std::array<double, RUN_PHASE_COUNT> phase_seconds();
std::string phase_times_text(double run_seconds);

// Adds the run's breakdown to the file CATFIELD_PHASE_TIMES names, when it
// names one; a file that cannot be written is passed over in silence, as
// the breakdown is no result of the run.
void write_phase_times(double run_seconds);

// Times the scope it lives in into a phase, when phase times are kept.
class PhaseTimer {
 public:
  explicit PhaseTimer(RunPhase phase) : phase_(phase), on_(phase_times_on()) {
    if (on_) start_ = std::chrono::steady_clock::now();
  }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;
  ~PhaseTimer() {
    if (on_) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
      add_phase_seconds(phase_, elapsed.count());
    }
  }

 private:
  RunPhase phase_;
  bool on_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace catfield
