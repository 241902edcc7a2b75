// The file layer on a real temporary folder: wildcard search, modification times and their
// local time, files that reach their names whole (FileInPieces) and the error numbers of
// common failures.
#include "common/FileLayer.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/ConverterError.h"
#include "support/DeepFolders.h"
#include "support/Failure.h"
#include "support/FileTimes.h"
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

// Bytes as the whole new content of Path, as the export writes a bitmap.
void WriteInPieces(const std::string& Path, const std::vector<std::uint8_t>& Bytes) {
  FileInPieces file(Path, FileInPieces::Finish::Whole);
  file.Append(Bytes);
  file.Commit();
}

// Bytes as the new content of Path, saved durably, the old file kept as Backup unless that is
// empty: as the import saves the sprite file.
void SaveInPieces(const std::string& Path, const std::vector<std::uint8_t>& Bytes,
                  const std::string& Backup) {
  FileInPieces file(Path, FileInPieces::Finish::Durable);
  file.Append(Bytes);
  file.CommitDurably(Backup);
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

// The modification times of plain files, by name and in a listing; none for anything else.
TEST(FileLayerTest, ModificationTimesOfPlainFiles) {
  namespace fs = std::filesystem;
  TempFolder temp;
  WriteBytes(temp.Path("a.bmp"), {1});
  WriteBytes(temp.Path("b.bmp"), {2});
  WriteBytes(temp.Path("c.txt"), {3});
  fs::create_directory(temp.Path("d.bmp"));
  test::SetModified(temp.Path("a.bmp"), test::WinterMoment);
  // Half a second later, which every file system but FAT keeps.
#ifdef _WIN32
  // The C++ library of MinGW sets whole seconds only: the system's call, in its 100 ns units
  // since 1601.
  const std::uint64_t ticks = (test::WinterMoment + 11'644'473'600ull) * 10'000'000 + 5'000'000;
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const HANDLE file = CreateFileW(test::Utf8Path(temp.Path("b.bmp")).c_str(), FILE_WRITE_ATTRIBUTES,
                                  0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);
#else
  fs::last_write_time(temp.Path("b.bmp"),
                      fs::last_write_time(temp.Path("a.bmp")) + std::chrono::milliseconds(500));
#endif
  const FileTime a{test::WinterMoment, 0}, b{test::WinterMoment, 500'000'000};

  EXPECT_EQ(ModificationTime(temp.Path("a.bmp")), a);
  EXPECT_EQ(ModificationTime(temp.Path("b.bmp")), b);
  EXPECT_LT(a, b);
  EXPECT_EQ(ModificationTime(temp.Path("d.bmp")), std::nullopt);
  EXPECT_EQ(ModificationTime(temp.Path("gone.bmp")), std::nullopt);
  EXPECT_EQ(ModificationTime(temp.Path("gone/a.bmp")), std::nullopt);

  std::vector<ListedFile> listed = ListPlainFilesWithTimes(
      temp.Path(), [](std::string_view Name) { return Name.ends_with(".bmp"); });
  std::sort(listed.begin(), listed.end(),
            [](const ListedFile& x, const ListedFile& y) { return x.Name < y.Name; });
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].Name, "a.bmp");
  EXPECT_EQ(listed[0].Modified, a);
  EXPECT_EQ(listed[1].Name, "b.bmp");
  EXPECT_EQ(listed[1].Modified, b);
  EXPECT_TRUE(
      ListPlainFilesWithTimes(temp.Path("gone"), [](std::string_view) { return true; }).empty());
#ifndef _WIN32
  // A link counts with the times of the file it leads to.
  fs::create_symlink("a.bmp", temp.Path("link.bmp"));
  EXPECT_EQ(ModificationTime(temp.Path("link.bmp")), a);
  const std::vector<ListedFile> links = ListPlainFilesWithTimes(
      temp.Path(), [](std::string_view Name) { return Name == "link.bmp"; });
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].Modified, a);
#endif
}

// A moment as the date and time of the local time zone, to the minute: the time zone's
// offset and its summer time at that date, the seconds dropped, also before 1970.
TEST(FileLayerTest, LocalTimeTextIsTheLocalMinute) {
  const std::time_t summer = 1782907200;  // 2026-07-01 12:00:00 UTC
#ifdef _WIN32
  // The system's time zone, whatever it is, against the C runtime's conversion.
  for (const std::time_t moment : {test::WinterMoment, summer}) {
    EXPECT_EQ(LocalTimeText({moment, 999'999'999}), test::LocalMinuteText(moment));
  }
#else
  const char* const set = std::getenv("TZ");
  const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
  const struct {
    const char* Zone;
    FileTime Moment;
    const char* Text;
  } rows[] = {
      {"UTC0", {test::WinterMoment, 999'999'999}, "2026-12-18 13:03"},
      {"UTC0", {-1, 0}, "1969-12-31 23:59"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {test::WinterMoment, 0}, "2026-12-18 14:03"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {summer, 0}, "2026-07-01 14:00"},
      {"EST5EDT,M3.2.0,M11.1.0", {test::WinterMoment, 0}, "2026-12-18 08:03"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Zone);
    ::setenv("TZ", row.Zone, 1);
    EXPECT_EQ(LocalTimeText(row.Moment), row.Text);
  }
  if (before) {
    ::setenv("TZ", before->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
#endif
}

TEST(FileLayerTest, AWholeFileInPiecesCreatesOrReplacesWhole) {
  TempFolder temp;
  const std::string path = temp.Path("out.bin");
  WriteInPieces(path, std::vector<std::uint8_t>(100, 7));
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

  WriteInPieces(path, std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::filesystem::status(path).permissions(), kept);
  EXPECT_EQ(temp.Names(), std::vector<std::string>{"out.bin"});  // no scratch file left
}

TEST(FileLayerTest, FailedWritesLeaveNothingBehind) {
  TempFolder temp;
  EXPECT_EQ(
      NumberOf([&] { WriteInPieces(temp.Path("missing/out.bin"), std::vector<std::uint8_t>{1}); }),
      ErrPathNotFound);
  // A folder in the way, found at the start of a file or at its durable commit, after the
  // scratch file was written: no scratch file may stay.
  std::filesystem::create_directory(temp.Path("taken"));
  EXPECT_EQ(NumberOf([&] { WriteInPieces(temp.Path("taken"), std::vector<std::uint8_t>{1}); }),
            ErrPathFileAccess);
  EXPECT_EQ(NumberOf([&] { SaveInPieces(temp.Path("taken"), std::vector<std::uint8_t>{1}, ""); }),
            ErrPathFileAccess);
  EXPECT_EQ(temp.Names(), std::vector<std::string>{"taken"});
  EXPECT_EQ(NumberOf([&] { WriteInPieces(std::string("a\0b", 3), std::vector<std::uint8_t>{1}); }),
            ErrBadFileName);
  EXPECT_EQ(
      NumberOf([&] { SaveInPieces(std::string("a\0b", 3), std::vector<std::uint8_t>{1}, ""); }),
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

  EXPECT_EQ(FolderError(temp.Path()), 0);
  EXPECT_EQ(FolderError(temp.Path("gone")), ErrPathNotFound);
  EXPECT_EQ(FolderError(temp.Path("file")), ErrPathNotFound);
  EXPECT_EQ(FolderError(""), ErrPathNotFound);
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
    WriteInPieces(path, bytes);
    WriteInPieces(path, bytes);  // a replacement too
    std::vector<std::uint8_t> read;
    ReadWholeFile(path, read, 3, ErrInvalidSprite);
    EXPECT_EQ(read, bytes);
    EXPECT_TRUE(IsPlainFile(path));
    EXPECT_EQ(FindFiles(path), std::vector<std::string>{row.File});
    EXPECT_EQ(FindFiles(temp.Path(std::string(row.Folder) + "/*.spr")),
              std::vector<std::string>{row.File});
    SaveInPieces(path, bytes, path + ".bak");
    std::vector<std::string> names = ListPlainFiles(folder, [](std::string_view) { return true; });
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{row.File, row.File + std::string(".bak")}));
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

// Paths of more than 300 characters, through every call of the file layer, named the long
// way round ("/./../" and a doubled separator in the middle). On Windows such paths reach
// the system in the extended form, in which "/" separates nothing and "." and ".." and
// doubled separators are parts of names: each call finds its file only because the path was
// resolved first. (Wine, which holds no program to 260 characters, refuses an extended path
// with any of them, as Windows does.)
TEST(FileLayerTest, PathsOfMoreThanThreeHundredCharacters) {
  TempFolder temp;
  const std::string last(60, 'e');
  const test::DeepFolders folders(temp, {std::string(60, 'a'), std::string(60, 'b'),
                                         std::string(60, 'c'), std::string(60, 'd'), last});
  for (std::size_t count = 1; count <= 4; ++count) MakeFolder(folders.Path(count));
  // The fourth folder + "/", the long way round.
  const std::string around = folders.Path(4) + "/./../" + std::string(60, 'd') + "//";
  MakeFolder(around + last);
  const std::string deep = folders.Deepest();
  const std::string in = deep + "/./../" + last + "//";
  ASSERT_GE(deep.size() + std::string("/Units.spr").size(), 300u);
  EXPECT_EQ(FolderError(around + last), 0);

  const std::string file = in + "Units.spr";
  WriteInPieces(file, std::vector<std::uint8_t>{1, 2, 3});
  WriteInPieces(file, std::vector<std::uint8_t>{1, 2, 3, 4});  // a replacement too
  std::vector<std::uint8_t> read;
  ReadWholeFile(file, read, 9, ErrInvalidSprite);
  EXPECT_EQ(read, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(IsPlainFile(file));
  EXPECT_EQ(FindFiles(in + "*.spr"), std::vector<std::string>{"Units.spr"});
  SaveInPieces(file, std::vector<std::uint8_t>{5, 6}, file + ".bak");
  {
    FileInPieces pieces(in + "pieces.bmp", FileInPieces::Finish::Whole);
    pieces.Append(std::vector<std::uint8_t>{8, 0});
    pieces.WriteAt(1, std::vector<std::uint8_t>{7});
    pieces.Commit();
  }
  const std::string left = deep + "/pieces.bmp.~0123456789ab.tmp";
  WriteBytes(left, {9});
  std::filesystem::last_write_time(
      test::Utf8Path(left),
      std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  RemoveStaleScratchFiles(in, [](std::string_view) { return true; });

  std::vector<std::string> names = ListPlainFiles(in, [](std::string_view) { return true; });
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Units.spr", "Units.spr.bak", "pieces.bmp"}));
  EXPECT_EQ(ReadBytes(deep + "/Units.spr"), (std::vector<std::uint8_t>{5, 6}));
  EXPECT_EQ(ReadBytes(deep + "/Units.spr.bak"), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(ReadBytes(deep + "/pieces.bmp"), (std::vector<std::uint8_t>{8, 7}));
}

#ifdef _WIN32
// The extended form of a full path: "\\?\" in front of a drive's path, "\\?\UNC\" in place
// of the "\\" of a share's; anything else as it is.
TEST(FileLayerTest, TheExtendedFormOfAFullPath) {
  const struct {
    const wchar_t* Path;
    const wchar_t* Extended;  // nullptr: as it is
  } rows[] = {
      {L"C:\\Mods\\Units.spr", L"\\\\?\\C:\\Mods\\Units.spr"},
      {L"z:\\", L"\\\\?\\z:\\"},
      {L"\\\\server\\share\\Units.spr", L"\\\\?\\UNC\\server\\share\\Units.spr"},
      {L"\\\\?\\C:\\Units.spr", nullptr},
      {L"\\\\?\\UNC\\server\\share\\Units.spr", nullptr},
      {L"\\\\.\\COM1", nullptr},
      {L"\\??\\C:\\Units.spr", nullptr},
      {L"Mods\\Units.spr", nullptr},    // relative
      {L"\\Mods\\Units.spr", nullptr},  // on the current drive
      {L"C:Units.spr", nullptr},        // in the current folder of drive C
      {L"1:\\Units.spr", nullptr},
      {L"", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(test::Utf8Text(row.Path));
    EXPECT_EQ(ExtendedPath(row.Path), row.Extended != nullptr ? row.Extended : row.Path);
  }
}

// The path the system is given: from 260 characters on (248 for a new folder), counted in
// the path as given or in the full path it names, the full path in the extended form, its
// "/", ".", ".." and doubled separators resolved first; a shorter one as it is, which the
// system resolves itself.
TEST(FileLayerTest, PathsFromTheLimitOnGetTheExtendedForm) {
  const std::string a(100, 'a'), b(100, 'b');
  const std::wstring wa(100, L'a'), wb(100, L'b');
  // "C:\" + 100 + "\" + 100 + "\": 205 characters, then Tail more.
  const auto path = [&](std::size_t Tail) {
    return "C:\\" + a + "\\" + b + "\\" + std::string(Tail, 'c');
  };
  const auto wide = [&](std::size_t Tail) {
    return L"C:\\" + wa + L"\\" + wb + L"\\" + std::wstring(Tail, L'c');
  };
  const std::wstring x = L"\\\\?\\";
  const struct {
    const char* Name;
    std::string Path;
    std::size_t Limit;
    std::wstring System;
  } rows[] = {
      {"short", "C:/x/./y/../z", MaxPathLength, L"C:/x/./y/../z"},
      {"259 characters", path(54), MaxPathLength, wide(54)},
      {"260 characters", path(55), MaxPathLength, x + wide(55)},
      {"forward slashes", "C:/" + a + "/" + b + "/" + std::string(55, 'c'), MaxPathLength,
       x + wide(55)},
      {"dots and doubled separators",
       "C:\\" + a + "\\.\\x\\..\\\\" + b + "\\" + std::string(55, 'c'), MaxPathLength,
       x + wide(55)},
      {"dots and spaces at the end", path(55) + ". .", MaxPathLength, x + wide(55)},
      {"long as given, short once resolved",
       "C:\\" + a + "\\" + std::string(60, 'x') + "\\..\\" + b + "\\c", MaxPathLength,
       x + L"C:\\" + wa + L"\\" + wb + L"\\c"},
      {"a share", "\\\\server\\share\\" + a + "\\" + b + "\\" + std::string(50, 'c'), MaxPathLength,
       L"\\\\?\\UNC\\server\\share\\" + wa + L"\\" + wb + L"\\" + std::wstring(50, L'c')},
      {"a share with forward slashes", "//server/share/" + a + "/" + b + "/" + std::string(50, 'c'),
       MaxPathLength,
       L"\\\\?\\UNC\\server\\share\\" + wa + L"\\" + wb + L"\\" + std::wstring(50, L'c')},
      {"a prefix of its own", "\\\\?\\C:\\" + a + "\\..\\" + b + "\\" + std::string(60, 'c'),
       MaxPathLength, x + L"C:\\" + wa + L"\\..\\" + wb + L"\\" + std::wstring(60, L'c')},
      {"a folder of 247 characters", path(42), FolderPathLength, wide(42)},
      {"a folder of 248 characters", path(43), FolderPathLength, x + wide(43)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(SystemPath(row.Path, row.Limit), row.System);
  }

  // Relative paths, from the working folder: a long one, and a short one in a deep folder.
  TempFolder temp;
  const std::filesystem::path deep = test::Utf8Path(temp.Path(a + "/" + b));
  std::filesystem::create_directories(deep);
  ASSERT_EQ(SetWorkingFolder(temp.Path()), 0);
  EXPECT_EQ(SystemPath(a + "/" + b + "/" + std::string(60, 'c')),
            x + deep.wstring() + L"\\" + std::wstring(60, L'c'));
  EXPECT_EQ(SystemPath("Units.spr"), L"Units.spr");
  ASSERT_EQ(SetWorkingFolder(test::Utf8Text(deep)), 0);
  EXPECT_EQ(SystemPath("Units.spr"), x + deep.wstring() + L"\\Units.spr");
  EXPECT_EQ(NumberOf([] { SystemPath(std::string("a\0b", 3)); }), ErrBadFileName);
}
#endif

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

// A reader gives the bytes at any position, in any order, and reports a file that became
// shorter after it was opened; it fails to open as ReadWholeFile fails to read.
TEST(FileLayerTest, AFileReaderReadsPartsAtAnyPosition) {
  TempFolder temp;
  const std::string path = temp.Path("Units-000.img.bmp");
  WriteBytes(path, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  {
    FileReader reader(path, 10, ErrInvalidBitmap);
    EXPECT_EQ(reader.Length(), 10);
    std::vector<std::uint8_t> part(3);
    reader.ReadAt(7, part);
    EXPECT_EQ(part, (std::vector<std::uint8_t>{8, 9, 10}));
    reader.ReadAt(0, part);
    EXPECT_EQ(part, (std::vector<std::uint8_t>{1, 2, 3}));
    std::filesystem::resize_file(path, 8);
    EXPECT_EQ(NumberOf([&] { reader.ReadAt(7, part); }), ErrInputPastEnd);
    reader.Close();
  }
  const ConverterError tooLong =
      test::FailureOf([&] { FileReader reader(path, 7, ErrInvalidBitmap); });
  EXPECT_EQ(tooLong.Number, ErrInvalidBitmap);
  EXPECT_EQ(tooLong.Source, path);
  const struct {
    const char* Name;
    std::string Path;
    std::int32_t Number;
  } rows[] = {
      {"a missing file", temp.Path("gone.bmp"), ErrFileNotFound},
      {"a missing folder", temp.Path("gone/x.bmp"), ErrPathNotFound},
      {"a folder", temp.Path(""), ErrPathFileAccess},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(NumberOf([&] { FileReader reader(row.Path, 9, ErrInvalidBitmap); }), row.Number);
  }
}

// The durable save keeps the old file as the backup (when asked) and puts the new one in
// its place, with the old file's permissions, leaving no scratch file.
TEST(FileLayerTest, ADurableFileInPiecesKeepsTheOldFileAsTheBackup) {
  namespace fs = std::filesystem;
  const std::vector<std::uint8_t> old{1, 1}, earlier{9}, written{2, 2, 2};
  enum class Before { None, Earlier, SameFile };
  const struct {
    const char* Name;
    Before Backup;
    bool Asked;
    std::vector<std::uint8_t> BackupAfter;  // empty: no backup
  } rows[] = {
      {"no backup asked for", Before::None, false, {}},
      {"no backup yet", Before::None, true, old},
      {"an earlier backup is replaced", Before::Earlier, true, old},
      {"an earlier backup is kept", Before::Earlier, false, earlier},
      // Left so by a run killed between making the backup and putting the new file in place.
      {"the backup is a second name of the old file", Before::SameFile, true, old},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TempFolder temp;
    const std::string path = temp.Path("Units.spr"), backup = temp.Path("Units.spr.bak");
    WriteBytes(path, old);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    if (row.Backup == Before::Earlier) WriteBytes(backup, earlier);
    if (row.Backup == Before::SameFile) fs::create_hard_link(path, backup);

    SaveInPieces(path, written, row.Asked ? backup : std::string());

    EXPECT_EQ(ReadBytes(path), written);
#ifdef _WIN32
    // The read-only attribute, on the new file and on the old one as the backup.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
    if (row.BackupAfter == old) {
      EXPECT_EQ(fs::status(backup).permissions() & fs::perms::owner_write, fs::perms::none);
    }
#else
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::group_read);
#endif
    if (row.BackupAfter.empty()) {
      EXPECT_EQ(temp.Names(), std::vector<std::string>{"Units.spr"});
    } else {
      EXPECT_EQ(ReadBytes(backup), row.BackupAfter);
      EXPECT_EQ(temp.Names(), (std::vector<std::string>{"Units.spr", "Units.spr.bak"}));
    }
  }
}

TEST(FileLayerTest, AFileInPiecesHasItsNameOnlyOnceCommitted) {
  namespace fs = std::filesystem;
  const std::vector<std::uint8_t> first{1, 2, 3}, second{4, 5};
  const auto write = [&](FileInPieces& File) {
    File.Append(first);
    File.Append(second);
    File.WriteAt(1, std::vector<std::uint8_t>{9, 9});  // across the two pieces
    EXPECT_EQ(File.Size(), 5);
  };
  const std::vector<std::uint8_t> expected{1, 9, 9, 4, 5};
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "replacing a file" : "a new file");
    TempFolder temp;
    const std::string path = temp.Path("out.bin");
    if (existing) {
      WriteBytes(path, {7});
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
    const std::vector<std::string> before = temp.Names();
    {
      FileInPieces dropped(path, FileInPieces::Finish::Whole);
      write(dropped);
    }
    EXPECT_EQ(temp.Names(), before);  // not committed: nothing changed, nothing left
    {
      FileInPieces discarded(path, FileInPieces::Finish::Whole);
      write(discarded);
      discarded.Discard();
    }
    EXPECT_EQ(temp.Names(), before);
    FileInPieces file(path, FileInPieces::Finish::Whole);
    write(file);
    EXPECT_EQ(fs::exists(path) ? ReadBytes(path) : std::vector<std::uint8_t>{},
              existing ? std::vector<std::uint8_t>{7} : std::vector<std::uint8_t>{});
    file.Commit();
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(temp.Names(), std::vector<std::string>{"out.bin"});
#ifndef _WIN32
    if (existing) {
      EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
#endif
  }
  TempFolder temp;
  EXPECT_EQ(
      NumberOf([&] { FileInPieces(temp.Path("missing/out.bin"), FileInPieces::Finish::Whole); }),
      ErrPathNotFound);
  // A folder in the way: found when the name is given (at the start on Windows), and the
  // bytes written go with the file.
  fs::create_directory(temp.Path("taken"));
  EXPECT_EQ(NumberOf([&] {
              FileInPieces file(temp.Path("taken"), FileInPieces::Finish::Whole);
              file.Append(first);
              file.Commit();
            }),
            ErrPathFileAccess);
  EXPECT_EQ(temp.Names(), std::vector<std::string>{"taken"});
  EXPECT_TRUE(fs::is_directory(temp.Path("taken")));
}

TEST(FileLayerTest, ADurableFileInPiecesHasItsNameOnlyOnceCommitted) {
  namespace fs = std::filesystem;
  const std::vector<std::uint8_t> old{1, 1}, written{2, 2, 2};
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with a backup" : "without a backup");
    TempFolder temp;
    const std::string path = temp.Path("Units.spr"), backupPath = temp.Path("Units.spr.bak");
    WriteBytes(path, old);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    FileInPieces file(path, FileInPieces::Finish::Durable);
    file.Append(written);
    EXPECT_EQ(ReadBytes(path), old);
    file.CommitDurably(backup ? backupPath : std::string());
    EXPECT_EQ(ReadBytes(path), written);
#ifndef _WIN32
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::group_read);
#endif
    if (backup) {
      EXPECT_EQ(ReadBytes(backupPath), old);
      EXPECT_EQ(temp.Names(), (std::vector<std::string>{"Units.spr", "Units.spr.bak"}));
    } else {
      EXPECT_EQ(temp.Names(), std::vector<std::string>{"Units.spr"});
    }
  }
}

TEST(FileLayerTest, ScratchNames) {
  const std::string name = ScratchNameBeside("/pics/Units-000.img.bmp");
  ASSERT_EQ(name.size(), std::string("/pics/Units-000.img.bmp.~0123456789ab.tmp").size());
  EXPECT_EQ(ScratchFileOwner(std::string_view(name).substr(6)), "Units-000.img.bmp");
  EXPECT_NE(ScratchNameBeside("a"), ScratchNameBeside("a"));
  const struct {
    const char* Name;
    const char* Owner;  // nullptr: no scratch file's name
  } rows[] = {
      {"Units.spr.~0123456789ab.tmp", "Units.spr"},
      {"x.~ffffffffffff.tmp", "x"},
      {".~0123456789ab.tmp", nullptr},           // no name in front
      {"Units.spr.~0123456789AB.tmp", nullptr},  // upper case
      {"Units.spr.~0123456789a.tmp", nullptr},   // 11 digits
      {"Units.spr.~0123456789abc.tmp", nullptr},
      {"Units.spr.-0123456789ab.tmp", nullptr},
      {"Units.spr.~0123456789ab.tmpx", nullptr},
      {"Units.spr", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::optional<std::string_view> owner = ScratchFileOwner(row.Name);
    if (row.Owner == nullptr) {
      EXPECT_FALSE(owner.has_value());
    } else {
      EXPECT_EQ(owner, std::optional<std::string_view>(row.Owner));
    }
  }
}

// A save that fails once the new file is written (the backup's name is a folder) leaves the
// old file as it was, read-only still, and no scratch file.
TEST(FileLayerTest, ADurableSaveFailingHalfWayLeavesTheOldFile) {
  namespace fs = std::filesystem;
  TempFolder temp;
  const std::string path = temp.Path("Units.spr"), backup = temp.Path("Units.spr.bak");
  WriteBytes(path, {1, 1});
  const fs::perms readOnly =
      fs::status(fs::path(test::Utf8Path(path))).permissions() &
      ~(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
  fs::permissions(test::Utf8Path(path), readOnly);
  fs::create_directory(test::Utf8Path(backup));
  EXPECT_THROW(SaveInPieces(path, std::vector<std::uint8_t>{2, 2, 2}, backup), ConverterError);
  EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(fs::status(test::Utf8Path(path)).permissions(), readOnly);
  EXPECT_TRUE(fs::is_directory(test::Utf8Path(backup)));
  EXPECT_EQ(temp.Names(), (std::vector<std::string>{"Units.spr", "Units.spr.bak"}));
}

// A durable save into a folder that is missing, or through a file taken for a folder, fails
// and leaves nothing behind.
TEST(FileLayerTest, ADurableSaveToAPathThatCannotBeWrittenLeavesNothing) {
  TempFolder temp;
  WriteBytes(temp.Path("File.spr"), {1, 2});
  for (const std::string& path :
       {temp.Path("Missing") + "/Units.spr", temp.Path("File.spr") + "/Units.spr"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(NumberOf([&] { SaveInPieces(path, {3}, path + ".bak"); }), ErrPathNotFound);
  }
  EXPECT_EQ(temp.Names(), (std::vector<std::string>{"File.spr"}));
  EXPECT_EQ(ReadBytes(temp.Path("File.spr")), (std::vector<std::uint8_t>{1, 2}));
}

#ifndef _WIN32
// Limits the size of files this process may write (which holds for root too) and ignores
// the signal that passing it sends, for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t Largest) {
    getrlimit(RLIMIT_FSIZE, &Saved);
    SavedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = Saved;
    limit.rlim_cur = Largest;
    Active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Saved);
    std::signal(SIGXFSZ, SavedHandler);
  }
  bool Active = false;

 private:
  rlimit Saved{};
  void (*SavedHandler)(int);
};

// A disk that fills up while the new content is written (Windows has no limit of a process's
// file size to stand for one): the old file stays whole, and no scratch file.
TEST(FileLayerTest, ADiskFullWhileSavingLeavesTheOldFileWhole) {
  TempFolder temp;
  const std::string path = temp.Path("Units.spr");
  const std::vector<std::uint8_t> old(160, 1);
  WriteBytes(path, old);
  {
    FileSizeLimit limit(100);
    ASSERT_TRUE(limit.Active);
    EXPECT_EQ(NumberOf([&] { SaveInPieces(path, std::vector<std::uint8_t>(150, 2), ""); }),
              ErrDiskFull);
    EXPECT_EQ(NumberOf([&] { WriteInPieces(path, std::vector<std::uint8_t>(150, 2)); }),
              ErrDiskFull);
  }
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(temp.Names(), std::vector<std::string>{"Units.spr"});
}
#endif

// Only scratch files of the files asked for, older than a minute and plain files, go.
TEST(FileLayerTest, RemoveStaleScratchFilesTakesOnlyOldOnesOfTheGivenFiles) {
  namespace fs = std::filesystem;
  TempFolder temp;
  const auto age = [&](const std::string& Name) {
    fs::last_write_time(temp.Path(Name),
                        fs::file_time_type::clock::now() - std::chrono::minutes(2));
  };
  for (const char* name :
       {"a.bmp.~0123456789ab.tmp", "a.bmp.~00000000000f.tmp", "b.bmp.~0123456789ab.tmp", "a.bmp"}) {
    WriteBytes(temp.Path(name), {1});
  }
  fs::create_directory(temp.Path("a.bmp.~aaaaaaaaaaaa.tmp"));
  for (const char* name : {"a.bmp.~0123456789ab.tmp", "b.bmp.~0123456789ab.tmp", "a.bmp"}) {
    age(name);
  }
#ifndef _WIN32
  // Windows gives a folder no new times through the C++ library; a young folder stays anyway.
  age("a.bmp.~aaaaaaaaaaaa.tmp");
#endif
  RemoveStaleScratchFiles(temp.Path(), [](std::string_view Name) { return Name == "a.bmp"; });
  EXPECT_EQ(temp.Names(),
            (std::vector<std::string>{"a.bmp", "a.bmp.~00000000000f.tmp", "a.bmp.~aaaaaaaaaaaa.tmp",
                                      "b.bmp.~0123456789ab.tmp"}));
  // A folder that is not there has nothing to remove.
  RemoveStaleScratchFiles(temp.Path("gone"), [](std::string_view) { return true; });
}

// A scratch file that is a second name (a hard link) of a file given as linked goes whatever
// its times, which are that file's; a young one of another file stays. The file keeps its
// read-only attribute, which on Windows belongs to the file, not to one name of it.
TEST(FileLayerTest, RemoveStaleScratchFilesTakesSecondNamesOfTheLinkedFiles) {
  namespace fs = std::filesystem;
  TempFolder temp;
  WriteBytes(temp.Path("a.spr"), {1});
  WriteBytes(temp.Path("b.spr"), {2});
  WriteBytes(temp.Path("a.spr.bak.~00000000000f.tmp"), {3});
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
  fs::permissions(temp.Path("a.spr"), readOnly);
  fs::create_hard_link(temp.Path("a.spr"), temp.Path("a.spr.bak.~0123456789ab.tmp"));
  fs::create_hard_link(temp.Path("b.spr"), temp.Path("a.spr.bak.~00000000000b.tmp"));
  RemoveStaleScratchFiles(temp.Path(), [](std::string_view Name) { return Name == "a.spr.bak"; },
                          {temp.Path("a.spr"), temp.Path("missing.spr")});
  EXPECT_EQ(temp.Names(), (std::vector<std::string>{"a.spr", "a.spr.bak.~00000000000b.tmp",
                                                    "a.spr.bak.~00000000000f.tmp", "b.spr"}));
#ifdef _WIN32
  EXPECT_EQ(fs::status(temp.Path("a.spr")).permissions() & fs::perms::owner_write, fs::perms::none);
#else
  EXPECT_EQ(fs::status(temp.Path("a.spr")).permissions(), readOnly);
#endif
}

#ifndef _WIN32
// Links to themselves, folder permissions and children killed at a file size limit are
// POSIX's.

// A name that cannot be resolved: a link to itself (too many levels of links). Root passes
// every permission test, this one it cannot.
std::string MakeLinkLoop(const TempFolder& Temp, const std::string& Name) {
  std::filesystem::create_symlink(Name, Temp.Path(Name));
  return Temp.Path(Name);
}

// Only a name that is not there is "not there"; a test that cannot be made is a failure.
TEST(FileLayerTest, OnlyAMissingNameIsNotThere) {
  TempFolder temp;
  WriteBytes(temp.Path("file"), {1});
  const std::string loop = MakeLinkLoop(temp, "loop");
  EXPECT_FALSE(IsPlainFile(temp.Path("gone")));
  EXPECT_FALSE(IsPlainFile(temp.Path("file/x")));
  EXPECT_FALSE(IsPlainFile(temp.Path()));
  EXPECT_EQ(NumberOf([&] { IsPlainFile(loop); }), ErrPathFileAccess);

  const auto all = [](std::string_view) { return true; };
  EXPECT_TRUE(ListPlainFiles(temp.Path("gone"), all).empty());
  EXPECT_TRUE(ListPlainFiles(temp.Path("file"), all).empty());
  for (const std::function<void()>& listing :
       {std::function<void()>([&] { ListPlainFiles(loop, all); }),
        std::function<void()>([&] { FindFiles(loop + "/*.bmp"); }),
        // A wanted name in the folder that cannot be checked.
        std::function<void()>([&] { ListPlainFiles(temp.Path(), all); })}) {
    const ConverterError error = test::FailureOf(listing);
    EXPECT_EQ(error.Number, ErrPathFileAccess);
    EXPECT_NE(error.Source, AppTitle);
  }
  // A name that is not wanted is not looked at.
  EXPECT_EQ(ListPlainFiles(temp.Path(), [](std::string_view Name) { return Name != "loop"; }),
            std::vector<std::string>{"file"});
  EXPECT_EQ(FolderError(loop), ErrPathFileAccess);
}

TEST(FileLayerTest, AFolderWithoutReadPermissionCannotBeListed) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempFolder temp;
  std::filesystem::create_directory(temp.Path("closed"));
  std::filesystem::permissions(temp.Path("closed"), std::filesystem::perms::owner_exec);
  const ConverterError error = test::FailureOf(
      [&] { ListPlainFiles(temp.Path("closed"), [](std::string_view) { return true; }); });
  EXPECT_EQ(error.Number, ErrPermissionDenied);
  EXPECT_EQ(error.Source, temp.Path("closed"));
}

// Runs Write in a child process that is killed as it writes past Limit bytes into a file,
// as a kill at any moment of a write would stop it.
void KilledWhileWriting(rlim_t Limit, const std::function<void()>& Write) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlimit limit{Limit, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      Write();
    } catch (const ConverterError&) {
      // The child only writes; the parent looks at what it left.
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
}

// Under its final name a file holds its old bytes or, once complete, its new ones: never
// a part of them, whenever the program is killed.
TEST(FileLayerTest, AKilledWriteLeavesNoPartialFileUnderTheName) {
  TempFolder temp;
  const std::vector<std::uint8_t> old(100, 1), longer(5000, 2);
  const std::string created = temp.Path("created.bmp"), replaced = temp.Path("replaced.bmp"),
                    saved = temp.Path("saved.spr");
  KilledWhileWriting(1000, [&] { WriteInPieces(created, longer); });
  EXPECT_FALSE(std::filesystem::exists(created));

  WriteBytes(replaced, old);
  KilledWhileWriting(1000, [&] { WriteInPieces(replaced, longer); });
  EXPECT_EQ(ReadBytes(replaced), old);

  WriteBytes(saved, old);
  KilledWhileWriting(1000, [&] { SaveInPieces(saved, longer, saved + ".bak"); });
  EXPECT_EQ(ReadBytes(saved), old);
  EXPECT_FALSE(std::filesystem::exists(saved + ".bak"));  // the new file comes first
}
#endif

}  // namespace
}  // namespace palimor
