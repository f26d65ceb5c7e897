// The processors a run may use: its affinity mask and a cgroup CPU quota.
#include "core/usable_cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace catfield {
namespace {

TEST(UsableCpus, ReadsTheCgroupQuotaLine) {
  const struct {
    std::string line;
    std::int32_t cpus;
  } cases[] = {
      {"max 100000", 0},   {"200000 100000", 2}, {"150000 100000", 2},
      {"50000 100000", 1}, {"1 100000", 1},      {"", 0},
      {"garbage", 0},      {"100000", 0},        {"-5 100000", 0},
      {"100000 0", 0},     {"nan 100000", 0},    {"1e300 1", 1024},
  };
  for (const auto& c : cases) EXPECT_EQ(cpus_of_cpu_max(c.line.c_str()), c.cpus) << c.line;
}

TEST(UsableCpus, IdleAreThoseNoOtherTaskWants) {
  EXPECT_EQ(idle_cpus_of(15, 1), 15) << "this process alone";
  EXPECT_EQ(idle_cpus_of(15, 5), 11);
  EXPECT_EQ(idle_cpus_of(15, 40), 1);
  EXPECT_EQ(idle_cpus_of(2, 0), 2);
  EXPECT_GE(idle_cpu_count(), 1);
  EXPECT_LE(idle_cpu_count(), usable_cpu_count());
}

// A process held to one processor (taskset, a scheduler's cpuset) counts one,
// however many the machine has.
TEST(UsableCpus, FollowsTheAffinityMask) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  ASSERT_GE(usable_cpu_count(), 1);
  EXPECT_LE(usable_cpu_count(), CPU_COUNT(&before));
  std::size_t first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::int32_t held = usable_cpu_count();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(held, 1);
}

}  // namespace
}  // namespace catfield
