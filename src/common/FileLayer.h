// The file layer: every file and folder operation of the program goes through here, behind
// one interface for every platform. FileLayer.cpp holds what all platforms share (the
// wildcard search, scratch names, error numbers of errno values), FileLayerPosix.cpp the
// POSIX system calls, FileLayerWindows.cpp the wide calls of Windows. Failures are
// raised as ConverterError with the program's title as Source, unless a function says
// otherwise, and a number from the table in ConverterError.h. Every call here has its caller
// in the program: a file is read whole (ReadWholeFile) or in parts (FileReader), and
// written only in pieces (FileInPieces).
//
// "Not there" is only what the system reports as no such file or folder (or a path through
// something that is not a folder). A test that could not be made (no permission to look, an
// I/O error, a device gone) is a failure with the number of its cause, never a missing file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/FileBytes.h"

namespace palimor {

// The error number for a failure the system reported.
std::int32_t ErrorNumberFor(std::error_code Code);

// Replaces Into with the whole content of the plain file at Path. A file longer than
// MaxLength is not read: it fails with TooLongNumber, Source Path, before anything is
// allocated. Anything but a plain file (a folder, a pipe that would wait forever) fails
// with 75; a missing file with 53, or 76 when its folder is missing too.
void ReadWholeFile(const std::string& Path, std::vector<std::uint8_t>& Into, std::int64_t MaxLength,
                   std::int32_t TooLongNumber);
// The same into a buffer that starts at a page boundary, for large files (FileBytes.h).
void ReadWholeFile(const std::string& Path, FileBytes& Into, std::int64_t MaxLength,
                   std::int32_t TooLongNumber);

// A plain file read in parts, for a reader that wants each part while it is still in the
// processor's cache rather than the whole file at once. Opens Path and tests it as
// ReadWholeFile does, with the same failures; the file stays open until the reader is
// destroyed.
class FileReader {
 public:
  FileReader(const std::string& Path, std::int64_t MaxLength, std::int32_t TooLongNumber);
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // The file's length when it was opened.
  std::int64_t Length() const { return Size; }
  // Fills Into with the file's bytes from Position on; fails with 62 (input past end) when
  // the file has become shorter meanwhile, or with the number of the system's failure.
  void ReadAt(std::int64_t Position, std::span<std::uint8_t> Into);
  // Closes the file and raises what fails, as ReadWholeFile does; the destructor closes it
  // too, but silently.
  void Close();

 private:
  struct Handle;
  std::int64_t Size = 0;
  std::unique_ptr<Handle> Open;  // the platform's own record of the open file
};

// A file written in pieces that reaches its name only when complete, so that Path never
// holds a partial file, even when the program is killed or the device fails halfway. Nothing
// has Path's name until the commit, and a writer destroyed without one leaves nothing behind
// (unless removing its scratch file is what fails). Append adds bytes at the end and WriteAt
// overwrites bytes already appended. Fails with 75 where a folder or a device has Path's name
// (at the commit; at the start for Finish::Whole on Windows).
//
// Finish::Whole (the export's bitmaps): the file is written without a name (or under a
// scratch name beside it) and given its name at the Commit, with no look for an existing
// file before; where a plain file has the name then, the new file takes its permissions and
// is renamed over it under a scratch name, replacing it as a whole. Nothing is synced to the disk:
// after a power loss the file may be missing or hold its old content, never a part of the new one.
//
// Finish::Durable (the import's sprite file): written under a scratch name beside Path;
// when CommitDurably returns, the new file and its name have reached the disk. When Backup is
// not empty, an old file at Path is first kept under that name, replacing any file there. At
// every moment Path holds the whole old file or the whole new one, and once the backup is
// made, Backup holds the whole old file. The new file takes the old one's permissions, its
// read-only bit included; failing to give them is a failure. Stale scratch files are not
// looked for here (RemoveStaleScratchFiles).
class FileInPieces {
 public:
  enum class Finish { Whole, Durable };
  FileInPieces(const std::string& Path, Finish How);
  FileInPieces(const FileInPieces&) = delete;
  FileInPieces& operator=(const FileInPieces&) = delete;
  ~FileInPieces();

  void Append(std::span<const std::uint8_t> Bytes);
  void WriteAt(std::int64_t Position, std::span<const std::uint8_t> Bytes);
  // The bytes appended so far.
  std::int64_t Size() const { return Written; }

  // For Finish::Whole: gives the file Path's name, replacing a plain file that has it.
  void Commit();
  // For Finish::Durable: syncs the file, makes the backup and gives the file Path's name.
  void CommitDurably(const std::string& Backup);
  // Drops the file without giving it a name, and raises what fails in removing it; the
  // destructor drops it too, but silently.
  void Discard();

 private:
  struct Handle;
  std::string Target;
  std::int64_t Written = 0;
  std::unique_ptr<Handle> Open;  // the platform's own record of the file being written
};

// True when Path names a plain (regular) file, false when nothing of that name is there (or
// something other than a plain file); a name that cannot be checked is a failure.
bool IsPlainFile(const std::string& Path);

// When a file's content last changed, as the file system keeps it: seconds since
// 1970-01-01 00:00 UTC and the nanoseconds into the next second (what the file system does
// not keep is zero: 100 ns steps on Windows, 2 s on FAT).
struct FileTime {
  std::int64_t Seconds = 0;
  std::int32_t Nanoseconds = 0;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// The modification time of the plain file at Path; nothing when no plain file has that name.
// Fails as IsPlainFile does.
std::optional<FileTime> ModificationTime(const std::string& Path);

// Time as the date and time of this machine's time zone, to the minute: "2026-12-18 14:03";
// nothing for a time the system cannot convert.
std::optional<std::string> LocalTimeText(FileTime Time);

// What tells one file from another on its system, whatever names lead to it: the device and
// the inode on POSIX; on Windows the volume's serial number and the file's index, which
// letter case, short and long names and hard links share.
struct FileIdentity {
  std::uint64_t Volume = 0;
  std::uint64_t Index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file or folder that Path names, links followed; nothing when nothing
// of that name is there. A name that cannot be checked is a failure.
std::optional<FileIdentity> IdentityOf(const std::string& Path);

// Wildcard match of a bare name: "?" is any one character, "*" any run of characters,
// none included; letters compare without regard to case (ASCII letters on POSIX, where a
// name is bytes; every letter on Windows, as its file systems compare names).
bool MatchesWildcard(std::string_view Pattern, std::string_view Name);

// Whether two bare names name the same file in one folder, as the file system compares
// them: byte for byte on POSIX, every letter without regard to case on Windows.
bool SameFileName(std::string_view A, std::string_view B);

// The bare names that Wanted accepts of the plain files in Folder (the working folder when
// empty); none when the folder is not there. Only the wanted names are checked for what
// they name. A folder that cannot be listed, or a wanted name in it that cannot be
// checked, fails with Source = Folder.
std::vector<std::string> ListPlainFiles(const std::string& Folder,
                                        const std::function<bool(std::string_view Name)>& Wanted);

// A plain file of a folder and when its content last changed.
struct ListedFile {
  std::string Name;
  FileTime Modified;
};

// ListPlainFiles, with each file's modification time (that of the file a link leads to).
std::vector<ListedFile> ListPlainFilesWithTimes(
    const std::string& Folder, const std::function<bool(std::string_view Name)>& Wanted);

// The directory search: the bare names of the plain files that the last component of
// PathPattern matches (MatchesWildcard), in the folder named before it. A last component
// without wildcards finds that very file only, so that what is found is what is opened.
// Fails as IsPlainFile and ListPlainFiles do.
std::vector<std::string> FindFiles(const std::string& PathPattern);

// The program's scratch files, written beside the file they become: NAME + ".~" + 12
// lower-case hex digits + ".tmp". ScratchNameBeside gives a new random one for Path;
// ScratchFileOwner gives NAME for a scratch file's name, nothing for any other name.
std::string ScratchNameBeside(const std::string& Path);
std::optional<std::string_view> ScratchFileOwner(std::string_view Name);

// Removes the scratch files in Folder that a killed or failed run left beside the files that
// Owned accepts: the plain files whose ScratchFileOwner Owned accepts, last changed more
// than a minute ago (a younger one may belong to a run still at work), and, whatever their
// times, those that are a second name (a hard link) of a file that Linked names. The backup
// step of a durable save gives the old file such a name for the moment between making it
// and moving it over the backup; its times are the file's, not the name's, and say nothing
// of when the name was left. On Windows the file keeps its read-only attribute through the
// removal of that name. Never fails: what cannot be listed or removed stays.
void RemoveStaleScratchFiles(const std::string& Folder,
                             const std::function<bool(std::string_view Name)>& Owned,
                             const std::vector<std::string>& Linked = {});

// 0 when Path names a folder that could be made the working folder, else the error number
// that trying would give (76 for a missing folder or one that is not a folder).
std::int32_t FolderError(const std::string& Path);

// Makes Path the working folder; returns 0, or the error number of the failure.
std::int32_t SetWorkingFolder(const std::string& Path);

// Where paths carry drive letters (Windows), makes the drive that Path starts with ("X:")
// the current drive; returns 0, or 68 (device unavailable) for a drive that is not there
// or not ready. A path without a drive letter (a UNC path, a POSIX path) has no drive to
// make current: 0.
std::int32_t SetCurrentDrive(const std::string& Path);

#ifdef _WIN32
// Paths beyond MAX_PATH. The system's calls refuse a path of MaxPathLength characters or
// more, and CreateDirectoryW one of FolderPathLength or more (it keeps room for a file name
// of 8 + 3 characters in the new folder), unless the path comes in the extended form
// "\\?\C:\..." or "\\?\UNC\server\share\...". That form reaches the file system as
// it stands: "/" is no separator there, and "." and ".." components and doubled separators
// are not resolved.
inline constexpr std::size_t MaxPathLength = 260;
inline constexpr std::size_t FolderPathLength = 248;

// The extended form of a full path as GetFullPathNameW gives it: "\\?\" before "C:\...",
// "\\?\UNC\" in place of the "\\" of a share's "\\server\share\...". A path with a
// prefix of its own ("\\?\", "\\.\", "\??\") or one that is not full (relative, or
// "\..." on the current drive) comes back as it is.
std::wstring ExtendedPath(std::wstring_view FullPath);

// The path that the file layer gives the system's calls for the UTF-8 Path: its UTF-16
// text where both it and the full path it names are shorter than Limit; else that full
// path, resolved as GetFullPathNameW resolves it (from the working folder for a relative
// path, "/" taken for "\\", "." and ".." and doubled separators resolved), in the extended
// form. A path with a prefix of its own is left as it is. Fails with 52 for a path that
// holds a NUL or is no UTF-8, as every call of the file layer does.
std::wstring SystemPath(const std::string& Path, std::size_t Limit = MaxPathLength);

// The drive letters of the system's drives, in order ("C", "Z"), whether ready or not.
std::vector<char> DriveLetters();

// The current folder of drive Drive ("C:\Pics"; the root for a drive not used yet), as the
// system keeps one for each drive; fails for a drive that is not there.
std::string DriveCurrentFolder(char Drive);
#endif

// Creates one folder; its parent must exist.
void MakeFolder(const std::string& Path);

// The folder that holds the running program; empty when it cannot be found.
std::string ProgramFolder();

}  // namespace palimor
