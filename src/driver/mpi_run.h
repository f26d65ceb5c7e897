// A run spread over the processes (ranks) of an MPI job, on one machine or a
// cluster, that writes the same files and standard output as one process.
// The realizations are split into contiguous ranges, one a rank; every
// realization starts from its own point of the one generator sequence, so it
// is the map one process draws. Each rank writes its realizations' files,
// complete and flushed, into a hidden staging directory of the shared output
// directory; the whole-number statistics are added together on rank 0, which
// then names the files in realization order, exactly as one process names
// them, and writes the end-of-run files. A rank that fails stops every rank:
// rank 0 reports the cause once and no realization or summary file is named.
#pragma once

#include <cstdint>
#include <optional>

#include "driver/run_simulation.h"
#include "driver/simulation_state.h"
#include "engine/run_generator.h"

namespace catfield {

// True when an MPI launcher (mpirun, mpiexec, srun) started this process: it
// leaves its rank in the environment. A program started any other way runs
// as one process, without MPI.
bool started_by_mpi_launcher();

// MPI from start() for as long as the object lives, when an MPI launcher
// started the program; nothing at all otherwise. Every rank but 0 sends its
// standard output and error to /dev/null: rank 0 speaks for the whole run.
// The object outlives the report of a failure, whose line must reach the
// launcher before MPI ends.
class MpiSession {
 public:
  MpiSession() = default;
  // Ends MPI in catfield-mpi; nothing to end in catfield, built from the
  // same declaration.
  ~MpiSession();  // NOLINT(performance-trivially-destructible)
  MpiSession(const MpiSession&) = delete;
  MpiSession& operator=(const MpiSession&) = delete;

  // Throws RunError when a launcher started a program built without MPI, or
  // MPI cannot start.
  void start(int& argc, char**& argv);
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// The realizations first..last of one rank (none when last < first): the
// first `count % ranks` ranks take one more than the others.
struct RealizationRange {
  std::int32_t first = 1;
  std::int32_t last = 0;
  std::int32_t size() const { return last < first ? 0 : last - first + 1; }
};
RealizationRange realizations_of_rank(std::int32_t realization_count, std::int32_t rank,
                                      std::int32_t ranks);

// The run of run_simulation as one rank of the MPI job of an active
// MpiSession, every rank calling it alike. requested_threads is the threads
// of this rank (0: the processors the process may use, shared among the
// ranks of its machine). Throws RunError on every rank when any rank fails; rank 0's
// message names the rank, its host and the cause.
void run_simulation_on_ranks(SimulationState& state, std::int32_t requested_threads,
                             const OutputChoice& output,
                             std::optional<GeneratorKind> requested_generator,
                             const MethodOptions& proportions = {});

}  // namespace catfield
