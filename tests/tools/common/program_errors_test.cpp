// The four programs fail alike: a mistake on the command line or a failure
// while running is one line on standard error, led by the program's name, and
// exit status 1; nothing is written to standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace catfield {
namespace {

using testing::RunOptions;
using testing::TempDir;

// Runs the programs listed in PROGRAMS through the same command lines and compares what each
// leaves behind: exit status, standard output and standard error. A test loops over the table and
// hands the entry to run(), which starts the child in a scratch directory of its own, so no run
// sees the files of another. The entry's name is both the label of a failed check and the prefix
// expected in the messages, and so has to match what the program calls itself.
struct ProgramCase {
  std::string program;  // empty: catfield
  std::string name;
};

const std::vector<ProgramCase> PROGRAMS{{"", "catfield"},
                                        {CATFIELD_ESTIMATE_BINARY, "catfield-estimate"},
                                        {CATFIELD_REPORT_BINARY, "catfield-report"},
                                        {CATFIELD_EXPORT_BINARY, "catfield-export"}};

// The directory is empty when the child starts, which is what makes a call without arguments a
// missing-input case.
testing::RunResult run(const ProgramCase& program, std::vector<std::string> arguments) {
  TempDir dir;
  RunOptions options;
  options.program = program.program;
  options.arguments = std::move(arguments);
  return testing::run_program(dir.path(), options);
}

TEST(ProgramErrors, AnUnknownOptionIsOneLineAndStatusOneInEveryProgram) {
  for (const ProgramCase& program : PROGRAMS) {
    const testing::RunResult result = run(program, {"--no-such-option"});
    // The wording differs in one program: catfield says "unknown argument", the other three say
    // "unknown option".
    const std::string what = program.name == "catfield" ? "argument" : "option";
    EXPECT_EQ(result.exit_status, 1) << program.name;
    EXPECT_EQ(result.standard_error, program.name + ": unknown " + what +
                                         " \"--no-such-option\" (see " + program.name +
                                         " --help)\n");
    EXPECT_EQ(result.standard_output, "") << program.name;
  }
}

TEST(ProgramErrors, AMissingInputIsOneLineNamingItAndStatusOneInEveryProgram) {
  for (const ProgramCase& program : PROGRAMS) {
    const testing::RunResult result = run(program, {});
    EXPECT_EQ(result.exit_status, 1) << program.name;
    EXPECT_EQ(result.standard_error.rfind(program.name + ": ", 0), 0u) << result.standard_error;
    // The first line feed being the last character means exactly one line. On empty output both
    // sides would be equal too (npos), so it is the prefix check above that rules out silence.
    EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1)
        << result.standard_error;
  }
}

TEST(ProgramErrors, HelpGoesToStandardOutputWithStatusZero) {
  for (const ProgramCase& program : PROGRAMS) {
    const testing::RunResult result = run(program, {"--help"});
    EXPECT_EQ(result.exit_status, 0) << program.name;
    EXPECT_NE(result.standard_output.find(program.name), std::string::npos) << program.name;
    EXPECT_EQ(result.standard_error, "") << program.name;
  }
}

}  // namespace
}  // namespace catfield
