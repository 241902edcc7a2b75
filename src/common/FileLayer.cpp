#include "common/FileLayer.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>

#include "common/ConverterError.h"
#include "common/Paths.h"

namespace fs = std::filesystem;

namespace palimor {

namespace {

// The system cuts a path at a NUL character, which would open a different file.
bool HasNul(const std::string& Path) {
  return Path.find('\0') != std::string::npos;
}

void CheckPath(const std::string& Path) {
  if (HasNul(Path)) Raise(ErrBadFileName);
}

// A missing file is "File not found" where its folder exists and "Path not found" where
// the folder itself is missing.
[[noreturn]] void RaiseForFile(std::error_code Code, const std::string& Path) {
  if (Code == std::errc::no_such_file_or_directory) {
    std::error_code ignored;
    const fs::path folder = fs::path(Path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ignored)) Raise(ErrPathNotFound);
    Raise(ErrFileNotFound);
  }
  Raise(ErrorNumberFor(Code));
}

[[noreturn]] void RaiseForFolder(std::error_code Code) {
  if (Code == std::errc::no_such_file_or_directory) Raise(ErrPathNotFound);
  Raise(ErrorNumberFor(Code));
}

std::error_code LastError() {
  return std::error_code(errno, std::generic_category());
}

// Removes a file when it goes out of scope, unless released.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string Target) : Path(std::move(Target)) {}
  ~RemoveOnExit() {
    if (Armed) {
      std::error_code ignored;
      fs::remove(Path, ignored);
    }
  }
  void Release() { Armed = false; }

 private:
  std::string Path;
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

}  // namespace

std::int32_t ErrorNumberFor(std::error_code Code) {
  const std::error_condition condition = Code.default_error_condition();
  if (condition.category() != std::generic_category()) return ErrPathFileAccess;
  switch (static_cast<std::errc>(condition.value())) {
    case std::errc::no_such_file_or_directory:
      return ErrFileNotFound;
    case std::errc::not_a_directory:
      return ErrPathNotFound;
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
    case std::errc::read_only_file_system:
      return ErrPermissionDenied;
    case std::errc::no_space_on_device:
    case std::errc::file_too_large:
      return ErrDiskFull;
    case std::errc::file_exists:
      return ErrFileExists;
    case std::errc::filename_too_long:
    case std::errc::invalid_argument:
      return ErrBadFileName;
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system:
      return ErrTooManyFiles;
    case std::errc::io_error:
      return ErrDeviceIO;
    case std::errc::not_enough_memory:
      return ErrOutOfMemory;
    case std::errc::no_such_device:
    case std::errc::no_such_device_or_address:
      return ErrDeviceUnavailable;
    case std::errc::cross_device_link:
      return ErrRenameAcrossDrives;
    default:
      break;
  }
#ifdef EDQUOT
  if (condition.value() == EDQUOT) return ErrDiskFull;
#endif
  return ErrPathFileAccess;
}

FileHandle FileHandle::OpenForReading(const std::string& Path) {
  CheckPath(Path);
  // Opening a pipe or a device for reading may wait forever: only plain files are read.
  std::error_code code;
  const fs::file_status status = fs::status(Path, code);
  if (code) RaiseForFile(code, Path);
  if (!fs::is_regular_file(status)) Raise(ErrPathFileAccess);
  std::FILE* file = std::fopen(Path.c_str(), "rb");
  if (file == nullptr) RaiseForFile(LastError(), Path);
  return FileHandle(file);
}

FileHandle FileHandle::CreateNew(const std::string& Path) {
  CheckPath(Path);
  std::FILE* file = std::fopen(Path.c_str(), "wbx");
  if (file == nullptr) RaiseForFile(LastError(), Path);
  return FileHandle(file);
}

FileHandle::~FileHandle() {
  if (File != nullptr) std::fclose(File);
}

void FileHandle::Read(void* Into, std::size_t Size) {
  if (std::fread(Into, 1, Size, File) != Size) {
    if (std::ferror(File)) Raise(ErrorNumberFor(LastError()));
    Raise(ErrInputPastEnd);
  }
}

void FileHandle::Write(const void* From, std::size_t Size) {
  if (std::fwrite(From, 1, Size, File) != Size) Raise(ErrorNumberFor(LastError()));
}

std::int64_t FileHandle::Length() {
  const long position = std::ftell(File);
  if (position < 0 || std::fseek(File, 0, SEEK_END) != 0) Raise(ErrorNumberFor(LastError()));
  const long length = std::ftell(File);
  if (length < 0 || std::fseek(File, position, SEEK_SET) != 0) {
    Raise(ErrorNumberFor(LastError()));
  }
  return length;
}

void FileHandle::Close() {
  std::FILE* file = File;
  File = nullptr;
  if (std::fclose(file) != 0) Raise(ErrorNumberFor(LastError()));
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
  CheckPath(Path);
  std::error_code code;
  if (!fs::exists(fs::symlink_status(Path, code))) {
    std::optional<FileHandle> created;
    try {
      created.emplace(FileHandle::CreateNew(Path));
    } catch (const ConverterError& error) {
      // A file that appeared meanwhile is left alone here and replaced as a whole below.
      if (error.Number != ErrFileExists) throw;
    }
    if (created) {
      RemoveOnExit removal(Path);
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
  RemoveOnExit removal(scratch);
  WriteAndClose(std::move(*file), Bytes);
  const fs::file_status old = fs::status(Path, code);
  if (!code) fs::permissions(scratch, old.permissions(), code);  // best effort
  RenameFile(scratch, Path);
  removal.Release();
}

bool IsPlainFile(const std::string& Path) {
  if (HasNul(Path)) return false;
  std::error_code ignored;
  return fs::is_regular_file(Path, ignored);
}

bool MatchesWildcard(std::string_view Pattern, std::string_view Name) {
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  // Greedy match that backtracks only to the last "*": linear in practice, never exponential.
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < Name.size()) {
    if (p < Pattern.size() && Pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < Pattern.size() && (Pattern[p] == '?' || same(Pattern[p], Name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < Pattern.size() && Pattern[p] == '*') ++p;
  return p == Pattern.size();
}

std::vector<std::string> ListPlainFiles(const std::string& Folder) {
  std::vector<std::string> names;
  if (HasNul(Folder)) return names;
  std::error_code code;
  fs::directory_iterator entries(Folder.empty() ? fs::path(".") : fs::path(Folder), code);
  if (code) return {};
  for (const fs::directory_iterator end; entries != end; entries.increment(code)) {
    if (code) return {};
    std::error_code ignored;
    if (entries->is_regular_file(ignored)) names.push_back(entries->path().filename().string());
  }
  if (code) return {};
  return names;
}

std::vector<std::string> FindFiles(const std::string& PathPattern) {
  const std::size_t separator = PathPattern.rfind(PathSeparator);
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
  if (HasNul(Path)) return ErrBadFileName;
  std::error_code code;
  const fs::file_status status = fs::status(Path, code);
  if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory) {
    return ErrPathNotFound;
  }
  if (code) return ErrorNumberFor(code);
  return fs::is_directory(status) ? 0 : ErrPathNotFound;
}

std::int32_t SetWorkingFolder(const std::string& Path) {
  if (HasNul(Path)) return ErrBadFileName;
  std::error_code code;
  fs::current_path(Path, code);
  if (code == std::errc::no_such_file_or_directory) return ErrPathNotFound;
  return code ? ErrorNumberFor(code) : 0;
}

void MakeFolder(const std::string& Path) {
  CheckPath(Path);
  std::error_code code;
  if (!fs::create_directory(Path, code) && !code) Raise(ErrPathFileAccess);  // already there
  if (code == std::errc::file_exists) Raise(ErrPathFileAccess);
  if (code) RaiseForFolder(code);
}

void RenameFile(const std::string& From, const std::string& To) {
  CheckPath(From);
  CheckPath(To);
  std::error_code code;
  fs::rename(From, To, code);
  if (code) RaiseForFile(code, From);
}

std::string ProgramFolder() {
  std::error_code code;
  const fs::path program = fs::read_symlink("/proc/self/exe", code);
  if (code) return {};
  return program.parent_path().string();
}

}  // namespace palimor
