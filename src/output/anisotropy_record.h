// ANISOTROPY.TXT: which realizations a run with a geometric anisotropy made.
// Each finished run with one adds one line,
//   anisotropy azimuth A ratio R seed S realizations N fingerprints F1 ... FN
// with the azimuth and ratio as the shortest decimals that read back as the
// run's values, the seed as PARAMETERS.TXT gives it, and each realization's
// fingerprint in order (16 lower-case hexadecimal digits), ending in CR LF.
// A run without an anisotropy writes nothing there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/anisotropic_lag.h"

namespace catfield {

struct AnisotropyRunRecord {
  GeometricAnisotropy anisotropy;
  std::int32_t seed = 0;
  std::vector<std::uint64_t> fingerprints;  // realizations 1..N of the run
};

// The line of one run, with its CR LF.
std::string anisotropy_record_line(const AnisotropyRunRecord& run);

// The runs of a record's text, in order; a line that is not a run's line is
// skipped.
std::vector<AnisotropyRunRecord> parse_anisotropy_record(std::string_view text);

// Adds the run's line to ANISOTROPY.TXT in `directory` (empty: the current
// directory), as GENERATOR.TXT takes its lines. Throws RunError when the
// record cannot be read or written.
void append_anisotropy_record(const std::filesystem::path& directory,
                              const AnisotropyRunRecord& run);

}  // namespace catfield
