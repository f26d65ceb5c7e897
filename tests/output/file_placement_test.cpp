// Whole-file writes: new files refuse existing names, replacement is atomic,
// planted symbolic links never redirect a write, failures leave nothing behind.
// Staged sets of files and folders are placed in one step.
#include "output/file_placement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "output/output_test_support.h"
#include "support/test_support.h"

namespace catfield {
namespace {

namespace fs = std::filesystem;
using testing::entry_names;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

using testing::error_of;

// Each case runs with an unnamed temporary file and with a named one.
class SafeFileTest : public ::testing::TestWithParam<TemporaryFile> {};

// GoogleTest allows only letters, digits and underscores in these names; without this function the
// two runs would be told apart by index alone.
std::string temporary_form_name(const ::testing::TestParamInfo<TemporaryFile>& form) {
  return form.param == TemporaryFile::named ? "named" : "unnamed";
}

// Every TEST_P below runs once with each form, so both must give the same files and the same
// messages.
INSTANTIATE_TEST_SUITE_P(BothTemporaryForms, SafeFileTest,
                         ::testing::Values(TemporaryFile::unnamed_where_supported,
                                           TemporaryFile::named),
                         temporary_form_name);

TEST_P(SafeFileTest, CreateNewFileWritesTheBytesUnderTheName) {
  TempDir dir;
  const std::string bytes = "line one\r\nline two\r\n";
  create_new_file(dir / "OPCON.TXT", bytes, GetParam());
  // Listing the whole folder also shows that no temporary file stayed beside the new one.
  EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"OPCON.TXT"});
  EXPECT_EQ(read_file(dir / "OPCON.TXT"), bytes);
  // symlink_status looks at the entry itself and does not follow a link.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "OPCON.TXT")));
  // Empty contents still make a file.
  create_new_file(dir / "empty.TXT", "", GetParam());
  EXPECT_EQ(read_file(dir / "empty.TXT"), "");
}

TEST_P(SafeFileTest, CreateNewFileRefusesAnExistingFileAndKeepsIt) {
  TempDir dir;
  write_file(dir / "OPCON.TXT", "earlier run\r\n");
  const fs::path target = dir / "OPCON.TXT";
  // The message names the file asked for, and the refusal must leave neither a temporary file nor
  // a changed target.
  EXPECT_EQ(error_of([&] { create_new_file(target, "new", GetParam()); }),
            "cannot create " + target.string() + ": File exists");
  EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"OPCON.TXT"});
  EXPECT_EQ(read_file(target), "earlier run\r\n");
}

TEST_P(SafeFileTest, CreateNewFilePlantedSymbolicLinksAreNeverFollowed) {
  TempDir dir;
  TempDir outside;
  // Following this link would create absent.txt in the other folder; following the second one
  // would overwrite victim.txt. Both names count as taken, although a plain existence test, which
  // follows links, would call the dangling one free.
  fs::create_symlink(outside / "absent.txt", dir / "dangling.TXT");
  write_file(outside / "victim.txt", "keep me");
  fs::create_symlink(outside / "victim.txt", dir / "pointing.TXT");

  EXPECT_EQ(error_of([&] { create_new_file(dir / "dangling.TXT", "new", GetParam()); }),
            "cannot create " + (dir / "dangling.TXT").string() + ": File exists");
  EXPECT_EQ(error_of([&] { create_new_file(dir / "pointing.TXT", "new", GetParam()); }),
            "cannot create " + (dir / "pointing.TXT").string() + ": File exists");
  EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"dangling.TXT", "pointing.TXT"}));
  // Had the dangling link been followed, absent.txt would be listed here as well.
  EXPECT_EQ(entry_names(outside.path()), std::set<std::string>{"victim.txt"});
  EXPECT_EQ(read_file(outside / "victim.txt"), "keep me");
}

TEST_P(SafeFileTest, CreateNewFileMissingDirectoryNamesTheFile) {
  TempDir dir;
  const fs::path target = dir / "no-such-directory" / "REALIZ01.TXT";
  // The message gives the final path even when the missing folder already stops the temporary
  // file.
  EXPECT_EQ(error_of([&] { create_new_file(target, "x", GetParam()); }),
            "cannot create " + target.string() + ": No such file or directory");
}

TEST_P(SafeFileTest, CreateNewFileFailedWriteLeavesNothing) {
  TempDir dir;
  const fs::path target = dir / "REALIZ01.TXT";
  // 100000 bytes against a limit of 4096 make the write itself fail, after the file has been
  // opened.
  const std::string bytes(100000, 'x');
  const auto outcome =
      testing::run_with_file_size_limit(4096, [&] { create_new_file(target, bytes, GetParam()); });
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.error_message, "cannot write " + target.string() + ": File too large");
  // Neither a shortened target nor a temporary file may remain.
  EXPECT_TRUE(entry_names(dir.path()).empty());
}

TEST_P(SafeFileTest, CreateUnderFreeNameTakesTheNextNameWhenOneIsTakenMeanwhile) {
  // The names offered stand for a lowest-free-number search that another
  // writer keeps beating: A and B are taken by the time the file is named.
  TempDir dir;
  write_file(dir / "A.TXT", "other run");
  // A link to nothing takes the name too, so B must be passed over just like A.
  fs::create_symlink(dir / "absent", dir / "B.TXT");
  std::vector<std::string> offered{"A.TXT", "B.TXT", "C.TXT"};
  std::size_t asked = 0;
  // Offers one name a call and gives no name once the list is used up, which ends the search. It
  // captures the list and the counter by reference, so resetting them below makes it offer a new
  // set.
  const NextFreeName next_name = [&]() -> std::optional<fs::path> {
    if (asked == offered.size()) return std::nullopt;
    return dir / offered[asked++];
  };
  // The path returned is the one the file was in fact given, which the caller cannot know
  // beforehand.
  EXPECT_EQ(create_new_file_under_free_name(next_name, "mine", GetParam()), dir / "C.TXT");
  // One call for each attempt: no name is skipped, and none is asked for after the success.
  EXPECT_EQ(asked, 3U);
  EXPECT_EQ(read_file(dir / "C.TXT"), "mine");
  EXPECT_EQ(read_file(dir / "A.TXT"), "other run");
  EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"A.TXT", "B.TXT", "C.TXT"}));

  // When every name offered is taken, nothing is written and nothing is left.
  asked = 0;
  offered = {"A.TXT", "C.TXT"};
  // Running out of names is reported by an empty result, not by an exception.
  EXPECT_EQ(create_new_file_under_free_name(next_name, "more", GetParam()), std::nullopt);
  EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
  asked = 0;
  // With an empty list the very first call offers nothing.
  offered = {};
  EXPECT_EQ(create_new_file_under_free_name(next_name, "more", GetParam()), std::nullopt);
  EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
}

TEST_P(SafeFileTest, FilesNamedTogetherAreAllNamedOrNone) {
  TempDir dir;
  {
    // Writing to a staged file does not yet give it its name; both names appear in
    // name_together_as_new. The files are read after this block, so they must outlast the staged
    // objects.
    StagedFile classes(dir / "OPCON.TXT", GetParam());
    StagedFile probabilities(dir / "maxprob.TXT", GetParam());
    classes.write("classes");
    probabilities.write("probabilities");
    name_together_as_new({&classes, &probabilities});
  }
  EXPECT_EQ(read_file(dir / "OPCON.TXT"), "classes");
  EXPECT_EQ(read_file(dir / "maxprob.TXT"), "probabilities");

  // The second name taken: the first file, already named, is taken back.
  TempDir used;
  write_file(used / "maxprob.TXT", "earlier run");
  EXPECT_EQ(error_of([&] {
              // The staged files are created inside the lambda so that they are destroyed as the
              // exception leaves it, before the folder is listed.
              StagedFile classes(used / "OPCON.TXT", GetParam());
              StagedFile probabilities(used / "maxprob.TXT", GetParam());
              classes.write("classes");
              probabilities.write("probabilities");
              name_together_as_new({&classes, &probabilities});
            }),
            "cannot create " + (used / "maxprob.TXT").string() + ": File exists");
  // OPCON.TXT comes first in the list and its name was free, so its absence shows that the naming
  // was undone.
  EXPECT_EQ(entry_names(used.path()), std::set<std::string>{"maxprob.TXT"});
  EXPECT_EQ(read_file(used / "maxprob.TXT"), "earlier run");
}

TEST_P(SafeFileTest, ReplaceFileReplacesALongerFileCompletely) {
  TempDir dir;
  // The earlier file is far longer than the new text: writing over it in place without truncating
  // would leave a tail of old bytes.
  write_file(dir / "proportions.txt", std::string(5000, 'o') + "\r\n");
  replace_file(dir / "proportions.txt", "short\r\n", GetParam());
  EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"proportions.txt"});
  EXPECT_EQ(read_file(dir / "proportions.txt"), "short\r\n");
  // A name not yet in use is no error: the file is simply created.
  replace_file(dir / "fresh.txt", "new\r\n", GetParam());
  EXPECT_EQ(read_file(dir / "fresh.txt"), "new\r\n");
}

TEST_P(SafeFileTest, ReplaceFileReplacesAPlantedLinkItselfNeverItsTarget) {
  TempDir dir;
  TempDir outside;
  write_file(outside / "victim.txt", "keep me");
  fs::create_symlink(outside / "victim.txt", dir / "proportions.txt");
  fs::create_symlink(outside / "absent.txt", dir / "other.txt");

  // The new file takes the place of the link as a folder entry, so where the link points does not
  // matter, nor whether its target exists.
  replace_file(dir / "proportions.txt", "mine\r\n", GetParam());
  replace_file(dir / "other.txt", "mine too\r\n", GetParam());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "proportions.txt")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "other.txt")));
  EXPECT_EQ(read_file(dir / "proportions.txt"), "mine\r\n");
  EXPECT_EQ(read_file(dir / "other.txt"), "mine too\r\n");
  // absent.txt must not have appeared through the second link.
  EXPECT_EQ(entry_names(outside.path()), std::set<std::string>{"victim.txt"});
  EXPECT_EQ(read_file(outside / "victim.txt"), "keep me");
}

TEST_P(SafeFileTest, ReplaceFileFailedWriteKeepsTheEarlierFile) {
  TempDir dir;
  const fs::path target = dir / "proportions.txt";
  write_file(target, "earlier\r\n");
  const std::string bytes(100000, 'x');
  // The earlier file can survive only if the new bytes go elsewhere until they are complete;
  // truncating the target first would already have lost it.
  const auto outcome =
      testing::run_with_file_size_limit(4096, [&] { replace_file(target, bytes, GetParam()); });
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.error_message, "cannot write " + target.string() + ": File too large");
  EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"proportions.txt"});
  EXPECT_EQ(read_file(target), "earlier\r\n");
}

TEST_P(SafeFileTest, ReplaceFileUnwritableDirectoryKeepsTheEarlierFile) {
  // Permission bits do not stop the superuser, so the failure expected here would not occur.
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into any directory";
  TempDir dir;
  const fs::path target = dir / "proportions.txt";
  write_file(target, "earlier\r\n");
  // Without write permission the folder can still be listed and searched, but no entry can be
  // added or renamed in it.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const std::string message = error_of([&] { replace_file(target, "new", GetParam()); });
  // Permissions are restored before any check, so that the temporary folder can be removed again
  // whatever the checks find.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(message, "cannot create " + target.string() + ": Permission denied");
  EXPECT_EQ(read_file(target), "earlier\r\n");
}

TEST_P(SafeFileTest, ReplaceFileRefusedByTheNameLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "proportions.txt";
  // A file cannot be renamed onto a folder, so the failure comes at the final step, when the new
  // contents have already been written and must be cleared away.
  fs::create_directory(target);
  write_file(target / "inside", "kept");
  EXPECT_EQ(error_of([&] { replace_file(target, "new", GetParam()); }),
            "cannot replace " + target.string() + ": Is a directory");
  EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"proportions.txt"});
  EXPECT_EQ(read_file(target / "inside"), "kept");
}

TEST(NameIsTaken, AnyEntryTakesTheName) {
  TempDir dir;
  write_file(dir / "file", "");
  fs::create_directory(dir / "directory");
  // The link's target is never created, so "absent" itself is free while the link's own name is
  // taken.
  fs::create_symlink(dir / "absent", dir / "dangling");
  EXPECT_TRUE(name_is_taken(dir / "file"));
  EXPECT_TRUE(name_is_taken(dir / "directory"));
  EXPECT_TRUE(name_is_taken(dir / "dangling"));
  EXPECT_FALSE(name_is_taken(dir / "absent"));
}

// A staged set of files: a taken name stops the move and takes back what was
// moved; replacing removes stale side files and replaces a planted link
// itself; the staging directory leaves nothing behind.
TEST(StagingDirectory, PublishWithoutReplacingTakesBackTheSetWhenANameIsTaken) {
  TempDir dir;
  write_file(dir / "b.tif", "earlier");
  {
    // The inner block ends the staging directory's life before the folder is listed, so the check
    // below covers its removal too.
    const StagingDirectory staging(dir.path(), ".stage-");
    create_new_file(staging / "a.aux.xml", "side");
    create_new_file(staging / "b.tif", "main");
    try {
      // The arguments are the destination, the names to place in order, the stale names to remove,
      // and whether existing files may be replaced. a.aux.xml is free and moves first, then b.tif
      // meets the taken name.
      staging.publish_files(dir.path(), {"a.aux.xml", "b.tif"}, {}, false);
      ADD_FAILURE() << "the taken name was not refused";
    } catch (const NameTaken& taken) {
      // The exception carries the path in the destination, not the one in the staging directory.
      EXPECT_EQ(taken.path(), dir / "b.tif");
    }
  }
  // a.aux.xml is gone again, although its own name was free.
  EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"b.tif"});
  EXPECT_EQ(read_file(dir / "b.tif"), "earlier");
}

TEST(StagingDirectory, PublishReplacingRemovesStaleNamesAndNeverFollowsALink) {
  TempDir dir;
  TempDir outside;
  write_file(outside / "victim", "keep me");
  fs::create_symlink(outside / "victim", dir / "r.tif");
  write_file(dir / "r.prj", "stale");
  write_file(dir / "unrelated", "kept");
  {
    const StagingDirectory staging(dir.path(), ".stage-");
    create_new_file(staging / "r.tif", "new");
    // r.tif is both placed and listed as stale, and must end up as the new file. r.prj is only
    // listed as stale and goes; "unrelated" is in neither list and stays.
    staging.publish_files(dir.path(), {"r.tif"}, {"r.tif", "r.prj"}, true);
  }
  EXPECT_EQ(entry_names(dir.path()), (std::set<std::string>{"r.tif", "unrelated"}));
  EXPECT_FALSE(fs::is_symlink(dir / "r.tif"));
  EXPECT_EQ(read_file(dir / "r.tif"), "new");
  EXPECT_EQ(read_file(outside / "victim"), "keep me");
}

// Replacing places the set whole or not at all: a folder under one of its
// names stops it before anything moves, and a failure half-way puts every
// earlier file back as it was.
TEST(StagingDirectory, PublishReplacingPlacesTheSetWholeOrNotAtAll) {
  TempDir dir;
  write_file(dir / "a.aux.xml", "earlier side");
  write_file(dir / "a.tif", "earlier main");
  write_file(dir / "a.prj", "earlier stale");
  fs::create_directory(dir / "b.tif");
  // A file inside the folder makes it visible if the folder were emptied or swapped.
  write_file(dir / "b.tif" / "inside", "the user's");
  // Run after each failure: names and contents must all be the earlier ones, including the stale
  // a.prj, which a successful call would have removed.
  const auto expect_unchanged = [&](const std::string& what) {
    EXPECT_EQ(entry_names(dir.path()),
              (std::set<std::string>{"a.aux.xml", "a.prj", "a.tif", "b.tif"}))
        << what;
    EXPECT_EQ(read_file(dir / "a.aux.xml"), "earlier side") << what;
    EXPECT_EQ(read_file(dir / "a.tif"), "earlier main") << what;
    EXPECT_EQ(read_file(dir / "a.prj"), "earlier stale") << what;
    EXPECT_EQ(read_file(dir / "b.tif" / "inside"), "the user's") << what;
  };
  {
    const StagingDirectory staging(dir.path(), ".stage-");
    create_new_file(staging / "a.aux.xml", "side");
    create_new_file(staging / "a.tif", "main");
    create_new_file(staging / "b.tif", "main");
    try {
      // The folder's name is last in the list, so a check made only when its turn came would find
      // the first two files already replaced.
      staging.publish_files(dir.path(), {"a.aux.xml", "a.tif", "b.tif"}, {"a.prj"}, true);
      ADD_FAILURE() << "the folder under b.tif was not refused";
    } catch (const RunError& error) {
      EXPECT_EQ(std::string(error.what()), (dir / "b.tif").string() +
                                               ": is a directory, which is never replaced: nothing "
                                               "written");
    }
  }
  expect_unchanged("a folder under a name");
  {
    // "c.tif" is listed but never staged: its move fails after a.aux.xml and
    // a.tif have taken their places.
    const StagingDirectory staging(dir.path(), ".stage-");
    create_new_file(staging / "a.aux.xml", "side");
    create_new_file(staging / "a.tif", "main");
    // The folder b.tif is not in this list, so it cannot be what stops the call.
    EXPECT_THROW(
        staging.publish_files(dir.path(), {"a.aux.xml", "a.tif", "c.tif"}, {"a.prj"}, true),
        RunError);
  }
  expect_unchanged("a move that fails half-way");
}

TEST(StagingDirectory, BecomesAFolderOnlyUnderAFreeNameAndSwapsWithAnEarlierOne) {
  TempDir dir;
  const fs::path target = dir / "report";
  {
    // The staging directory itself becomes the final folder, so it is made inside the
    // destination's parent and with the access meant for a new folder.
    StagingDirectory staging(dir.path(), ".report.tmp-", StagingDirectory::Access::as_new_folder);
    create_new_file(staging / "page", "first");
    staging.become_folder(target);
  }
  EXPECT_EQ(read_file(target / "page"), "first");
  // The process mask can only be read by setting it, so it is set to 0 here and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The folder has the permissions an ordinary new one would get: a mask of 022, for example,
  // gives 0755.
  EXPECT_EQ(static_cast<mode_t>(fs::status(target).permissions()), 0777 & ~mask);
  {
    StagingDirectory staging(dir.path(), ".report.tmp-", StagingDirectory::Access::as_new_folder);
    create_new_file(staging / "page", "second");
    // The refusal must leave the staged folder usable, since the same object is exchanged with the
    // target next.
    EXPECT_THROW(staging.become_folder(target), NameTaken);
    EXPECT_EQ(read_file(target / "page"), "first");
    // After the exchange the staging directory holds the first report, which is removed with it at
    // the end of the block; the listing below therefore finds only the target.
    staging.exchange_with_folder(target);
    EXPECT_EQ(read_file(target / "page"), "second");
  }
  EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"report"});
}

}  // namespace
}  // namespace catfield
