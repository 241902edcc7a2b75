// The file layer on POSIX systems (Linux first), by plain system calls: open, read, write,
// close, rename and their kin, and no buffering of its own, so that every call the program
// makes is one the system sees, and one a test can make fail.
//
// How a file reaches its name whole:
// - A new file is written into an unnamed file in its folder (Linux's O_TMPFILE) and
//   linked to its name once complete. Where the file system has no unnamed files (vfat,
//   exFAT, some network file systems), the file is written under a scratch name beside it
//   and renamed to its name without replacing anything (renameat2 with RENAME_NOREPLACE, or
//   link and unlink where that is missing).
// - Nothing looks for an existing file first: when giving the name fails because a file has
//   it, the new file takes that file's permissions and is renamed over it under a scratch
//   name, replacing it as a whole.
// - A durable save syncs the new file before its rename and the folder after it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "common/FileLayerShared.h"
#include "common/Paths.h"

namespace palimor {

namespace {

std::int32_t NumberFor(int Error) {
  return NumberForErrno(Error);
}

[[noreturn]] void RaiseErrno(int Error) {
  Raise(NumberFor(Error));
}

// The system's way of saying that no file or folder of that name is there.
bool IsNotThere(int Error) {
  return Error == ENOENT || Error == ENOTDIR;
}

// The system cuts a path at a NUL character, which would name a different file.
bool HasNul(const std::string& Path) {
  return Path.find('\0') != std::string::npos;
}

void CheckPath(const std::string& Path) {
  if (HasNul(Path)) Raise(ErrBadFileName);
}

// The folder part of Path, as the system takes it: "." for a bare name.
std::string FolderOfPath(const std::string& Path) {
  const std::size_t separator = Path.rfind(PathSeparator);
  if (separator == std::string::npos) return ".";
  return separator == 0 ? std::string(1, PathSeparator) : Path.substr(0, separator);
}

// A missing file is "File not found" where its folder exists and "Path not found" where
// the folder itself is missing.
[[noreturn]] void RaiseForFile(int Error, const std::string& Path) {
  if (Error == ENOENT) {
    struct stat folder {};
    if (::stat(FolderOfPath(Path).c_str(), &folder) != 0 && IsNotThere(errno)) {
      Raise(ErrPathNotFound);
    }
    Raise(ErrFileNotFound);
  }
  RaiseErrno(Error);
}

// An open descriptor that closes itself on every way out; Close reports what the final
// close reports (a network file system's late write error, say).
class Descriptor {
 public:
  explicit Descriptor(int Opened) : Fd(Opened) {}
  Descriptor(Descriptor&& Other) noexcept : Fd(Other.Fd) { Other.Fd = -1; }
  Descriptor& operator=(Descriptor&&) = delete;
  Descriptor(const Descriptor&) = delete;
  ~Descriptor() {
    if (Fd >= 0) ::close(Fd);
  }

  int Get() const { return Fd; }
  void Close() {
    const int fd = Fd;
    Fd = -1;
    if (::close(fd) != 0) RaiseErrno(errno);
  }

 private:
  int Fd;
};

// Removes a file when it goes out of scope, unless released: the clean-up of a scratch
// file on every way out. A failing removal leaves the file; the failure that led here is
// the one reported.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string Target) : Path(std::move(Target)) {}
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  ~RemoveOnExit() {
    if (Armed) ::unlink(Path.c_str());
  }
  void Release() { Armed = false; }
  const std::string& Name() const { return Path; }

 private:
  std::string Path;
  bool Armed = true;
};

// Writes all of Bytes: at the file's end, or from Position on when that is given.
void WriteAll(const Descriptor& File, std::span<const std::uint8_t> Bytes,
              std::optional<std::int64_t> Position = std::nullopt) {
  const std::uint8_t* at = Bytes.data();
  std::size_t left = Bytes.size();
  while (left > 0) {
    const ssize_t written = Position ? ::pwrite(File.Get(), at, left, static_cast<off_t>(*Position))
                                     : ::write(File.Get(), at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) RaiseErrno(errno);
    if (written == 0) Raise(ErrDiskFull);  // a plain file takes no bytes only when full
    at += written;
    left -= static_cast<std::size_t>(written);
    if (Position) *Position += written;
  }
}

enum class Durable { Yes, No };

// Completes a written file: gives it the permissions of Old when given, syncs it when
// Syncing says so, and closes it.
void FinishFile(Descriptor& File, const struct stat* Old, Durable Syncing) {
  if (Old != nullptr && ::fchmod(File.Get(), Old->st_mode & 07777) != 0) RaiseErrno(errno);
  if (Syncing == Durable::Yes && ::fsync(File.Get()) != 0) RaiseErrno(errno);
  File.Close();
}

// Syncs a folder, so that the names given in it survive a power loss. A file system that
// cannot sync folders says EINVAL; there is nothing more to do on it.
void SyncFolder(const std::string& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseErrno(errno);
  Descriptor folder(fd);
  if (::fsync(folder.Get()) != 0 && errno != EINVAL) RaiseErrno(errno);
  folder.Close();
}

// The status of the plain file at Path; nothing when nothing of that name is there; 75 for a
// folder or a device in the way.
std::optional<struct stat> ExistingPlainFile(const std::string& Path) {
  struct stat status {};
  if (::stat(Path.c_str(), &status) != 0) {
    if (IsNotThere(errno)) return std::nullopt;
    RaiseErrno(errno);
  }
  if (!S_ISREG(status.st_mode)) Raise(ErrPathFileAccess);
  return status;
}

// Creates a scratch file beside Path that no other file has, for writing.
Descriptor CreateScratch(const std::string& Path, std::string& Name) {
  for (int attempt = 1;; ++attempt) {
    Name = ScratchNameBeside(Path);
    const int fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return Descriptor(fd);
    if (errno != EEXIST || attempt == ScratchNameAttempts) RaiseForFile(errno, Path);
  }
}

// The error numbers of a file system that has no unnamed files: EOPNOTSUPP where it says
// so, EISDIR where the system predates them, EINVAL where the flag is refused.
bool LacksUnnamedFiles(int Error) {
  return Error == EOPNOTSUPP || Error == EISDIR || Error == EINVAL;
}

// The error numbers of a file system without hard links.
bool LacksHardLinks(int Error) {
  return Error == EPERM || Error == EOPNOTSUPP || Error == EMLINK || Error == ENOSYS;
}

// Whether the unnamed file of a descriptor can be linked by its /proc name.
bool HasProcFds() {
  static const bool present = ::access("/proc/self/fd", X_OK) == 0;
  return present;
}

// Gives the unnamed file File the name Name; false, with errno set, when that fails.
bool LinkUnnamed(const Descriptor& File, const std::string& Name) {
  char procName[64];
  std::snprintf(procName, sizeof procName, "/proc/self/fd/%d", File.Get());
  return ::linkat(AT_FDCWD, procName, AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the complete scratch file From the name To unless a file has that name; false then,
// with From left as it was.
bool NameWithoutReplacing(const std::string& From, const std::string& To) {
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return true;
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // No RENAME_NOREPLACE here: a hard link fails on an existing name as well.
    if (::link(From.c_str(), To.c_str()) == 0) {
      if (::unlink(From.c_str()) != 0) RaiseErrno(errno);
      return true;
    }
    error = errno;
    if (LacksHardLinks(error)) {
      // Neither: a plain rename it must be, after a look for the name (which a file can
      // still take in between, on such a file system alone).
      struct stat status {};
      if (::lstat(To.c_str(), &status) == 0) return false;
      if (!IsNotThere(errno)) RaiseErrno(errno);
      if (::rename(From.c_str(), To.c_str()) != 0) RaiseForFile(errno, To);
      return true;
    }
  }
  if (error == EEXIST) return false;
  RaiseForFile(error, To);
}

// Makes the file at Path (status Old) the backup: a second name for it first, renamed over
// Backup, so that Path keeps the old file until the new one takes its place. Where the
// file system has no hard links, the backup is a synced copy.
void KeepAsBackup(const std::string& Path, const struct stat& Old, const std::string& Backup) {
  // A run killed after making the backup and before putting the new file in place leaves
  // both names on the old file. A rename of one name of a file over another does nothing,
  // so the backup is left as it is.
  struct stat backup {};
  if (::stat(Backup.c_str(), &backup) == 0) {
    if (backup.st_dev == Old.st_dev && backup.st_ino == Old.st_ino) return;
  } else if (!IsNotThere(errno)) {
    RaiseErrno(errno);
  }
  std::string name;
  for (int attempt = 1;; ++attempt) {
    name = ScratchNameBeside(Backup);
    if (::link(Path.c_str(), name.c_str()) == 0) break;
    if (LacksHardLinks(errno)) {
      std::vector<std::uint8_t> bytes;
      ReadWholeFile(Path, bytes, LLONG_MAX, ErrOutOfMemory);
      Descriptor copy = CreateScratch(Backup, name);
      RemoveOnExit scratch(name);
      WriteAll(copy, bytes);
      FinishFile(copy, &Old, Durable::Yes);
      if (::rename(name.c_str(), Backup.c_str()) != 0) RaiseForFile(errno, Backup);
      scratch.Release();
      return;
    }
    if (errno != EEXIST || attempt == ScratchNameAttempts) RaiseForFile(errno, Path);
  }
  RemoveOnExit link(name);
  if (::rename(name.c_str(), Backup.c_str()) != 0) RaiseForFile(errno, Backup);
  link.Release();
}

// Opens the plain file at Path for reading and gives its length, which must not pass
// MaxLength (else TooLongNumber, Source Path).
Descriptor OpenForReading(const std::string& Path, std::int64_t MaxLength,
                          std::int32_t TooLongNumber, std::int64_t& Length) {
  CheckPath(Path);
  // Opening a pipe for reading would wait for a writer: opened without waiting, and only a
  // plain file is read.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) RaiseForFile(errno, Path);
  Descriptor file(fd);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) RaiseErrno(errno);
  if (!S_ISREG(status.st_mode)) Raise(ErrPathFileAccess);
  Length = status.st_size;
  if (Length > MaxLength) Raise(TooLongNumber, Path);
  return file;
}

// The modification time in a file's status.
FileTime TimeOf(const struct stat& Status) {
  return {static_cast<std::int64_t>(Status.st_mtim.tv_sec),
          static_cast<std::int32_t>(Status.st_mtim.tv_nsec)};
}

// Whether a listing needs each file's status (its times), which the listing's own entries
// do not give.
enum class Times { Needed, Unneeded };

// Gives Each the bare name of every plain file in Folder (the working folder when empty)
// that Wanted accepts, with its status when Timed says so (else with the status only where
// the listing's entry left its type open); nothing when the folder is not there. A folder
// that cannot be listed, or a wanted name in it that cannot be checked, fails with Source =
// Folder.
template <typename EachFile>
void ForEachPlainFile(const std::string& Folder,
                      const std::function<bool(std::string_view Name)>& Wanted, Times Timed,
                      EachFile Each) {
  if (HasNul(Folder)) return;
  const std::string source = Folder.empty() ? std::string(AppTitle) : Folder;
  DIR* listing = ::opendir(Folder.empty() ? "." : Folder.c_str());
  if (listing == nullptr) {
    if (IsNotThere(errno)) return;
    Raise(NumberFor(errno), source);
  }
  const auto closeListing = [](DIR* Open) { ::closedir(Open); };
  std::unique_ptr<DIR, decltype(closeListing)> open(listing, closeListing);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) Raise(NumberFor(errno), source);
      break;
    }
    std::string name = entry->d_name;
    if (!Wanted(name)) continue;
    if (entry->d_type == DT_REG && Timed == Times::Unneeded) {
      Each(std::move(name), nullptr);
    } else if (entry->d_type == DT_REG || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      // The entry's type is not in the listing, or it is a link to follow, or its times are
      // wanted.
      struct stat status {};
      if (::fstatat(::dirfd(listing), name.c_str(), &status, 0) == 0) {
        if (S_ISREG(status.st_mode)) Each(std::move(name), &status);
      } else if (!IsNotThere(errno)) {
        Raise(NumberFor(errno), source);
      }
    }
  }
}

// How the file of a FileInPieces reaches its name.
enum class PieceMode {
  Unnamed,     // an unnamed file, linked to its name
  NewScratch,  // a scratch file for a new name, renamed without replacing
  Durable,     // a scratch file for the durable save
};

}  // namespace

struct FileReader::Handle {
  explicit Handle(Descriptor Opened) : File(std::move(Opened)) {}
  Descriptor File;
};

FileReader::FileReader(const std::string& Path, std::int64_t MaxLength,
                       std::int32_t TooLongNumber) {
  Descriptor file = OpenForReading(Path, MaxLength, TooLongNumber, Size);
  Open = std::make_unique<Handle>(std::move(file));
}

FileReader::~FileReader() = default;

void FileReader::Close() {
  Open->File.Close();
}

void FileReader::ReadAt(std::int64_t Position, std::span<std::uint8_t> Into) {
  // One pread for each part where the system gives it whole, rather than a seek and a read.
  std::uint8_t* into = Into.data();
  std::size_t size = Into.size();
  auto at = static_cast<off_t>(Position);
  while (size > 0) {
    const ssize_t got = ::pread(Open->File.Get(), into, size, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseErrno(errno);
    if (got == 0) Raise(ErrInputPastEnd);  // the file became shorter meanwhile
    into += got;
    size -= static_cast<std::size_t>(got);
    at += got;
  }
}

struct FileInPieces::Handle {
  Handle(Descriptor Opened, PieceMode How) : File(std::move(Opened)), Mode(How) {}

  Descriptor File;
  PieceMode Mode;
  std::optional<RemoveOnExit> Scratch;  // the scratch file's name, removed unless committed
};

FileInPieces::FileInPieces(const std::string& Path, Finish How) : Target(Path) {
  CheckPath(Path);
  // A scratch file beside Path for the file, removed unless committed.
  const auto throughScratch = [&](PieceMode Mode) {
    std::string name;
    Descriptor file = CreateScratch(Path, name);
    Open.reset(new Handle(std::move(file), Mode));
    Open->Scratch.emplace(name);
  };
  if (How == Finish::Durable) {
    throughScratch(PieceMode::Durable);
    return;
  }
  // No look for an existing file first: most bitmaps are new, and the commit finds out
  // whether the name is taken when it gives it.
  int error = EOPNOTSUPP;
  if (HasProcFds()) {
    const int fd = ::open(FolderOfPath(Path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      Open.reset(new Handle(Descriptor(fd), PieceMode::Unnamed));
      return;
    }
    error = errno;
  }
  if (!LacksUnnamedFiles(error)) RaiseForFile(error, Path);
  throughScratch(PieceMode::NewScratch);
}

FileInPieces::~FileInPieces() = default;

void FileInPieces::Append(std::span<const std::uint8_t> Bytes) {
  WriteAll(Open->File, Bytes);
  Written += static_cast<std::int64_t>(Bytes.size());
}

void FileInPieces::WriteAt(std::int64_t Position, std::span<const std::uint8_t> Bytes) {
  assert(Position >= 0 && Position + static_cast<std::int64_t>(Bytes.size()) <= Written);
  WriteAll(Open->File, Bytes, Position);
}

void FileInPieces::Commit() {
  Handle& open = *Open;
  assert(open.Mode != PieceMode::Durable);
  if (open.Mode == PieceMode::Unnamed) {
    if (LinkUnnamed(open.File, Target)) {
      RemoveOnExit named(Target);  // a close that reports a lost write takes the name back
      open.File.Close();
      named.Release();
      return;
    }
    if (errno != EEXIST) RaiseForFile(errno, Target);
    // The name is taken: the file replaces the one there as a whole, with its permissions,
    // through a scratch name renamed over it (75 for a folder or a device in the way).
    const std::optional<struct stat> old = ExistingPlainFile(Target);
    if (old && ::fchmod(open.File.Get(), old->st_mode & 07777) != 0) RaiseErrno(errno);
    std::string name;
    for (int attempt = 1;; ++attempt) {
      name = ScratchNameBeside(Target);
      if (LinkUnnamed(open.File, name)) break;
      if (errno != EEXIST || attempt == ScratchNameAttempts) RaiseForFile(errno, Target);
    }
    RemoveOnExit scratch(name);
    open.File.Close();
    if (::rename(name.c_str(), Target.c_str()) != 0) RaiseForFile(errno, Target);
    scratch.Release();
    return;
  }
  const std::string& name = open.Scratch->Name();
  FinishFile(open.File, nullptr, Durable::No);
  if (!NameWithoutReplacing(name, Target)) {
    // The name is taken: replaced as a whole, as above.
    if (const std::optional<struct stat> old = ExistingPlainFile(Target)) {
      if (::chmod(name.c_str(), old->st_mode & 07777) != 0) RaiseErrno(errno);
    }
    if (::rename(name.c_str(), Target.c_str()) != 0) RaiseForFile(errno, Target);
  }
  open.Scratch->Release();
}

void FileInPieces::CommitDurably(const std::string& Backup) {
  CheckPath(Backup);
  Handle& open = *Open;
  assert(open.Mode == PieceMode::Durable);
  const std::optional<struct stat> old = ExistingPlainFile(Target);
  FinishFile(open.File, old ? &*old : nullptr, Durable::Yes);
  const std::string folder = FolderOfPath(Target);
  if (old && !Backup.empty()) {
    KeepAsBackup(Target, *old, Backup);
    // The backup reaches the disk before the new file takes the old one's place.
    SyncFolder(FolderOfPath(Backup));
  }
  if (::rename(open.Scratch->Name().c_str(), Target.c_str()) != 0) RaiseForFile(errno, Target);
  open.Scratch->Release();
  SyncFolder(folder);
}

void FileInPieces::Discard() {
  Handle& open = *Open;
  open.File.Close();
  if (open.Scratch) {
    const std::string name = open.Scratch->Name();
    open.Scratch->Release();
    if (::unlink(name.c_str()) != 0) RaiseErrno(errno);
  }
  Open.reset();
}

bool MatchesWildcard(std::string_view Pattern, std::string_view Name) {
  // Letters beyond ASCII compare as they are: names are bytes here, in no known encoding.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return MatchWildcard(Pattern, Name, [&](char a, char b) { return lower(a) == lower(b); });
}

bool SameFileName(std::string_view A, std::string_view B) {
  return A == B;
}

std::optional<FileIdentity> IdentityOf(const std::string& Path) {
  if (HasNul(Path)) return std::nullopt;
  struct stat status {};
  if (::stat(Path.c_str(), &status) == 0) {
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
  }
  if (IsNotThere(errno)) return std::nullopt;
  RaiseErrno(errno);
}

bool IsPlainFile(const std::string& Path) {
  if (HasNul(Path)) return false;
  struct stat status {};
  if (::stat(Path.c_str(), &status) == 0) return S_ISREG(status.st_mode);
  if (IsNotThere(errno)) return false;
  RaiseErrno(errno);
}

std::vector<std::string> ListPlainFiles(const std::string& Folder,
                                        const std::function<bool(std::string_view Name)>& Wanted) {
  std::vector<std::string> names;
  ForEachPlainFile(Folder, Wanted, Times::Unneeded,
                   [&](std::string Name, const struct stat*) { names.push_back(std::move(Name)); });
  return names;
}

std::vector<ListedFile> ListPlainFilesWithTimes(
    const std::string& Folder, const std::function<bool(std::string_view Name)>& Wanted) {
  std::vector<ListedFile> files;
  ForEachPlainFile(Folder, Wanted, Times::Needed, [&](std::string Name, const struct stat* Status) {
    files.push_back({std::move(Name), TimeOf(*Status)});
  });
  return files;
}

std::optional<FileTime> ModificationTime(const std::string& Path) {
  if (HasNul(Path)) return std::nullopt;
  struct stat status {};
  if (::stat(Path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    return TimeOf(status);
  }
  if (IsNotThere(errno)) return std::nullopt;
  RaiseErrno(errno);
}

std::optional<std::string> LocalTimeText(FileTime Time) {
  const auto seconds = static_cast<std::time_t>(Time.Seconds);
  if (seconds != Time.Seconds) return std::nullopt;
  // The time zone as it is now: TZ may have changed since the last conversion. tzset
  // rewrites the C library's time zone state, which the commands of several sprite files
  // may reach at once: one conversion at a time, under a lock of our own (the library's
  // lock inside tzset is invisible to the thread checker).
  static std::mutex TimeZone;
  struct tm local {};
  {
    const std::lock_guard<std::mutex> lock(TimeZone);
    ::tzset();
    if (::localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  }
  return DateAndMinute(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min);
}

void RemoveStaleScratchFiles(const std::string& Folder,
                             const std::function<bool(std::string_view Name)>& Owned,
                             const std::vector<std::string>& Linked) {
  if (HasNul(Folder)) return;
  // The linked files are looked at only once a young scratch file is found.
  std::optional<std::vector<struct stat>> linked;
  const auto isLinked = [&](const struct stat& Status) {
    if (!linked) {
      linked.emplace();
      for (const std::string& path : Linked) {
        struct stat other {};
        if (!HasNul(path) && ::stat(path.c_str(), &other) == 0) linked->push_back(other);
      }
    }
    return std::any_of(linked->begin(), linked->end(), [&](const struct stat& Other) {
      return Other.st_dev == Status.st_dev && Other.st_ino == Status.st_ino;
    });
  };
  const std::string folder = Folder.empty() ? std::string(".") : Folder;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;  // nothing to remove that can be found
  const std::time_t now = std::time(nullptr);
  for (;;) {
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    const std::optional<std::string_view> owner = ScratchFileOwner(entry->d_name);
    if (!owner || !Owned(*owner)) continue;
    struct stat status {};
    if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(status.st_mode) &&
        (status.st_mtime + StaleScratchSeconds < now || isLinked(status))) {
      ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

std::int32_t FolderError(const std::string& Path) {
  if (HasNul(Path)) return ErrBadFileName;
  struct stat status {};
  if (::stat(Path.c_str(), &status) != 0) {
    return IsNotThere(errno) ? ErrPathNotFound : NumberFor(errno);
  }
  return S_ISDIR(status.st_mode) ? 0 : ErrPathNotFound;
}

std::int32_t SetCurrentDrive(const std::string& /*Path*/) {
  return 0;  // one tree of folders, no drives
}

std::int32_t SetWorkingFolder(const std::string& Path) {
  if (HasNul(Path)) return ErrBadFileName;
  if (::chdir(Path.c_str()) == 0) return 0;
  return IsNotThere(errno) ? ErrPathNotFound : NumberFor(errno);
}

void MakeFolder(const std::string& Path) {
  CheckPath(Path);
  if (::mkdir(Path.c_str(), 0777) == 0) return;
  if (errno == EEXIST) Raise(ErrPathFileAccess);
  if (IsNotThere(errno)) Raise(ErrPathNotFound);
  RaiseErrno(errno);
}

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  const std::size_t separator = program.rfind(PathSeparator);
  if (separator == std::string::npos) return {};
  return separator == 0 ? std::string(1, PathSeparator) : program.substr(0, separator);
}

}  // namespace palimor
