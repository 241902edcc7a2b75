#include "FloorFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace palimor::bench {

namespace {

[[noreturn]] void Fail(const char* Step, const std::string& Path) {
  throw FloorError(std::string(Step) + " " + Path + ": " + std::strerror(errno));
}

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int Opened) : Fd(Opened) {}
  Descriptor(Descriptor&& Other) noexcept : Fd(Other.Fd) { Other.Fd = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (Fd >= 0) ::close(Fd);
  }
  int Get() const { return Fd; }
  // Closes now, reporting a failure as the file layer's Close does.
  void Close(const std::string& Path) {
    const int fd = Fd;
    Fd = -1;
    if (::close(fd) != 0) Fail("close", Path);
  }

 private:
  int Fd;
};

void WriteAll(int Fd, std::span<const std::uint8_t> Bytes, const std::string& Path) {
  const std::uint8_t* from = Bytes.data();
  std::size_t left = Bytes.size();
  while (left > 0) {  // one call for any file of the benchmark; more only for a short write
    const ssize_t written = ::write(Fd, from, left);
    if (written < 0) Fail("write", Path);
    from += written;
    left -= static_cast<std::size_t>(written);
  }
}

// The folder part of Path, "." for a bare name.
std::string FolderOf(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : Path.substr(0, slash);
}

// An unnamed file in the folder of Path (O_TMPFILE) holding Bytes.
Descriptor UnnamedFile(const std::string& Path, std::span<const std::uint8_t> Bytes) {
  Descriptor file(::open(FolderOf(Path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (file.Get() < 0) Fail("open", Path);
  WriteAll(file.Get(), Bytes, Path);
  return file;
}

// Gives the unnamed File the name Name; false, with errno set, when that fails.
bool LinkUnnamed(const Descriptor& File, const std::string& Name) {
  char procName[64];
  std::snprintf(procName, sizeof procName, "/proc/self/fd/%d", File.Get());
  return ::linkat(AT_FDCWD, procName, AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A file under a name that no file has, as the file layer writes a new file: an unnamed
// file in the folder, the bytes, a link to the name, the close.
void WriteNewFile(const std::string& Path, std::span<const std::uint8_t> Bytes) {
  Descriptor file = UnnamedFile(Path, Bytes);
  if (!LinkUnnamed(file, Path)) Fail("linkat", Path);
  file.Close(Path);
}

void SyncFolder(const std::string& Folder) {
  Descriptor folder(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) Fail("open", Folder);
  if (::fsync(folder.Get()) != 0) Fail("fsync", Folder);
  folder.Close(Folder);
}

}  // namespace

void ReadWholeFile(const std::string& Path, palimor::FileBytes& Into) {
  struct stat status;
  if (::stat(Path.c_str(), &status) != 0) Fail("stat", Path);
  Descriptor file(::open(Path.c_str(), O_RDONLY));
  if (file.Get() < 0) Fail("open", Path);
  if (::fstat(file.Get(), &status) != 0) Fail("fstat", Path);
  const auto length = static_cast<std::size_t>(status.st_size);
  if (Into.size() < length) Into.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::read(file.Get(), Into.data() + done, length - done);
    if (got < 0) Fail("read", Path);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  file.Close(Path);
}

bool IsPlainFile(const std::string& Path) {
  struct stat status;
  return ::stat(Path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::vector<std::string> ListFolder(const std::string& Folder) {
  DIR* folder = ::opendir(Folder.c_str());
  if (folder == nullptr) Fail("opendir", Folder);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_type == DT_REG) names.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  return names;
}

std::vector<std::string> ListFolderTimes(const std::string& Folder) {
  DIR* folder = ::opendir(Folder.c_str());
  if (folder == nullptr) Fail("opendir", Folder);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_type != DT_REG) continue;
    struct stat status;
    if (::fstatat(::dirfd(folder), entry->d_name, &status, 0) != 0) Fail("fstatat", entry->d_name);
    names.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  return names;
}

void ReadOldBitmap(const std::string& Path, palimor::FileBytes& Into) {
  Descriptor file(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) Fail("open", Path);
  struct stat status;
  if (::fstat(file.Get(), &status) != 0) Fail("fstat", Path);
  const auto length = static_cast<std::size_t>(status.st_size);
  if (Into.size() < length) Into.resize(length);
  if (::pread(file.Get(), Into.data(), length, 0) != static_cast<ssize_t>(length)) {
    Fail("pread", Path);
  }
  file.Close(Path);
}

void ReplaceBitmap(const std::string& Path, std::span<const std::uint8_t> Bytes) {
  Descriptor file = UnnamedFile(Path, Bytes);
  if (LinkUnnamed(file, Path) || errno != EEXIST) Fail("linkat (the name should be taken)", Path);
  struct stat old;
  if (::stat(Path.c_str(), &old) != 0) Fail("stat", Path);
  if (::fchmod(file.Get(), old.st_mode & 07777) != 0) Fail("fchmod", Path);
  const std::string scratch = Path + ".~floor0000000.tmp";
  if (!LinkUnnamed(file, scratch)) Fail("linkat", scratch);
  file.Close(Path);
  if (::rename(scratch.c_str(), Path.c_str()) != 0) Fail("rename", scratch);
}

void CheckFolder(const std::string& Folder) {
  struct stat status;
  if (::stat(Folder.c_str(), &status) != 0) Fail("stat", Folder);
  if (!S_ISDIR(status.st_mode)) {
    errno = ENOTDIR;
    Fail("stat", Folder);
  }
}

void WriteBitmap(const std::string& Path, std::span<const std::uint8_t> Bytes) {
  WriteNewFile(Path, Bytes);
}

void SaveSprite(const std::string& Sprite, const std::string& Backup,
                std::span<const std::uint8_t> Bytes) {
  // The new file under a scratch name beside the sprite file, with its permissions, synced.
  struct stat old;
  if (::stat(Sprite.c_str(), &old) != 0) Fail("stat", Sprite);
  const std::string scratch = Sprite + ".~floor0000000.tmp";
  {
    Descriptor file(::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.Get() < 0) Fail("open", scratch);
    WriteAll(file.Get(), Bytes, scratch);
    if (::fchmod(file.Get(), old.st_mode & 07777) != 0) Fail("fchmod", scratch);
    if (::fsync(file.Get()) != 0) Fail("fsync", scratch);
    file.Close(scratch);
  }
  // The backup: a second name for the old file, renamed over the backup's name.
  struct stat backup;
  if (::stat(Backup.c_str(), &backup) == 0) {
    errno = EEXIST;
    Fail("stat", Backup);
  }
  const std::string link = Backup + ".~floor0000000.tmp";
  if (::link(Sprite.c_str(), link.c_str()) != 0) Fail("link", Sprite);
  if (::rename(link.c_str(), Backup.c_str()) != 0) Fail("rename", link);
  SyncFolder(FolderOf(Backup));
  // The new file over the sprite path, and the folder synced.
  if (::rename(scratch.c_str(), Sprite.c_str()) != 0) Fail("rename", scratch);
  SyncFolder(FolderOf(Sprite));
}

}  // namespace palimor::bench
