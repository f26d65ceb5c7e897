// Runs with --anisotropy: the realizations follow the grain, the run is
// listed in ANISOTROPY.TXT beside every file a plain run writes, and the
// bytes are the same for any thread count.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "output/anisotropy_record.h"
#include "support/test_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

struct RunRecord {
  RunResult result;
  std::map<std::string, std::string> files;
};

// Runs the program on a fresh copy of the example, so no run finds another's files and the example
// directory gets no output. The files are read back while the temporary directory still exists,
// and they include the two inputs.
RunRecord run_example(const std::vector<std::string>& arguments) {
  TempDir dir;
  const fs::path example = source_path("examples/basic");
  for (const char* name : {"PARAMETERS.TXT", "SAMPLES.TXT"}) {
    write_file(dir / name, read_file(example / name));
  }
  RunOptions options;
  options.arguments = arguments;
  RunRecord record;
  record.result = run_program(dir.path(), options);
  record.files = read_directory(dir.path());
  return record;
}

TEST(AnisotropyRun, RecordsTheRunAndKeepsTheBytesForAnyThreadCount) {
  const RunRecord plain = run_example({"--threads", "1"});
  const RunRecord one = run_example({"--threads", "1", "--anisotropy", "60,0.4"});
  const RunRecord several = run_example({"--threads", "4", "--anisotropy", "60,0.4"});
  ASSERT_EQ(plain.result.exit_status, 0) << plain.result.standard_error;
  ASSERT_EQ(one.result.exit_status, 0) << one.result.standard_error;
  EXPECT_EQ(several.result.standard_output, one.result.standard_output);
  // The maps compare names and bytes, ANISOTROPY.TXT included, so the record itself must not vary
  // with the thread count.
  EXPECT_EQ(several.files, one.files);

  // Every file of the plain run, and the record; the maps are others.
  ASSERT_EQ(plain.files.count("ANISOTROPY.TXT"), 0U);
  std::map<std::string, std::string> without_record = one.files;
  ASSERT_EQ(without_record.erase("ANISOTROPY.TXT"), 1U);
  ASSERT_EQ(without_record.size(), plain.files.size());
  // With equal sizes, finding each plain name in the other map proves that the two sets of names
  // are the same.
  for (const auto& [name, bytes] : plain.files) ASSERT_EQ(without_record.count(name), 1U) << name;
  // Catches an option that is accepted and recorded but leaves the simulation as it was.
  EXPECT_NE(without_record.at("REALIZ01.TXT"), plain.files.at("REALIZ01.TXT"));
  EXPECT_EQ(one.result.standard_output, plain.result.standard_output);

  const std::vector<AnisotropyRunRecord> runs =
      parse_anisotropy_record(one.files.at("ANISOTROPY.TXT"));
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].anisotropy.azimuth_degrees, 60.0);
  // Exact equality needs the ratio to be written and parsed so that it gives the same double as
  // the literal 0.4.
  EXPECT_EQ(runs[0].anisotropy.ratio, 0.4);
  // A search by rfind from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(one.files.at("ANISOTROPY.TXT").rfind("anisotropy azimuth 60 ratio 0.4 seed ", 0), 0U);
  // The record must hold one fingerprint for each realization file; the inputs and other outputs
  // do not match the prefix.
  EXPECT_EQ(runs[0].fingerprints.size(), static_cast<std::size_t>(std::count_if(
                                             one.files.begin(), one.files.end(), [](const auto& f) {
                                               return f.first.rfind("REALIZ", 0) == 0;
                                             })));
}

}  // namespace
}  // namespace catfield::testing
