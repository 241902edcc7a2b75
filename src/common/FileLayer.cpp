// The parts of the file layer that every platform shares: error numbers, the wildcard
// search over a folder listing, and the names of scratch files.
#include "common/FileLayer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>

#include "common/ConverterError.h"
#include "common/FileLayerShared.h"
#include "common/Paths.h"

namespace palimor {

namespace {

// ScratchNameBeside builds names from these parts and ScratchFileOwner takes them apart by their
// lengths, so changing one also changes which files already on disk are recognised.
constexpr std::string_view ScratchMark = ".~";
constexpr std::string_view ScratchExtension = ".tmp";
constexpr std::size_t ScratchDigits = 12;
constexpr const char* HexDigits = "0123456789abcdef";

// What ends the folder part of a search pattern. On Windows "C:" alone names the current
// folder of drive C, so "C:*.bmp" searches there.
#ifdef _WIN32
constexpr const char* SearchSeparators = "\\/:";
#else
constexpr const char* SearchSeparators = "/";
#endif

// Replaces Into with the whole content of the plain file at Path, as ReadWholeFile does.
template <typename Buffer>
void ReadWholeFileInto(const std::string& Path, Buffer& Into, std::int64_t MaxLength,
                       std::int32_t TooLongNumber) {
  FileReader file(Path, MaxLength, TooLongNumber);
  // Only the allocation is wrapped: a length too large for memory becomes error 7 with the
  // program's title as Source, while errors from the reader pass through unchanged.
  OutOfMemoryAsError([&] { Into.resize(static_cast<std::size_t>(file.Length())); });
  if (!Into.empty()) file.ReadAt(0, Into);
  file.Close();
}

}  // namespace

std::int32_t NumberForErrno(int Error) {
  switch (static_cast<std::errc>(Error)) {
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
  // Tested apart from the switch because std::errc has no name for an exceeded quota, and not
  // every platform defines EDQUOT.
  if (Error == EDQUOT) return ErrDiskFull;
#endif
  return ErrPathFileAccess;
}

std::int32_t ErrorNumberFor(std::error_code Code) {
#ifdef _WIN32
  // std::system_category carries the system's own numbers here, not errno values.
  if (Code.category() == std::system_category()) {
    return NumberForSystemCode(static_cast<unsigned long>(Code.value()));
  }
#endif
  // A code with a portable equivalent maps to the generic category, where its value is an errno
  // number. Any other keeps its own category, and its value would be misread as errno, hence the
  // check before NumberForErrno.
  const std::error_condition condition = Code.default_error_condition();
  if (condition.category() != std::generic_category()) return ErrPathFileAccess;
  return NumberForErrno(condition.value());
}

void ReadWholeFile(const std::string& Path, std::vector<std::uint8_t>& Into, std::int64_t MaxLength,
                   std::int32_t TooLongNumber) {
  ReadWholeFileInto(Path, Into, MaxLength, TooLongNumber);
}

void ReadWholeFile(const std::string& Path, FileBytes& Into, std::int64_t MaxLength,
                   std::int32_t TooLongNumber) {
  ReadWholeFileInto(Path, Into, MaxLength, TooLongNumber);
}

std::string DateAndMinute(int Year, int Month, int Day, int Hour, int Minute) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", Year, Month, Day, Hour, Minute);
  return text;
}

std::vector<std::string> FindFiles(const std::string& PathPattern) {
  const std::size_t separator = PathPattern.find_last_of(SearchSeparators);
  const std::string folder =
      separator == std::string::npos ? std::string() : PathPattern.substr(0, separator + 1);
  const std::string pattern =
      separator == std::string::npos ? PathPattern : PathPattern.substr(separator + 1);
  // A pattern without wildcards needs no listing. The result is the bare name as the caller
  // spelled it, without its folder, or nothing if no plain file is there.
  if (pattern.find_first_of("?*") == std::string::npos) {
    if (pattern.empty() || !IsPlainFile(PathPattern)) return {};
    return {pattern};
  }
  return ListPlainFiles(folder,
                        [&](std::string_view Name) { return MatchesWildcard(pattern, Name); });
}

std::string ScratchNameBeside(const std::string& Path) {
  // One generator for every thread: commands that run side by side make scratch names at
  // once, and a generator of each thread's own might start from the same seed.
  static std::mutex guard;
  static std::mt19937_64 generator{std::random_device{}()};
  std::uint64_t value = 0;
  {
    const std::lock_guard<std::mutex> lock(guard);
    value = generator();
  }
  std::string name = Path + std::string(ScratchMark);
  for (std::size_t i = 0; i < ScratchDigits; ++i, value >>= 4) name += HexDigits[value & 15];
  return name + std::string(ScratchExtension);
}

std::optional<std::string_view> ScratchFileOwner(std::string_view Name) {
  // The tail is 2 + 12 + 4 = 18 characters: "Units.spr.~0123456789ab.tmp" has 27, which leaves the
  // owner "Units.spr". A name of 18 or fewer has no owner part, and rejecting it first keeps the
  // subtractions below from wrapping around.
  const std::size_t tail = ScratchMark.size() + ScratchDigits + ScratchExtension.size();
  if (Name.size() <= tail || !Name.ends_with(ScratchExtension)) return std::nullopt;
  const std::string_view mark = Name.substr(Name.size() - tail, ScratchMark.size());
  const std::string_view digits =
      Name.substr(Name.size() - tail + ScratchMark.size(), ScratchDigits);
  // Accepts just the lower-case digits that HexDigits can produce, so a similar name with "AB" in
  // it is not taken for a scratch file.
  const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (mark != ScratchMark || !hex) return std::nullopt;
  return Name.substr(0, Name.size() - tail);
}

}  // namespace palimor
