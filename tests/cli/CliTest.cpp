// palimor-cli run end to end as a separate process, on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Paths.h"
#include "picture/BitmapFile.h"
#include "picture/FrameEncoder.h"
#include "picture/PngWriter.h"
#include "sprite/SpriteWriter.h"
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

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(Sprite, MakeSpriteBytes(2));
    std::filesystem::create_directory(Folder);
  }
  TempFolder Temp;
  std::string Sprite = Temp.Path("Units.spr");
  std::string Folder = Temp.Path("pics");
};

TEST_F(CliTest, UsageErrorsAndRefusals) {
  struct Case {
    const char* Name;
    std::vector<std::string> Arguments;
    int Status;
    const char* ErrContains;
  };
  const std::string folder = Folder, sprite = Sprite;
  const Case cases[] = {
      {"no arguments", {}, 2, "Usage: palimor-cli export"},
      {"unknown command", {"convert", sprite, folder}, 2, "unknown command"},
      {"unknown option", {"export", sprite, folder, "--fast"}, 2, "'--fast'"},
      {"export option on import",
       {"import", sprite, folder, "--create-folder"},
       2,
       "not for import"},
      {"import option on export", {"export", sprite, folder, "--backup=keep"}, 2, "not for export"},
      {"bad backup value", {"import", sprite, folder, "--backup=maybe"}, 2, "--backup=maybe"},
      {"format on import", {"import", sprite, folder, "--format=png"}, 2, "not for import"},
      {"bad format value", {"export", sprite, folder, "--format=jpg"}, 2, "bmp or png, not 'jpg'"},
      {"format in capitals", {"export", sprite, folder, "--format=PNG"}, 2, "not 'PNG'"},
      {"format twice",
       {"export", sprite, folder, "--format=png", "--format=bmp"},
       2,
       "--format given twice"},
      {"missing folder argument", {"export", sprite}, 2, "SPRITE and FOLDER"},
      {"too many arguments", {"export", sprite, folder, folder}, 2, "too many"},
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
    EXPECT_EQ(result.Out, "");
  }
  const RunResult help = RunCli({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_NE(help.Out.find("Exit status"), std::string::npos);
}

TEST_F(CliTest, ExportThenImport) {
  const std::vector<std::uint8_t> original = ReadBytes(Sprite);
  const RunResult exported = RunCli({"export", Sprite, Folder});
  EXPECT_EQ(exported.Status, 0);
  EXPECT_EQ(exported.Out,
            "Loading sprite file...\nExporting sprite 1 of 2\nExporting sprite 2 of 2\n"
            "Exporting successful!\n");
  EXPECT_EQ(exported.Err, "");
  EXPECT_TRUE(std::filesystem::exists(Folder + "/Units-001.msk.bmp"));

  const RunResult imported = RunCli({"import", Sprite, Folder});
  EXPECT_EQ(imported.Status, 0);
  EXPECT_EQ(imported.Out,
            "Loading sprite file...\nUpdating sprite 1 of 2\nUpdating sprite 2 of 2\n"
            "Creating backup...\nSaving data to file...\nImporting successful!\n");
  EXPECT_EQ(ReadBytes(Sprite), original);
  EXPECT_EQ(ReadBytes(Sprite + ".bak"), original);
}

// --format=png writes the same pictures as PNG files, which import back to the same sprite
// file, and --format=bmp is the default.
TEST_F(CliTest, ExportInEitherFormat) {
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
      EXPECT_EQ(ReadBytes(png + "/" + name + kind + ".png"),
                PngOfBitmapFile(ReadBytes(bmp + "/" + bitmap), std::string(kind) == ".msk"));
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(png), {}), 4);

  const std::vector<std::uint8_t> original = ReadBytes(Sprite);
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
    std::filesystem::create_directory(test::Utf8Path(folder));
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
  const RunResult help = RunCli({"--help"});
  EXPECT_NE(help.Out.find("--version"), std::string::npos) << help.Out;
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
  EXPECT_TRUE(std::filesystem::is_empty(Folder));
  // After "--" they are paths.
  EXPECT_EQ(RunCli({"export", "--", Sprite, "--version"}).Status, 3);
#ifndef _WIN32
  EXPECT_EQ(RunCli({"/?"}).Status, 2);
#endif
}

TEST_F(CliTest, QuestionsWithoutATerminalNeedTheirFlag) {
  const std::string missing = Temp.Path("new");
  const RunResult declined = RunCli({"export", Sprite, missing});
  EXPECT_EQ(declined.Status, 3);
  EXPECT_NE(declined.Err.find(missing + " does not exist.\nDo you want to create a new directory?"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(RunCli({"export", Sprite, missing, "--create-folder"}).Status, 0);
  EXPECT_TRUE(std::filesystem::exists(missing + "/Units-000.img.bmp"));

  const std::vector<std::uint8_t> oldBackup{9, 9};
  WriteBytes(Sprite + ".bak", oldBackup);
  const std::vector<std::uint8_t> original = ReadBytes(Sprite);
  const RunResult cancelled = RunCli({"import", Sprite, missing});
  EXPECT_EQ(cancelled.Status, 3);
  EXPECT_TRUE(cancelled.Out.ends_with("Creating backup...\nImporting aborted!\n")) << cancelled.Out;
  EXPECT_NE(cancelled.Err.find(Sprite + ".bak already exists. Overwrite existing backup?"),
            std::string::npos);
  EXPECT_EQ(ReadBytes(Sprite + ".bak"), oldBackup);

  EXPECT_EQ(RunCli({"import", Sprite, missing, "--backup=keep"}).Status, 0);
  EXPECT_EQ(ReadBytes(Sprite + ".bak"), oldBackup);
  EXPECT_EQ(RunCli({"import", Sprite, missing, "--backup=overwrite"}).Status, 0);
  EXPECT_EQ(ReadBytes(Sprite + ".bak"), original);
}

TEST_F(CliTest, ErrorReportAndNothingToImport) {
  std::vector<std::uint8_t> bytes = ReadBytes(Sprite);
  bytes.pop_back();
  const std::string broken = Temp.Path("Broken.spr");
  WriteBytes(broken, bytes);
  const RunResult failed = RunCli({"export", broken, Folder});
  EXPECT_EQ(failed.Status, 1);
  EXPECT_EQ(failed.Out, "Loading sprite file...\n");
  EXPECT_EQ(failed.Err, broken + " caused an error (#516):\nInvalid sprite file\n");

  const RunResult nothing = RunCli({"import", Sprite, Folder});
  EXPECT_EQ(nothing.Status, 3);
  EXPECT_EQ(nothing.Out, "Loading sprite file...\nNothing to import! No matching files found.\n");
  EXPECT_FALSE(std::filesystem::exists(Sprite + ".bak"));
}

TEST_F(CliTest, PathsOfTheWrongKindAreNamed) {
  const std::string notes = Temp.Path("notes.txt");
  const std::string folderSprite = Temp.Path("x.spr");
  WriteBytes(notes, {1, 2, 3});
  std::filesystem::create_directory(folderSprite);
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
  std::filesystem::create_directories(Sprite + ".bak/inside");
  const std::vector<std::uint8_t> original = ReadBytes(Sprite);
  const RunResult result = RunCli({"import", Sprite, Folder});
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Err,
            "Palimor caused an error (#75):\nPath/File access error\n"
            "while making the backup " +
                Sprite + ".bak\n");
  EXPECT_TRUE(result.Out.ends_with("Creating backup...\n")) << result.Out;
  EXPECT_EQ(ReadBytes(Sprite), original);
}

TEST_F(CliTest, CreateFolderMakesTheLastFolderOnly) {
  const std::string parent = Temp.Path("a/b");
  const RunResult result = RunCli({"export", Sprite, parent + "/c", "--create-folder"});
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Err, parent + "/c is not a valid directory name.\n" +
                            "Only the last folder is created; its parent " + parent +
                            " must be an existing folder.\n");
  EXPECT_FALSE(std::filesystem::exists(Temp.Path("a")));
  EXPECT_EQ(RunCli({"export", Sprite, Temp.Path("a"), "--create-folder"}).Status, 0);
}

TEST_F(CliTest, AWarningOfPicturesInAnotherFormatExitsWithOne) {
  ASSERT_EQ(RunCli({"export", Sprite, Folder}).Status, 0);
  std::filesystem::rename(Folder + "/Units-001.img.bmp", Folder + "/Units-001.img.gif");
  const RunResult imported = RunCli({"import", Sprite, Folder, "--backup=overwrite"});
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
  const std::string command = test::ShellQuote(PALIMOR_CLI) + " export " +
                              test::ShellQuote(Sprite) + " " + test::ShellQuote(Folder) +
                              " </dev/null >/dev/full 2>" + test::ShellQuote(Temp.Path("err.txt"));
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
  const std::string out = Temp.Path("out dir");
  const std::wstring sprite = test::WideText(Sprite), folder = test::WideText(out);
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
  for (char drive = 'Z'; drive >= 'D' && missing == 0; --drive) {
    if ((GetLogicalDrives() >> (drive - 'A') & 1) == 0) missing = drive;
  }
  ASSERT_NE(missing, 0);
  const std::string drive = std::string(1, missing) + ":";
  const std::string folder = drive + "\\pics", sprite = drive + "\\Units.spr";
  const std::string onDrive = " is on drive " + drive + ", which is not there";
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
  if (declined.Status == -1) GTEST_SKIP() << "no console screen buffer here";
  EXPECT_EQ(declined.Status, 3);
  EXPECT_EQ(declined.Lines,
            (std::vector<std::string>{
                pics + " does not exist.", "Do you want to create a new directory?",
                "No terminal to answer on, so nothing was done; pass --create-folder to create "
                "the folder."}));
  const test::ConsoleResult exported =
      test::RunCliOnConsole({"export", sprite, pics, "--create-folder"});
  EXPECT_EQ(exported.Status, 0);
  ASSERT_EQ(exported.Lines.size(), 3u) << exported.Lines.back();
  EXPECT_EQ(exported.Lines[0], "Loading sprite file...");
  // Wine's console shows the escape sequence that clears the rest of the line as text.
  EXPECT_TRUE(exported.Lines[1].ends_with("Exporting sprite 2 of 2")) << exported.Lines[1];
  EXPECT_EQ(exported.Lines[2], "Exporting successful!");
}
#endif

// Ctrl-C on Linux; on Windows Ctrl-Break, the console event that reaches a process group of
// its own.
TEST_F(CliTest, InterruptCancelsTheExport) {
  WriteBytes(Sprite, MakeSpriteBytes(20000));
  test::CliProcess cli({"export", Sprite, Folder});
  ASSERT_TRUE(cli.Started());
  std::string all, line;
  bool interrupted = false;
  [[maybe_unused]] int linesAfter = 0;
  while (cli.ReadLine(line)) {
    all += line;
    if (!interrupted && line.starts_with("Exporting sprite 2 of")) {
      cli.Interrupt();
      interrupted = true;
    }
#ifdef _WIN32
    // A console carries Ctrl-Break; where the tests run without a working one (wine started
    // from a pipe), the export goes on, and the test can only stop it.
    if (interrupted && ++linesAfter > 100) {
      cli.Kill();
      cli.Wait();
      GTEST_SKIP() << "Ctrl-Break did not reach palimor-cli: no console carries it here";
    }
#endif
  }
  EXPECT_EQ(cli.Wait(), 3);
  EXPECT_TRUE(all.ends_with("Exporting aborted!\n")) << all.substr(all.size() - 100);
  EXPECT_FALSE(std::filesystem::exists(Folder + "/Units-19999.img.bmp"));
}

}  // namespace
}  // namespace palimor
