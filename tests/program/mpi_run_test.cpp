// The program under mpirun must be indistinguishable from one process
// without MPI: every file, the standard output and the standard error, with
// either generator and any number of ranks, including ranks left without a
// realization, earlier files beside the run and runs that stop. A rank that
// fails while the others simulate stops the whole run with one message and
// leaves nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  RunResult result;
  std::map<std::string, std::string> files;
};

// The launcher's own options: as many ranks as asked on any machine, as root
// only where the tests run as root, and none of its advice on standard error.
std::vector<std::string> launcher_options() {
  std::vector<std::string> options{"-q", "--oversubscribe"};
  if (::geteuid() == 0) options.emplace_back("--allow-run-as-root");
  return options;
}

// The first `taken` REALIZnn.TXT names hold files of an earlier run.
Outcome run_in_copy(const fs::path& inputs, int ranks, const std::vector<std::string>& arguments,
                    int taken = 0) {
  TempDir dir;
  for (const auto& [name, bytes] : read_directory(inputs)) write_file(dir / name, bytes);
  for (int number = 1; number <= taken; ++number) {
    write_file(dir / ((number < 10 ? "REALIZ0" : "REALIZ") + std::to_string(number) + ".TXT"),
               "earlier\r\n");
  }
  RunOptions options;
  if (ranks == 0) {
    options.arguments = arguments;
  } else {
    options.program = CATFIELD_MPIEXEC;
    options.arguments = launcher_options();
    options.arguments.insert(options.arguments.end(), {"-np", std::to_string(ranks)});
    options.arguments.emplace_back(CATFIELD_BINARY);
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  }
  Outcome outcome;
  outcome.result = run_program(dir.path(), options, 300);
  outcome.files = read_directory(dir.path());
  // Nothing else, hidden or not: no staging directory is left behind.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
  }
  return outcome;
}

struct IdentityCase {
  const char* name;
  const char* inputs;  // from the source tree
  std::vector<std::string> arguments;
  int taken = 0;  // REALIZnn.TXT names taken before the run
};

const std::vector<IdentityCase>& identity_cases() {
  static const std::vector<IdentityCase> cases = {
      {"BasicExample", "examples/basic", {}},
      // Two realizations: the third and fourth rank have none.
      {"FewerRealizationsThanRanks", "tests/golden/three-classes-radius-5/input", {}},
      // Earlier REALIZ02.TXT and PROBAB01.TXT keep their names; the run's
      // files take the free numbers around them.
      {"EarlierFilesKept", "tests/golden/earlier-files-kept/input", {}},
      // Stops at the end: no realization valid.
      {"NoValidRealization", "tests/golden/no-valid-realization/input", {}},
      {"NoRealizationFiles", "examples/basic", {"--no-realization-files"}},
      // Two names left for 20 realizations: the rest get no file, and a
      // warning says which.
      {"AlmostEveryNameTaken", "examples/basic", {}, 97},
  };
  return cases;
}

class MpiIdentity : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MpiIdentity, EveryRankCountWritesTheBytesOfOneProcess) {
  const IdentityCase& c = identity_cases()[GetParam()];
  for (const char* generator : {"congruential", "pcg64"}) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--generator", generator});
    std::vector<std::string> single_arguments = arguments;
    single_arguments.insert(single_arguments.end(), {"--threads", "1"});
    const Outcome single = run_in_copy(source_path(c.inputs), 0, single_arguments, c.taken);
    for (int ranks = 1; ranks <= 4; ++ranks) {
      // One or two threads a rank: both the plain and the parallel loop.
      std::vector<std::string> rank_arguments = arguments;
      rank_arguments.insert(rank_arguments.end(), {"--threads", std::to_string(1 + ranks % 2)});
      SCOPED_TRACE(std::string(generator) + ", " + std::to_string(ranks) + " ranks");
      const Outcome spread = run_in_copy(source_path(c.inputs), ranks, rank_arguments, c.taken);
      EXPECT_EQ(spread.result.exit_status, single.result.exit_status);
      EXPECT_EQ(spread.result.standard_output, single.result.standard_output);
      EXPECT_EQ(spread.result.standard_error, single.result.standard_error);
      EXPECT_EQ(spread.files, single.files);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MpiIdentity, ::testing::Range<std::size_t>(0, 6),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return std::string(identity_cases()[param.param].name);
                         });

TEST(MpiRun, AnInputErrorIsReportedOnceAsByOneProcess) {
  TempDir inputs;  // no SAMPLES.TXT
  write_file(inputs / "PARAMETERS.TXT", read_file(source_path("examples/basic/PARAMETERS.TXT")));
  const Outcome single = run_in_copy(inputs.path(), 0, {});
  const Outcome spread = run_in_copy(inputs.path(), 3, {});
  EXPECT_EQ(spread.result.exit_status, 1);
  EXPECT_EQ(spread.result.standard_error, single.result.standard_error);
  EXPECT_EQ(spread.files, single.files);
}

// catfield itself never links MPI: under a launcher it runs its MPI program
// in its own process, and says so plainly when that program is missing.
TEST(MpiRun, TheProgramWithoutItsMpiProgramSaysWhatIsMissing) {
  TempDir dir;
  fs::copy_file(CATFIELD_BINARY, dir / "catfield");
  RunOptions options;
  options.program = CATFIELD_MPIEXEC;
  options.arguments = launcher_options();
  options.arguments.insert(options.arguments.end(),
                           {"-np", "1", (dir / "catfield").string(), "--version"});
  const RunResult result = run_program(dir.path(), options, 300);
  EXPECT_NE(result.exit_status, 0);
  EXPECT_NE(result.standard_error.find(
                "catfield: an MPI launcher started this catfield, but its MPI program cannot be "
                "started: "),
            std::string::npos)
      << result.standard_error;
  EXPECT_NE(result.standard_error.find("catfield-mpi: No such file or directory (nor is it at " +
                                       (dir / "catfield-mpi").string() + ")"),
            std::string::npos)
      << result.standard_error;
  EXPECT_EQ(result.standard_output, "");
}

TEST(MpiRun, ARankThatFailsStopsTheRunWithOneMessageAndNoFiles) {
  // Ranks 0 and 1 as usual; rank 2 may write no file above one block, a
  // disk that is full for that rank alone. The launcher keeps to TCP between
  // the ranks, so that its shared memory does not meet the limit first.
  TempDir dir;
  const fs::path example = source_path("examples/basic");
  for (const char* name : {"PARAMETERS.TXT", "SAMPLES.TXT"}) {
    write_file(dir / name, read_file(example / name));
  }
  const std::string binary = CATFIELD_BINARY;
  RunOptions options;
  options.program = CATFIELD_MPIEXEC;
  options.arguments = launcher_options();
  options.arguments.insert(
      options.arguments.end(),
      {"--mca", "btl", "self,tcp", "-np", "2", binary, "--threads", "2", ":", "-np", "1", "/bin/sh",
       "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" --threads 2", binary});
  const RunResult result = run_program(dir.path(), options, 300);

  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  const std::string prefix = "catfield: rank 2 of 3 (on ";
  EXPECT_EQ(result.standard_error.rfind(prefix, 0), 0u) << result.standard_error;
  EXPECT_NE(result.standard_error.find("failed: cannot write ./.catfield-ranks-", prefix.size()),
            std::string::npos)
      << result.standard_error;
  EXPECT_NE(result.standard_error.find(
                ": File too large; the run stopped, and no realization or summary file was "
                "written\n"),
            std::string::npos)
      << result.standard_error;
  EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1)
      << result.standard_error;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"PARAMETERS.TXT", "SAMPLES.TXT"}));
}

// The process of rank 0 of the job running in `directory`, or 0.
int rank_zero_in(const fs::path& directory) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    if (fs::read_symlink(entry.path() / "cwd", error) != directory || error) continue;
    // catfield hands the process of each rank over to its MPI program.
    if (fs::read_symlink(entry.path() / "exe", error) != fs::path(CATFIELD_MPI_BINARY) || error) {
      continue;
    }
    std::string environment;
    try {
      environment = read_file(entry.path() / "environ");
    } catch (const std::exception&) {
      continue;
    }
    if (environment.find(std::string("OMPI_COMM_WORLD_RANK=0") + '\0') != std::string::npos) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return 0;
}

TEST(MpiRun, AJobEndedBySignalLeavesNoStagedFile) {
  // Thousands of realizations on one thread a rank: seconds of work.
  TempDir dir;
  std::string parameters = read_file(source_path("examples/basic/PARAMETERS.TXT"));
  parameters.replace(0, parameters.find('\n'), "3 20011 5000");
  write_file(dir / "PARAMETERS.TXT", parameters);
  write_file(dir / "SAMPLES.TXT", read_file(source_path("examples/basic/SAMPLES.TXT")));
  RunOptions options;
  options.program = CATFIELD_MPIEXEC;
  options.arguments = launcher_options();
  options.arguments.insert(options.arguments.end(),
                           {"-np", "2", CATFIELD_BINARY, "--generator", "pcg64", "--threads", "1"});
  StartedProgram program(dir.path(), options, 300);

  // Once rank 0 has staged files, the scheduler ends the job.
  bool staged = false;
  int rank_zero = 0;
  for (int wait = 0; wait < 6000 && !staged; ++wait) {
    ::usleep(10000);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.is_directory() && !fs::is_empty(entry.path())) staged = true;
    }
    if (staged) rank_zero = rank_zero_in(dir.path());
  }
  ASSERT_TRUE(staged);
  ASSERT_NE(rank_zero, 0);
  ASSERT_EQ(::kill(rank_zero, SIGTERM), 0);
  const RunResult result = program.wait();

  EXPECT_NE(result.exit_status, 0);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"PARAMETERS.TXT", "SAMPLES.TXT"}));
}

}  // namespace
}  // namespace catfield::testing
