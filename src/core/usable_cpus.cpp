// The processors a process may use, from its affinity mask and its cgroup.
#include "core/usable_cpus.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace catfield {

std::int32_t cpus_of_cpu_max(const char* line) {
  char* end = nullptr;
  const double quota = std::strtod(line, &end);
  // Written as a negation so that a quota of NaN is refused too.
  if (end == line || !(quota > 0.0)) return 0;  // "max", or nothing readable
  char* period_end = nullptr;
  const double period = std::strtod(end, &period_end);
  if (period_end == end || !(period > 0.0)) return 0;
  // A line "150000 100000" gives 1.5, rounded up to 2. The cap of 1024 is applied before the
  // conversion, so a huge quota cannot overflow the integer.
  const double cpus = std::ceil(quota / period);
  return cpus >= 1.0 ? static_cast<std::int32_t>(std::min(cpus, 1024.0)) : 1;
}

std::int32_t usable_cpu_count() {
  // The library may answer 0 when it cannot tell; one processor is then assumed.
  const unsigned hardware = std::thread::hardware_concurrency();
  std::int32_t cpus = hardware == 0 ? 1 : static_cast<std::int32_t>(std::min(hardware, 1024U));
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) cpus = std::min(cpus, count);
  }
  // The quota of the process's own cgroup (v2, mounted at the usual place).
  std::ifstream cgroup_of_process("/proc/self/cgroup");
  std::string entry;
  while (std::getline(cgroup_of_process, entry)) {
    // The version 2 entry starts with "0::"; for "0::/jobs/a" the quota is read from
    // /sys/fs/cgroup/jobs/a/cpu.max. Without that file the count stays as it is.
    if (entry.rfind("0::", 0) != 0) continue;
    std::ifstream cpu_max("/sys/fs/cgroup" + entry.substr(3) + "/cpu.max");
    std::string line;
    if (std::getline(cpu_max, line)) {
      const std::int32_t quota_cpus = cpus_of_cpu_max(line.c_str());
      if (quota_cpus > 0) cpus = std::min(cpus, quota_cpus);
    }
    break;
  }
  return std::max(cpus, 1);
}

std::int32_t idle_cpus_of(std::int32_t usable, std::int32_t running) {
  // The caller is itself one of the running tasks, hence the minus 1: of 8 usable with 3 running,
  // 6 remain; with 20 running, -11 is raised to 1.
  return std::clamp(usable - std::max(running - 1, 0), 1, std::max(usable, 1));
}

std::int32_t idle_cpu_count() {
  const std::int32_t usable = usable_cpu_count();
  std::ifstream stat("/proc/stat");
  std::string word;
  while (stat >> word) {
    if (word == "procs_running") {
      std::int64_t running = 0;
      if (stat >> running) {
        return idle_cpus_of(usable,
                            static_cast<std::int32_t>(std::min<std::int64_t>(running, 1 << 20)));
      }
      break;
    }
  }
  // Without a readable count of running tasks, every usable processor is taken as idle.
  return usable;
}

}  // namespace catfield
