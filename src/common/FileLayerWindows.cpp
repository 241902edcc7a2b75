// The file layer on Windows. Every path in the program is UTF-8; here it becomes UTF-16 and
// goes to the wide calls of the system, because the narrow ones read a path in the ANSI code
// page, in which most names beyond ASCII cannot be written at all.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <random>

#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace palimor {

namespace {

// The attributes that a file keeps when a replacement takes its place.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The error number for a failure that the system reported by its own number.
std::int32_t NumberForSystemError(DWORD Code) {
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

// The error number for a failure that the C runtime reported in errno.
std::int32_t NumberForErrno(int Code) {
  switch (Code) {
    case ENOENT:
      return ErrFileNotFound;
    case ENOTDIR:
      return ErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrPermissionDenied;
    case ENOSPC:
    case EFBIG:
      return ErrDiskFull;
    case EEXIST:
      return ErrFileExists;
    case ENAMETOOLONG:
    case EINVAL:
      return ErrBadFileName;
    case EMFILE:
    case ENFILE:
      return ErrTooManyFiles;
    case EIO:
      return ErrDeviceIO;
    case ENOMEM:
      return ErrOutOfMemory;
    case ENODEV:
    case ENXIO:
      return ErrDeviceUnavailable;
    case EXDEV:
      return ErrRenameAcrossDrives;
    default:
      return ErrPathFileAccess;
  }
}

[[noreturn]] void RaiseSystemError() {
  Raise(NumberForSystemError(GetLastError()));
}

// The C runtime keeps the system's own number beside errno; it tells a missing folder from
// a missing file where errno says ENOENT for both.
[[noreturn]] void RaiseRuntimeError() {
  const int code = errno;
  const unsigned long system = _doserrno;
  if (code == ENOENT && system != 0) Raise(NumberForSystemError(system));
  Raise(NumberForErrno(code));
}

// UTF-16 text of a UTF-8 path. A path holding a NUL character (which the system would
// silently cut, opening a different file) or bytes that are no UTF-8 fails with 52.
std::wstring Wide(const std::string& Path) {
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

// Wide(Path), or nothing for a path that no file can have, for the calls that never fail.
std::optional<std::wstring> WideOrNothing(const std::string& Path) {
  try {
    return Wide(Path);
  } catch (const ConverterError&) {
    // A path that cannot be converted names nothing.
    return std::nullopt;
  }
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

std::optional<WIN32_FILE_ATTRIBUTE_DATA> AttributesOf(const std::wstring& Path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return data;
}

// A plain file: neither a folder nor a device. Devices such as NUL and CON answer as a
// file of no attributes at all, or not at all.
bool IsPlainFileAt(const std::wstring& Path) {
  const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = AttributesOf(Path);
  if (!data || (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  return (data->dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
}

// Removes a file when it goes out of scope, unless released.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::wstring Target) : Path(std::move(Target)) {}
  ~RemoveOnExit() {
    if (Armed) DeleteFileW(Path.c_str());
  }
  void Release() { Armed = false; }

 private:
  std::wstring Path;
  bool Armed = true;
};

// A name beside Path that no file has yet, for the scratch file of a replacement.
std::string ScratchNameBeside(const std::string& Path) {
  static std::mt19937_64 generator{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string suffix = ".~";
  std::uint64_t value = generator();
  for (int i = 0; i < 12; ++i, value >>= 4) suffix += digits[value & 15];
  return Path + suffix + ".tmp";
}

// Takes the handle over, so that it is closed before a caller's clean-up removes the file.
void WriteAndClose(FileHandle File, std::span<const std::uint8_t> Bytes) {
  if (!Bytes.empty()) File.Write(Bytes.data(), Bytes.size());
  File.Close();
}

// Moves From over To. Windows refuses to replace a read-only file, so its read-only
// attribute is lifted for the move and, like its other attributes, given to the file that
// takes its place; when the move fails, To keeps its attributes.
void ReplaceFile(const std::wstring& From, const std::wstring& To) {
  const DWORD old = GetFileAttributesW(To.c_str());
  // A folder of that name is never replaced.
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Raise(ErrPathFileAccess);
  }
  const bool readOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) SetFileAttributesW(To.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
  if (!MoveFileExW(From.c_str(), To.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD code = GetLastError();
    if (readOnly) SetFileAttributesW(To.c_str(), old);
    Raise(NumberForSystemError(code));
  }
  if (old != INVALID_FILE_ATTRIBUTES && (old & KeptAttributes) != 0) {
    SetFileAttributesW(To.c_str(), old & KeptAttributes);  // best effort
  }
}

// Two UTF-16 units compare equal without regard to case, as the file system compares names.
bool SameIgnoringCase(wchar_t A, wchar_t B) {
  return A == B || CompareStringOrdinal(&A, 1, &B, 1, TRUE) == CSTR_EQUAL;
}

// The names of the entries in Folder (the working folder when empty) that Keep accepts.
template <typename Predicate>
std::vector<std::string> ListFolder(const std::string& Folder, Predicate Keep) {
  std::optional<std::wstring> folder = WideOrNothing(Folder);
  if (!folder) return {};
  if (!folder->empty() && !IsSeparator(folder->back()) && folder->back() != L':') {
    *folder += L'\\';
  }
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileW((*folder + L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return {};
  std::vector<std::string> names;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (!Keep(entry.dwFileAttributes)) continue;
    if (std::optional<std::string> text = Utf8(name)) names.push_back(std::move(*text));
  } while (FindNextFileW(search, &entry));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  if (!complete) return {};
  return names;
}

}  // namespace

std::int32_t ErrorNumberFor(std::error_code Code) {
  if (Code.category() == std::system_category()) {
    return NumberForSystemError(static_cast<DWORD>(Code.value()));
  }
  const std::error_condition condition = Code.default_error_condition();
  if (condition.category() != std::generic_category()) return ErrPathFileAccess;
  return NumberForErrno(condition.value());
}

FileHandle FileHandle::OpenForReading(const std::string& Path) {
  const std::wstring path = Wide(Path);
  // Reading a device (CON, a pipe) may wait forever: only plain files are read.
  const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = AttributesOf(path);
  if (!data) RaiseSystemError();
  if ((data->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    Raise(ErrPathFileAccess);
  }
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) RaiseRuntimeError();
  FileHandle handle(file);
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
    Raise(ErrPathFileAccess);
  }
  return handle;
}

FileHandle FileHandle::CreateNew(const std::string& Path) {
  const std::wstring path = Wide(Path);
  // The C runtime's "x" mode is not exclusive here: O_EXCL is, and an existing file of that
  // name is then left as it was.
  const int descriptor =
      _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) RaiseRuntimeError();
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int code = errno;
    _close(descriptor);
    DeleteFileW(path.c_str());
    Raise(NumberForErrno(code));
  }
  return FileHandle(file);
}

FileHandle::~FileHandle() {
  if (File != nullptr) std::fclose(File);
}

void FileHandle::Read(void* Into, std::size_t Size) {
  if (std::fread(Into, 1, Size, File) != Size) {
    if (std::ferror(File)) Raise(NumberForErrno(errno));
    Raise(ErrInputPastEnd);
  }
}

void FileHandle::Write(const void* From, std::size_t Size) {
  if (std::fwrite(From, 1, Size, File) != Size) Raise(NumberForErrno(errno));
}

std::int64_t FileHandle::Length() {
  // 64-bit positions: long has 32 bits here.
  const __int64 position = _ftelli64(File);
  if (position < 0 || _fseeki64(File, 0, SEEK_END) != 0) Raise(NumberForErrno(errno));
  const __int64 length = _ftelli64(File);
  if (length < 0 || _fseeki64(File, position, SEEK_SET) != 0) Raise(NumberForErrno(errno));
  return length;
}

void FileHandle::Close() {
  std::FILE* file = File;
  File = nullptr;
  if (std::fclose(file) != 0) Raise(NumberForErrno(errno));
}

void ReadWholeFile(const std::string& Path, std::vector<std::uint8_t>& Into, std::int64_t MaxLength,
                   std::int32_t TooLongNumber) {
  FileHandle file = FileHandle::OpenForReading(Path);
  const std::int64_t length = file.Length();
  if (length > MaxLength) Raise(TooLongNumber, Path);
  OutOfMemoryAsError([&] { Into.resize(static_cast<std::size_t>(length)); });
  if (length > 0) file.Read(Into.data(), Into.size());
  file.Close();
}

void WriteWholeFile(const std::string& Path, std::span<const std::uint8_t> Bytes) {
  const std::wstring path = Wide(Path);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::optional<FileHandle> created;
    try {
      created.emplace(FileHandle::CreateNew(Path));
    } catch (const ConverterError& error) {
      // A file that appeared meanwhile is left alone here and replaced as a whole below.
      if (error.Number != ErrFileExists) throw;
    }
    if (created) {
      RemoveOnExit removal(path);
      WriteAndClose(std::move(*created), Bytes);
      removal.Release();
      return;
    }
  }
  std::string scratch;
  std::optional<FileHandle> file;
  for (int attempt = 1; !file; ++attempt) {
    scratch = ScratchNameBeside(Path);
    try {
      file.emplace(FileHandle::CreateNew(scratch));
    } catch (const ConverterError& error) {
      if (error.Number != ErrFileExists || attempt == 8) throw;
    }
  }
  const std::wstring wideScratch = Wide(scratch);
  RemoveOnExit removal(wideScratch);
  WriteAndClose(std::move(*file), Bytes);
  ReplaceFile(wideScratch, path);
  removal.Release();
}

bool IsPlainFile(const std::string& Path) {
  const std::optional<std::wstring> path = WideOrNothing(Path);
  return path && !path->empty() && IsPlainFileAt(*path);
}

bool MatchesWildcard(std::string_view Pattern, std::string_view Name) {
  // Compared in UTF-16, where the system's case folding applies to every letter, not only
  // to ASCII ones; "?" stands for one UTF-16 unit, as in the system's own searches.
  const std::optional<std::wstring> pattern = WideOrNothing(std::string(Pattern));
  const std::optional<std::wstring> name = WideOrNothing(std::string(Name));
  if (!pattern || !name) return false;
  const std::wstring& p = *pattern;
  const std::wstring& n = *name;
  // Greedy match that backtracks only to the last "*": linear in practice, never exponential.
  std::size_t i = 0, j = 0, starI = std::wstring::npos, starJ = 0;
  while (j < n.size()) {
    if (i < p.size() && p[i] == L'*') {
      starI = i++;
      starJ = j;
    } else if (i < p.size() && (p[i] == L'?' || SameIgnoringCase(p[i], n[j]))) {
      ++i;
      ++j;
    } else if (starI != std::wstring::npos) {
      i = starI + 1;
      j = ++starJ;
    } else {
      return false;
    }
  }
  while (i < p.size() && p[i] == L'*') ++i;
  return i == p.size();
}

std::vector<std::string> ListPlainFiles(const std::string& Folder) {
  return ListFolder(Folder, [](DWORD Attributes) {
    return (Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  });
}

std::vector<std::string> FindFiles(const std::string& PathPattern) {
  // "\" and "/" both end a folder, and "C:" alone names the current folder of drive C.
  const std::size_t separator = PathPattern.find_last_of("\\/:");
  const std::string folder =
      separator == std::string::npos ? std::string() : PathPattern.substr(0, separator + 1);
  const std::string pattern =
      separator == std::string::npos ? PathPattern : PathPattern.substr(separator + 1);
  if (pattern.find_first_of("?*") == std::string::npos) {
    if (pattern.empty() || !IsPlainFile(PathPattern)) return {};
    return {pattern};
  }
  std::vector<std::string> names = ListPlainFiles(folder);
  std::erase_if(names, [&](const std::string& name) { return !MatchesWildcard(pattern, name); });
  return names;
}

std::int32_t FolderError(const std::string& Path) {
  std::wstring path;
  try {
    path = Wide(Path);
  } catch (const ConverterError& error) {
    return error.Number;
  }
  if (path.empty()) return ErrPathNotFound;
  const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = AttributesOf(path);
  if (!data) {
    const std::int32_t number = NumberForSystemError(GetLastError());
    return number == ErrFileNotFound ? ErrPathNotFound : number;
  }
  return (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ErrPathNotFound;
}

std::int32_t SetWorkingFolder(const std::string& Path) {
  std::wstring path;
  try {
    path = Wide(Path);
  } catch (const ConverterError& error) {
    return error.Number;
  }
  if (path.empty()) return ErrPathNotFound;
  if (SetCurrentDirectoryW(path.c_str())) return 0;
  const std::int32_t number = NumberForSystemError(GetLastError());
  return number == ErrFileNotFound ? ErrPathNotFound : number;
}

void MakeFolder(const std::string& Path) {
  const std::wstring path = Wide(Path);
  if (CreateDirectoryW(path.c_str(), nullptr)) return;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) Raise(ErrPathFileAccess);
  if (code == ERROR_FILE_NOT_FOUND) Raise(ErrPathNotFound);
  Raise(NumberForSystemError(code));
}

void RenameFile(const std::string& From, const std::string& To) {
  const std::wstring from = Wide(From);
  const std::wstring to = Wide(To);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) RaiseSystemError();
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
