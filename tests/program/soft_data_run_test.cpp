// Soft data as users give it: rasters equal to the marginal proportions
// change nothing (the combination's neutral element), a certain soft class
// is the class drawn, and the run records that it used soft data.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/test_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

// The basic example's 60 x 45 raster, three classes with marginal
// proportions 0.50 0.30 0.20.
void copy_example(const fs::path& directory) {
  for (const char* name : {"PARAMETERS.TXT", "SAMPLES.TXT"}) {
    write_file(directory / name, read_file(source_path("examples/basic") / name));
  }
}

// SOFT01.TXT..SOFT03.TXT with probability(class, column, row) in each cell.
void write_soft(const fs::path& directory,
                const std::function<std::string(int, int, int)>& probability) {
  for (int k = 1; k <= 3; ++k) {
    std::string text =
        "ncols 60\nnrows 45\nxllcorner 0\nyllcorner 0\ncellsize 50\nNODATA_value -9999\n";
    for (int r = 1; r <= 45; ++r) {
      for (int c = 1; c <= 60; ++c) text += probability(k, c, r) + (c == 60 ? "\n" : " ");
    }
    char name[16];
    std::snprintf(name, sizeof name, "SOFT%02d.TXT", k);
    write_file(directory / name, text);
  }
}

TEST(SoftDataRun, MarginalSoftDataChangesNothing) {
  TempDir plain;
  copy_example(plain.path());
  ASSERT_EQ(run_program(plain.path()).exit_status, 0);
  for (const char* weight : {"1", "2.5"}) {
    TempDir soft;
    copy_example(soft.path());
    write_soft(soft.path(), [](int k, int c, int) {
      if (c == 7) return std::string("-9999");  // a column without soft data
      return std::string(k == 1 ? ".5000" : k == 2 ? ".3000" : ".2000");
    });
    RunOptions options;
    options.arguments = {"--soft-data", "SOFT", "--soft-weight", weight, "--threads", "3"};
    const RunResult run = run_program(soft.path(), options);
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    auto files = read_directory(soft.path());
    EXPECT_EQ(files["RUNOPTIONS.TXT"], std::string("soft-data SOFT weight ") +
                                           (weight[0] == '1' ? "1.000000" : "2.500000") + "\r\n");
    for (const char* name : {"RUNOPTIONS.TXT", "SOFT01.TXT", "SOFT02.TXT", "SOFT03.TXT"}) {
      files.erase(name);
    }
    EXPECT_EQ(files, read_directory(plain.path())) << "weight " << weight;
  }
}

// Equal soft probabilities for every class say nothing when read as
// likelihoods, but pull toward the rare classes when read as probabilities
// of the class, which they then put above the class shares.
TEST(SoftDataRun, EqualLikelihoodsKeepTheClassShares) {
  // The share of class 3 (marginal proportion 0.2) over every realization.
  const auto share_of_rare_class = [](const std::vector<std::string>& arguments) {
    TempDir dir;
    copy_example(dir.path());
    write_soft(dir.path(), [](int, int, int) { return std::string(".3333"); });
    RunOptions options;
    options.arguments = arguments;
    const RunResult run = run_program(dir.path(), options);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    if (!arguments.empty()) {
      EXPECT_EQ(crlf_lines(read_file(dir.path() / "RUNOPTIONS.TXT")).front(),
                "soft-data SOFT weight 2.000000" +
                    std::string(arguments.size() == 5 ? " likelihood" : ""));
    }
    double threes = 0.0;
    double cells = 0.0;
    for (const auto& [name, text] : read_directory(dir.path())) {
      if (!name.starts_with("REALIZ")) continue;
      const std::vector<std::string> lines = crlf_lines(text);
      for (std::size_t row = 6; row < lines.size(); ++row) {
        for (std::size_t at = 0; at + 2 <= lines[row].size(); at += 2) {
          threes += lines[row].substr(at, 2) == " 3" ? 1.0 : 0.0;
          cells += 1.0;
        }
      }
    }
    return threes / cells;
  };
  const double plain = share_of_rare_class({});
  const double likelihoods =
      share_of_rare_class({"--soft-data", "SOFT", "--soft-weight", "2", "--soft-likelihood"});
  const double posteriors = share_of_rare_class({"--soft-data", "SOFT", "--soft-weight", "2"});
  EXPECT_NEAR(likelihoods, plain, 0.02);
  EXPECT_GT(posteriors, plain + 0.05);
}

TEST(SoftDataRun, CertainSoftClassIsDrawnAndMistakesStopFirst) {
  TempDir dir;
  copy_example(dir.path());
  // Class 3 for certain in the rows 20 to 25, no soft data elsewhere.
  write_soft(dir.path(), [](int k, int, int r) {
    if (r < 20 || r > 25) return std::string("-9999");
    return std::string(k == 3 ? "1" : "0");
  });
  RunOptions options;
  options.arguments = {"--soft-data", "SOFT"};
  const RunResult run = run_program(dir.path(), options);
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const std::string samples = read_file(dir.path() / "SAMPLES.TXT");
  const std::vector<std::string> realization = crlf_lines(read_file(dir.path() / "REALIZ01.TXT"));
  ASSERT_GE(realization.size(), 6U + 45U);
  // Every cell of those rows is class 3 unless it was known or outside.
  int threes = 0;
  for (int r = 20; r <= 25; ++r) {
    const std::string& line = realization[5 + static_cast<std::size_t>(r)];
    for (std::size_t at = 0; at + 2 <= line.size(); at += 2) threes += line.substr(at, 2) == " 3";
  }
  EXPECT_GT(threes, 6 * 60 * 8 / 10);

  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--soft-data", "MISSING"}, ""},
      {{"--soft-weight", "1"},
       "catfield: --soft-weight is the weight of --soft-data, given without it\n"},
      {{"--soft-likelihood"},
       "catfield: --soft-likelihood says how to read --soft-data, given without it\n"},
      {{"--soft-data", "SOFT", "--soft-weight", "0.3"},
       "catfield: --soft-weight: \"0.3\" is not a multiple of 0.25 from 0 to 4\n"},
  };
  for (const auto& c : cases) {
    TempDir fresh;
    copy_example(fresh.path());
    write_soft(fresh.path(), [](int, int, int) { return std::string(".3333"); });
    RunOptions bad;
    bad.arguments = c.arguments;
    const RunResult result = run_program(fresh.path(), bad);
    EXPECT_EQ(result.exit_status, 1);
    if (!c.message.empty()) {
      EXPECT_EQ(result.standard_error, c.message);
    } else {
      EXPECT_NE(result.standard_error.find("MISSING01.TXT"), std::string::npos)
          << result.standard_error;
    }
    EXPECT_FALSE(fs::exists(fresh.path() / "REALIZ01.TXT"));
  }
}

}  // namespace
}  // namespace catfield::testing
