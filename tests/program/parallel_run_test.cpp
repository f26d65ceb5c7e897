// Runs with several workers must be indistinguishable from the one-thread
// run, including when the disk fills up part way through the realizations;
// a bad command line stops the program before it reads anything.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "support/test_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

// A small tmpfs mounted on a fresh directory, unmounted at the end. Needs
// the privilege to mount; tests skip without it.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& size) {
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount(dir_.path().c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

struct RunRecord {
  RunResult result;
  std::map<std::string, std::string> files;
};

RunRecord run_on_small_disk(int threads) {
  SmallFileSystem disk("64k");
  if (!disk.mounted()) return {};
  const fs::path example = source_path("examples/basic");
  for (const char* name : {"PARAMETERS.TXT", "SAMPLES.TXT"}) {
    write_file(disk.path() / name, read_file(example / name));
  }
  RunOptions options;
  options.arguments = {"--threads", std::to_string(threads)};
  RunRecord record;
  record.result = run_program(disk.path(), options);
  record.files = read_directory(disk.path());
  return record;
}

TEST(ParallelRun, FullDiskStopsAtTheSameRealizationWithAnyThreadCount) {
  const RunRecord single = run_on_small_disk(1);
  if (single.result.exit_status == -1) GTEST_SKIP() << "cannot mount a tmpfs here";
  const RunRecord several = run_on_small_disk(6);

  EXPECT_EQ(single.result.exit_status, 1);
  EXPECT_NE(single.result.standard_error.find("No space left on device"), std::string::npos)
      << single.result.standard_error;
  // Some realizations were written before the disk filled, none after.
  const auto realizations =
      std::count_if(single.files.begin(), single.files.end(),
                    [](const auto& f) { return f.first.rfind("REALIZ", 0) == 0; });
  EXPECT_GT(realizations, 0);
  EXPECT_LT(realizations, 20);
  EXPECT_EQ(single.result.standard_output.size(), 26u * static_cast<std::size_t>(realizations));
  EXPECT_EQ(single.files.count("OPCON.TXT"), 0u);

  EXPECT_EQ(several.result.exit_status, single.result.exit_status);
  EXPECT_EQ(several.result.standard_output, single.result.standard_output);
  EXPECT_EQ(several.result.standard_error, single.result.standard_error);
  EXPECT_EQ(several.files, single.files);
}

TEST(CommandLine, AnUnknownArgumentStopsBeforeAnyFileIsRead) {
  TempDir dir;
  RunOptions options;
  options.arguments = {"--fast"};
  const RunResult result = run_program(dir.path(), options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "catfield: unknown argument \"--fast\" (see catfield --help)\n");
  EXPECT_EQ(result.standard_output, "");
}

}  // namespace
}  // namespace catfield::testing
