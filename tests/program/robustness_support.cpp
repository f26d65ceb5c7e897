/*
 * Builds parameter and sample files as text for rasters of a chosen size, and judges a failed run
 * by the directory it leaves. The builders only return strings; writing them is up to the caller.
 * The failure check takes a snapshot from before the run and one of a reference run, makes a third
 * itself and compares them by entry name. Because each content string starts with its kind, a file
 * replaced by a link of the same name shows up as changed.
 */
#include "program/robustness_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace catfield::testing {

namespace fs = std::filesystem;

std::string model_parameters(std::int32_t class_count, std::int32_t seed, std::int32_t realizations,
                             std::int32_t columns, std::int32_t rows, std::int32_t radius) {
  const std::int32_t lags = radius > 1 ? radius : 1;
  std::string text = std::to_string(class_count) + " " + std::to_string(seed) + " " +
                     std::to_string(realizations) + "\n" + std::to_string(columns) + " " +
                     std::to_string(rows) + "\n" + std::to_string(lags) + " " +
                     std::to_string(radius) + "\n";
  // Proportions and rows that sum to 1 within the rounding of six decimals,
  // as a real model's do.
  const auto decimal = [](double value) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.6f ", value);
    return std::string(shown);
  };
  for (std::int32_t k = 1; k <= class_count; ++k) text += decimal(1.0 / class_count);
  text += "\n";
  const double stay = class_count == 1 ? 1.0 : 0.6;
  // One class is handled apart because its divisor would be zero. Three classes give rows such as
  // 0.6 0.2 0.2.
  const double leave = class_count == 1 ? 0.0 : 0.4 / (class_count - 1);
  for (std::int32_t h = 1; h <= lags; ++h) {
    text += std::to_string(h) + "\n";
    for (std::int32_t from = 1; from <= class_count; ++from) {
      for (std::int32_t to = 1; to <= class_count; ++to) text += decimal(from == to ? stay : leave);
      text += "\n";
    }
  }
  return text;
}

std::string sample_raster(std::int32_t columns, std::int32_t rows,
                          const std::function<std::int32_t(std::int32_t, std::int32_t)>& code) {
  std::string text = std::to_string(columns) + " " + std::to_string(rows) + "\n0 0\n";
  for (std::int32_t r = 1; r <= rows; ++r) {
    for (std::int32_t c = 1; c <= columns; ++c) {
      text += std::to_string(code(c, r));
      text += c == columns ? "\n" : " ";
    }
  }
  return text;
}

std::string scattered_samples(std::int32_t columns, std::int32_t rows, std::int32_t class_count) {
  return sample_raster(columns, rows, [class_count](std::int32_t c, std::int32_t r) {
    const std::int32_t n = c * 7 + r * 13;
    // Cell (1, 2) has n = 33, a multiple of 11, so with two classes it gets 1 + 33 % 2 = 2; cell
    // (1, 1) has n = 20 and stays 0. The 1 + keeps a known class from reading as unknown.
    return n % 11 == 0 ? 1 + n % class_count : 0;
  });
}

Snapshot snapshot(const fs::path& directory) {
  Snapshot entries;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // The status of the link itself, so that a dangling link is recorded rather than followed.
    const fs::file_status status = fs::symlink_status(entry.path());
    if (fs::is_symlink(status)) {
      entries[name] = "link:" + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      entries[name] = "directory";
    } else {
      entries[name] = "file:" + read_file(entry.path());
    }
  }
  return entries;
}

Snapshot expect_clean_failure(const RunResult& result, const std::string& expected_message,
                              const Snapshot& before, const Snapshot& reference,
                              const fs::path& directory) {
  EXPECT_EQ(result.exit_status, 1);
  if (expected_message.empty()) {
    EXPECT_EQ(result.standard_error.rfind("catfield: ", 0), 0U) << result.standard_error;
    // The first newline must also be the last character. On empty output both sides equal npos, so
    // it is the prefix check above that rejects it.
    EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1)
        << "not one line: " << result.standard_error;
  } else {
    EXPECT_EQ(result.standard_error, "catfield: " + expected_message + "\n");
  }
  EXPECT_EQ(result.standard_output.find("Stop"), std::string::npos);
  Snapshot added;
  for (const auto& [name, content] : snapshot(directory)) {
    if (const auto earlier = before.find(name); earlier != before.end()) {
      EXPECT_EQ(content, earlier->second) << name << " existed before and was changed";
      continue;
    }
    const auto complete = reference.find(name);
    if (complete == reference.end()) {
      ADD_FAILURE() << "the failed run left " << name << ", which no undisturbed run writes";
    } else {
      EXPECT_EQ(content, complete->second) << name << " is not complete";
    }
    added[name] = content;
  }
  // The loop above sees only what is there now, so removed entries need this second pass.
  for (const auto& [name, content] : before) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(directory / name))) << name << " disappeared";
  }
  return added;
}

}  // namespace catfield::testing
