// The file layer on Windows. Every path in the program is UTF-8; here it becomes UTF-16 and
// goes to the wide calls of the system, because the narrow ones read a path in the ANSI code
// page, in which most names beyond ASCII cannot be written at all. Files are read and written
// through the system's own handles, with no buffering of the C runtime in between.
//
// How a file reaches its name whole:
// - A new file is written under a scratch name beside it and moved to its name without
//   replacing anything (MoveFileExW without MOVEFILE_REPLACE_EXISTING), which fails as an
//   exclusive create does when the name appeared meanwhile; the file then replaces what took
//   the name, as a whole.
// - An existing file is replaced through a scratch file beside it, moved over it with
//   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH. Windows refuses to replace or delete
//   a read-only file: its read-only attribute is lifted for the move alone, and the new file
//   carries it already.
// - A durable save flushes the new file (FlushFileBuffers) before its move; the write-through
//   move returns only once the new name is on the disk.
#include <windows.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cwctype>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "common/FileLayerShared.h"

namespace palimor {

namespace {

// The attributes that a file keeps when a replacement takes its place.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// The most that one ReadFile or WriteFile call is given: its count is 32 bits.
constexpr std::size_t MaxTransfer = 1u << 30;
// One second in the 100-nanosecond units of a FILETIME.
constexpr std::uint64_t FileTimeSecond = 10'000'000;
constexpr DWORD ReplacingMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// 1970-01-01 00:00 UTC, when Unix times begin, in FILETIME's units since 1601.
constexpr std::uint64_t UnixEpochTicks = 116'444'736'000'000'000;

std::uint64_t TicksOf(const FILETIME& Time) {
  return (static_cast<std::uint64_t>(Time.dwHighDateTime) << 32) | Time.dwLowDateTime;
}

// A FILETIME, in 100-nanosecond units since 1601, as seconds and nanoseconds since 1970.
FileTime TimeOf(const FILETIME& Time) {
  const auto ticks = static_cast<std::int64_t>(TicksOf(Time) - UnixEpochTicks);
  const auto second = static_cast<std::int64_t>(FileTimeSecond);
  std::int64_t seconds = ticks / second;
  std::int64_t rest = ticks % second;
  if (rest < 0) {
    rest += second;
    --seconds;
  }
  return {seconds, static_cast<std::int32_t>(rest * 100)};
}

// The system's way of saying that no file or folder of that name is there.
bool IsNotThere(DWORD Code) {
  return Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND;
}

// Whether Code says that the file is in use: another program holds it open and, by the
// sharing it chose, lets no one else do what was asked, or holds a lock on the part asked for.
bool IsInUse(DWORD Code) {
  return Code == ERROR_SHARING_VIOLATION || Code == ERROR_LOCK_VIOLATION;
}

[[noreturn]] void RaiseCode(DWORD Code) {
  if (IsInUse(Code)) RaiseInUse(NumberForSystemCode(Code));
  Raise(NumberForSystemCode(Code));
}

[[noreturn]] void RaiseLastError() {
  RaiseCode(GetLastError());
}

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// UTF-16 text of a UTF-8 path, as it stands. A path holding a NUL character (which the
// system would silently cut, opening a different file) or bytes that are no UTF-8 fails
// with 52.
std::wstring Utf16(const std::string& Path) {
  if (Path.find('\0') != std::string::npos) Raise(ErrBadFileName);
  if (Path.empty()) return {};
  if (Path.size() > INT_MAX) Raise(ErrBadFileName);
  const int size = static_cast<int>(Path.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(), size, nullptr, 0);
  if (length <= 0) Raise(ErrBadFileName);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(), size, wide.data(), length);
  return wide;
}

// Utf16(Path), or nothing for a path that no file can have: for names that are compared,
// and for the tests that never fail.
std::optional<std::wstring> Utf16OrNothing(std::string_view Path) {
  try {
    return Utf16(std::string(Path));
  } catch (const ConverterError&) {
    // A path that cannot be converted names nothing.
    return std::nullopt;
  }
}

// A path with a prefix that the system takes as it stands: "\\?\" (the extended form),
// "\\.\" (a device), "\??\" (the system's own name space).
bool HasOwnPrefix(std::wstring_view Path) {
  return Path.starts_with(L"\\\\?\\") || Path.starts_with(L"\\\\.\\") ||
         Path.starts_with(L"\\??\\");
}

// A path that names the same place whatever the working folder and the current drive:
// "X:\..." or "\\..." (a share, or a path with a prefix of its own), with either separator.
bool IsFull(std::wstring_view Path) {
  if (Path.size() >= 3 && Path[1] == L':' && IsSeparator(Path[2])) return true;
  return Path.size() >= 2 && IsSeparator(Path[0]) && IsSeparator(Path[1]);
}

// The full path that the system makes of Path, as GetFullPathNameW resolves it: from the
// working folder (or the drive's own) for a relative path, "/" as "\\", doubled separators
// and "." and ".." components resolved, dots and spaces at the end of the last component
// dropped. Nothing when it cannot; the system's call then says why.
std::optional<std::wstring> FullPathOf(const std::wstring& Path) {
  // GetFullPathNameW has no limit of its own: given too small a buffer, it asks for more.
  std::wstring full(Path.size() + MAX_PATH, L'\0');
  for (;;) {
    if (full.size() > MAXDWORD) return std::nullopt;
    const DWORD length =
        GetFullPathNameW(Path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::nullopt;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

// SystemPath of a path already in UTF-16: for paths that the file layer composes of a
// folder and a name.
std::wstring SystemForm(std::wstring Path, std::size_t Limit = MaxPathLength) {
  // Resolving a full path never makes it longer: a short one reaches the system as it is.
  if (Path.empty() || HasOwnPrefix(Path) || (Path.size() < Limit && IsFull(Path))) return Path;
  const std::optional<std::wstring> full = FullPathOf(Path);
  if (!full || (Path.size() < Limit && full->size() < Limit)) return Path;
  return ExtendedPath(*full);
}

// The path that the system's calls are given for the UTF-8 Path (SystemPath); fails with 52
// as Utf16 does.
std::wstring Wide(const std::string& Path, std::size_t Limit = MaxPathLength) {
  return SystemForm(Utf16(Path), Limit);
}

// UTF-8 text of a name from the system; nothing for a name that is not valid UTF-16 (a lone
// surrogate), which no UTF-8 path could name again.
std::optional<std::string> Utf8(const std::wstring& Text) {
  if (Text.empty()) return std::string();
  const int size = static_cast<int>(Text.size());
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Text.data(), size, nullptr,
                                         0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Text.data(), size, text.data(), length,
                      nullptr, nullptr);
  return text;
}

// The folder part of Path, with its separator: "" for a bare name, "C:" for "C:x".
std::wstring FolderOfPath(const std::wstring& Path) {
  const std::size_t separator = Path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? std::wstring() : Path.substr(0, separator + 1);
}

// Path as a folder that names can be appended to.
std::wstring AsFolder(std::wstring Path) {
  if (!Path.empty() && !IsSeparator(Path.back()) && Path.back() != L':') Path += L'\\';
  return Path;
}

// A missing file is "File not found" where its folder exists and "Path not found" where
// the folder itself is missing.
[[noreturn]] void RaiseForFile(DWORD Code, const std::wstring& Path) {
  if (Code == ERROR_FILE_NOT_FOUND) {
    const std::wstring folder = FolderOfPath(Path);
    if (!folder.empty() && GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES &&
        IsNotThere(GetLastError())) {
      Raise(ErrPathNotFound);
    }
    Raise(ErrFileNotFound);
  }
  RaiseCode(Code);
}

// The attributes of Path; nothing when nothing of that name is there; a failure when it
// could not be checked.
std::optional<WIN32_FILE_ATTRIBUTE_DATA> AttributesOf(const std::wstring& Path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(Path.c_str(), GetFileExInfoStandard, &data)) return data;
  const DWORD code = GetLastError();
  if (IsNotThere(code)) return std::nullopt;
  RaiseCode(code);
}

// A plain file: neither a folder nor a device (NUL, CON).
bool IsPlain(DWORD Attributes) {
  return (Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// A handle that closes itself on every way out; Close reports what the final close reports.
class SystemFile {
 public:
  explicit SystemFile(HANDLE Opened) : Value(Opened) {}
  SystemFile(SystemFile&& Other) noexcept : Value(Other.Value) {
    Other.Value = INVALID_HANDLE_VALUE;
  }
  SystemFile& operator=(SystemFile&&) = delete;
  SystemFile(const SystemFile&) = delete;
  ~SystemFile() {
    if (Value != INVALID_HANDLE_VALUE) CloseHandle(Value);
  }

  HANDLE Get() const { return Value; }
  void Close() {
    const HANDLE value = Value;
    Value = INVALID_HANDLE_VALUE;
    if (!CloseHandle(value)) RaiseLastError();
  }

 private:
  HANDLE Value;
};

// Lifts the read-only attribute of an existing file for as long as it lives, so that the
// file can be replaced or deleted, and puts it back unless released (the file is gone or
// replaced by then).
class WritableForNow {
 public:
  explicit WritableForNow(std::wstring Target) : Path(std::move(Target)) {
    const DWORD attributes = GetFileAttributesW(Path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
      return;
    }
    if (!SetFileAttributesW(Path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      RaiseLastError();
    }
    Old = attributes;
  }
  WritableForNow(const WritableForNow&) = delete;
  WritableForNow& operator=(const WritableForNow&) = delete;
  ~WritableForNow() {
    if (Old) SetFileAttributesW(Path.c_str(), *Old);
  }
  void Release() { Old.reset(); }

 private:
  std::wstring Path;
  std::optional<DWORD> Old;
};

// Deletes a file, read-only or not; false when it could not. OtherName, when given, is a
// second name of the same file (a hard link), which keeps the file's read-only attribute.
bool DeleteAnyFile(const std::wstring& Path, const std::wstring& OtherName = {}) {
  if (DeleteFileW(Path.c_str())) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = GetFileAttributesW(Path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return false;
  }
  // The attribute belongs to the file, not to the name: lifted for the removal, and given
  // back to the file's other name.
  SetFileAttributesW(Path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  const bool deleted = DeleteFileW(Path.c_str()) != 0;
  if (!deleted) {
    SetFileAttributesW(Path.c_str(), attributes);
  } else if (!OtherName.empty()) {
    SetFileAttributesW(OtherName.c_str(), attributes);
  }
  return deleted;
}

// Removes a file when it goes out of scope, once armed and unless released: the clean-up of
// a scratch file on every way out. A failing removal leaves the file; the failure that led
// here is the one reported.
class RemoveOnExit {
 public:
  RemoveOnExit() = default;
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  ~RemoveOnExit() {
    if (Armed) DeleteAnyFile(Path, LinkedTo);
  }
  // Target is to be removed; a hard link of the file LinkedTo when that is given.
  void Arm(std::wstring Target, std::wstring Link = {}) {
    Path = std::move(Target);
    LinkedTo = std::move(Link);
    Armed = true;
  }
  void Release() { Armed = false; }
  const std::wstring& Name() const { return Path; }

 private:
  std::wstring Path;
  std::wstring LinkedTo;
  bool Armed = false;
};

// The record that makes a ReadFile or WriteFile call on a handle opened for synchronous use
// read or write at Position.
OVERLAPPED PlaceAt(std::int64_t Position) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(Position) & 0xFFFFFFFFu);
  place.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(Position) >> 32);
  return place;
}

// Writes all of Bytes: at the file's position, or from Position on when that is given.
void WriteAll(const SystemFile& File, std::span<const std::uint8_t> Bytes,
              std::optional<std::int64_t> Position = std::nullopt) {
  const std::uint8_t* at = Bytes.data();
  std::size_t left = Bytes.size();
  while (left > 0) {
    OVERLAPPED place = PlaceAt(Position.value_or(0));
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min(left, MaxTransfer));
    if (!WriteFile(File.Get(), at, size, &written, Position ? &place : nullptr)) RaiseLastError();
    if (written == 0) Raise(ErrDiskFull);  // a plain file takes no bytes only when full
    at += written;
    left -= written;
    if (Position) *Position += written;
  }
}

enum class Durable { Yes, No };

// Creates a scratch file beside Path that no other file has, for writing; Scratch is armed
// with its name.
SystemFile CreateScratch(const std::string& Path, RemoveOnExit& Scratch) {
  for (int attempt = 1;; ++attempt) {
    std::wstring name = Wide(ScratchNameBeside(Path));
    const HANDLE opened = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS && attempt < ScratchNameAttempts) continue;
      RaiseForFile(code, Wide(Path));
    }
    SystemFile file(opened);
    Scratch.Arm(std::move(name));
    return file;
  }
}

// Completes the written scratch file File of Scratch: flushed to the disk when Syncing says
// so, closed, and carrying the attributes Kept (of the file it replaces).
void FinishScratch(SystemFile& File, const RemoveOnExit& Scratch, DWORD Kept, Durable Syncing) {
  if (Syncing == Durable::Yes && !FlushFileBuffers(File.Get())) RaiseLastError();
  File.Close();
  if ((Kept & KeptAttributes) != 0 &&
      !SetFileAttributesW(Scratch.Name().c_str(), Kept & KeptAttributes)) {
    RaiseLastError();
  }
}

// Writes Bytes into a new scratch file beside Path, completed as FinishScratch does.
void WriteScratch(const std::string& Path, std::span<const std::uint8_t> Bytes, DWORD Kept,
                  Durable Syncing, RemoveOnExit& Scratch) {
  SystemFile file = CreateScratch(Path, Scratch);
  WriteAll(file, Bytes);
  FinishScratch(file, Scratch, Kept, Syncing);
}

// Moves the complete file From over the existing file To. With its read-only attribute
// lifted, what makes Windows refuse to replace a file with "access denied" is, most often,
// that another program has it open (whatever sharing that program allows): the report says
// so. A reader that holds the file for a moment (the frames window reading a frame or a
// bitmap, a virus scanner) is waited for: the move is tried again for about a third of a
// second before it fails.
void MoveOver(const std::wstring& From, const std::wstring& To) {
  WritableForNow target(To);
  DWORD wait = 10;  // milliseconds, doubled after each refusal: 310 in all
  while (!MoveFileExW(From.c_str(), To.c_str(), ReplacingMove)) {
    const DWORD code = GetLastError();
    if ((code == ERROR_ACCESS_DENIED || IsInUse(code)) && wait <= 160) {
      Sleep(wait);
      wait *= 2;
      continue;
    }
    if (code == ERROR_ACCESS_DENIED) RaiseInUse(ErrPermissionDenied);
    RaiseForFile(code, To);
  }
  target.Release();
}

// Gives the complete scratch file From the name To unless something has that name; false
// then, with From left as it was. The move fails as an exclusive create does.
bool NameWithoutReplacing(const std::wstring& From, const std::wstring& To) {
  if (MoveFileExW(From.c_str(), To.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  RaiseForFile(code, To);
}

// The identity of the file or folder at Path, in the system's form; nothing when it is not
// there.
std::optional<FileIdentity> IdentityOfSystemPath(const std::wstring& Path) {
  // Folders open only with backup semantics.
  const HANDLE opened = CreateFileW(Path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    if (IsNotThere(GetLastError())) return std::nullopt;
    RaiseLastError();
  }
  SystemFile file(opened);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.Get(), &info)) RaiseLastError();
  return FileIdentity{info.dwVolumeSerialNumber,
                      static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// Whether two paths name one file (two hard links of it).
bool SameFile(const std::wstring& A, const std::wstring& B) {
  const std::optional<FileIdentity> a = IdentityOfSystemPath(A);
  const std::optional<FileIdentity> b = IdentityOfSystemPath(B);
  return a && b && *a == *b;
}

// The error numbers of a file system without hard links (FAT, exFAT, some network shares).
bool LacksHardLinks(DWORD Code) {
  return Code == ERROR_NOT_SUPPORTED || Code == ERROR_INVALID_FUNCTION ||
         Code == ERROR_TOO_MANY_LINKS || Code == ERROR_CALL_NOT_IMPLEMENTED;
}

// Opens the existing file Path with the right to delete it, which renaming any name of it
// needs too, sharing everything. Another program that holds the file open without letting
// others delete it makes this fail with a sharing violation, as it would make the rename and
// the removal of every name of the file fail; and while this handle is open, no program can
// open the file that way.
SystemFile OpenForRenaming(const std::wstring& Path) {
  const HANDLE opened =
      CreateFileW(Path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) RaiseForFile(GetLastError(), Path);
  return SystemFile(opened);
}

// Makes the file at Path (attributes Old) the backup: a second name for it first, moved over
// Backup, so that Path keeps the old file until the new one takes its place. Where the file
// system has no hard links, the backup is a flushed copy.
void KeepAsBackup(const std::string& Path, DWORD Old, const std::string& Backup) {
  const std::wstring path = Wide(Path);
  const std::wstring backup = Wide(Backup);
  // A run killed after making the backup and before putting the new file in place leaves
  // both names on the old file: the backup is then made already.
  if (SameFile(path, backup)) return;
  RemoveOnExit scratch;
  // A second name of a file that another program holds without sharing its deletion could
  // be neither moved over the backup nor removed again: that program is found out before
  // the name is made, and kept from opening the file so until the backup is in place. Closed
  // before the scratch name is removed on a failure (it is declared after it).
  const SystemFile claim = OpenForRenaming(path);
  for (int attempt = 1;; ++attempt) {
    std::wstring name = Wide(ScratchNameBeside(Backup));
    if (CreateHardLinkW(name.c_str(), path.c_str(), nullptr)) {
      scratch.Arm(std::move(name), path);
      break;
    }
    const DWORD code = GetLastError();
    if (LacksHardLinks(code)) {
      std::vector<std::uint8_t> bytes;
      ReadWholeFile(Path, bytes, LLONG_MAX, ErrOutOfMemory);
      WriteScratch(Backup, bytes, Old, Durable::Yes, scratch);
      break;
    }
    if (code != ERROR_ALREADY_EXISTS || attempt == ScratchNameAttempts) RaiseForFile(code, path);
  }
  MoveOver(scratch.Name(), backup);
  scratch.Release();
}

// The plain file Path, its attributes; nothing when nothing is there; 75 for a folder or a
// device in the way.
std::optional<DWORD> ExistingPlainFile(const std::wstring& Path) {
  const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = AttributesOf(Path);
  if (!data) return std::nullopt;
  if (!IsPlain(data->dwFileAttributes)) Raise(ErrPathFileAccess);
  return data->dwFileAttributes;
}

// Gives the complete scratch file of Scratch the name Path: over the file there when Old
// says there was one, else without replacing (and as a whole over a file that took the name
// meanwhile).
void PutInPlace(RemoveOnExit& Scratch, const std::wstring& Path, const std::optional<DWORD>& Old) {
  if (Old || !NameWithoutReplacing(Scratch.Name(), Path)) {
    if (!Old && !ExistingPlainFile(Path)) Raise(ErrFileExists);
    MoveOver(Scratch.Name(), Path);
  }
  Scratch.Release();
}

// The durable save's last steps, once the new file is complete and flushed under the name
// of Scratch: the old file (attributes Old, when there was one) becomes Backup when that is
// given, and the new file takes its place.
void PutInPlaceDurably(RemoveOnExit& Scratch, const std::string& Path,
                       const std::optional<DWORD>& Old, const std::string& Backup) {
  const std::wstring path = Wide(Path);
  const bool linked = Old && !Backup.empty();
  if (linked) KeepAsBackup(Path, *Old, Backup);
  MoveOver(Scratch.Name(), path);
  Scratch.Release();
  // The backup may be a second name of the old file, whose read-only attribute the move
  // lifted with the sprite path's: given back.
  if (linked && (*Old & FILE_ATTRIBUTE_READONLY) != 0 &&
      !SetFileAttributesW(Wide(Backup).c_str(), *Old & KeptAttributes)) {
    RaiseLastError();
  }
}

// The entries of Folder (the working folder when empty; UTF-16 as given, not yet in the
// system's form), given to Each with their name and listing data; false when the folder is
// not there. A failing search raises the number of
// its cause with Source Failing.
template <typename EachEntry>
bool ForEachEntry(const std::wstring& Folder, const std::string& Failing, EachEntry Each) {
  WIN32_FIND_DATAW entry{};
  const HANDLE search =
      FindFirstFileExW(SystemForm(AsFolder(Folder) + L"*").c_str(), FindExInfoBasic, &entry,
                       FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;  // no entries at all: a drive's empty root
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY) return false;
    Raise(NumberForSystemCode(code), Failing);
  }
  const auto closeSearch = [](HANDLE Open) { FindClose(Open); };
  std::unique_ptr<void, decltype(closeSearch)> open(search, closeSearch);
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    Each(name, entry);
  } while (FindNextFileW(search, &entry));
  const DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) Raise(NumberForSystemCode(code), Failing);
  return true;
}

// Gives Each the bare name of every plain file in Folder (the working folder when empty)
// that Wanted accepts, with its modification time (of what a link leads to); nothing when the
// folder is not there. A folder that cannot be listed, or a wanted link in it that cannot
// be followed, fails with Source = Folder.
template <typename EachFile>
void ForEachPlainFile(const std::string& Folder,
                      const std::function<bool(std::string_view Name)>& Wanted, EachFile Each) {
  const std::optional<std::wstring> folder = Utf16OrNothing(Folder);
  if (!folder) return;
  const std::string source = Folder.empty() ? std::string(AppTitle) : Folder;
  ForEachEntry(*folder, source, [&](const std::wstring& Name, const WIN32_FIND_DATAW& Entry) {
    std::optional<std::string> name = Utf8(Name);
    if (!name || !Wanted(*name)) return;
    DWORD attributes = Entry.dwFileAttributes;
    FILETIME modified = Entry.ftLastWriteTime;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A link: what it leads to counts.
      try {
        const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data =
            AttributesOf(SystemForm(AsFolder(*folder) + Name));
        if (!data) return;
        attributes = data->dwFileAttributes;
        modified = data->ftLastWriteTime;
      } catch (const ConverterError& error) {
        Raise(error.Number, source);
      }
    }
    if (IsPlain(attributes)) Each(std::move(*name), modified);
  });
}

// The drive letter that Path starts with ("C" of "C:\Pics"), upper case; nothing for a path
// without one.
std::optional<char> DriveOf(const std::string& Path) {
  if (Path.size() < 2 || Path[1] != ':') return std::nullopt;
  const char letter = Path[0];
  if (letter >= 'a' && letter <= 'z') return static_cast<char>(letter - 'a' + 'A');
  if (letter >= 'A' && letter <= 'Z') return letter;
  return std::nullopt;
}

// Opens the plain file at Path for reading and gives its length, which must not pass
// MaxLength (else TooLongNumber, Source Path).
SystemFile OpenForReading(const std::string& Path, std::int64_t MaxLength,
                          std::int32_t TooLongNumber, std::int64_t& Length) {
  const std::wstring path = Wide(Path);
  if (path.empty()) Raise(ErrFileNotFound);
  // Reading a device (CON, a pipe) may wait forever: only plain files are read.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    RaiseForFile(GetLastError(), path);
  }
  if (!IsPlain(data.dwFileAttributes)) Raise(ErrPathFileAccess);
  const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (opened == INVALID_HANDLE_VALUE) RaiseForFile(GetLastError(), path);
  SystemFile file(opened);
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) Raise(ErrPathFileAccess);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size)) RaiseLastError();
  Length = size.QuadPart;
  if (Length > MaxLength) Raise(TooLongNumber, Path);
  return file;
}

// The working folder is not given in the extended form: a program whose working folder has
// the "\\?\" prefix would pass it on to every relative path, in its children too.
enum class Extended { Yes, No };

// The wide form of a folder's Path for the two tests that answer with a number instead of
// raising; the number when there is none (an empty path is no folder).
std::variant<std::wstring, std::int32_t> WideFolderOrNumber(const std::string& Path,
                                                            Extended Form) {
  try {
    std::wstring path = Form == Extended::Yes ? Wide(Path) : Utf16(Path);
    if (path.empty()) return ErrPathNotFound;
    return path;
  } catch (const ConverterError& error) {
    return error.Number;
  }
}

}  // namespace

std::wstring ExtendedPath(std::wstring_view FullPath) {
  if (HasOwnPrefix(FullPath)) return std::wstring(FullPath);
  const wchar_t letter = FullPath.empty() ? L'\0' : static_cast<wchar_t>(FullPath[0] | 0x20);
  const bool drive = FullPath.size() >= 3 && letter >= L'a' && letter <= L'z' &&
                     FullPath[1] == L':' && FullPath[2] == L'\\';
  if (drive) return L"\\\\?\\" + std::wstring(FullPath);
  if (FullPath.size() > 2 && FullPath.starts_with(L"\\\\")) {
    return L"\\\\?\\UNC" + std::wstring(FullPath.substr(1));
  }
  return std::wstring(FullPath);
}

std::wstring SystemPath(const std::string& Path, std::size_t Limit) {
  return Wide(Path, Limit);
}

std::int32_t NumberForSystemCode(unsigned long Code) {
  switch (Code) {
    case ERROR_FILE_NOT_FOUND:
      return ErrFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ErrPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
      return ErrPermissionDenied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrFileExists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return ErrDiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ErrBadFileName;
    case ERROR_TOO_MANY_OPEN_FILES:
      return ErrTooManyFiles;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrOutOfMemory;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return ErrDeviceUnavailable;
    case ERROR_NOT_READY:
      return ErrDiskNotReady;
    case ERROR_NOT_SAME_DEVICE:
      return ErrRenameAcrossDrives;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return ErrDeviceIO;
    default:
      return ErrPathFileAccess;
  }
}

struct FileReader::Handle {
  explicit Handle(SystemFile Opened) : File(std::move(Opened)) {}
  SystemFile File;
};

FileReader::FileReader(const std::string& Path, std::int64_t MaxLength,
                       std::int32_t TooLongNumber) {
  SystemFile file = OpenForReading(Path, MaxLength, TooLongNumber, Size);
  Open = std::make_unique<Handle>(std::move(file));
}

FileReader::~FileReader() = default;

void FileReader::Close() {
  Open->File.Close();
}

void FileReader::ReadAt(std::int64_t Position, std::span<std::uint8_t> Into) {
  std::uint8_t* into = Into.data();
  std::size_t left = Into.size();
  while (left > 0) {
    OVERLAPPED at = PlaceAt(Position);
    DWORD got = 0;
    const DWORD size = static_cast<DWORD>(std::min(left, MaxTransfer));
    if (!ReadFile(Open->File.Get(), into, size, &got, &at)) {
      const DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) Raise(ErrInputPastEnd);
      RaiseCode(code);
    }
    if (got == 0) Raise(ErrInputPastEnd);  // the file became shorter meanwhile
    into += got;
    left -= got;
    Position += got;
  }
}

// The file of a FileInPieces: always a scratch file beside its target, given its name at
// the commit (PutInPlace, or PutInPlaceDurably).
struct FileInPieces::Handle {
  Handle(const std::string& Path, std::optional<DWORD> Status)
      : Old(Status), File(CreateScratch(Path, Scratch)) {}

  std::optional<DWORD> Old;  // the attributes of the file at Path when begun (Finish::Whole)
  RemoveOnExit Scratch;      // removed unless committed, after File is closed
  SystemFile File;
};

FileInPieces::FileInPieces(const std::string& Path, Finish How) : Target(Path) {
  const std::wstring path = Wide(Path);
  if (path.empty()) Raise(ErrBadFileName);
  std::optional<DWORD> old;
  if (How == Finish::Whole) old = ExistingPlainFile(path);
  Open.reset(new Handle(Path, old));
}

FileInPieces::~FileInPieces() = default;

void FileInPieces::Append(std::span<const std::uint8_t> Bytes) {
  WriteAll(Open->File, Bytes);
  Written += static_cast<std::int64_t>(Bytes.size());
}

void FileInPieces::WriteAt(std::int64_t Position, std::span<const std::uint8_t> Bytes) {
  assert(Position >= 0 && Position + static_cast<std::int64_t>(Bytes.size()) <= Written);
  WriteAll(Open->File, Bytes, Position);
  // The write moved the file's position: back to the end, where Append goes on.
  LARGE_INTEGER none{};
  if (!SetFilePointerEx(Open->File.Get(), none, nullptr, FILE_END)) RaiseLastError();
}

void FileInPieces::Commit() {
  Handle& open = *Open;
  FinishScratch(open.File, open.Scratch, open.Old.value_or(0), Durable::No);
  PutInPlace(open.Scratch, Wide(Target), open.Old);
}

void FileInPieces::CommitDurably(const std::string& Backup) {
  Handle& open = *Open;
  Wide(Backup);  // a backup path that no file can have fails before anything changes
  const std::optional<DWORD> old = ExistingPlainFile(Wide(Target));
  FinishScratch(open.File, open.Scratch, old.value_or(0), Durable::Yes);
  PutInPlaceDurably(open.Scratch, Target, old, Backup);
}

void FileInPieces::Discard() {
  Handle& open = *Open;
  open.File.Close();
  const std::wstring name = open.Scratch.Name();
  open.Scratch.Release();
  if (!DeleteAnyFile(name)) RaiseLastError();
  Open.reset();
}

bool MatchesWildcard(std::string_view Pattern, std::string_view Name) {
  // Compared in UTF-16, where the system's case folding applies to every letter, not only
  // to ASCII ones; "?" stands for one UTF-16 unit, as in the system's own searches.
  const std::optional<std::wstring> pattern = Utf16OrNothing(Pattern);
  const std::optional<std::wstring> name = Utf16OrNothing(Name);
  if (!pattern || !name) return false;
  return MatchWildcard(std::wstring_view(*pattern), std::wstring_view(*name),
                       [](wchar_t A, wchar_t B) {
                         return A == B || CompareStringOrdinal(&A, 1, &B, 1, TRUE) == CSTR_EQUAL;
                       });
}

bool SameFileName(std::string_view A, std::string_view B) {
  if (A == B) return true;
  const std::optional<std::wstring> a = Utf16OrNothing(A);
  const std::optional<std::wstring> b = Utf16OrNothing(B);
  if (!a || !b || a->size() > INT_MAX || b->size() > INT_MAX) return false;
  return CompareStringOrdinal(a->data(), static_cast<int>(a->size()), b->data(),
                              static_cast<int>(b->size()), TRUE) == CSTR_EQUAL;
}

std::optional<FileIdentity> IdentityOf(const std::string& Path) {
  const std::optional<std::wstring> path = Utf16OrNothing(Path);
  if (!path || path->empty()) return std::nullopt;
  return IdentityOfSystemPath(SystemForm(*path));
}

bool IsPlainFile(const std::string& Path) {
  const std::optional<std::wstring> path = Utf16OrNothing(Path);
  if (!path || path->empty()) return false;
  const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = AttributesOf(SystemForm(*path));
  return data && IsPlain(data->dwFileAttributes);
}

std::vector<std::string> ListPlainFiles(const std::string& Folder,
                                        const std::function<bool(std::string_view Name)>& Wanted) {
  std::vector<std::string> names;
  ForEachPlainFile(Folder, Wanted,
                   [&](std::string Name, const FILETIME&) { names.push_back(std::move(Name)); });
  return names;
}

std::vector<ListedFile> ListPlainFilesWithTimes(
    const std::string& Folder, const std::function<bool(std::string_view Name)>& Wanted) {
  std::vector<ListedFile> files;
  ForEachPlainFile(Folder, Wanted, [&](std::string Name, const FILETIME& Modified) {
    files.push_back({std::move(Name), TimeOf(Modified)});
  });
  return files;
}

std::optional<FileTime> ModificationTime(const std::string& Path) {
  const std::optional<std::wstring> path = Utf16OrNothing(Path);
  if (!path || path->empty()) return std::nullopt;
  const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = AttributesOf(SystemForm(*path));
  if (!data || !IsPlain(data->dwFileAttributes)) return std::nullopt;
  return TimeOf(data->ftLastWriteTime);
}

std::optional<std::string> LocalTimeText(FileTime Time) {
  const std::int64_t seconds =
      Time.Seconds + static_cast<std::int64_t>(UnixEpochTicks / FileTimeSecond);
  // FILETIME counts from 1601 in 64 bits.
  if (seconds < 0 || seconds > static_cast<std::int64_t>(MAXLONGLONG / FileTimeSecond) - 1) {
    return std::nullopt;
  }
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds) * FileTimeSecond +
                              static_cast<std::uint64_t>(Time.Nanoseconds / 100);
  const FILETIME utc{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  // The time zone's rules for that date, daylight saving time included.
  if (!FileTimeToSystemTime(&utc, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    return std::nullopt;
  }
  return DateAndMinute(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute);
}

void RemoveStaleScratchFiles(const std::string& Folder,
                             const std::function<bool(std::string_view Name)>& Owned,
                             const std::vector<std::string>& Linked) {
  const std::optional<std::wstring> folder = Utf16OrNothing(Folder);
  if (!folder) return;
  std::vector<std::wstring> linked;
  for (const std::string& path : Linked) {
    if (const std::optional<std::wstring> wide = Utf16OrNothing(path)) {
      linked.push_back(SystemForm(*wide));
    }
  }
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // Each stale file, with the other name that takes its read-only attribute back when it is
  // a second name of a linked file.
  std::vector<std::pair<std::wstring, std::wstring>> stale;
  const auto linkedTo = [&](const std::wstring& Path) -> std::wstring {
    for (const std::wstring& other : linked) {
      try {
        if (SameFile(Path, other)) return other;
      } catch (const ConverterError&) {
        // A file that cannot be checked is not known to be that one.
      }
    }
    return {};
  };
  try {
    ForEachEntry(*folder, AppTitle, [&](const std::wstring& Name, const WIN32_FIND_DATAW& Entry) {
      const std::optional<std::string> name = Utf8(Name);
      if (!name) return;
      const std::optional<std::string_view> owner = ScratchFileOwner(*name);
      if (!owner || !Owned(*owner) || !IsPlain(Entry.dwFileAttributes)) return;
      std::wstring path = SystemForm(AsFolder(*folder) + Name);
      std::wstring other = linkedTo(path);
      if (!other.empty() ||
          TicksOf(Entry.ftLastWriteTime) + StaleScratchSeconds * FileTimeSecond < TicksOf(now)) {
        stale.emplace_back(std::move(path), std::move(other));
      }
    });
  } catch (const ConverterError&) {
    // Nothing to remove that can be found; what was found before is removed.
  }
  for (const auto& [path, other] : stale) DeleteAnyFile(path, other);
}

std::int32_t FolderError(const std::string& Path) {
  const auto wide = WideFolderOrNumber(Path, Extended::Yes);
  if (const auto* number = std::get_if<std::int32_t>(&wide)) return *number;
  const std::wstring& path = std::get<std::wstring>(wide);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    return IsNotThere(code) ? ErrPathNotFound : NumberForSystemCode(code);
  }
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ErrPathNotFound;
}

std::int32_t SetWorkingFolder(const std::string& Path) {
  const auto wide = WideFolderOrNumber(Path, Extended::No);
  if (const auto* number = std::get_if<std::int32_t>(&wide)) return *number;
  const std::wstring& path = std::get<std::wstring>(wide);
  if (!SetCurrentDirectoryW(path.c_str())) {
    const DWORD code = GetLastError();
    return IsNotThere(code) || code == ERROR_DIRECTORY ? ErrPathNotFound
                                                       : NumberForSystemCode(code);
  }
  // Each drive keeps its own current folder in the variable "=X:", as the C runtime's chdir
  // sets it: "X:" alone names that folder later (SetCurrentDrive, DriveCurrentFolder).
  std::wstring current(MAX_PATH, L'\0');
  const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
  if (length > 0 && length < current.size() && current[1] == L':') {
    current.resize(length);
    const wchar_t variable[] = {L'=', static_cast<wchar_t>(std::towupper(current[0])), L':', L'\0'};
    SetEnvironmentVariableW(variable, current.c_str());
  }
  return 0;
}

std::int32_t SetCurrentDrive(const std::string& Path) {
  const std::optional<char> drive = DriveOf(Path);
  if (!drive) return 0;
  // "X:" alone names the drive's own current folder: moving there makes the drive current.
  // Where that folder is gone, the drive's root tells whether the drive is there and ready.
  const wchar_t name[] = {static_cast<wchar_t>(*drive), L':', L'\0'};
  const wchar_t root[] = {static_cast<wchar_t>(*drive), L':', L'\\', L'\0'};
  if (SetCurrentDirectoryW(name) || SetCurrentDirectoryW(root)) return 0;
  return ErrDeviceUnavailable;
}

std::vector<char> DriveLetters() {
  const DWORD drives = GetLogicalDrives();
  std::vector<char> letters;
  for (int i = 0; i < 26; ++i) {
    if ((drives & (1u << i)) != 0) letters.push_back(static_cast<char>('A' + i));
  }
  return letters;
}

std::string DriveCurrentFolder(char Drive) {
  const wchar_t name[] = {static_cast<wchar_t>(Drive), L':', L'\0'};
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(name, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) RaiseLastError();
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  const std::optional<std::string> text = Utf8(full);
  if (!text) Raise(ErrBadFileName);
  return *text;
}

void MakeFolder(const std::string& Path) {
  const std::wstring path = Wide(Path, FolderPathLength);
  if (CreateDirectoryW(path.c_str(), nullptr)) return;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) Raise(ErrPathFileAccess);
  if (IsNotThere(code)) Raise(ErrPathNotFound);
  RaiseCode(code);
}

std::string ProgramFolder() {
  std::wstring program(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0) return {};
    if (length < program.size()) {
      program.resize(length);
      break;
    }
    if (program.size() >= 32768) return {};  // longer than any path the system has
    program.resize(program.size() * 2);
  }
  const std::size_t separator = program.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return {};
  return Utf8(program.substr(0, separator)).value_or(std::string());
}

}  // namespace palimor
