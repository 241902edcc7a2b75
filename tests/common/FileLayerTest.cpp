// The file layer on a real temporary folder: wildcard search, safe whole-file writes and the
// error numbers of common failures.
#include "common/FileLayer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/ConverterError.h"
#include "support/Failure.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// The number of the failure that Call raises; the file layer names no file.
std::int32_t NumberOf(const std::function<void()>& Call) {
  const ConverterError error = test::FailureOf(Call);
  EXPECT_EQ(error.Source, "Palimor");
  return error.Number;
}

TEST(FileLayerTest, MatchesWildcard) {
  struct Case {
    const char* Pattern;
    const char* Name;
    bool Match;
  };
  const Case cases[] = {
      {"Units-???.img.bmp", "Units-007.img.bmp", true},
      {"Units-???.img.bmp", "UNITS-007.IMG.BMP", true},
      {"Units-???.img.bmp", "Units-0007.img.bmp", false},
      {"Units-???.img.bmp", "Units-07.img.bmp", false},
      {"*.spr", "Units.spr", true},
      {"*.spr", ".spr", true},
      {"*.spr", "Units.spr.bak", false},
      {"unit??.spr", "Unit01.SPR", true},
      {"*a*b*c", "xaxxbxxxc", true},
      {"*a*b*c", "xaxxbxxx", false},
      {"", "", true},
      {"*", "", true},
      {"?", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Pattern) + " / " + c.Name);
    EXPECT_EQ(MatchesWildcard(c.Pattern, c.Name), c.Match);
  }
  // Many stars against a long name that fails at the very end: must not take exponential time.
  EXPECT_FALSE(MatchesWildcard("*a*a*a*a*a*a*a*a*a*a*b", std::string(5000, 'a')));
}

TEST(FileLayerTest, FindFilesListsPlainFilesOnly) {
  TempFolder temp;
  for (const char* name :
       {"Units-000.img.bmp", "units-001.IMG.bmp", "Units-002.msk.bmp", "Other.spr"})
    WriteBytes(temp.Path(name), {1});
  std::filesystem::create_directory(temp.Path("Units-003.img.bmp"));

  std::vector<std::string> found = FindFiles(temp.Path("Units-???.img.bmp"));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"Units-000.img.bmp", "units-001.IMG.bmp"}));
  // Without wildcards: that very file, letter case as written.
  EXPECT_EQ(FindFiles(temp.Path("Other.spr")), std::vector<std::string>{"Other.spr"});
#ifdef _WIN32
  // The file system compares names without regard to case.
  EXPECT_EQ(FindFiles(temp.Path("OTHER.SPR")), std::vector<std::string>{"OTHER.SPR"});
#else
  EXPECT_TRUE(FindFiles(temp.Path("OTHER.SPR")).empty());
#endif
  EXPECT_TRUE(FindFiles(temp.Path("Units-003.img.bmp")).empty());
  EXPECT_TRUE(FindFiles(temp.Path("missing/*.bmp")).empty());
  EXPECT_TRUE(FindFiles(std::string("a\0b.spr", 7)).empty());
}

TEST(FileLayerTest, WriteWholeFileCreatesOrReplacesWhole) {
  TempFolder temp;
  const std::string path = temp.Path("out.bin");
  WriteWholeFile(path, std::vector<std::uint8_t>(100, 7));
  EXPECT_EQ(ReadBytes(path), std::vector<std::uint8_t>(100, 7));
#ifdef _WIN32
  // One permission here, the read-only attribute: a read-only file is replaced as well, and
  // the new one is read-only again.
  const std::filesystem::perms kept = std::filesystem::perms::owner_read |
                                      std::filesystem::perms::group_read |
                                      std::filesystem::perms::others_read;
#else
  const std::filesystem::perms kept =
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
#endif
  std::filesystem::permissions(path, kept);

  WriteWholeFile(path, std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::filesystem::status(path).permissions(), kept);
  EXPECT_EQ(temp.Names(), std::vector<std::string>{"out.bin"});  // no scratch file left
}

TEST(FileLayerTest, FailedWritesLeaveNothingBehind) {
  TempFolder temp;
  EXPECT_EQ(
      NumberOf([&] { WriteWholeFile(temp.Path("missing/out.bin"), std::vector<std::uint8_t>{1}); }),
      ErrPathNotFound);
  // Replacing a folder fails after the scratch file was written: it must be gone again.
  std::filesystem::create_directory(temp.Path("taken"));
  EXPECT_EQ(NumberOf([&] { WriteWholeFile(temp.Path("taken"), std::vector<std::uint8_t>{1}); }),
            ErrPathFileAccess);
  EXPECT_EQ(temp.Names(), std::vector<std::string>{"taken"});
  EXPECT_EQ(NumberOf([&] { WriteWholeFile(std::string("a\0b", 3), std::vector<std::uint8_t>{1}); }),
            ErrBadFileName);
}

TEST(FileLayerTest, ErrorNumbers) {
  TempFolder temp;
  std::vector<std::uint8_t> bytes;
  WriteBytes(temp.Path("file"), {1});
  EXPECT_EQ(NumberOf([&] { ReadWholeFile(temp.Path("gone.spr"), bytes, 9, 0); }), ErrFileNotFound);
  EXPECT_EQ(NumberOf([&] { ReadWholeFile(temp.Path("gone/x.spr"), bytes, 9, 0); }),
            ErrPathNotFound);
  EXPECT_EQ(NumberOf([&] { ReadWholeFile(temp.Path("file/x.spr"), bytes, 9, 0); }),
            ErrPathNotFound);
  // A folder, or anything else that is no plain file, is not read (a pipe would hang).
  EXPECT_EQ(NumberOf([&] { ReadWholeFile(temp.Path(""), bytes, 9, 0); }), ErrPathFileAccess);
  EXPECT_EQ(NumberOf([&] { MakeFolder(temp.Path("gone/new")); }), ErrPathNotFound);
  EXPECT_EQ(NumberOf([&] { MakeFolder(temp.Path("file")); }), ErrPathFileAccess);
  EXPECT_EQ(NumberOf([&] { RenameFile(temp.Path("gone"), temp.Path("other")); }), ErrFileNotFound);

  EXPECT_EQ(FolderError(temp.Path()), 0);
  EXPECT_EQ(FolderError(temp.Path("gone")), ErrPathNotFound);
  EXPECT_EQ(FolderError(temp.Path("file")), ErrPathNotFound);
  EXPECT_EQ(FolderError(""), ErrPathNotFound);
}

TEST(FileLayerTest, ExclusiveCreateLeavesAnExistingFileAlone) {
  TempFolder temp;
  const std::string path = temp.Path("taken.bmp");
  WriteBytes(path, {1, 2, 3});
  EXPECT_EQ(NumberOf([&] { FileHandle::CreateNew(path); }), ErrFileExists);
  EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
}

// Paths are UTF-8 text: names from several scripts, each of which some 8-bit code page
// cannot write, as a folder and as a file in it.
TEST(FileLayerTest, NamesBeyondAscii) {
  TempFolder temp;
  const struct {
    const char* Folder;
    const char* File;
  } rows[] = {
      {"Spré", "Été.spr"},
      {"Prix€", "Prix€.spr"},
      {"Юниты", "Юниты.spr"},
      {"精灵", "精灵.spr"},
  };
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Folder);
    const std::string folder = temp.Path(row.Folder);
    const std::string path = temp.Path(std::string(row.Folder) + "/" + row.File);
    MakeFolder(folder);
    EXPECT_EQ(FolderError(folder), 0);
    WriteWholeFile(path, bytes);
    WriteWholeFile(path, bytes);  // a replacement too
    std::vector<std::uint8_t> read;
    ReadWholeFile(path, read, 3, ErrInvalidSprite);
    EXPECT_EQ(read, bytes);
    EXPECT_TRUE(IsPlainFile(path));
    EXPECT_EQ(FindFiles(path), std::vector<std::string>{row.File});
    EXPECT_EQ(FindFiles(temp.Path(std::string(row.Folder) + "/*.spr")),
              std::vector<std::string>{row.File});
    RenameFile(path, path + ".bak");
    EXPECT_EQ(ListPlainFiles(folder), std::vector<std::string>{row.File + std::string(".bak")});
    EXPECT_EQ(SetWorkingFolder(folder), 0);
    EXPECT_EQ(SetWorkingFolder(temp.Path()), 0);
  }
#ifdef _WIN32
  constexpr bool CaseBlindBeyondAscii = true;  // as the file system compares names
#else
  constexpr bool CaseBlindBeyondAscii = false;
#endif
  EXPECT_EQ(MatchesWildcard("ÉTÉ-???.IMG.BMP", "été-001.img.bmp"), CaseBlindBeyondAscii);
  EXPECT_EQ(MatchesWildcard("Юниты-???.img.bmp", "юниты-001.img.bmp"), CaseBlindBeyondAscii);
}

TEST(FileLayerTest, ReadWholeFileReadsUpToItsLimit) {
  TempFolder temp;
  std::vector<std::uint8_t> bytes{9, 9};
  WriteBytes(temp.Path("empty"), {});
  ReadWholeFile(temp.Path("empty"), bytes, 3, ErrInvalidSprite);
  EXPECT_TRUE(bytes.empty());
  WriteBytes(temp.Path("full"), {1, 2, 3});
  ReadWholeFile(temp.Path("full"), bytes, 3, ErrInvalidSprite);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  const ConverterError error =
      test::FailureOf([&] { ReadWholeFile(temp.Path("full"), bytes, 2, ErrInvalidSprite); });
  EXPECT_EQ(error.Number, ErrInvalidSprite);
  EXPECT_EQ(error.Source, temp.Path("full"));
}

}  // namespace
}  // namespace palimor
