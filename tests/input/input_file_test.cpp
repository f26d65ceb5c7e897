// The two input files as the run opens them: from the current working
// directory, with the system's reason when a file cannot be opened or read.
#include "input/input_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/run_error.h"
#include "input/parameter_file.h"
#include "input/sample_file.h"
#include "support/test_support.h"

namespace catfield {
namespace {

// Makes a directory the current one for the life of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& directory)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~InDirectory() { std::filesystem::current_path(previous_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

using testing::error_of;

TEST(InputFiles, ReadFromTheCurrentDirectory) {
  testing::TempDir directory;
  testing::write_file(directory / "PARAMETERS.TXT", "2 7 3\n4 3\n1 1\n0.5 0.5\n1 4*0.5\n");
  testing::write_file(directory / "SAMPLES.TXT", "4 3\n0 0\n-9999 -9999 1 0\n-9999 0 0 2\n1 0 0 0");
  InDirectory in_directory(directory.path());
  auto inputs = std::make_unique<RunInputs>();
  read_parameter_file(*inputs);
  read_sample_file(*inputs);
  EXPECT_EQ(inputs->parameters.seed, 7);
  EXPECT_EQ(inputs->transition_table.at(2, 2, 1), 0.5);
  EXPECT_EQ(inputs->sample_grid.at(4, 2), 2);
}

TEST(InputFiles, MissingFileOrDirectory) {
  testing::TempDir directory;
  InDirectory in_directory(directory.path());
  auto inputs = std::make_unique<RunInputs>();
  EXPECT_EQ(error_of([&] { read_parameter_file(*inputs); }),
            "PARAMETERS.TXT: cannot open: No such file or directory");
  EXPECT_EQ(error_of([&] { read_sample_file(*inputs); }),
            "SAMPLES.TXT: cannot open: No such file or directory");
  std::filesystem::create_directory(directory / "PARAMETERS.TXT");
  EXPECT_EQ(error_of([&] { read_parameter_file(*inputs); }),
            "PARAMETERS.TXT: cannot read: it is a directory, not a file");
}

TEST(InputFiles, FailureWhileReading) {
  // The file buffer's own failure reaches the caller as a RunError with the
  // system's reason; /proc/self/mem cannot be read from offset 0.
  const std::string name = "/proc/self/mem";
  if (!std::filesystem::exists(name)) GTEST_SKIP() << "no " << name;
  EXPECT_EQ(error_of([&] { read_input_file(name, [](std::istream& in) { in.rdbuf()->sgetc(); }); }),
            name + ": cannot read: Input/output error");
}

}  // namespace
}  // namespace catfield
