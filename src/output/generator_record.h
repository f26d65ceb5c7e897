// GENERATOR.TXT: which realizations a run on PCG64 made. Each finished PCG64
// run adds one line,
//   pcg64 seed S realizations N fingerprints F1 F2 ... FN
// with the seed as PARAMETERS.TXT gives it and the fingerprint of each of its
// realizations in order (16 lower-case hexadecimal digits), ending in CR LF.
// The lines of earlier runs stay as they were. A realization file whose
// fingerprint no line holds was not made by a recorded PCG64 run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace catfield {

struct Pcg64RunRecord {
  std::int32_t seed = 0;
  std::vector<std::uint64_t> fingerprints;  // realizations 1..N of the run
};

// The line of one run, with its CR LF.
std::string generator_record_line(const Pcg64RunRecord& run);

// The runs of a record's text, in order; a line that is not a run's line
// (damaged or of another kind) is skipped.
std::vector<Pcg64RunRecord> parse_generator_record(std::string_view text);

// Adds the line of `run` to GENERATOR.TXT in `directory` (empty: the current
// directory), creating it when missing. The whole new text replaces the old
// atomically, so the lines already there are never lost. Throws RunError when
// the record cannot be read or written.
void append_generator_record(const std::filesystem::path& directory, const Pcg64RunRecord& run);

// Adds `line` (with its line end) to the record file at `path` in the same
// way: created when missing, the old lines kept, the whole text replaced
// atomically. Throws RunError when the record cannot be read or written.
void append_record_line(const std::filesystem::path& path, const std::string& line);

}  // namespace catfield
