// palimor-cli run end to end as a separate process, on real files.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/Paths.h"
#include "picture/BitmapFile.h"
#include "picture/FrameEncoder.h"
#include "picture/PngWriter.h"
#include "sprite/SpriteWriter.h"
#include "support/FileTimes.h"
#include "support/RunCli.h"
#include "support/Sprites.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using test::MakeSpriteBytes;
using test::ReadBytes;
using test::RunCli;
using test::RunResult;
using test::TempFolder;
using test::WriteBytes;

// Runs palimor-cli as a child process on sprite files made in a temporary folder, then checks its
// exit status, its two output streams and the files it leaves. The expected statuses are 0 for
// success, 1 for a failure, 2 for refused arguments and 3 when nothing was done. CliTest supplies
// one sprite file and an empty picture folder, and SeveralFilesTest adds two more sprite files to
// it. Steps inside a test depend on their order: an export fills the folder that a later import
// reads, and an import leaves a .bak that makes the next one ask a question.
class CliTest : public ::testing::Test {
 protected:
  // The picture folder exists but is empty, so an export into it needs no --create-folder and an
  // import from it finds nothing until some export has run.
  void SetUp() override {
    WriteBytes(Sprite, MakeSpriteBytes(2));
    std::filesystem::create_directory(Folder);
  }
  // Declared before Sprite and Folder because their initialisers call Temp.Path, and members are
  // initialised in declaration order. GoogleTest builds a new fixture object for each test, so
  // tests share no files.
  TempFolder Temp;
  std::string Sprite = Temp.Path("Units.spr");
  std::string Folder = Temp.Path("pics");
};

// Runs the program once for each row and looks for a fragment of the message in standard error, so
// the wording around the fragment may change without breaking the test.
TEST_F(CliTest, UsageErrorsAndRefusals) {
  struct Case {
    const char* Name;
    std::vector<std::string> Arguments;
    int Status;
    const char* ErrContains;
  };
  const std::string folder = Folder, sprite = Sprite;
  // Rows differ in what is wrong, not in the status, which is 2 throughout. A missing folder is
  // refused here only for import; for export it leads to the question whether to create it, which
  // ends with status 3 when no terminal can answer.
  const Case cases[] = {
      {"no arguments", {}, 2, "Usage: palimor-cli export"},
      {"unknown command", {"convert", sprite, folder}, 2, "unknown command"},
      {"unknown option", {"export", sprite, folder, "--fast"}, 2, "'--fast'"},
      {"export option on import",
       {"import", sprite, folder, "--create-folder"},
       2,
       "not for import"},
      {"import option on export", {"export", sprite, folder, "--backup=keep"}, 2, "not for export"},
      {"export's answer on import",
       {"import", sprite, folder, "--replace-edited"},
       2,
       "not for import"},
      {"answer given twice",
       {"export", sprite, folder, "--replace-edited", "--replace-edited"},
       2,
       "--replace-edited given twice"},
      {"bad backup value", {"import", sprite, folder, "--backup=maybe"}, 2, "--backup=maybe"},
      {"format on import", {"import", sprite, folder, "--format=png"}, 2, "not for import"},
      {"bad format value", {"export", sprite, folder, "--format=jpg"}, 2, "bmp or png, not 'jpg'"},
      {"format in capitals", {"export", sprite, folder, "--format=PNG"}, 2, "not 'PNG'"},
      {"format twice",
       {"export", sprite, folder, "--format=png", "--format=bmp"},
       2,
       "--format given twice"},
      {"missing folder argument", {"export", sprite}, 2, "SPRITE and FOLDER"},
      {"a folder among the sprite files",
       {"export", sprite, folder, folder},
       2,
       "is a folder, not a sprite file"},
      {"not .spr", {"export", Temp.Path("Units.bmp"), folder}, 2, "must end in .spr"},
      {"no such sprite file", {"export", Temp.Path("Gone.spr"), folder}, 2, "no sprite file"},
      {"empty folder", {"export", sprite, ""}, 2, "must not be empty"},
      {"import into a missing folder",
       {"import", sprite, Temp.Path("nowhere")},
       2,
       "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const RunResult result = RunCli(c.Arguments);
    EXPECT_EQ(result.Status, c.Status);
    EXPECT_NE(result.Err.find(c.ErrContains), std::string::npos) << result.Err;
    // Empty standard output shows that the refusal came before any work, since a command that
    // starts prints "Loading sprite file..." first.
    EXPECT_EQ(result.Out, "");
  }
  // Help that was asked for goes to standard output with status 0, whereas the usage text for a
  // call without arguments goes to standard error with status 2.
  const RunResult help = RunCli({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_NE(help.Out.find("Exit status"), std::string::npos);
  EXPECT_NE(help.Out.find("--replace-edited"), std::string::npos);
}

// A round trip without edits: both outputs are compared in full, so an added, missing or reordered
// progress line fails the test.
TEST_F(CliTest, ExportThenImport) {
  const std::vector<std::uint8_t> original = ReadBytes(Sprite);
  const RunResult exported = RunCli({"export", Sprite, Folder});
  EXPECT_EQ(exported.Status, 0);
  EXPECT_EQ(exported.Out,
            "Loading sprite file...\nExporting sprite 1 of 2\nExporting sprite 2 of 2\n"
            "Exporting successful!\n");
  EXPECT_EQ(exported.Err, "");
  // File names count frames from 000 while progress lines count from 1, so "sprite 2 of 2" is the
  // one written as Units-001.
  EXPECT_TRUE(std::filesystem::exists(Folder + "/Units-001.msk.bmp"));

  const RunResult imported = RunCli({"import", Sprite, Folder});
  EXPECT_EQ(imported.Status, 0);
  EXPECT_EQ(imported.Out,
            "Loading sprite file...\nUpdating sprite 1 of 2\nUpdating sprite 2 of 2\n"
            "Creating backup...\nSaving data to file...\nImporting successful!\n");
  // Both files are compared with the bytes read before the export: importing unedited pictures
  // must reproduce the sprite file exactly, and the backup must hold what was there before the
  // save.
  EXPECT_EQ(ReadBytes(Sprite), original);
  EXPECT_EQ(ReadBytes(Sprite + ".bak"), original);
}

// --format=png writes the same pictures as PNG files, which import back to the same sprite
// file, and --format=bmp is the default.
TEST_F(CliTest, ExportInEitherFormat) {
  // None of the three folders exists yet, so each export below has to pass --create-folder. The
  // plain folder takes an export without --format and shows which format is the default.
  const std::string bmp = Temp.Path("bmp"), png = Temp.Path("png"), plain = Temp.Path("plain");
  EXPECT_EQ(RunCli({"export", Sprite, bmp, "--create-folder", "--format=bmp"}).Status, 0);
  EXPECT_EQ(RunCli({"export", Sprite, plain, "--create-folder"}).Status, 0);
  const RunResult exported = RunCli({"export", Sprite, png, "--format=png", "--create-folder"});
  EXPECT_EQ(exported.Status, 0) << exported.Err;
  EXPECT_EQ(exported.Out,
            "Loading sprite file...\nExporting sprite 1 of 2\nExporting sprite 2 of 2\n"
            "Exporting successful!\n");
  for (const char* name : {"Units-000", "Units-001"}) {
    for (const char* kind : {".img", ".msk"}) {
      const std::string bitmap = std::string(name) + kind + ".bmp";
      EXPECT_EQ(ReadBytes(bmp + "/" + bitmap), ReadBytes(plain + "/" + bitmap));
      // The expected PNG is computed from the bitmap export of the same picture, so this holds
      // only if both exports drew the same pixels. The second argument is true for the .msk
      // pictures alone.
      EXPECT_EQ(ReadBytes(png + "/" + name + kind + ".png"),
                PngOfBitmapFile(ReadBytes(bmp + "/" + bitmap), std::string(kind) == ".msk"));
    }
  }
  // The empty braces become a default directory_iterator, which is the end iterator, so the
  // distance is the number of entries: 2 frames with 2 pictures each give 4.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(png), {}), 4);
  // Beside the other format's files of the same frames, nothing is written.
  const RunResult beside = RunCli({"export", Sprite, bmp, "--format=png"});
  EXPECT_EQ(beside.Status, 1);
  // The program joins folder and file name with the platform's separator, so the expected message
  // uses PathSeparator although the test's own file accesses get by with "/".
  EXPECT_TRUE(
      beside.Err.starts_with(bmp + PathSeparator + "Units-000.img.bmp caused an error (#58)"))
      << beside.Err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bmp), {}), 4);

  const std::vector<std::uint8_t> original = ReadBytes(Sprite);
  // No format is named here, as import refuses --format; it has to recognise the PNG files in the
  // folder by itself.
  const RunResult imported = RunCli({"import", Sprite, png});
  EXPECT_EQ(imported.Status, 0) << imported.Err;
  EXPECT_EQ(ReadBytes(Sprite), original);
  EXPECT_EQ(ReadBytes(Sprite + ".bak"), original);
}

// Arguments and paths beyond ASCII, in the folders and in the sprite file's name (on Windows
// they reach the program only through its wide command line).
TEST_F(CliTest, ExportThenImportWithNamesBeyondAscii) {
  const std::vector<std::uint8_t> original = ReadBytes(Sprite);
  for (const char* name : {"Été", "Prix€", "Юниты", "精灵"}) {
    SCOPED_TRACE(name);
    const std::string folder = Temp.Path(name);
    // A std::string given straight to std::filesystem would be read in the active code page on
    // Windows, so the UTF-8 name goes through Utf8Path first.
    std::filesystem::create_directory(test::Utf8Path(folder));
    // The name is used at three levels, the enclosing folder, the sprite file and the picture
    // folder. For "Été" these are Été/Été.spr and Été/Été, and the pictures are called Été-000 and
    // so on.
    const std::string sprite = Temp.Path(std::string(name) + "/" + name + ".spr");
    const std::string pics = Temp.Path(std::string(name) + "/" + name);
    WriteBytes(sprite, original);
    const RunResult exported = RunCli({"export", sprite, pics, "--create-folder"});
    EXPECT_EQ(exported.Status, 0) << exported.Err;
    EXPECT_TRUE(std::filesystem::exists(
        test::Utf8Path(Temp.Path(std::string(name) + "/" + name + "/" + name + "-001.msk.bmp"))));
    const RunResult imported = RunCli({"import", sprite, pics});
    EXPECT_EQ(imported.Status, 0) << imported.Err;
    EXPECT_EQ(ReadBytes(sprite), original);
    EXPECT_EQ(ReadBytes(sprite + ".bak"), original);
  }
}

// --version (-V) and --help before "--" print their text, whatever else is given; on
// Windows "/?" is --help.
TEST_F(CliTest, VersionAndHelp) {
  const std::string version = std::string("palimor-cli ") + PALIMOR_VERSION + "\n";
  // The program's own help text is kept as the expected output for the rows below, so they follow
  // changes of the help without being edited.
  const RunResult help = RunCli({"--help"});
  EXPECT_NE(help.Out.find("--version"), std::string::npos) << help.Out;
  // When both options are given the first one wins: "-V --help" prints the version and "--help -V"
  // prints the help.
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    std::string Out;
  } rows[] = {
      {"--version", {"--version"}, version},
      {"-V", {"-V"}, version},
      {"after a command", {"export", Sprite, Folder, "--version"}, version},
      {"before --help", {"-V", "--help"}, version},
      {"after --help", {"--help", "-V"}, help.Out},
#ifdef _WIN32
      {"/?", {"/?"}, help.Out},
#endif
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const RunResult result = RunCli(row.Arguments);
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Out, row.Out);
    EXPECT_EQ(result.Err, "");
  }
  // The row "after a command" passed a complete export into Folder; that the folder is still empty
  // shows the export did not run.
  EXPECT_TRUE(std::filesystem::is_empty(Folder));
  // After "--" they are paths.
  EXPECT_EQ(RunCli({"export", "--", Sprite, "--version"}).Status, 3);
#ifndef _WIN32
  // Elsewhere than on Windows "/?" has no special meaning and is refused like other bad arguments.
  EXPECT_EQ(RunCli({"/?"}).Status, 2);
#endif
}

// Takes the two questions in turn, creating a folder and overwriting a backup, each first without
// its flag and then with it. The folder created in the first half supplies the pictures for the
// imports in the second.
TEST_F(CliTest, QuestionsWithoutATerminalNeedTheirFlag) {
  const std::string missing = Temp.Path("new");
  const RunResult declined = RunCli({"export", Sprite, missing});
  EXPECT_EQ(declined.Status, 3);
  EXPECT_NE(declined.Err.find(missing + " does not exist.\nDo you want to create a new directory?"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(RunCli({"export", Sprite, missing, "--create-folder"}).Status, 0);
  EXPECT_TRUE(std::filesystem::exists(missing + "/Units-000.img.bmp"));

  // Two bytes that no import would write as a backup of this sprite file, so a replaced backup is
  // told from a kept one by content.
  const std::vector<std::uint8_t> oldBackup{9, 9};
  WriteBytes(Sprite + ".bak", oldBackup);
  // The question quotes when the backup was saved, so the file gets a fixed time from which the
  // expected text can be computed.
  test::SetModified(Sprite + ".bak", test::WinterMoment);
  const std::vector<std::uint8_t> original = ReadBytes(Sprite);
  const RunResult cancelled = RunCli({"import", Sprite, missing});
  EXPECT_EQ(cancelled.Status, 3);
  // The question comes at the backup step, after the pictures were read but before "Saving data to
  // file...", so cancelling leaves the sprite file unsaved.
  EXPECT_TRUE(cancelled.Out.ends_with("Creating backup...\nImporting aborted!\n")) << cancelled.Out;
  EXPECT_NE(cancelled.Err.find(Sprite + ".bak (saved " + test::LocalMinuteText(test::WinterMoment) +
                               ") already exists. Overwrite existing backup?\nNo terminal"),
            std::string::npos)
      << cancelled.Err;
  EXPECT_EQ(ReadBytes(Sprite + ".bak"), oldBackup);

  // The run that keeps the backup has to come before the one that overwrites it, because both
  // checks need the old two bytes to be there at the start.
  EXPECT_EQ(RunCli({"import", Sprite, missing, "--backup=keep"}).Status, 0);
  EXPECT_EQ(ReadBytes(Sprite + ".bak"), oldBackup);
  EXPECT_EQ(RunCli({"import", Sprite, missing, "--backup=overwrite"}).Status, 0);
  // The earlier import with --backup=keep saved unedited pictures and so left the sprite file's
  // bytes as they were, which is why the bytes read before it are still the right ones to expect.
  EXPECT_EQ(ReadBytes(Sprite + ".bak"), original);
}

// Bitmaps edited since the sprite file was saved are replaced only with --replace-edited
// when there is no terminal to ask on; a second export, or one after the import, asks
// nothing.
TEST_F(CliTest, EditedBitmapsAreReplacedOnlyWithTheirFlag) {
  // Dates the sprite file an hour back, so the bitmaps exported next are clearly newer than it,
  // however coarse the file system's times are. Newer bitmaps are the ones that get checked for
  // edits.
  test::SetModifiedEarlier(Sprite, std::chrono::hours(1));
  ASSERT_EQ(RunCli({"export", Sprite, Folder}).Status, 0);
  const std::string image = Folder + "/Units-001.img.bmp";
  const std::vector<std::uint8_t> exported = ReadBytes(image);

  const RunResult again = RunCli({"export", Sprite, Folder});
  EXPECT_EQ(again.Status, 0);
  // The lines say "Checking" and not "Exporting": the bitmaps are newer than the sprite file and
  // are compared with its frames, and as they are equal there is nothing to ask.
  EXPECT_EQ(again.Out,
            "Loading sprite file...\nChecking sprite 1 of 2\nChecking sprite 2 of 2\n"
            "Exporting successful!\n");
  EXPECT_EQ(again.Err, "");

  std::vector<std::uint8_t> edited = exported;
  // Flipping all eight bits always gives a different value, 0x00 becoming 0xFF for instance, while
  // the file keeps its size. at() throws if the file had fewer than 61 bytes.
  edited.at(60) ^= 0xFF;
  WriteBytes(image, edited);
  const RunResult refused = RunCli({"export", Sprite, Folder});
  EXPECT_EQ(refused.Status, 3);
  // The edited bitmap belongs to the second frame, and the output stops after that frame's check:
  // the question waits until all frames have been compared.
  EXPECT_TRUE(refused.Out.ends_with("Checking sprite 2 of 2\nExporting aborted!\n")) << refused.Out;
  EXPECT_EQ(refused.Err, "1 bitmaps in " + Folder +
                             " differ from this sprite file's frames (edited?). Replace them?\n"
                             "Units-001.img.bmp\n"
                             "No terminal to answer on, so nothing was written; pass "
                             "--replace-edited to replace them.\n");
  // The refused export must leave the edit in place, since it may be the only copy of somebody's
  // work.
  EXPECT_EQ(ReadBytes(image), edited);

  const RunResult replaced = RunCli({"export", Sprite, Folder, "--replace-edited"});
  EXPECT_EQ(replaced.Status, 0) << replaced.Err;
  EXPECT_EQ(replaced.Err, "");
  EXPECT_EQ(ReadBytes(image), exported);

  // Imported, the edit is in the sprite file, which is newer than the bitmap now.
  WriteBytes(image, edited);
  // Dates the edited bitmap ten minutes back so that the sprite file saved by the import is newer
  // beyond doubt, rather than by whatever the clock moved between two quick writes.
  test::SetModifiedEarlier(image, std::chrono::minutes(10));
  ASSERT_EQ(RunCli({"import", Sprite, Folder}).Status, 0);
  const RunResult afterImport = RunCli({"export", Sprite, Folder});
  EXPECT_EQ(afterImport.Status, 0);
  EXPECT_EQ(afterImport.Err, "");
  // "Exporting" instead of "Checking": once the sprite file is the newer one, the bitmaps are
  // written without being compared first, and no flag is needed.
  EXPECT_EQ(afterImport.Out,
            "Loading sprite file...\nExporting sprite 1 of 2\nExporting sprite 2 of 2\n"
            "Exporting successful!\n");
}

TEST_F(CliTest, ErrorReportAndNothingToImport) {
  std::vector<std::uint8_t> bytes = ReadBytes(Sprite);
  // One missing byte at the end is enough to make the file invalid. Its path and name are fine, so
  // this is a failure found while loading, status 1, and not a refused argument, status 2.
  bytes.pop_back();
  const std::string broken = Temp.Path("Broken.spr");
  WriteBytes(broken, bytes);
  const RunResult failed = RunCli({"export", broken, Folder});
  EXPECT_EQ(failed.Status, 1);
  EXPECT_EQ(failed.Out, "Loading sprite file...\n");
  EXPECT_EQ(failed.Err, broken + " caused an error (#516):\nInvalid sprite file\n");

  // The failed export wrote nothing into Folder, so this import finds no pictures. That counts as
  // nothing done, status 3, and the backup step is not reached.
  const RunResult nothing = RunCli({"import", Sprite, Folder});
  EXPECT_EQ(nothing.Status, 3);
  EXPECT_EQ(nothing.Out, "Loading sprite file...\nNothing to import! No matching files found.\n");
  EXPECT_FALSE(std::filesystem::exists(Sprite + ".bak"));
}

TEST_F(CliTest, PathsOfTheWrongKindAreNamed) {
  const std::string notes = Temp.Path("notes.txt");
  const std::string folderSprite = Temp.Path("x.spr");
  WriteBytes(notes, {1, 2, 3});
  // A folder whose name ends in .spr passes the check of the ending, so only a check of what the
  // path really is can refuse it.
  std::filesystem::create_directory(folderSprite);
  // In the row "paths swapped" the first path does not end in .spr either, yet the message calls
  // it a folder: the kind of a path is reported ahead of its ending. The --create-folder row shows
  // that the flag does not get past a file of that name.
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    std::string Message;
  } rows[] = {
      {"export into a file", {"export", Sprite, notes}, notes + " is a file, not a folder"},
      {"export into a file, creating it",
       {"export", Sprite, notes, "--create-folder"},
       notes + " is a file, not a folder"},
      {"import from a file", {"import", Sprite, notes}, notes + " is a file, not a folder"},
      {"export of a folder",
       {"export", folderSprite, Folder},
       folderSprite + " is a folder, not a sprite file"},
      {"import into a folder",
       {"import", folderSprite, Folder},
       folderSprite + " is a folder, not a sprite file"},
      {"paths swapped", {"import", Folder, Sprite}, Folder + " is a folder, not a sprite file"},
  };
  // Taken once, after the test's own files are made. Comparing with it after each row catches a
  // backup, folder or other entry left behind, and also keeps the rows independent of each other.
  const std::vector<std::string> before = Temp.Names();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const RunResult result = RunCli(row.Arguments);
    EXPECT_EQ(result.Status, 2);
    EXPECT_EQ(result.Err, "palimor-cli: " + row.Message + "\n");
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(Temp.Names(), before);
    EXPECT_TRUE(std::filesystem::is_empty(Folder));
  }
}

// Some errors carry no file name. Their report begins with "Palimor" instead of a path and gets a
// last line telling what was being done, here once for loading and once for making the backup.
TEST_F(CliTest, ReportThatNamesNoFileIsFollowedByItsStep) {
  // A frame table that ends where it begins: no frames (error 9, no file named).
  const std::string tableless = Temp.Path("Tableless.spr");
  WriteBytes(tableless, {0, 0, 0, 0, 12, 0, 0, 0, 12, 0, 0, 0});
  for (const char* command : {"export", "import"}) {
    SCOPED_TRACE(command);
    const RunResult result = RunCli({command, tableless, Folder});
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Err, "Palimor caused an error (#9):\nSubscript out of range\nwhile loading " +
                              tableless + "\n");
  }

  // A folder in the way of the backup: the sprite file cannot take the backup's name.
  ASSERT_EQ(RunCli({"export", Sprite, Folder}).Status, 0);
  // The folder in the backup's place holds another folder, so it is not empty and cannot be
  // deleted or replaced in one step as an empty one might be.
  std::filesystem::create_directories(Sprite + ".bak/inside");
  const std::vector<std::uint8_t> original = ReadBytes(Sprite);
  const RunResult result = RunCli({"import", Sprite, Folder});
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Err,
            "Palimor caused an error (#75):\nPath/File access error\n"
            "while making the backup " +
                Sprite + ".bak\n");
  // The output ends at the backup line, with no "Saving data to file..." after it: when the backup
  // cannot be made, the sprite file is not touched.
  EXPECT_TRUE(result.Out.ends_with("Creating backup...\n")) << result.Out;
  EXPECT_EQ(ReadBytes(Sprite), original);
}

TEST_F(CliTest, CreateFolderMakesTheLastFolderOnly) {
  // Neither a nor a/b exists, so creating a/b/c would take three new folders. The message names
  // a/b as the parent that is wanting.
  const std::string parent = Temp.Path("a/b");
  const RunResult result = RunCli({"export", Sprite, parent + "/c", "--create-folder"});
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Err, parent + "/c is not a valid directory name.\n" +
                            "Only the last folder is created; its parent " + parent +
                            " must be an existing folder.\n");
  // Not even the first missing folder may be left behind by the refusal. The next call asks for
  // that same folder directly, and it works because its parent is there already.
  EXPECT_FALSE(std::filesystem::exists(Temp.Path("a")));
  EXPECT_EQ(RunCli({"export", Sprite, Temp.Path("a"), "--create-folder"}).Status, 0);
}

TEST_F(CliTest, AWarningOfPicturesInAnotherFormatExitsWithOne) {
  ASSERT_EQ(RunCli({"export", Sprite, Folder}).Status, 0);
  // Only the name changes and the content stays a bitmap, so the file is sorted out by its ending.
  std::filesystem::rename(Folder + "/Units-001.img.bmp", Folder + "/Units-001.img.gif");
  const RunResult imported = RunCli({"import", Sprite, Folder, "--backup=overwrite"});
  // Status 1 stands beside "Importing successful!" here: the remaining pictures were imported and
  // saved, as the backup shows, but the skipped file still has to reach a script that looks at the
  // status alone.
  EXPECT_EQ(imported.Status, 1);
  EXPECT_TRUE(imported.Out.ends_with("Importing successful!\n")) << imported.Out;
  EXPECT_EQ(imported.Err, "These files were not imported because they are not BMP or PNG files: " +
                              Folder + PathSeparator + "Units-001.img.gif\n");
  EXPECT_TRUE(std::filesystem::exists(Sprite + ".bak"));
}

#ifndef _WIN32
// Links to themselves and /dev/full are POSIX's.

// A sprite file or a bitmap folder that is there but cannot be checked (a link to itself,
// which cannot be resolved) is reported as a failure, not refused as missing.
TEST_F(CliTest, WhatCannotBeCheckedIsReportedNotRefused) {
  const std::string sprite = Temp.Path("Loop.spr"), folder = Temp.Path("loop");
  // A relative link target is looked up from the link's own folder, so this link leads to itself
  // and resolving it fails with an error other than "not found". A sprite file that is simply
  // absent ends with status 2 instead.
  std::filesystem::create_symlink("Loop.spr", sprite);
  std::filesystem::create_symlink("loop", folder);
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    std::string Source;
  } rows[] = {
      {"sprite file", {"export", sprite, Folder}, sprite},
      {"bitmap folder of an import", {"import", Sprite, folder}, folder},
      {"bitmap folder of an export", {"export", Sprite, folder}, folder},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const RunResult result = RunCli(row.Arguments);
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Err, row.Source + " caused an error (#75):\nPath/File access error\n");
  }
}

// A status line that cannot be written fails the command: the user would not see it.
TEST_F(CliTest, AStatusLineThatCannotBeWrittenFailsTheCommand) {
  // Goes through the shell for the sake of the redirections: every write to /dev/full fails for
  // lack of space, standard input is empty, and standard error goes to a file that can be read
  // afterwards. The paths are quoted because they become part of a shell command.
  const std::string command = test::ShellQuote(PALIMOR_CLI) + " export " +
                              test::ShellQuote(Sprite) + " " + test::ShellQuote(Folder) +
                              " </dev/null >/dev/full 2>" + test::ShellQuote(Temp.Path("err.txt"));
  // std::system returns a wait status and not the exit code, so it must be taken apart with
  // WIFEXITED and WEXITSTATUS.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(test::ReadText(Temp.Path("err.txt")), "Palimor caused an error (#61):\nDisk full\n");
}
#endif

#ifdef _WIN32
// "C:\out dir\" as completion writes a folder: CommandLineToArgvW would take the backslash as
// an escape of the quote and the rest of the line as part of the folder's name.
TEST_F(CliTest, AQuoteEndsAPathAfterItsTrailingBackslash) {
  // The space in the name makes the quotes necessary, and with them the trailing backslash ends up
  // directly before a closing quote.
  const std::string out = Temp.Path("out dir");
  const std::wstring sprite = test::WideText(Sprite), folder = test::WideText(out);
  // RunCliLine takes the command line as raw text, since the exact characters matter. The literal
  // puts a backslash and a quote after the folder, followed by --create-folder, which must still
  // arrive as an argument of its own.
  const RunResult exported =
      test::RunCliLine(L" export \"" + sprite + L"\" \"" + folder + L"\\\" --create-folder");
  EXPECT_EQ(exported.Status, 0) << exported.Err;
  EXPECT_TRUE(std::filesystem::exists(out + "\\Units-001.msk.bmp"));
  const RunResult imported =
      test::RunCliLine(L" import \"" + sprite + L"\" \"" + folder + L"\\\" --backup=keep");
  EXPECT_EQ(imported.Status, 0) << imported.Err;
  EXPECT_TRUE(imported.Out.ends_with("Importing successful!\n")) << imported.Out;
}

// A path on a drive that the system does not have is refused as such, the bitmap folder not
// offered to be created, before anything is written.
TEST_F(CliTest, ADriveThatIsNotThereIsNamed) {
  char missing = 0;
  // Bit 0 of GetLogicalDrives stands for A, so Z is bit 25. The shift binds tighter than "&", and
  // the loop stops at the first letter from the end whose bit is clear. A to C are not tried; if D
  // to Z are all taken, the assertion below fails.
  for (char drive = 'Z'; drive >= 'D' && missing == 0; --drive) {
    if ((GetLogicalDrives() >> (drive - 'A') & 1) == 0) missing = drive;
  }
  ASSERT_NE(missing, 0);
  const std::string drive = std::string(1, missing) + ":";
  const std::string folder = drive + "\\pics", sprite = drive + "\\Units.spr";
  const std::string onDrive = " is on drive " + drive + ", which is not there";
  // The fourth row leaves out the backslash after the colon, which on Windows means a path
  // relative to that drive's current folder; the missing drive has to be noticed in this form too.
  const struct {
    std::vector<std::string> Arguments;
    std::string Message;
  } rows[] = {
      {{"export", Sprite, folder}, "the bitmap folder " + folder + onDrive},
      {{"export", Sprite, folder, "--create-folder"}, "the bitmap folder " + folder + onDrive},
      {{"import", Sprite, folder}, "the bitmap folder " + folder + onDrive},
      {{"export", Sprite, drive + "pics", "--create-folder"},
       "the bitmap folder " + drive + "pics" + onDrive},
      {{"export", sprite, Folder},
       "no sprite file " + sprite + ": drive " + drive + " is not there"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Message);
    const RunResult result = RunCli(row.Arguments);
    EXPECT_EQ(result.Status, 2);
    EXPECT_EQ(result.Err, "palimor-cli: " + row.Message + "\n");
    EXPECT_EQ(result.Out, "");
  }
}

// On a console every name shows as typed, every line in its place, and the progress line
// overwrites itself.
TEST_F(CliTest, AConsoleShowsNamesBeyondAscii) {
  const std::string folder = Temp.Path("Été Юниты");
  std::filesystem::create_directory(test::Utf8Path(folder));
  const std::string sprite = folder + "\\Données€.spr", pics = folder + "\\Prix";
  WriteBytes(sprite, ReadBytes(Sprite));
  const test::ConsoleResult declined = test::RunCliOnConsole({"export", sprite, pics});
  // Status -1 stands for a console that could not be set up, which says nothing about the program,
  // so the test is skipped and not failed.
  if (declined.Status == -1) GTEST_SKIP() << "no console screen buffer here";
  EXPECT_EQ(declined.Status, 3);
  EXPECT_EQ(declined.Lines,
            (std::vector<std::string>{
                "Loading sprite file...", pics + " does not exist.",
                "Do you want to create a new directory?",
                "No terminal to answer on, so nothing was done; pass --create-folder to create "
                "the folder."}));
  const test::ConsoleResult exported =
      test::RunCliOnConsole({"export", sprite, pics, "--create-folder"});
  EXPECT_EQ(exported.Status, 0);
  // Two frames produce two progress lines, but the second is drawn over the first, which leaves
  // three lines on the screen and not four. The assertion comes first because the lines are
  // indexed below.
  ASSERT_EQ(exported.Lines.size(), 3u) << exported.Lines.back();
  EXPECT_EQ(exported.Lines[0], "Loading sprite file...");
  // Wine's console shows the escape sequence that clears the rest of the line as text.
  EXPECT_TRUE(exported.Lines[1].ends_with("Exporting sprite 2 of 2")) << exported.Lines[1];
  EXPECT_EQ(exported.Lines[2], "Exporting successful!");
}
#endif

// ---- Several sprite files in one command

// The lines of Text that start with Prefix, the line ends dropped.
std::vector<std::string> LinesStartingWith(const std::string& Text, const std::string& Prefix) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < Text.size();) {
    // Without a final newline find returns npos, and min turns that into the end of the text. For
    // "a\nb" the lines run from 0 to 1 and from 2 to 3; at then becomes 4 and the loop ends.
    const std::size_t end = std::min(Text.find('\n', at), Text.size());
    const std::string line = Text.substr(at, end - at);
    if (line.starts_with(Prefix)) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The search goes on one character after each match, so overlapping matches count separately: "aa"
// occurs twice in "aaa". The tests pass whole phrases, for which this makes no difference.
std::size_t CountOf(const std::string& Text, const std::string& Part) {
  std::size_t count = 0;
  for (std::size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) {
    ++count;
  }
  return count;
}

// The summary at the end of standard output: a line for each file, Outcome after its name.
std::string SummaryOf(const std::vector<std::pair<std::string, std::string>>& Outcomes) {
  std::string text = "Summary:\n";
  // Lines follow the order of Outcomes, so a caller has to list the files in the order in which
  // the program sums them up, which for plain arguments is their order on the command line.
  for (const auto& [sprite, outcome] : Outcomes) text += "  " + sprite + ": " + outcome + "\n";
  return text;
}

// Gives the three sprite files different frame counts, 2, 3 and 1, so that output or pictures
// credited to the wrong file show up as a wrong number.
class SeveralFilesTest : public CliTest {
 protected:
  void SetUp() override {
    // This override replaces the base's SetUp, so the base must be called by name; otherwise
    // Sprite and Folder would not exist on disk.
    CliTest::SetUp();
    WriteBytes(Cities, MakeSpriteBytes(3));
    WriteBytes(Terrain, MakeSpriteBytes(1));
  }
  std::string Cities = Temp.Path("Cities.spr");
  std::string Terrain = Temp.Path("Terrain.spr");
};

// Each file's lines, after its name, are those of its command alone, and each file's
// pictures and saves are those of its command alone, in either format of the export.
TEST_F(SeveralFilesTest, EachFileIsExportedAndImportedAsAloneWithItsNameBeforeItsLines) {
  const std::vector<std::string> sprites{Sprite, Cities, Terrain};
  std::vector<std::vector<std::uint8_t>> originals;
  for (const std::string& sprite : sprites) originals.push_back(ReadBytes(sprite));
  const struct {
    const char* Name;
    std::vector<std::string> Flags;
    const char* Extension;
  } rows[] = {{"bmp", {}, ".bmp"}, {"png", {"--format=png"}, ".png"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string folder = Temp.Path(std::string("pics-") + row.Name);
    std::filesystem::create_directory(folder);
    // The row before this one left backups. With one still there, the import below would ask
    // whether to overwrite it and end with status 3.
    for (const std::string& sprite : sprites) std::filesystem::remove(sprite + ".bak");
    std::vector<std::string> arguments{"export", Sprite, Cities, Terrain, folder};
    arguments.insert(arguments.end(), row.Flags.begin(), row.Flags.end());
    const RunResult exported = RunCli(arguments);
    EXPECT_EQ(exported.Status, 0) << exported.Err;
    EXPECT_EQ(exported.Err, "");
    // Frame counts in the order of sprites, as both are read with the same index f.
    const int frames[] = {2, 3, 1};
    for (std::size_t f = 0; f < sprites.size(); ++f) {
      SCOPED_TRACE(sprites[f]);
      const std::string prefix = sprites[f] + ": ";
      std::vector<std::string> expected{prefix + "Loading sprite file..."};
      for (int i = 1; i <= frames[f]; ++i) {
        expected.push_back(prefix + "Exporting sprite " + std::to_string(i) + " of " +
                           std::to_string(frames[f]));
      }
      expected.push_back(prefix + "Exporting successful!");
      // The lines are picked out by file because lines of different files may be mixed. Within one
      // file their order is fixed, and an extra or missing line makes the vectors differ.
      EXPECT_EQ(LinesStartingWith(exported.Out, prefix), expected);
    }
    EXPECT_TRUE(exported.Out.ends_with(
        SummaryOf({{Sprite, "succeeded"}, {Cities, "succeeded"}, {Terrain, "succeeded"}})))
        << exported.Out;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    // Two pictures for each of the 2 + 3 + 1 frames make 12 files; a smaller number would mean
    // that one sprite file's pictures overwrote another's.
    EXPECT_EQ(names.size(), 2u * (2 + 3 + 1));
    EXPECT_TRUE(std::all_of(names.begin(), names.end(), [&](const std::string& Name) {
      return Name.ends_with(row.Extension);
    }));
    EXPECT_TRUE(std::filesystem::exists(folder + "/Cities-002.msk" + row.Extension));

    const RunResult imported = RunCli({"import", Sprite, Cities, Terrain, folder});
    EXPECT_EQ(imported.Status, 0) << imported.Err;
    // Cities has the most frames of the three, so its lines stand for the others here; the bytes
    // of all three files are compared below.
    EXPECT_EQ(LinesStartingWith(imported.Out, Cities + ": "),
              (std::vector<std::string>{
                  Cities + ": Loading sprite file...", Cities + ": Updating sprite 1 of 3",
                  Cities + ": Updating sprite 2 of 3", Cities + ": Updating sprite 3 of 3",
                  Cities + ": Creating backup...", Cities + ": Saving data to file...",
                  Cities + ": Importing successful!"}));
    for (std::size_t f = 0; f < sprites.size(); ++f) {
      SCOPED_TRACE(sprites[f]);
      EXPECT_EQ(ReadBytes(sprites[f]), originals[f]);
      EXPECT_EQ(ReadBytes(sprites[f] + ".bak"), originals[f]);
    }
  }
}

// A file that fails, or has nothing to do, stops no other file, nor its save; the exit
// status is the worst of the files': a failure (1) before nothing done (3) before success.
TEST_F(SeveralFilesTest, AFailingFileStopsNoOtherAndTheWorstStatusIsTheCommands) {
  std::vector<std::uint8_t> bytes = ReadBytes(Sprite);
  bytes.pop_back();
  const std::string broken = Temp.Path("Broken.spr");
  WriteBytes(broken, bytes);
  const std::string lonely = Temp.Path("Lonely.spr");  // no bitmaps of its own to import
  WriteBytes(lonely, MakeSpriteBytes(2));
  // Only the pictures of Units and Cities are put into Folder, which is what leaves Lonely without
  // any and makes its import end as "nothing done".
  ASSERT_EQ(RunCli({"export", Sprite, Cities, Folder}).Status, 0);
  const RunResult exported =
      RunCli({"export", broken, Terrain, Temp.Path("out"), "--create-folder"});
  EXPECT_EQ(exported.Status, 1);
  // The report already begins with the path of the file, so it is not given the "name: " prefix
  // that other lines get when there are several files.
  EXPECT_EQ(exported.Err, broken + " caused an error (#516):\nInvalid sprite file\n");
  EXPECT_TRUE(exported.Out.ends_with(SummaryOf({{broken, "failed"}, {Terrain, "succeeded"}})));
  EXPECT_TRUE(std::filesystem::exists(Temp.Path("out/Terrain-000.msk.bmp")));

  // Statuses are not ranked by their number: 1 outranks 3, and 3 outranks 0. The last row, with a
  // failure and a file that had nothing to do, therefore expects 1.
  const struct {
    const char* Name;
    std::vector<std::string> Sprites;
    int Status;
    std::vector<std::pair<std::string, std::string>> Summary;
  } rows[] = {
      {"a failure among successes",
       {Sprite, broken, Cities},
       1,
       {{Sprite, "succeeded"}, {broken, "failed"}, {Cities, "succeeded"}}},
      {"nothing done and a success",
       {lonely, Sprite},
       3,
       {{lonely, "nothing done"}, {Sprite, "succeeded"}}},
      {"nothing done and a failure",
       {broken, lonely},
       1,
       {{broken, "failed"}, {lonely, "nothing done"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Backups of earlier rows would make the imports ask, and would also spoil the check below
    // that takes a .bak as the sign of a save.
    for (const std::string& sprite : row.Sprites) std::filesystem::remove(sprite + ".bak");
    std::vector<std::string> arguments{"import"};
    arguments.insert(arguments.end(), row.Sprites.begin(), row.Sprites.end());
    arguments.push_back(Folder);
    const RunResult imported = RunCli(arguments);
    EXPECT_EQ(imported.Status, row.Status) << imported.Err;
    EXPECT_TRUE(imported.Out.ends_with(SummaryOf(row.Summary))) << imported.Out;
    for (const auto& [sprite, outcome] : row.Summary) {
      SCOPED_TRACE(sprite);
      // A backup is made exactly for the files that were saved, so it must be there after
      // "succeeded" and be absent after both other outcomes.
      EXPECT_EQ(std::filesystem::exists(sprite + ".bak"), outcome == "succeeded");
    }
  }
}

// Two arguments that name one file, however spelt, are refused before anything runs, and
// so are two exports whose bitmaps would have the same names.
TEST_F(SeveralFilesTest, TwoArgumentsNamingOneFileAreRefusedBeforeAnythingRuns) {
  std::filesystem::create_directory(Temp.Path("sub"));
  const std::string otherUnits = Temp.Path("sub/Units.spr");
  WriteBytes(otherUnits, MakeSpriteBytes(2));
  const std::string linked = Temp.Path("Linked.spr");
  // The two names of a hard link have nothing in common as text and neither one points to the
  // other, so only the identity of the file itself shows that they are the same.
  std::filesystem::create_hard_link(Sprite, linked);
  // On POSIX systems sub has to exist for this path to be resolved, even though ".." leaves it
  // again at once.
  const std::string again = Temp.Path("sub/../Units.spr");
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    std::string Message;
  } rows[] = {
      {"the same text", {"export", Sprite, Cities, Sprite, Folder}, Sprite + " and " + Sprite},
      {"through a folder and back", {"import", Sprite, again, Folder}, Sprite + " and " + again},
      {"a hard link", {"export", Cities, Sprite, linked, Folder}, Sprite + " and " + linked},
#ifdef _WIN32
      {"letter case",
       {"import", Sprite, Temp.Path("UNITS.SPR"), Folder},
       Sprite + " and " + Temp.Path("UNITS.SPR")},
#endif
  };
  // Taken after the linked and nested files are made, so that only what the refused commands might
  // add would show as a difference.
  const std::vector<std::string> before = Temp.Names();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const RunResult result = RunCli(row.Arguments);
    EXPECT_EQ(result.Status, 2);
    EXPECT_EQ(result.Err, "palimor-cli: " + row.Message + " name the same sprite file\n");
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(Temp.Names(), before);
    EXPECT_TRUE(std::filesystem::is_empty(Folder));
  }
#ifdef _WIN32
  // A short name, where the file system gives the file one.
  const std::string longName = Temp.Path("A rather long name.spr");
  WriteBytes(longName, MakeSpriteBytes(1));
  std::wstring shortName(32768, L'\0');
  // GetShortPathNameW returns the length without the terminator, or 0 on failure, so the resize
  // either cuts the buffer to the text or empties it. The call fills the buffer before resize
  // runs. Where the volume keeps no short names, the long name comes back and the check is
  // skipped.
  shortName.resize(GetShortPathNameW(test::WideText(longName).c_str(), shortName.data(), 32768));
  if (!shortName.empty() && test::NarrowText(shortName) != longName) {
    const std::string spelt = test::NarrowText(shortName);
    EXPECT_EQ(RunCli({"import", longName, spelt, Folder}).Err,
              "palimor-cli: " + longName + " and " + spelt + " name the same sprite file\n");
  }
#else
  // The link's target is relative to its own folder, so it leads to the Cities file beside it.
  const std::string symbolic = Temp.Path("Symbolic.spr");
  std::filesystem::create_symlink("Cities.spr", symbolic);
  EXPECT_EQ(RunCli({"import", Cities, symbolic, Folder}).Err,
            "palimor-cli: " + Cities + " and " + symbolic + " name the same sprite file\n");
#endif

  // Two sprite files of one base name would write the same bitmaps; their imports only read
  // the same ones.
  const RunResult exported = RunCli({"export", Sprite, otherUnits, Folder});
  EXPECT_EQ(exported.Status, 2);
  EXPECT_EQ(exported.Err, "palimor-cli: " + Sprite + " and " + otherUnits +
                              " would both write the bitmaps Units-NNN in " + Folder + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(Folder));
  ASSERT_EQ(RunCli({"export", Sprite, Folder}).Status, 0);
  EXPECT_EQ(RunCli({"import", Sprite, otherUnits, Folder}).Status, 0);
  EXPECT_EQ(ReadBytes(otherUnits), ReadBytes(Sprite));
}

// Without a terminal each question is shown once, with why nothing was done, and its flag
// answers it for every file; a file's own question (its edited bitmaps, its backup) is shown
// for each file that asks it.
TEST_F(SeveralFilesTest, QuestionsWithoutATerminalAreShownOnceAndTheirFlagAnswersAll) {
  const std::string missing = Temp.Path("new");
  const RunResult declined = RunCli({"export", Sprite, Cities, Terrain, missing});
  EXPECT_EQ(declined.Status, 3);
  EXPECT_EQ(declined.Err,
            missing +
                " does not exist.\nDo you want to create a new directory?\nNo terminal to answer "
                "on, so nothing was done; pass --create-folder to create the folder.\n");
  // Each file is read before the question, in whatever order the files run.
  const std::string summary =
      SummaryOf({{Sprite, "nothing done"}, {Cities, "nothing done"}, {Terrain, "nothing done"}});
  EXPECT_TRUE(declined.Out.ends_with(summary)) << declined.Out;
  for (const std::string& sprite : {Sprite, Cities, Terrain}) {
    EXPECT_NE(declined.Out.find(sprite + ": Loading sprite file...\n"), std::string::npos);
  }
  // The loading lines may come in any order, so the whole text cannot be compared. Each line was
  // found above, and if the total length equals the summary plus those three lines, nothing else
  // can have been printed.
  EXPECT_EQ(declined.Out.size(), summary.size() +
                                     3 * std::string(": Loading sprite file...\n").size() +
                                     Sprite.size() + Cities.size() + Terrain.size());
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(RunCli({"export", Sprite, Cities, Terrain, missing, "--create-folder"}).Status, 0);

  // An edited bitmap of two of the files: each names its own.
  for (const std::string& sprite : {Sprite, Cities, Terrain}) {
    // As with a single file, the sprite files must be older than the bitmaps for the export to
    // compare them and notice the edits.
    test::SetModifiedEarlier(sprite, std::chrono::hours(1));
  }
  for (const char* name : {"Units-001.img.bmp", "Cities-000.msk.bmp"}) {
    std::vector<std::uint8_t> bytes = ReadBytes(missing + "/" + name);
    // Changes the last byte of the picture, which keeps its size and is enough to make it differ
    // from the frame.
    bytes.back() ^= 0xFF;
    WriteBytes(missing + "/" + name, bytes);
  }
  const RunResult kept = RunCli({"export", Sprite, Cities, Terrain, missing});
  // The status is 3 although Terrain was exported: two files declined, and one success does not
  // outweigh them.
  EXPECT_EQ(kept.Status, 3);
  for (const auto& [sprite, name] :
       {std::pair{Sprite, "Units-001.img.bmp"}, std::pair{Cities, "Cities-000.msk.bmp"}}) {
    // The whole question is counted with the file's name in front and its own bitmap listed, so a
    // question that named the other file's bitmap, or appeared twice, would fail.
    EXPECT_EQ(CountOf(kept.Err, sprite + ": 1 bitmaps in " + missing +
                                    " differ from this sprite file's frames (edited?). Replace "
                                    "them?\n" +
                                    name + "\nNo terminal to answer on"),
              1u)
        << kept.Err;
  }
  EXPECT_TRUE(kept.Out.ends_with(
      SummaryOf({{Sprite, "nothing done"}, {Cities, "nothing done"}, {Terrain, "succeeded"}})));
  // Puts back the two changed bitmaps, so the imports that follow start from pictures that match
  // the sprite files.
  EXPECT_EQ(RunCli({"export", Sprite, Cities, Terrain, missing, "--replace-edited"}).Status, 0);

  const std::vector<std::uint8_t> oldBackup{9, 9};
  WriteBytes(Sprite + ".bak", oldBackup);
  // Terrain gets no backup on purpose: it has nothing to ask and must be saved although the other
  // two files are not.
  WriteBytes(Cities + ".bak", oldBackup);
  test::SetModified(Sprite + ".bak", test::WinterMoment);
  test::SetModified(Cities + ".bak", test::WinterMoment);
  const std::vector<std::uint8_t> terrain = ReadBytes(Terrain);
  const RunResult cancelled = RunCli({"import", Sprite, Cities, Terrain, missing});
  EXPECT_EQ(cancelled.Status, 3);
  for (const std::string& sprite : {Sprite, Cities}) {
    SCOPED_TRACE(sprite);
    EXPECT_EQ(
        CountOf(cancelled.Err, sprite + ": " + sprite + ".bak (saved " +
                                   test::LocalMinuteText(test::WinterMoment) + ") already exists."),
        1u)
        << cancelled.Err;
    EXPECT_EQ(ReadBytes(sprite + ".bak"), oldBackup);
  }
  EXPECT_EQ(CountOf(cancelled.Err, "No terminal to answer on"), 2u);
  EXPECT_TRUE(cancelled.Out.ends_with(
      SummaryOf({{Sprite, "nothing done"}, {Cities, "nothing done"}, {Terrain, "succeeded"}})));
  EXPECT_EQ(ReadBytes(Terrain + ".bak"), terrain);  // it had no backup to ask about

  // By now Terrain has a backup as well, made by the import above, so the one flag answers for all
  // three files.
  EXPECT_EQ(RunCli({"import", Sprite, Cities, Terrain, missing, "--backup=keep"}).Status, 0);
  EXPECT_EQ(ReadBytes(Sprite + ".bak"), oldBackup);
  EXPECT_EQ(ReadBytes(Cities + ".bak"), oldBackup);
}

#ifndef _WIN32
// palimor-cli with standard input on a pseudo terminal that has Typed waiting to be read,
// its two outputs into files.
RunResult RunCliWithTerminalInput(const std::vector<std::string>& Arguments,
                                  const std::string& Typed) {
  // Holds the output files and goes away with this function, so both texts are read into the
  // result before it returns.
  const TempFolder outputs;
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process
  // itself.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  // grantpt and unlockpt have to succeed before the other end of the terminal can be opened.
  // Without a pseudo terminal no child is started and a default result is returned.
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
  // ptsname may return a pointer to static storage that a later call overwrites, so the name is
  // copied at once.
  const std::string device = ptsname(terminal);
  const std::string out = outputs.Path("out.txt"), err = outputs.Path("err.txt");
  const pid_t child = fork();
  if (child == 0) {
    // Puts the child into a session of its own, apart from whatever terminal the tests were
    // started from, before it opens the new one.
    setsid();
    const int input = open(device.c_str(), O_RDWR);
    dup2(input, 0);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    // execv wants an array of non-const pointers ended by a null pointer, though it does not
    // change the strings. They belong to Arguments and stay valid until the program is replaced.
    std::vector<char*> values{const_cast<char*>(PALIMOR_CLI)};
    for (const std::string& argument : Arguments)
      values.push_back(const_cast<char*>(argument.c_str()));
    values.push_back(nullptr);
    execv(PALIMOR_CLI, values.data());
    // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process, which would otherwise run and be written a second time.
    _exit(127);
  }
  // The line discipline keeps the answer until the program reads it; its echo stays
  // unread in the terminal.
  [[maybe_unused]] const ssize_t written = write(terminal, Typed.data(), Typed.size());
  int status = 0;
  // The terminal stays open until the child has ended; closing this end earlier would hang up the
  // terminal while the program might still be reading its answer.
  waitpid(child, &status, 0);
  close(terminal);
  RunResult result;
  // A child ended by a signal has no exit code and is reported as -1, which no test expects of the
  // program.
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = test::ReadText(out);
  result.Err = test::ReadText(err);
  return result;
}

// On a terminal a question is asked once, whichever file comes to it first, and its answer
// is every file's (a question asked again would read the Cancel typed after it).
TEST_F(SeveralFilesTest, OnATerminalAQuestionIsAskedOnceForAllFiles) {
  ASSERT_EQ(RunCli({"export", Sprite, Cities, Terrain, Folder}).Status, 0);
  const std::vector<std::uint8_t> oldBackup{9, 9};
  // All three files get an old backup, so each of them has reason to ask the same question.
  for (const std::string& sprite : {Sprite, Cities, Terrain})
    WriteBytes(sprite + ".bak", oldBackup);
  const std::vector<std::uint8_t> original = ReadBytes(Cities);
  // The first answer is yes and the spare ones are cancel. Should a second file ask again, it
  // would read a "c", its import would be cancelled, and the status would be 3 instead of 0.
  const RunResult result =
      RunCliWithTerminalInput({"import", Sprite, Cities, Terrain, Folder}, "y\nc\nc\n");
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(CountOf(result.Err, ") already exists. Overwrite existing backup?"), 1u) << result.Err;
  EXPECT_EQ(CountOf(result.Err, " (the answer for every sprite file) [y]es/[n]o/[c]ancel: "), 1u)
      << result.Err;
  for (const std::string& sprite : {Sprite, Cities, Terrain}) {
    SCOPED_TRACE(sprite);
    EXPECT_NE(ReadBytes(sprite + ".bak"), oldBackup);
  }
  EXPECT_EQ(ReadBytes(Cities + ".bak"), original);
}
#endif

// Ctrl-C cancels every file's command at its next yield, and no later one begins.
TEST_F(SeveralFilesTest, InterruptCancelsEveryFile) {
  // Two files of 20000 frames keep the program busy long enough for the interrupt to arrive in the
  // middle of the work, while Terrain keeps its single frame.
  WriteBytes(Sprite, MakeSpriteBytes(20000));
  WriteBytes(Cities, MakeSpriteBytes(20000));
  test::CliProcess cli({"export", Sprite, Cities, Terrain, Folder});
  ASSERT_TRUE(cli.Started());
  // Waits for a second frame, so some file is known to be under way. Terrain has one frame and
  // cannot produce such a line; either of the large files can.
  const test::InterruptedRun run = test::InterruptAt(cli, [](const std::string& Line) {
    return Line.find(": Exporting sprite 2 of") != std::string::npos;
  });
  if (!run.Reached)
    GTEST_SKIP() << "Ctrl-Break did not reach palimor-cli: no console carries it here";
  EXPECT_EQ(run.Status, 3);
  const std::string& all = run.Out;
  const std::size_t summary = all.rfind("Summary:\n");
  ASSERT_NE(summary, std::string::npos) << all.substr(all.size() - 200);
  for (const std::string& sprite : {Sprite, Cities, Terrain}) {
    SCOPED_TRACE(sprite);
    const std::string ending = LinesStartingWith(all.substr(summary), "  " + sprite + ": ").at(0);
    // Which outcome a file gets depends on how far it was at the interrupt: stopped midway, or not
    // begun. Terrain alone may have succeeded, since its one frame can be finished before the
    // signal comes.
    EXPECT_TRUE(ending.ends_with(": nothing done") || ending.ends_with(": not begun (cancelled)") ||
                (sprite == Terrain && ending.ends_with(": succeeded")))
        << ending;
  }
  // Frames count from 0, so 19999 is the last of 20000; without its picture, neither large export
  // can have run to the end.
  EXPECT_FALSE(std::filesystem::exists(Folder + "/Units-19999.img.bmp"));
  EXPECT_FALSE(std::filesystem::exists(Folder + "/Cities-19999.img.bmp"));
}

#ifdef _WIN32
// cmd.exe leaves "*" and "?" to the program: it expands them in a sprite file's name, letter
// case ignored, in name order, and names a pattern that matches nothing.
TEST_F(SeveralFilesTest, WindowsWildcardsAreExpandedByTheProgram) {
  const std::string mods = Temp.Path("mods");
  std::filesystem::create_directory(mods);
  for (const char* name : {"b.spr", "A.SPR", "notes.txt"}) {
    WriteBytes(mods + "\\" + name, MakeSpriteBytes(1));
  }
  // This folder's name fits the pattern *.spr too. The summary expected below lists only the two
  // files, so a folder that matches is passed over.
  std::filesystem::create_directory(mods + "\\folder.spr");
  const RunResult exported = RunCli({"export", mods + "\\*.spr", Folder});
  EXPECT_EQ(exported.Status, 0) << exported.Err;
  EXPECT_TRUE(exported.Out.ends_with(
      SummaryOf({{mods + "\\A.SPR", "succeeded"}, {mods + "\\b.spr", "succeeded"}})))
      << exported.Out;
  EXPECT_TRUE(std::filesystem::exists(Folder + "\\A-000.img.bmp"));
  EXPECT_TRUE(std::filesystem::exists(Folder + "\\b-000.img.bmp"));

  // "?" stands for exactly one character, which fits A and b but not folder, and the capital S of
  // the ending shows again that letter case does not count.
  const RunResult one = RunCli({"import", mods + "\\?.Spr", Folder});
  EXPECT_EQ(one.Status, 0) << one.Err;
  EXPECT_TRUE(std::filesystem::exists(mods + "\\A.SPR.bak"));
  EXPECT_TRUE(std::filesystem::exists(mods + "\\b.spr.bak"));

  const RunResult none = RunCli({"export", Sprite, mods + "\\*.xyz", Folder});
  // One pattern without a match refuses the whole command, even though Sprite in front of it is a
  // valid file.
  EXPECT_EQ(none.Status, 2);
  EXPECT_EQ(none.Err, "palimor-cli: no sprite file " + mods + "\\*.xyz\n");
  // A wildcard among the folders is no pattern: the argument is taken as it stands.
  const RunResult inFolder = RunCli({"export", Temp.Path("m*s\\A.SPR"), Folder});
  EXPECT_NE(inFolder.Status, 0);
  EXPECT_NE(inFolder.Err.find(Temp.Path("m*s\\A.SPR")), std::string::npos) << inFolder.Err;
}
#endif

// Ctrl-C on Linux; on Windows Ctrl-Break, the console event that reaches a process group of
// its own.
TEST_F(CliTest, InterruptCancelsTheExport) {
  // With the usual two frames the export would be over before the signal could be sent.
  WriteBytes(Sprite, MakeSpriteBytes(20000));
  test::CliProcess cli({"export", Sprite, Folder});
  ASSERT_TRUE(cli.Started());
  // With a single sprite file the lines carry no file name in front, so the progress line can be
  // recognised by its beginning.
  const test::InterruptedRun run = test::InterruptAt(
      cli, [](const std::string& Line) { return Line.starts_with("Exporting sprite 2 of"); });
  if (!run.Reached)
    GTEST_SKIP() << "Ctrl-Break did not reach palimor-cli: no console carries it here";
  // An interrupted export counts as nothing done, the same status as a question answered with
  // cancel, and it still closes its output with the line that says so.
  EXPECT_EQ(run.Status, 3);
  const std::string& all = run.Out;
  EXPECT_TRUE(all.ends_with("Exporting aborted!\n")) << all.substr(all.size() - 100);
  EXPECT_FALSE(std::filesystem::exists(Folder + "/Units-19999.img.bmp"));
}

}  // namespace
}  // namespace palimor
