// How many processors this process may really run on: the ones its affinity
// mask allows (a batch scheduler's cpuset, taskset), further cut by a cgroup
// CPU quota (a container's or a job's share), never more than the machine has.
#pragma once

#include <cstdint>

namespace catfield {

// At least 1. A thread count taken from the machine's processors alone makes
// threads that wait for one another lose badly when only a few may run.
std::int32_t usable_cpu_count();

// The usable processors that no other runnable task wants now (from the
// kernel's count of running tasks), at least 1: threads that must meet
// often gain nothing on a machine already busy, and lose when one of them
// waits for a processor.
std::int32_t idle_cpu_count();

// The processors that `running` runnable tasks (the kernel's procs_running,
// this process's thread included) leave of `usable`, at least 1.
std::int32_t idle_cpus_of(std::int32_t usable, std::int32_t running);

// The whole processors that a cgroup v2 "cpu.max" line ("max 100000", or
// "quota period" in microseconds) allows, rounded up; 0 for no limit or a
// line that says nothing readable.
std::int32_t cpus_of_cpu_max(const char* line);

}  // namespace catfield
