// What every build of the program knows of MPI, with MPI or without it: how
// to tell that a launcher started it, and how the realizations are shared
// out among the ranks.
#include <algorithm>
#include <cstdlib>

#include "driver/mpi_run.h"

namespace catfield {

bool started_by_mpi_launcher() {
  // Open MPI's mpirun, any PMIx launcher (srun --mpi=pmix among them), and
  // the PMI launchers of the other MPI families.
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

RealizationRange realizations_of_rank(std::int32_t realization_count, std::int32_t rank,
                                      std::int32_t ranks) {
  const std::int32_t base = realization_count / ranks;
  const std::int32_t extra = realization_count % ranks;
  const std::int32_t first = rank * base + std::min(rank, extra) + 1;
  return {first, first + base + (rank < extra ? 1 : 0) - 1};
}

}  // namespace catfield
