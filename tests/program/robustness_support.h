// Helpers of the robustness tests: input files of any size written as text,
// snapshots of a directory (files by bytes, links by target), and the rules
// every failed run must keep.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/test_support.h"

namespace catfield::testing {

// PARAMETERS.TXT of a usable model: a block for every lag from 1 to
// max(radius, 1), each row a mix that favours staying in the same class.
std::string model_parameters(std::int32_t class_count, std::int32_t seed, std::int32_t realizations,
                             std::int32_t columns, std::int32_t rows, std::int32_t radius);

// SAMPLES.TXT of columns x rows cells, one row per line, code(c, r) per cell.
std::string sample_raster(std::int32_t columns, std::int32_t rows,
                          const std::function<std::int32_t(std::int32_t, std::int32_t)>& code);

// A sample raster with a known class now and then and every other cell unknown.
std::string scattered_samples(std::int32_t columns, std::int32_t rows, std::int32_t class_count);

// Every entry of a directory: "file:" and the bytes, "link:" and the target,
// or "directory".
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& directory);

// A run in `directory` that failed: exit status 1, nothing on standard error
// but the one line "catfield: <expected_message>" (any one such line when the
// message is empty), and every entry now in the
// directory either one that was there before, unchanged, or the file of that
// name that the undisturbed reference run wrote, complete. Returns the
// entries the failed run added.
Snapshot expect_clean_failure(const RunResult& result, const std::string& expected_message,
                              const Snapshot& before, const Snapshot& reference,
                              const std::filesystem::path& directory);

}  // namespace catfield::testing
