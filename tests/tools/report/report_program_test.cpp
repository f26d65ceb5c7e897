// catfield-report run as a program on a hand-made run directory: the report
// folder it writes, its refusal to overwrite, and its messages for
// directories that hold no run or damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace catfield::testing {
namespace {

namespace fs = std::filesystem;

// A copy of the small run: 2 classes on 4 x 3 cells, 2 realizations.
class ReportProgram : public ::testing::Test {
 protected:
  // The recursive copy puts the contents of small-run straight into the fresh directory, so
  // PARAMETERS.TXT stands at its top. Each test works on its own copy and may damage or delete
  // files in it without touching the fixture.
  void SetUp() override {
    fs::copy(fs::path(REPORT_FIXTURE_DIR) / "small-run", run_.path(), fs::copy_options::recursive);
  }
  // Runs the program with the run directory as its working directory and without naming a run, so
  // reports land in `run_ / "report"` unless an argument says otherwise, and messages give paths
  // as "./sub".
  RunResult report(std::vector<std::string> arguments = {}) {
    return run_program(run_.path(), {std::move(arguments), std::nullopt, CATFIELD_REPORT_BINARY});
  }
  // Runs the report without arguments and wants exit status 1, the message somewhere in standard
  // error, and no report folder left behind. A test that has already made a report must remove it
  // first, or the last check fails whatever the program does.
  void expect_failure(const std::string& message) {
    const RunResult result = report();
    EXPECT_EQ(result.exit_status, 1) << result.standard_error;
    EXPECT_NE(result.standard_error.find(message), std::string::npos)
        << result.standard_error << "wanted: " << message;
    EXPECT_FALSE(fs::exists(run_ / "report"));
  }
  // GoogleTest builds a new fixture object for every test, so the directory is not shared between
  // tests and their order does not matter.
  TempDir run_;
};

TEST_F(ReportProgram, WritesThePageAndEveryMap) {
  const RunResult result = report();
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // Read as a whole so that the list of names can be compared exactly: an extra file fails the
  // test just as a missing one does. The comparison depends on order, with the marker first
  // because "." sorts before letters.
  const auto files = read_directory(run_ / "report");
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto& [name, bytes] : files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       ".catfield-report", "max-probability.png", "most-probable.png",
                       "probability-class-1.png", "probability-class-2.png", "realization-1.png",
                       "realization-2.png", "report.html", "sample.png", "uncertainty.png"}));
  // `at` throws if the page is missing. The name comparison above is an EXPECT and does not end
  // the test, so this is where such a run stops.
  const std::string& html = files.at("report.html");
  for (const char* part : {"id=\"legend\"", "id=\"proportions-chart\"", "id=\"transition-chart\"",
                           "src=\"realization-2.png\"", "REALIZ01.TXT to REALIZ02.TXT"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(html.find("http://"), html.find("http://www.w3.org/2000/svg"));
  EXPECT_EQ(html.find("https://"), std::string::npos);
  // Reproduced over both realizations, counted by hand: at lag 1, 14 of the 33
  // pairs that start in class 1 end in class 1; at lag 3, 5 of 5 from class 2.
  EXPECT_NE(html.find("reproduced at lag 1: 0.4242 (14 of 33 pairs)"), std::string::npos);
  EXPECT_NE(html.find("reproduced at lag 3: 1.0000 (5 of 5 pairs)"), std::string::npos);
}

// Every entry under `directory` (hidden ones included), with the bytes of
// each file; folders and links by their kind.
std::map<std::string, std::string> snapshot(const fs::path& directory) {
  // Keyed and ordered by name, so two snapshots can be compared with == whatever order the
  // directory iterator gives the entries in.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = fs::relative(entry.path(), directory).string();
    // Links must be tested before folders: `is_directory` follows a link, so a link to a folder
    // would otherwise be recorded as a plain folder. The target is stored instead of the bytes
    // behind it.
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "folder";
    } else {
      entries[name] = read_file(entry.path());
    }
  }
  return entries;
}

// Goes through three reports on one run: the first succeeds, the second is refused because the
// folder exists, and the third replaces it with --force. Each step needs the folder left by the
// one before.
TEST_F(ReportProgram, ForceReplacesOnlyAnEarlierReportOfItsOwnFiles) {
  ASSERT_EQ(report().exit_status, 0);
  const RunResult again = report();
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_NE(again.standard_error.find("exists already"), std::string::npos);

  // An earlier report is replaced whole: new files, none left of the old.
  write_file(run_ / "report" / "sample.png", "stale");
  // One map instead of two makes the new report smaller than the old one, so a realization-2.png
  // still there afterwards could only be a leftover. The changed bytes of sample.png do not stop
  // the replacement, since it is still a regular file under a name the tool wrote.
  RunResult forced = report({"--force", "--maps", "1"});
  ASSERT_EQ(forced.exit_status, 0) << forced.standard_error;
  EXPECT_NE(read_file(run_ / "report" / "sample.png"), "stale");
  EXPECT_FALSE(fs::exists(run_ / "report" / "realization-2.png"));
  // The marker lists the files of the report one to a line; the line break in the searched text
  // ties the match to the end of an entry.
  EXPECT_NE(read_file(run_ / "report" / ".catfield-report").find("realization-1.png\n"),
            std::string::npos);
  // Looks for hidden entries left beside the report, such as a temporary folder would be. The
  // iterator does not descend, so the marker inside the report folder is not met here.
  for (const auto& entry : fs::directory_iterator(run_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

// What --force must never replace: every byte of the target and of the run
// survives, and the message says why.
TEST(ReportForce, NeverReplacesWhatTheToolDidNotWrite) {
  // One way to make a target that --force has to refuse. The loop below first makes a good report,
  // then calls `plant` to spoil it, and only then runs the program with --force.
  struct Case {
    const char* what;
    // Called once the report folder exists, so it may remove or copy the files of a finished
    // report.
    std::function<void(const fs::path& run, const fs::path& report_folder)> plant;
    std::vector<std::string> arguments;  // after --force, run from the run's parent
    // Text that standard error must contain. It tells the cases apart, since all of them end with
    // exit status 1 and a refusal for the wrong reason would otherwise pass.
    std::string reason;
  };
  const std::vector<Case> cases{
      {"a note in an earlier report",
       [](const fs::path&, const fs::path& folder) { write_file(folder / "note.txt", "mine"); },
       {"run"},
       "holds note.txt, which catfield-report did not write"},
      {"a data folder in an earlier report",
       [](const fs::path&, const fs::path& folder) {
         fs::create_directory(folder / "data");
         write_file(folder / "data" / "field-notes.csv", "x,y\n1,2\n");
       },
       {"run"},
       "holds data, which catfield-report did not write"},
      {"a link in an earlier report",
       [](const fs::path& run, const fs::path& folder) {
         // The old file has to go first because `create_symlink` fails on an existing path. The
         // link keeps a name that the tool did write, so the refusal must come from the kind of
         // the entry and not from its name.
         fs::remove(folder / "sample.png");
         fs::create_symlink(run / "SAMPLES.TXT", folder / "sample.png");
       },
       {"run"},
       "holds sample.png, which catfield-report did not write"},
      {"a folder with a report.html but no marker",
       [](const fs::path&, const fs::path& folder) {
         // report.html stays in place, so this shows that a page alone does not make the folder
         // count as an earlier report.
         fs::remove(folder / ".catfield-report");
         write_file(folder / "notes.txt", "keep");
       },
       {"run"},
       "holds no .catfield-report marker"},
      {"the run directory itself, holding a report.html",
       [](const fs::path& run, const fs::path&) { write_file(run / "report.html", "<p>mine"); },
       {"--output", "run", "run"},
       "holds run, which this report reads"},
      {"a report folder that holds the run",
       [](const fs::path& run, const fs::path& folder) {
         // A marker and a page beside the run: the parent looks like a report.
         fs::copy_file(folder / ".catfield-report", run.parent_path() / ".catfield-report");
         // With both files in the parent, "--output ." names a folder that passes for an earlier
         // report, and only the run inside it is left as a reason to refuse.
         fs::copy_file(folder / "report.html", run.parent_path() / "report.html");
       },
       {"--output", ".", "run"},
       "which this report reads"},
      {"a file of the run named as a realization inside the target",
       [](const fs::path& run, const fs::path& folder) {
         // The copy is also a file the tool did not write, but the expected message is the one
         // about input. The argument gives its path from the run directory, although the program
         // starts in the parent; --output, by contrast, is taken from the parent.
         fs::copy_file(run / "REALIZ01.TXT", folder / "REALIZ01.TXT");
       },
       {"--realization", "report/REALIZ01.TXT", "run"},
       "report/REALIZ01.TXT, which this report reads"},
  };
  for (const Case& test : cases) {
    // A new top directory for each case keeps what one case plants out of the next. The run sits
    // one level below it, so the parent of the run is also a place the test may fill and can
    // compare.
    const TempDir top;
    const fs::path run = top / "run";
    fs::copy(fs::path(REPORT_FIXTURE_DIR) / "small-run", run, fs::copy_options::recursive);
    ASSERT_EQ(run_program(run, {{}, std::nullopt, CATFIELD_REPORT_BINARY}).exit_status, 0);
    test.plant(run, run / "report");
    // Taken after planting and before the forced run, so the comparison at the end covers only
    // what the program changed. It starts at the parent and so also shows files left beside the
    // run.
    const auto before = snapshot(top.path());
    std::vector<std::string> arguments{"--force"};
    arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
    const RunResult result =
        run_program(top.path(), {arguments, std::nullopt, CATFIELD_REPORT_BINARY});
    EXPECT_EQ(result.exit_status, 1) << test.what;
    EXPECT_NE(result.standard_error.find(test.reason), std::string::npos)
        << test.what << ": " << result.standard_error;
    EXPECT_EQ(snapshot(top.path()), before) << test.what;
  }
}

// Every coordinate of every SVG in the page, checked to be a finite number
// within that SVG's view box; returns the faults found.
std::vector<std::string> coordinates_outside_their_charts(const std::string& html) {
  std::vector<std::string> faults;
  // The origin is part of the searched text, so only boxes that start at 0 0 are recognised and
  // the two numbers that follow are the width and the height.
  const std::string view_box = "viewBox=\"0 0 ";
  for (std::size_t svg = html.find("<svg"); svg != std::string::npos;
       svg = html.find("<svg", svg + 1)) {
    const std::size_t box = html.find(view_box, svg);
    const std::size_t end = html.find("</svg>", svg);
    if (box == std::string::npos || end == std::string::npos) {
      faults.push_back("an SVG without a view box or an end");
      break;
    }
    // Forty characters leave room for both numbers; reading stops at the closing quote. If a
    // number cannot be read, its limit is zero and every positive coordinate in that direction is
    // reported.
    std::istringstream size(html.substr(box + view_box.size(), 40));
    double width = 0.0;
    double height = 0.0;
    size >> width >> height;
    const std::string body = html.substr(svg, end - svg);
    for (const std::string name : {"cx", "cy", "x", "y", "x1", "y1", "x2", "y2", "points"}) {
      // The leading space and the `="` make the match exact: without them "x" would also be found
      // at the end of "cx" and at the start of "x1".
      const std::string key = " " + name + "=\"";
      for (std::size_t at = body.find(key); at != std::string::npos; at = body.find(key, at + 1)) {
        const std::size_t begin = at + key.size();
        std::string values = body.substr(begin, body.find('"', begin) - begin);
        // Turns pairs into a plain list: "1,2 3,4.5" becomes "1 2 3 4.5", where even positions are
        // horizontal and odd ones vertical. Attributes with a single number pass through
        // unchanged.
        for (char& c : values) {
          if (c == ',') c = ' ';
        }
        std::istringstream numbers(values);
        std::string text;
        for (std::size_t index = 0; numbers >> text; ++index) {
          char* stop = nullptr;
          // Each word is taken as text and then converted, because reading doubles straight from
          // the stream would end the loop quietly at "-inf". `strtod` accepts that word and the
          // finite test catches it, while trailing letters leave `stop` short of the end.
          const double coordinate = std::strtod(text.c_str(), &stop);
          const bool horizontal =
              name.starts_with('x') || name == "cx" || (name == "points" && index % 2 == 0);
          // Both edges belong to the box. In a box 10 wide, cx="10" is accepted and cx="11" is a
          // fault.
          const double limit = horizontal ? width : height;
          if (*stop != '\0' || !std::isfinite(coordinate) || coordinate < 0.0 ||
              coordinate > limit) {
            faults.push_back(name + "=\"" + text + "\"");
          }
        }
      }
    }
  }
  return faults;
}

TEST_F(ReportProgram, ValuesBeyondTheChartsAreClippedAndTheReaderIsTold) {
  // Three values here are far out of range: the marginal proportion 7 of class 2, the probability
  // 1e308 at lag 1 and -0.5 at lag 2. The last index of T in the expected notes is the lag.
  write_file(run_ / "PARAMETERS.TXT",
             "2 12345 2\n4 3\n3 3\n0.6 7\n1\n1e308 0.20\n0.30 0.70\n2\n-0.5 0.30\n"
             "0.45 0.55\n3\n0.65 0.35\n0.50 0.50\n");
  // Adds the fourth value, 9.9999 for class 1 in realization 1. Together with the marginal
  // proportion 7 it makes the two values counted for the proportions chart; 1e308 and -0.5 are the
  // two of the transition chart.
  write_file(run_ / "proportions.txt",
             "   1  9.9999   .4444\r\n   2   .4444   .5556\r\nTT   .5000   .5000\r\n"
             " Valid:           2\r\n");
  // The check itself sees a coordinate beyond the box and one that is no number.
  EXPECT_EQ(
      coordinates_outside_their_charts("<svg viewBox=\"0 0 10 10\"><circle cx=\"11\" cy=\"-inf\"/>"
                                       "<polyline points=\"1,2 3,4.5\"/></svg>"),
      (std::vector<std::string>{"cx=\"11\"", "cy=\"-inf\""}));
  const RunResult result = report();
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string html = read_file(run_ / "report" / "report.html");
  EXPECT_EQ(coordinates_outside_their_charts(html), std::vector<std::string>{});
  for (const char* note : {"2 values lie outside the chart (probabilities 0 to 1)",
                           "T(1, 1, 1) = 1e+308", "T(1, 1, 2) = -0.5000",
                           "2 values lie outside the chart (proportions 0 to the top of its axis",
                           "proportion of class 1 in realization 1 = 9.9999",
                           "input marginal proportion of class 2 = 7.0000"}) {
    EXPECT_NE(html.find(note), std::string::npos) << note;
  }
  // The bundled page of a sound run has no such note.
  write_file(run_ / "PARAMETERS.TXT",
             read_file(fs::path(REPORT_FIXTURE_DIR) / "small-run" / "PARAMETERS.TXT"));
  write_file(run_ / "proportions.txt",
             read_file(fs::path(REPORT_FIXTURE_DIR) / "small-run" / "proportions.txt"));
  // The report of the damaged run is still there, so --force is needed to write the page again
  // from the restored files.
  ASSERT_EQ(report({"--force"}).exit_status, 0);
  const std::string sound = read_file(run_ / "report" / "report.html");
  EXPECT_EQ(coordinates_outside_their_charts(sound), std::vector<std::string>{});
  // These words occur in the notes of both charts, so one search rules out both.
  EXPECT_EQ(sound.find("outside the chart"), std::string::npos);
}

TEST(ReportOfARun, WithoutAValidRealizationSaysSo) {
  const TempDir run;
  const fs::path golden = source_path("tests/golden/no-valid-realization");
  for (const char* name : {"input/PARAMETERS.TXT", "input/SAMPLES.TXT", "expected/REALIZ01.TXT",
                           "expected/REALIZ02.TXT"}) {
    // Copying a file into a directory keeps only its file name, so the files from input and
    // expected end up side by side as in a real run directory.
    fs::copy(golden / name, run.path());
  }
  const RunResult result = run_program(run.path(), {{}, std::nullopt, CATFIELD_REPORT_BINARY});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string html = read_file(run / "report" / "report.html");
  EXPECT_NE(html.find("No realization is valid: every one holds a failed draw"), std::string::npos);
  // A run whose realizations all failed has still finished, and the page must not describe it as
  // one that was cut short.
  EXPECT_EQ(html.find("did not reach its end"), std::string::npos);
}

// The seed as the file gives it, and the reduction the generator makes
// beside it; the warning comes under this tool's own name.
TEST_F(ReportProgram, ShowsTheSeedAsTheFileSaysAndWarnsUnderItsOwnName) {
  std::string parameters = read_file(run_ / "PARAMETERS.TXT");
  // Relies on the fixture's seed being 12345, the five characters replaced; `replace` throws if
  // they are not found. The reduced seed expected in the page is 524288 - 7 = 524281.
  parameters.replace(parameters.find("12345"), 5, "-7");
  write_file(run_ / "PARAMETERS.TXT", parameters);
  const RunResult result = report();
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // `rfind` with position 0 can match only at the very start, so 0 means that the warning comes
  // first in standard error.
  EXPECT_EQ(
      result.standard_error.rfind("catfield-report: warning: PARAMETERS.TXT line 1: seed -7", 0),
      0u)
      << result.standard_error;
  // The colon matters: "catfield-report:" does not contain "catfield:", so this finds only
  // messages under the simulator's name.
  EXPECT_EQ(result.standard_error.find("catfield:"), std::string::npos) << result.standard_error;
  const std::string html = read_file(run_ / "report" / "report.html");
  EXPECT_NE(html.find("<th scope=\"row\">seed</th><td>-7 (the generator starts from 524281, the "
                      "seed modulo 524288)</td>"),
            std::string::npos);
}

// The generator of a run as GENERATOR.TXT tells it, and realizations that are
// one map: seed 0 makes the default generator constant, so both realizations
// of the case are the same, while PCG64 takes seed 0 like any other.
TEST(ReportOfARun, NamesTheGeneratorAndFlagsIdenticalRealizations) {
  const fs::path golden = source_path("tests/golden/seed-zero/input");
  std::map<std::string, std::pair<RunResult, std::string>> reports;
  for (const std::string generator : {"congruential", "pcg64"}) {
    TempDir run;
    for (const char* name : {"PARAMETERS.TXT", "SAMPLES.TXT"}) fs::copy(golden / name, run.path());
    // The realizations are simulated here instead of being copied, so that the files, including
    // GENERATOR.TXT, are those the chosen generator really leaves. The report then has to
    // recognise the generator from the directory alone.
    const RunResult simulated =
        run_program(run.path(), {{"--generator", generator}, std::nullopt, CATFIELD_BINARY});
    ASSERT_EQ(simulated.exit_status, 0) << simulated.standard_error;
    EXPECT_EQ(fs::exists(run / "GENERATOR.TXT"), generator == "pcg64");
    const RunResult result = run_program(run.path(), {{}, std::nullopt, CATFIELD_REPORT_BINARY});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // The page is read within the pass that made it, because each generator has its own directory
    // and both pages are compared after the loop.
    reports[generator] = {result, read_file(run / "report" / "report.html")};
  }
  const std::string same_map = "REALIZ01.TXT and REALIZ02.TXT are the same map, cell for cell";
  const auto& [congruential, congruential_html] = reports["congruential"];
  EXPECT_NE(congruential.standard_error.find("catfield-report: warning: " + same_map),
            std::string::npos)
      << congruential.standard_error;
  EXPECT_NE(congruential_html.find(same_map), std::string::npos);
  EXPECT_NE(congruential_html.find("Generator: the default congruential generator. GENERATOR.TXT "
                                   "records every finished run with --generator pcg64, and there "
                                   "is none here."),
            std::string::npos);

  const auto& [pcg64, pcg64_html] = reports["pcg64"];
  // Standard error must be wholly empty, which rules out any other warning about seed 0 as well as
  // the one about identical maps.
  EXPECT_EQ(pcg64.standard_error, "");
  EXPECT_EQ(pcg64_html.find(same_map), std::string::npos);
  EXPECT_NE(pcg64_html.find("Generator: every realization was made with --generator pcg64 (seed "
                            "0), as GENERATOR.TXT records."),
            std::string::npos);
  EXPECT_NE(pcg64_html.find("<th scope=\"row\">seed</th><td>0 (taken as it is by --generator "
                            "pcg64)</td>"),
            std::string::npos);
}

// A run with options beyond the classic method says so, and its drift is
// judged against the targets its proportion control held.
TEST(ReportOfARun, NamesTheOptionsBeyondTheClassicMethodAndTheirTargets) {
  TempDir run;
  const fs::path example = source_path("examples/basic");
  for (const char* name : {"PARAMETERS.TXT", "SAMPLES.TXT"}) fs::copy(example / name, run.path());
  // Three equal weights, not proportions: divided by their sum of 3 they give the 0.333333 for
  // each class that the page must show.
  write_file(run / "areas.txt", "1 1 1\n");
  const RunResult simulated =
      run_program(run.path(), {{"--proportion-control", "32", "--target-proportions", "areas.txt"},
                               std::nullopt,
                               CATFIELD_BINARY});
  ASSERT_EQ(simulated.exit_status, 0) << simulated.standard_error;
  const RunResult result = run_program(run.path(), {{}, std::nullopt, CATFIELD_REPORT_BINARY});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string html = read_file(run / "report" / "report.html");
  EXPECT_NE(html.find("<th scope=\"row\">beyond the classic method</th><td>proportion-control "
                      "strength 32 targets 0.333333 0.333333 0.333333 from areas.txt "
                      "(RUNOPTIONS.TXT)</td>"),
            std::string::npos);
  // Held to a third each, no class drifts from those targets, though every
  // class is far from the marginal proportions 0.5, 0.3 and 0.2.
  EXPECT_NE(html.find("No class drifts."), std::string::npos);
}

// A run made with --kriged-map: the report shows the kriged map beside
// OPCON.TXT and the run's own check of both on the known cells.
TEST(ReportOfARun, ShowsTheKrigedMapWithItsCheck) {
  const TempDir run;
  for (const char* name : {"PARAMETERS.TXT", "SAMPLES.TXT"}) {
    fs::copy(source_path("examples/basic") / name, run.path());
  }
  ASSERT_EQ(run_program(run.path(), {{"--kriged-map"}, std::nullopt, CATFIELD_BINARY}).exit_status,
            0);
  const RunResult result = run_program(run.path(), {{}, std::nullopt, CATFIELD_REPORT_BINARY});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_TRUE(fs::exists(run / "report" / "kriged.png"));
  EXPECT_TRUE(fs::exists(run / "report" / "kriged-max-probability.png"));
  const std::string html = read_file(run / "report" / "report.html");
  // Compares positions in the page: the kriged map must come after the most probable one. If
  // most-probable.png were not in the page, `find` would give npos, the largest value, and the
  // check would fail.
  EXPECT_LT(html.find("src=\"most-probable.png\""), html.find("src=\"kriged.png\""));
  // Takes the wanted text from the file the run itself wrote, so the page must repeat each line
  // unchanged in a paragraph of its own and no figures are fixed here.
  for (const std::string& line : crlf_lines(read_file(run / "kriging-check.txt"))) {
    EXPECT_NE(html.find("<p class=\"kriging-check\">" + line + "</p>"), std::string::npos) << line;
  }
}

// The bundled example's page and images are the same bytes for any number
// of counting threads.
TEST(ReportOfARun, SameReportForAnyThreadCount) {
  const TempDir run;
  for (const char* name : {"PARAMETERS.TXT", "SAMPLES.TXT"}) {
    fs::copy(source_path("examples/basic") / name, run.path());
  }
  ASSERT_EQ(run_program(run.path(), {{"--threads", "2"}, std::nullopt, ""}).exit_status, 0);
  // Both reports read the same finished run and differ only in thread count and output folder, so
  // a difference between the folders comes from the reporting and not from the simulation.
  const RunResult one = run_program(
      run.path(), {{"--threads", "1", "-o", "one"}, std::nullopt, CATFIELD_REPORT_BINARY});
  ASSERT_EQ(one.exit_status, 0) << one.standard_error;
  const RunResult five = run_program(
      run.path(), {{"--threads", "5", "-o", "five"}, std::nullopt, CATFIELD_REPORT_BINARY});
  ASSERT_EQ(five.exit_status, 0) << five.standard_error;
  const auto first = read_directory(run / "one");
  // Checked before the comparison because two folders lacking the same files would also be equal.
  EXPECT_EQ(first.size(), 13u);  // the page, ten maps, the uncertainty map and the marker
  // A plain == inside EXPECT_TRUE keeps a failure from printing the bytes of the images.
  EXPECT_TRUE(first == read_directory(run / "five"));
}

TEST_F(ReportProgram, NamedRealizationsAreTheOnesShown) {
  const RunResult result = report({"--realization", "REALIZ02.TXT", "--maps", "1"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string html = read_file(run_ / "report" / "report.html");
  // Searches for the name followed by ": realization" and not for the name alone, which could
  // appear elsewhere in the page without the map being shown.
  EXPECT_NE(html.find("REALIZ02.TXT: realization"), std::string::npos);
  EXPECT_EQ(html.find("REALIZ01.TXT: realization"), std::string::npos);
  EXPECT_NE(html.find("PARAMETERS.TXT asks for 2 realizations, but 1"), std::string::npos);
}

TEST_F(ReportProgram, DirectoryWithoutARun) {
  // Everything else of the run stays, so the parameter file alone decides whether the directory
  // counts as a run.
  fs::remove(run_ / "PARAMETERS.TXT");
  expect_failure("no catfield run here: PARAMETERS.TXT is missing");
}

// A run made with --no-realization-files (and --no-probability-files) is
// reported from the summary files it has; inputs alone are no run.
TEST_F(ReportProgram, RunWithoutRealizationFilesIsReportedFromWhatExists) {
  fs::remove(run_ / "REALIZ01.TXT");
  fs::remove(run_ / "REALIZ02.TXT");
  const RunResult result = report();
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string html = read_file(run_ / "report" / "report.html");
  for (const char* part :
       {"There are no realization files (REALIZnn.TXT): the run was made with",
        "src=\"most-probable.png\"", "src=\"probability-class-2.png\"", "id=\"proportions-chart\"",
        "There are no realizations, so no transition probabilities"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(html.find("src=\"realization-1.png\""), std::string::npos);
  EXPECT_EQ(html.find("did not reach its end"), std::string::npos);

  // Second stage: the probability files go as well, leaving the other summary files. The report of
  // the first stage exists by now, hence --force.
  fs::remove(run_ / "PROBAB01.TXT");
  fs::remove(run_ / "PROBAB02.TXT");
  ASSERT_EQ(report({"--force"}).exit_status, 0);
  EXPECT_NE(read_file(run_ / "report" / "report.html")
                .find("There are no probability files (PROBABnn.TXT): the run was made with "
                      "<code class=\"option\">--no-probability-files</code>"),
            std::string::npos);

  // `expect_failure` runs without --force and wants no report folder afterwards, so the one from
  // the second stage must go before the last stage.
  fs::remove_all(run_ / "report");
  for (const char* name : {"OPCON.TXT", "maxprob.TXT", "proportions.txt"}) fs::remove(run_ / name);
  expect_failure("no realization files (REALIZnn.TXT): catfield has not run here");
}

TEST_F(ReportProgram, TruncatedRaster) {
  std::string bytes = read_file(run_ / "REALIZ02.TXT");
  // Five bytes are more than a closing CRLF, so the cut takes part of the last row and not just
  // its line end.
  write_file(run_ / "REALIZ02.TXT", bytes.substr(0, bytes.size() - 5));
  expect_failure("REALIZ02.TXT");
}

TEST_F(ReportProgram, HeaderThatDoesNotMatchTheParameters) {
  // The file agrees with itself, two columns, one row and two values, so its disagreement with the
  // 4 by 3 cells of PARAMETERS.TXT is the only thing to report.
  write_file(run_ / "PROBAB02.TXT",
             "ncols   2\r\nnrows   1\r\nxllcorner   0\r\nyllcorner   0\r\ncellsize  50\r\n"
             "NODATA_value   -9999\r\n   .5000   .5000\r\n");
  expect_failure(
      "PROBAB02.TXT: the header gives 2 columns and 1 rows, but PARAMETERS.TXT gives 4 columns "
      "and 3 rows");
}

TEST_F(ReportProgram, CodeThatIsNoClassOfTheRun) {
  std::string bytes = read_file(run_ / "REALIZ01.TXT");
  // Changes the last row that ends in class 2; the expected message places it in the final cell,
  // row 3, column 4. The new text is as long as the old, so the layout stays intact and only the
  // code is wrong.
  bytes.replace(bytes.rfind(" 2\r\n"), 2, " 7");
  write_file(run_ / "REALIZ01.TXT", bytes);
  expect_failure("REALIZ01.TXT: row 3, column 4: code 7 is not a class of this run");
}

// A directory where a file belongs: one line naming it, exit 1.
TEST_F(ReportProgram, DirectoryGivenAsAFileIsNamed) {
  fs::create_directory(run_ / "sub");
  // The second set names a probability file for each of the two classes, since a wrong number of
  // files is an error of its own and would hide the one about the directory.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--realization", "sub"},
        std::vector<std::string>{"--probability", "sub", "--probability", "PROBAB02.TXT"}}) {
    const RunResult result = report(arguments);
    EXPECT_EQ(result.exit_status, 1) << arguments[0];
    // The whole of standard error is compared, so a second line or a different path in the message
    // fails.
    EXPECT_EQ(result.standard_error,
              "catfield-report: ./sub: cannot read: it is a directory, not a file\n");
  }
  // The file must be removed first, because a directory cannot be created under a name that a file
  // holds. This time the directory is met as a regular input of the run and not through an option.
  fs::remove(run_ / "SAMPLES.TXT");
  fs::create_directory(run_ / "SAMPLES.TXT");
  const RunResult result = report();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error,
            "catfield-report: ./SAMPLES.TXT: cannot read: it is a directory, not a file\n");
  EXPECT_FALSE(fs::exists(run_ / "report"));
}

TEST_F(ReportProgram, ProbabilityFilesOfSeveralRuns) {
  // The extra file is a valid raster for this grid, so only the number of files can be the reason
  // for the failure.
  fs::copy_file(run_ / "PROBAB01.TXT", run_ / "PROBAB03.TXT");
  expect_failure("3 probability files (PROBABnn.TXT) for 2 classes");
}

}  // namespace
}  // namespace catfield::testing
