// Inputs at and past every limit: the largest raster, class count, lag table,
// radius and realization count; very long lines, a row spread over hundreds
// of lines, numbers of hundreds of digits, NUL bytes, a directory, an empty
// and a binary file, a named pipe and a device. Each runs correctly or stops with one clear message
// before any output file is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "program/robustness_support.h"
#include "whole_run/whole_run_case.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

// Each entry starts with a line break and an indent, so the list stands below the failure message;
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n  " + line;
  return text;
}

// The output files of a run, without its inputs.
Snapshot outputs_of(const fs::path& directory) {
  // The inputs are dropped because some tests compare runs whose input files differ in layout on
  // purpose.
  Snapshot entries = snapshot(directory);
  entries.erase("PARAMETERS.TXT");
  entries.erase("SAMPLES.TXT");
  return entries;
}

TEST(LimitInputs, LargestRasterClassesLagsAndRadius) {
  // 500 x 500 cells with a known class now and then and a no-data band, ten
  // classes, a block for every one of the 300 lags and a radius of 300.
  whole_run::RunCase run_case;
  // The case holds the model twice, as values for the checker and as the text the program reads.
  // Sizes, class count, realization count and codes must agree in both, or the outputs would be
  // checked against another model.
  run_case.class_count = 10;
  run_case.realization_count = 2;
  run_case.grid_columns = run_case.grid_rows = 500;
  run_case.sample_columns = run_case.sample_rows = 500;
  // Rows 201 to 220 are the no-data band. Elsewhere a cell is known when 7c + 13r is a multiple of
  // 97: column 12 of row 1 gives 84 + 13 = 97 and so class 1 + 7 = 8. The other cells are 0, to be
  // simulated.
  const auto code = [](std::int32_t c, std::int32_t r) {
    if (r > 200 && r <= 220) return -9999;
    const std::int32_t n = c * 7 + r * 13;
    return n % 97 == 0 ? 1 + n % 10 : 0;
  };
  // Codes go in row by row, columns running fastest, both counted from 1 as the lambda expects.
  for (std::int32_t r = 1; r <= 500; ++r) {
    for (std::int32_t c = 1; c <= 500; ++c) run_case.sample_codes.push_back(code(c, r));
  }
  // The last argument of model_parameters sets both the number of lag blocks and the search
  // radius, here 300 each.
  run_case.parameter_text = model_parameters(10, 1999, 2, 500, 500, 300);
  run_case.sample_text = sample_raster(500, 500, code);

  TempDir dir;
  whole_run::write_run_inputs(run_case, dir.path());
  RunOptions options;
  options.arguments = {"--threads", "2"};
  const RunResult result = run_program(dir.path(), options);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const auto problems = whole_run::check_run_outputs(run_case, dir.path(), true, "");
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(LimitInputs, ThousandRealizationsOnATinyRaster) {
  TempDir dir;
  write_file(dir / "PARAMETERS.TXT", model_parameters(2, 5, 1000, 3, 2, 2));
  write_file(dir / "SAMPLES.TXT", "3 2\n0 0\n1 0 0\n0 0 2\n");
  RunOptions options;
  options.arguments = {"--threads", "4"};
  const RunResult result = run_program(dir.path(), options);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // Realization files stop at number 99; every realization has its line.
  EXPECT_TRUE(fs::exists(dir / "REALIZ99.TXT"));
  EXPECT_FALSE(fs::exists(dir / "REALIZ100.TXT"));
  // 99 realization files, one probability file for each of the 2 classes and the 3 summary files;
  // realizations 100 to 1000 leave no file.
  EXPECT_EQ(outputs_of(dir.path()).size(), 99U + 2U + 3U);
  const std::string proportions = read_file(dir / "proportions.txt");
  std::vector<std::string> lines;
  // Splits the text by hand so that a line without CRLF fails the test. The assertion also keeps
  // the loop finite: with npos, end + 2 would wrap round to 1 and the search would start over.
  for (std::size_t start = 0; start < proportions.size();) {
    const std::size_t end = proportions.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(proportions.substr(start, end - start));
    start = end + 2;
  }
  // 1000 realization lines, then two closing lines, the last of them the count of valid
  // realizations. Index 999 is therefore realization 1000.
  ASSERT_EQ(lines.size(), 1002U);
  EXPECT_EQ(lines[999].substr(0, 4), "1000");
  // A four-digit number fills its column completely: 4 characters and two proportions of 8 make
  // 20, the same length as the line of realization 1.
  EXPECT_EQ(lines[999].size(), 20U);
  EXPECT_EQ(lines[1001], " Valid:        1000");
}

struct LayoutCase {
  std::string label;
  std::string parameters;
  std::string samples;
};

// The same model and raster as the plain files, written at the limits of the
// layout: each must give exactly the plain files' outputs.
std::vector<LayoutCase> layout_cases() {
  const std::string zeros(300, '0');
  std::string long_row_samples = "6 5\n0 0\n";
  for (int r = 1; r <= 5; ++r) {
    std::string line;
    for (int c = 1; c <= 6; ++c) {
      // These codes must equal those of scattered_samples(6, 5, 3), as the outputs are compared
      // with a run on that file. Column 6 of row 1 gives n = 42 + 13 = 55, a multiple of 11, and
      // so class 1 + 55 % 3 = 2.
      const std::int32_t n = c * 7 + r * 13;
      line += std::to_string(n % 11 == 0 ? 1 + n % 3 : 0) + std::string(600, ' ');
    }
    long_row_samples += line + "\n";  // about 3600 characters
  }
  std::string padded_parameters = model_parameters(3, 4321, 3, 6, 5, 2);
  padded_parameters.insert(padded_parameters.find('\n'), std::string(4000, ' ') + "comment");
  // Leading zeros stretch the integers to over 300 digits without changing them. The second
  // proportion below is 333333 with 300 more zeros and the exponent -306, which is again 0.333333,
  // so a reader must not judge a number by its digit count.
  std::string long_numbers = "0003 " + zeros + "4321 " + zeros + "3\n6 5\n2 2\n";
  // The proportions 0.333333 of model_parameters, written three long ways.
  long_numbers += "0.333333" + zeros + " 333333" + zeros + "E-" + std::to_string(zeros.size() + 6) +
                  " 0.0333333" + zeros + "E1\n";
  // One block for each of the two lags: the lag number, then a 3 x 3 table with 0.6 on the
  // diagonal and .2 elsewhere, each row adding up to 1. The values must match those of
  // model_parameters.
  for (int h = 1; h <= 2; ++h) {
    long_numbers += zeros + std::to_string(h) + "\n";
    for (int from = 1; from <= 3; ++from) {
      for (int to = 1; to <= 3; ++to) long_numbers += from == to ? "0.6" + zeros + " " : ".2 ";
      long_numbers += "\n";
    }
  }
  std::string nul_comment = model_parameters(3, 4321, 3, 6, 5, 2);
  // The length 22 is given because the literal contains a NUL, at which a string built from the
  // pointer alone would end. It has to change with the text.
  nul_comment.insert(nul_comment.find('\n'), std::string("  comment \0 with a NUL", 22));
  return {
      {"LinesOfFourThousandCharacters", padded_parameters, long_row_samples},
      {"NumbersOfHundredsOfDigits", long_numbers, scattered_samples(6, 5, 3)},
      {"NulByteAfterTheLastValue", nul_comment, scattered_samples(6, 5, 3)},
  };
}

TEST(LimitInputs, LayoutsAtTheLimitsGiveThePlainFilesOutputs) {
  TempDir plain;
  write_file(plain / "PARAMETERS.TXT", model_parameters(3, 4321, 3, 6, 5, 2));
  write_file(plain / "SAMPLES.TXT", scattered_samples(6, 5, 3));
  ASSERT_EQ(run_program(plain.path()).exit_status, 0);
  const Snapshot expected = outputs_of(plain.path());
  for (const LayoutCase& test : layout_cases()) {
    SCOPED_TRACE(test.label);
    TempDir dir;
    write_file(dir / "PARAMETERS.TXT", test.parameters);
    write_file(dir / "SAMPLES.TXT", test.samples);
    const RunResult result = run_program(dir.path());
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(outputs_of(dir.path()), expected);
  }
}

TEST(LimitInputs, RowOfFiveHundredCodesOverFiveHundredLines) {
  // Class 2 stands where column + row is a multiple of 37, first at column 36 of row 1. Both files
  // are built from this one function, so they differ in line breaks alone.
  const auto code = [](std::int32_t c, std::int32_t r) { return (c + r) % 37 == 0 ? 2 : 0; };
  const std::string parameters = model_parameters(2, 8, 2, 500, 2, 3);
  std::string spread = "500 2\n0 0\n";
  for (std::int32_t r = 1; r <= 2; ++r) {
    for (std::int32_t c = 1; c <= 500; ++c) spread += std::to_string(code(c, r)) + "\n";
  }
  TempDir one_line;
  TempDir many_lines;
  write_file(one_line / "PARAMETERS.TXT", parameters);
  write_file(one_line / "SAMPLES.TXT", sample_raster(500, 2, code));
  write_file(many_lines / "PARAMETERS.TXT", parameters);
  write_file(many_lines / "SAMPLES.TXT", spread);
  ASSERT_EQ(run_program(one_line.path()).exit_status, 0);
  const RunResult result = run_program(many_lines.path());
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(outputs_of(many_lines.path()), outputs_of(one_line.path()));
}

// The label is more than a name: one that begins with "Binary" makes the test compare just the
// start of the message.
struct BadInputCase {
  std::string label;
  std::string file;     // the file that is bad; the other one is usable
  std::string content;  // empty with as_directory: the name is a directory
  bool as_directory;
  std::string message;  // the line after "catfield: ", or its start for a binary file
};

// The standard fixes the output sequence of mt19937 for a given seed, so the same bytes come out
// on every platform and a failure can be repeated.
std::string random_bytes(unsigned seed, std::size_t size) {
  std::mt19937 random(seed);
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(random() & 0xFFU));
  return bytes;
}

std::vector<BadInputCase> bad_input_cases() {
  const std::string usable = model_parameters(2, 5, 2, 4, 3, 1);
  const std::string digits(300, '9');
  const std::string rest = usable.substr(usable.find('\n') + 1);
  std::size_t group_4 = 0;
  for (int line = 0; line < 3; ++line) group_4 = usable.find('\n', group_4) + 1;
  const std::string after_group_3 = usable.substr(group_4);
  // A message quotes the first 40 characters of an overlong value, followed by three dots inside
  // the quotes.
  const std::string nines = "\"" + std::string(40, '9') + "...\"";
  // Everything before the bad value must be usable, since the message names the first problem met;
  // what follows may be missing. The real number needs the digits twice: 300 nines are about 1e300
  // and still fit an 8-byte real, 600 do not. The grid of 65536 x 32768 is one cell above the
  // limit.
  return {
      {"ParametersIsADirectory", "PARAMETERS.TXT", "", true,
       "PARAMETERS.TXT: cannot read: it is a directory, not a file"},
      {"SamplesIsADirectory", "SAMPLES.TXT", "", true,
       "SAMPLES.TXT: cannot read: it is a directory, not a file"},
      {"EmptyParameters", "PARAMETERS.TXT", "", false,
       "PARAMETERS.TXT: the file is empty, expected class_count"},
      {"EmptySamples", "SAMPLES.TXT", "", false,
       "SAMPLES.TXT: the file is empty, expected sample_columns"},
      {"BinaryParameters", "PARAMETERS.TXT", random_bytes(1, 4096), false, "PARAMETERS.TXT line "},
      {"BinarySamples", "SAMPLES.TXT", random_bytes(2, 4096), false, "SAMPLES.TXT line "},
      {"NulByteInAValue", "PARAMETERS.TXT", std::string("2 5 1\0002\n", 9) + rest, false,
       "PARAMETERS.TXT line 1: \"1\\x002\" is not an integer (realization_count)"},
      {"NulByteInACode", "SAMPLES.TXT", std::string("4 3\n0 0\n0 0 0 0\n0 \0 0 0\n", 24), false,
       "SAMPLES.TXT line 4: \"\\x00\" is not an integer (row 2, column 2)"},
      {"IntegerOfHundredsOfDigits", "PARAMETERS.TXT", "2 5 " + digits + "\n" + rest, false,
       "PARAMETERS.TXT line 1: " + nines +
           " is outside the range of a 4-byte integer (realization_count)"},
      {"RealOfHundredsOfDigits", "PARAMETERS.TXT",
       "2 5 2\n4 3\n1 1\n" + digits + digits + " 1\n1 4*0.5\n", false,
       "PARAMETERS.TXT line 4: " + nines + " is outside the range of an 8-byte real (p(1))"},
      {"CodeOfHundredsOfDigits", "SAMPLES.TXT", "4 3\n0 0\n0 0 0 " + digits + "\n", false,
       "SAMPLES.TXT line 3: " + nines +
           " is outside the range of a 4-byte integer (row 1, column 4)"},
      {"NinetyNineClasses", "PARAMETERS.TXT", "99 5 2\n" + rest, false,
       "PARAMETERS.TXT line 1: \"99\" is outside 1..98 (class_count)"},
      {"HundredThousandAndOneRealizations", "PARAMETERS.TXT", "2 5 100001\n" + rest, false,
       "PARAMETERS.TXT line 1: \"100001\" is outside 1..100000 (realization_count)"},
      {"GridBeyondFourByteCells", "PARAMETERS.TXT", "2 5 2\n65536 32768\n1 1\n" + after_group_3,
       false,
       "PARAMETERS.TXT line 2: \"32768\" gives 65536 x 32768 = 2147483648 cells, above the "
       "largest raster of 2147483647 cells (grid_columns x grid_rows)"},
      {"Radius1001", "PARAMETERS.TXT", "2 5 2\n4 3\n1 1001\n" + after_group_3, false,
       "PARAMETERS.TXT line 3: \"1001\" is above 1000 (search_radius)"},
      {"Lag1001", "PARAMETERS.TXT", "2 5 2\n4 3\n1 1\n1 1\n1001 4*0.5\n", false,
       "PARAMETERS.TXT line 5: \"1001\" is outside 1..1000 (lag number of lag block 1)"},
      {"SampleOfNoRows", "SAMPLES.TXT", "4 0\n0 0\n", false,
       "SAMPLES.TXT line 1: \"0\" is outside 1..2147483647 (sample_rows)"},
      {"CodeAboveTheClasses", "SAMPLES.TXT", "4 3\n0 0\n0 0 3 0\n", false,
       "SAMPLES.TXT line 3: \"3\" is not -9999, 0 or a class from 1 to 2 (row 1, column 3)"},
  };
}

TEST(LimitInputs, BadInputsStopWithOneClearMessageBeforeAnyOutput) {
  for (const BadInputCase& test : bad_input_cases()) {
    SCOPED_TRACE(test.label);
    TempDir dir;
    write_file(dir / "PARAMETERS.TXT", model_parameters(2, 5, 2, 4, 3, 1));
    write_file(dir / "SAMPLES.TXT", "4 3\n0 0\n-9999 -9999 1 0\n-9999 0 0 2\n1 0 0 0\n");
    // The usable file has to go first, because neither a directory nor another entry can be
    // created under a name that is taken.
    fs::remove(dir / test.file);
    if (test.as_directory) {
      fs::create_directory(dir / test.file);
    } else {
      write_file(dir / test.file, test.content);
    }
    const Snapshot before = snapshot(dir.path());
    const RunResult result = run_program(dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "");
    const std::string expected = "catfield: " + test.message;
    // Where random bytes first fail to parse is not spelled out in the table, so only the file
    // name and "line" are compared. The first line break must be the last character, which makes
    // it a single line.
    if (test.label.rfind("Binary", 0) == 0) {
      EXPECT_EQ(result.standard_error.rfind(expected, 0), 0U) << result.standard_error;
      EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1);
    } else {
      EXPECT_EQ(result.standard_error, expected + "\n");
    }
    // Equal snapshots show that the run added no output or temporary file and left both inputs as
    // they were.
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

TEST(LimitInputs, AnythingButARegularFileIsRefusedAtOnce) {
  // A named pipe would block the run until some program writes into it, and
  // /dev/zero never ends; both are refused before a byte is read.
  struct Case {
    std::string label;
    std::string file;
    // Creates the special entry at the given path, which must be free.
    std::function<void(const fs::path&)> make;
    std::string message;
  };
  // The two links show that the target's type counts, not the link's. /dev/null would read as an
  // empty file, so the message must name the device instead of reporting an empty input.
  const std::vector<Case> cases{
      {"NamedPipe", "PARAMETERS.TXT",
       [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
       "PARAMETERS.TXT: cannot read: it is a named pipe (FIFO), not a regular file"},
      {"LinkToDevZero", "SAMPLES.TXT",
       [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
       "SAMPLES.TXT: cannot read: it is a character device, not a regular file"},
      {"LinkToDevNull", "PARAMETERS.TXT",
       [](const fs::path& path) { fs::create_symlink("/dev/null", path); },
       "PARAMETERS.TXT: cannot read: it is a character device, not a regular file"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    TempDir dir;
    write_file(dir / "PARAMETERS.TXT", model_parameters(2, 5, 2, 4, 3, 1));
    write_file(dir / "SAMPLES.TXT", "4 3\n0 0\n-9999 -9999 1 0\n-9999 0 0 2\n1 0 0 0\n");
    // mkfifo and create_symlink both fail on an existing name, so the usable file is removed
    // before the entry is made.
    fs::remove(dir / test.file);
    test.make(dir / test.file);
    const RunResult result = run_program(dir.path(), {}, 30);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, "catfield: " + test.message + "\n");
    EXPECT_EQ(result.standard_output, "");
  }
}

}  // namespace
}  // namespace catfield::testing
