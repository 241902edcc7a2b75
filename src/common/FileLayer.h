// The file layer: every file and folder operation of the program goes through here, over
// the standard library. Failures are raised as ConverterError with the program's title as
// Source and a number from the table in ConverterError.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace palimor {

// The error number for a failure the system reported.
std::int32_t ErrorNumberFor(std::error_code Code);

// One open file. It closes itself on every way out; Close reports a failed final write.
// Raises 52 for a path holding a NUL character, which the system would silently cut.
class FileHandle {
 public:
  static FileHandle OpenForReading(const std::string& Path);
  // Creates Path for writing; fails with 58 when a file of that name exists already.
  static FileHandle CreateNew(const std::string& Path);

  FileHandle(FileHandle&& Other) noexcept : File(Other.File) { Other.File = nullptr; }
  FileHandle& operator=(FileHandle&&) = delete;
  FileHandle(const FileHandle&) = delete;
  ~FileHandle();

  // Reads exactly Size bytes at the current position; 62 when the file ends first.
  void Read(void* Into, std::size_t Size);
  void Write(const void* From, std::size_t Size);
  std::int64_t Length();
  void Close();

 private:
  explicit FileHandle(std::FILE* Opened) : File(Opened) {}
  std::FILE* File;
};

// Replaces Into with the whole content of the file at Path, in one read. A file longer than
// MaxLength is not read: it fails with TooLongNumber, Source Path, before
// anything is allocated.
void ReadWholeFile(const std::string& Path, std::vector<std::uint8_t>& Into, std::int64_t MaxLength,
                   std::int32_t TooLongNumber);

// Writes Bytes as the whole content of Path so that Path never holds a partial write: a
// file that does not exist yet is created in place (exclusively) and removed again when
// writing fails; an existing one is replaced through a scratch file beside it, which takes
// the old file's permissions and is renamed over it once complete, or removed on failure.
void WriteWholeFile(const std::string& Path, std::span<const std::uint8_t> Bytes);

// True when Path names a plain (regular) file. Never fails.
bool IsPlainFile(const std::string& Path);

// Wildcard match of a bare name: "?" is any one character, "*" any run of characters,
// none included; letters compare without regard to case.
bool MatchesWildcard(std::string_view Pattern, std::string_view Name);

// The bare names of the plain files in Folder (the working folder when empty). A folder
// that cannot be listed yields no names.
std::vector<std::string> ListPlainFiles(const std::string& Folder);

// The directory search: the bare names of the plain files that the last component of
// PathPattern matches (MatchesWildcard), in the folder named before it. A last component
// without wildcards finds that very file only, so that what is found is what is opened.
std::vector<std::string> FindFiles(const std::string& PathPattern);

// 0 when Path names a folder that could be made the working folder, else the error number
// that trying would give (76 for a missing folder or one that is not a folder).
std::int32_t FolderError(const std::string& Path);

// Makes Path the working folder; returns 0, or the error number of the failure.
std::int32_t SetWorkingFolder(const std::string& Path);

// Creates one folder; its parent must exist.
void MakeFolder(const std::string& Path);

// Renames a file, replacing a file that already has the new name.
void RenameFile(const std::string& From, const std::string& To);

// The folder that holds the running program; empty when it cannot be found.
std::string ProgramFolder();

}  // namespace palimor
