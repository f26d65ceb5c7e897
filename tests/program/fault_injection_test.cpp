// Real write failures against the real file system: a file-size limit hit in
// the middle of each kind of output file, a file system that runs full, and
// symbolic links planted under every output name. Earlier files must stay
// byte for byte, no file may stand half-written under a final name, and no
// temporary file may be left behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "program/robustness_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

std::string numbered(const std::string& base, int number) {
  return base + (number < 10 ? "0" : "") + std::to_string(number) + ".TXT";
}

struct SizeLimitCase {
  std::string label;
  std::int32_t columns;
  std::int32_t rows;
  std::int32_t realizations;
  bool numbers_taken;  // REALIZ01..99 and PROBAB01..99 exist from earlier runs
  std::uint64_t limit;
  std::string failing_file;
};

// With a 10 x 10 grid a realization file has 328 bytes and a probability file
// 908, so a limit between them lets every realization through and stops the
// first probability file. With every number taken, OPCON.TXT (968 bytes on a
// 20 x 20 grid) or maxprob.TXT (3328) is the first file written; the limit
// stays above the warnings about the results without a file, since it holds
// for standard error too. On a 2 x 2 grid every raster is small and 60
// realizations make proportions.txt the one large file.
const std::vector<SizeLimitCase> SIZE_LIMIT_CASES = {
    {"Realization", 10, 10, 3, false, 200, "REALIZ02.TXT"},
    {"Probability", 10, 10, 3, false, 600, "PROBAB01.TXT"},
    {"Opcon", 20, 20, 3, true, 600, "OPCON.TXT"},
    {"Maxprob", 20, 20, 3, true, 2000, "maxprob.TXT"},
    {"Proportions", 2, 2, 60, false, 700, "proportions.txt"},
};

class FileSizeLimit : public ::testing::TestWithParam<SizeLimitCase> {};

// The inputs and the files of an earlier run: realization 01 and
// proportions.txt, or every numbered name.
void prepare(const fs::path& directory, const SizeLimitCase& test) {
  write_file(directory / "PARAMETERS.TXT",
             model_parameters(2, 4321, test.realizations, test.columns, test.rows, 3));
  write_file(directory / "SAMPLES.TXT", scattered_samples(test.columns, test.rows, 2));
  write_file(directory / "proportions.txt", "   1   .5000   .5000\r\nearlier run\r\n");
  if (test.numbers_taken) {
    for (int n = 1; n <= 99; ++n) {
      write_file(directory / numbered("REALIZ", n), "earlier realization " + std::to_string(n));
      write_file(directory / numbered("PROBAB", n), "earlier probabilities " + std::to_string(n));
    }
  } else {
    write_file(directory / "REALIZ01.TXT", "earlier realization\r\n");
  }
}

TEST_P(FileSizeLimit, StopsInTheMiddleOfTheFileAndLeavesEveryOtherFileWhole) {
  const SizeLimitCase& test = GetParam();
  TempDir reference_dir;
  prepare(reference_dir.path(), test);
  const RunResult reference_run = run_program(reference_dir.path());
  ASSERT_EQ(reference_run.exit_status, 0) << reference_run.standard_error;
  const Snapshot reference = snapshot(reference_dir.path());
  const auto failing = reference.find(test.failing_file);
  ASSERT_NE(failing, reference.end());
  ASSERT_GT(failing->second.size() - 5, test.limit) << "the limit must cut into the file";

  TempDir dir;
  prepare(dir.path(), test);
  const Snapshot before = snapshot(dir.path());
  RunOptions options;
  options.file_size_limit = test.limit;
  RunResult result = run_program(dir.path(), options);
  if (test.numbers_taken) {
    // Every numbered result went without a file, and the run said so.
    const std::string warnings =
        "catfield: warning: 3 of 3 realizations (realizations 1-3) have no file: every name from "
        "REALIZ01.TXT to REALIZ99.TXT is taken; they still count in the probabilities, "
        "OPCON.TXT, maxprob.TXT and proportions.txt\n"
        "catfield: warning: 2 of 2 probability rasters (classes 1-2) have no file: every name "
        "from PROBAB01.TXT to PROBAB99.TXT is taken\n";
    ASSERT_EQ(result.standard_error.substr(0, warnings.size()), warnings);
    result.standard_error.erase(0, warnings.size());
  }
  const Snapshot added =
      expect_clean_failure(result, "cannot write " + test.failing_file + ": File too large", before,
                           reference, dir.path());
  EXPECT_EQ(added.count(test.failing_file), 0U);
  if (test.failing_file == "proportions.txt") {
    EXPECT_EQ(added.size() + before.size(), reference.size()) << "every other file is whole";
  }
}

INSTANTIATE_TEST_SUITE_P(EachKindOfFile, FileSizeLimit, ::testing::ValuesIn(SIZE_LIMIT_CASES),
                         [](const auto& test_case) { return test_case.param.label; });

// A tmpfs of a given size mounted on a scratch directory, unmounted at the end.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& mount_point, const std::string& size) : path_(mount_point) {
    fs::create_directory(path_);
    const std::string options = "size=" + size + ",mode=0700";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      reason_ = std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

 private:
  fs::path path_;
  bool mounted_ = false;
  std::string reason_;
};

TEST(FullFileSystem, EveryFillLevelStopsCleanlyOrCompletes) {
  // 40 x 40 cells, three classes, twelve realizations: about 32 pages of 4 KiB
  // in all, so these sizes run full at different files of the run.
  const std::string parameters = model_parameters(3, 777, 12, 40, 40, 4);
  const std::string samples = scattered_samples(40, 40, 3);
  const std::string earlier = "   1   .2000   .3000   .5000\r\nearlier run\r\n";
  const auto prepare_inputs = [&](const fs::path& directory) {
    write_file(directory / "PARAMETERS.TXT", parameters);
    write_file(directory / "SAMPLES.TXT", samples);
    write_file(directory / "proportions.txt", earlier);
  };
  TempDir reference_dir;
  prepare_inputs(reference_dir.path());
  ASSERT_EQ(run_program(reference_dir.path()).exit_status, 0);
  const Snapshot reference = snapshot(reference_dir.path());
  std::vector<std::string> write_order;
  for (int n = 1; n <= 12; ++n) write_order.push_back(numbered("REALIZ", n));
  for (int n = 1; n <= 3; ++n) write_order.push_back(numbered("PROBAB", n));
  write_order.insert(write_order.end(), {"OPCON.TXT", "maxprob.TXT", "proportions.txt"});

  for (const std::string size :
       {"16k", "40k", "64k", "84k", "100k", "116k", "124k", "128k", "1m"}) {
    SCOPED_TRACE("tmpfs of " + size);
    TempDir dir;
    SmallFileSystem disk(dir / "disk", size);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.reason();
    const fs::path run_dir = dir / "disk";
    prepare_inputs(run_dir);
    const Snapshot before = snapshot(run_dir);
    const RunResult result = run_program(run_dir);
    if (result.exit_status == 0) {
      EXPECT_EQ(snapshot(run_dir), reference);
      continue;
    }
    // The files of the run appear in their order, each complete, up to the
    // one the disk had no room for, which the message names. OPCON.TXT and
    // maxprob.TXT appear together or not at all, so either may be named when
    // neither appeared.
    const Snapshot added = expect_clean_failure(result, "", before, reference, run_dir);
    std::size_t written = 0;
    while (written < write_order.size() && added.count(write_order[written])) ++written;
    EXPECT_EQ(written, added.size()) << "the files written are not a prefix of the run's files";
    ASSERT_LT(written, write_order.size());
    std::vector<std::string> failing{write_order[written]};
    if (write_order[written] == "OPCON.TXT") failing.push_back("maxprob.TXT");
    bool named = false;
    for (const std::string& file : failing) {
      for (const char* action : {"write ", "create ", "replace "}) {
        named = named || result.standard_error == "catfield: cannot " + std::string(action) + file +
                                                      ": No space left on device\n";
      }
    }
    EXPECT_TRUE(named) << result.standard_error;
  }
}

// A small run whose every output name may hold a planted link.
class PlantedLink : public ::testing::TestWithParam<std::tuple<std::string, bool>> {
 protected:
  static void prepare(const fs::path& directory) {
    write_file(directory / "PARAMETERS.TXT", model_parameters(2, 99, 3, 6, 5, 2));
    write_file(directory / "SAMPLES.TXT", scattered_samples(6, 5, 2));
  }
};

TEST_P(PlantedLink, IsNeverFollowedAndTheNameRulesHold) {
  const auto& [name, dangling] = GetParam();
  TempDir reference_dir;
  prepare(reference_dir.path());
  ASSERT_EQ(run_program(reference_dir.path()).exit_status, 0);
  const Snapshot reference = snapshot(reference_dir.path());

  TempDir dir;
  TempDir outside;
  prepare(dir.path());
  write_file(outside / "victim.txt", "keep me\n");
  const fs::path target = outside / (dangling ? "absent.txt" : "victim.txt");
  fs::create_symlink(target, dir / name);
  const Snapshot before = snapshot(dir.path());
  const Snapshot outside_before = snapshot(outside.path());

  const RunResult result = run_program(dir.path());
  EXPECT_EQ(snapshot(outside.path()), outside_before) << "the link's target was created or written";

  Snapshot expected = reference;
  if (name == "OPCON.TXT" || name == "maxprob.TXT") {
    // An existing entry of either name, a link like any other, stops the run
    // before its first realization.
    const Snapshot added = expect_clean_failure(result, "cannot create " + name + ": File exists",
                                                before, reference, dir.path());
    EXPECT_EQ(added, Snapshot{});
    return;
  }
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  if (name == "proportions.txt") {
    // Replaced by a regular file; the link itself is gone.
    EXPECT_EQ(snapshot(dir.path()), reference);
    return;
  }
  // A numbered name held by a link is skipped: every file of that kind moves
  // up by one number.
  const std::string base = name.substr(0, 6);
  const int count = base == "REALIZ" ? 3 : 2;
  for (int n = count; n >= 1; --n)
    expected[numbered(base, n + 1)] = reference.at(numbered(base, n));
  expected[name] = before.at(name);
  EXPECT_EQ(snapshot(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryOutputName, PlantedLink,
                         ::testing::Combine(::testing::Values("REALIZ01.TXT", "PROBAB01.TXT",
                                                              "OPCON.TXT", "maxprob.TXT",
                                                              "proportions.txt"),
                                            ::testing::Bool()),
                         [](const auto& test_case) {
                           std::string label = std::get<0>(test_case.param);
                           label = label.substr(0, label.find('.')) +
                                   (std::get<1>(test_case.param) ? "Dangling" : "ToAFile");
                           return label;
                         });

}  // namespace
}  // namespace catfield::testing
