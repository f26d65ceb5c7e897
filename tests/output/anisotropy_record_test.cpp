// ANISOTROPY.TXT: the line of a run byte for byte, read back, and lines that
// are not a run's skipped.
#include "output/anisotropy_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace catfield {
namespace {

TEST(AnisotropyRecord, WritesAndReadsTheLineOfARun) {
  const AnisotropyRunRecord run{{22.5, 0.35}, -7, {0x1ULL, 0xfedcba9876543210ULL}};
  const std::string line = anisotropy_record_line(run);
  EXPECT_EQ(line,
            "anisotropy azimuth 22.5 ratio 0.35 seed -7 realizations 2 fingerprints "
            "0000000000000001 fedcba9876543210\r\n");
  const std::string text =
      "anisotropy azimuth x ratio 1 seed 1 realizations 0 fingerprints\r\n"
      "pcg64 seed 1 realizations 0 fingerprints\r\n" +
      line + "anisotropy azimuth 1 ratio 1 seed 1 realizations 2 fingerprints 0000000000000001\r\n";
  const std::vector<AnisotropyRunRecord> runs = parse_anisotropy_record(text);
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].anisotropy.azimuth_degrees, 22.5);
  EXPECT_EQ(runs[0].anisotropy.ratio, 0.35);
  EXPECT_EQ(runs[0].seed, -7);
  EXPECT_EQ(runs[0].fingerprints, run.fingerprints);
}

}  // namespace
}  // namespace catfield
