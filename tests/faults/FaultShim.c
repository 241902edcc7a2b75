// A fault-injection library for LD_PRELOAD: it stands in front of the C library's file
// functions and makes the Nth call of a chosen set of them fail, transfer only part of its
// bytes, or kill the process, so that a test can see what the program leaves on disk then.
//
// Only calls on files and folders under FAULT_ROOT are counted and touched (all calls when it
// is not set): a path under it, a descriptor, stream or folder stream opened on one. The
// settings, all read once at the first call:
//   FAULT_CALLS  comma-separated function names to count (canonical names: see Canonical);
//                "any" counts every watched call
//   FAULT_AT     the number of the call (from 1) that fails; 0 or unset: none fails
//   FAULT_MODE   once: only call FAULT_AT fails; from: every call from FAULT_AT on fails (a
//                device that stays lost); short: call FAULT_AT of a read or write transfers
//                half of its bytes; kill: the process kills itself with SIGKILL in front
//                of call FAULT_AT
//   FAULT_ERRNO  the error number of a failure (a number, or EIO, ENOSPC, EACCES, ...)
//   FAULT_FS     plain (default); notmpfile: open with O_TMPFILE fails with EOPNOTSUPP, as
//                on vfat or exFAT; nolinks: that too, hard links fail with EPERM and
//                renameat2 with flags fails with EINVAL, as on some network file systems
//   FAULT_LOG    a file to append to: "fault NAME N ERRNO PATH" when a fault is injected
//                (ERRNO 0 for a short transfer), "kill NAME N PATH" in front of a kill,
//                "call NAME PATH" for every watched call when FAULT_TRACE is 1, and
//                "count NAME N" for each function called, when the process exits. A rename
//                or a link is logged under "FROM>TO".
//
// The import reads parts of its bitmaps on a second thread: the counts are kept with atomic
// additions, so that every call has its own number, in whatever order the threads make them.
//
// glibc's own internal calls (stdio writing through its buffer, opendir opening its folder)
// do not pass through here; the program's direct calls do.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Canonical names of the watched functions; open64 counts as open, and so on.
enum Canonical {
  kOpen,
  kOpenat,
  kFopen,
  kRead,
  kFread,
  kWrite,
  kFwrite,
  kClose,
  kFclose,
  kRename,
  kRenameat,
  kRenameat2,
  kLink,
  kLinkat,
  kUnlink,
  kUnlinkat,
  kRemove,
  kFsync,
  kFdatasync,
  kFchmod,
  kChmod,
  kStat,
  kLstat,
  kFstat,
  kFstatat,
  kStatx,
  kOpendir,
  kFdopendir,
  kReaddir,
  kClosedir,
  kMkdir,
  kMkdirat,
  kPwrite,
  kPread,
  kCanonicalCount
};

static const char* const kNames[kCanonicalCount] = {
    "open",    "openat",   "fopen",  "read",     "fread",     "write",   "fwrite",
    "close",   "fclose",   "rename", "renameat", "renameat2", "link",    "linkat",
    "unlink",  "unlinkat", "remove", "fsync",    "fdatasync", "fchmod",  "chmod",
    "stat",    "lstat",    "fstat",  "fstatat",  "statx",     "opendir", "fdopendir",
    "readdir", "closedir", "mkdir",  "mkdirat",  "pwrite",    "pread"};

enum Mode { kModeOnce, kModeFrom, kModeShort, kModeKill };
enum FileSystem { kFsPlain, kFsNoTmpfile, kFsNoLinks };

#define MAX_FDS 4096
#define MAX_STREAMS 64

static int Ready;
static char Root[PATH_MAX];
static size_t RootLength;
static int Selected[kCanonicalCount];
static long At;
static enum Mode FaultMode;
static int FaultErrno = EIO;
static enum FileSystem Fs;
static int LogFd = -1;
static int Trace;
static long Counted;  // watched calls of the selected functions so far
static long Calls[kCanonicalCount];
static char* FdPath[MAX_FDS];  // paths of the watched descriptors
static struct {
  const void* Handle;
  char* Path;
} Streams[MAX_STREAMS];  // watched FILE and DIR streams

// The real functions, looked up on first use.
// ISO C has no cast from an object pointer to a function pointer; the bytes are copied.
#define REAL(type, name, args)                      \
  static type(*real_##name) args;                   \
  static type(*Real_##name(void)) args {            \
    if (!real_##name) {                             \
      void* symbol = dlsym(RTLD_NEXT, #name);       \
      memcpy(&real_##name, &symbol, sizeof symbol); \
    }                                               \
    return real_##name;                             \
  }

REAL(int, open, (const char*, int, ...))
REAL(int, openat, (int, const char*, int, ...))
REAL(FILE*, fopen, (const char*, const char*))
REAL(ssize_t, read, (int, void*, size_t))
REAL(size_t, fread, (void*, size_t, size_t, FILE*))
REAL(ssize_t, write, (int, const void*, size_t))
REAL(ssize_t, pwrite, (int, const void*, size_t, off_t))
REAL(ssize_t, pread, (int, void*, size_t, off_t))
REAL(size_t, fwrite, (const void*, size_t, size_t, FILE*))
REAL(int, close, (int))
REAL(int, fclose, (FILE*))
REAL(int, rename, (const char*, const char*))
REAL(int, renameat, (int, const char*, int, const char*))
REAL(int, renameat2, (int, const char*, int, const char*, unsigned int))
REAL(int, link, (const char*, const char*))
REAL(int, linkat, (int, const char*, int, const char*, int))
REAL(int, unlink, (const char*))
REAL(int, unlinkat, (int, const char*, int))
REAL(int, remove, (const char*))
REAL(int, fsync, (int))
REAL(int, fdatasync, (int))
REAL(int, fchmod, (int, mode_t))
REAL(int, chmod, (const char*, mode_t))
REAL(int, stat, (const char*, struct stat*))
REAL(int, lstat, (const char*, struct stat*))
REAL(int, fstat, (int, struct stat*))
REAL(int, fstatat, (int, const char*, struct stat*, int))
REAL(int, statx, (int, const char*, int, unsigned int, struct statx*))
REAL(DIR*, opendir, (const char*))
REAL(DIR*, fdopendir, (int))
REAL(struct dirent*, readdir, (DIR*))
REAL(int, closedir, (DIR*))
REAL(int, mkdir, (const char*, mode_t))
REAL(int, mkdirat, (int, const char*, mode_t))

static void LogLine(const char* Text) {
  if (LogFd < 0) return;
  size_t length = strlen(Text);
  while (length > 0) {
    const ssize_t done = Real_write()(LogFd, Text, length);
    if (done <= 0) return;
    Text += done;
    length -= (size_t)done;
  }
}

static int ErrnoByName(const char* Text) {
  static const struct {
    const char* Name;
    int Number;
  } known[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC},         {"EACCES", EACCES},
               {"EPERM", EPERM},   {"EROFS", EROFS},           {"EDQUOT", EDQUOT},
               {"ENODEV", ENODEV}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EINVAL", EINVAL},
               {"ENOMEM", ENOMEM}, {"EMFILE", EMFILE},         {"EEXIST", EEXIST},
               {"ENOENT", ENOENT}, {"EINTR", EINTR},           {"ESTALE", ESTALE}};
  for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i) {
    if (strcmp(Text, known[i].Name) == 0) return known[i].Number;
  }
  return atoi(Text);
}

static void WriteCounts(void) {
  char line[128];
  for (int i = 0; i < kCanonicalCount; ++i) {
    if (Calls[i] == 0) continue;
    snprintf(line, sizeof line, "count %s %ld\n", kNames[i], Calls[i]);
    LogLine(line);
  }
}

static void Setup(void) {
  if (Ready) return;
  Ready = 1;
  const int saved = errno;
  const char* root = getenv("FAULT_ROOT");
  if (root != NULL && strlen(root) < sizeof Root) {
    strcpy(Root, root);
    RootLength = strlen(Root);
    while (RootLength > 1 && Root[RootLength - 1] == '/') Root[--RootLength] = '\0';
  }
  const char* calls = getenv("FAULT_CALLS");
  if (calls != NULL) {
    char list[512];
    snprintf(list, sizeof list, "%s", calls);
    for (char* name = strtok(list, ","); name != NULL; name = strtok(NULL, ",")) {
      for (int i = 0; i < kCanonicalCount; ++i) {
        if (strcmp(name, "any") == 0 || strcmp(name, kNames[i]) == 0) Selected[i] = 1;
      }
    }
  }
  const char* at = getenv("FAULT_AT");
  At = at != NULL ? atol(at) : 0;
  const char* mode = getenv("FAULT_MODE");
  if (mode != NULL && strcmp(mode, "from") == 0) FaultMode = kModeFrom;
  if (mode != NULL && strcmp(mode, "short") == 0) FaultMode = kModeShort;
  if (mode != NULL && strcmp(mode, "kill") == 0) FaultMode = kModeKill;
  const char* number = getenv("FAULT_ERRNO");
  if (number != NULL) FaultErrno = ErrnoByName(number);
  const char* fs = getenv("FAULT_FS");
  if (fs != NULL && strcmp(fs, "notmpfile") == 0) Fs = kFsNoTmpfile;
  if (fs != NULL && strcmp(fs, "nolinks") == 0) Fs = kFsNoLinks;
  const char* trace = getenv("FAULT_TRACE");
  Trace = trace != NULL && strcmp(trace, "1") == 0;
  const char* log = getenv("FAULT_LOG");
  if (log != NULL) {
    LogFd = Real_open()(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    atexit(WriteCounts);
  }
  errno = saved;
}

static int UnderRootPath(const char* Path) {
  if (RootLength == 0) return 1;
  if (Path == NULL) return 0;
  if (Path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == NULL) return 0;
    return UnderRootPath(cwd);
  }
  return strncmp(Path, Root, RootLength) == 0 &&
         (Path[RootLength] == '/' || Path[RootLength] == '\0');
}

static const char* PathOfFd(int Fd) {
  return Fd >= 0 && Fd < MAX_FDS && Fd != LogFd ? FdPath[Fd] : NULL;
}

// A path relative to a folder descriptor is watched when that folder is.
static int UnderRootAt(int DirFd, const char* Path) {
  if (Path != NULL && Path[0] != '/' && DirFd != AT_FDCWD) return PathOfFd(DirFd) != NULL;
  return UnderRootPath(Path);
}

static void Remember(int Fd, const char* Path) {
  if (Fd < 0 || Fd >= MAX_FDS || Fd == LogFd) return;
  free(FdPath[Fd]);
  FdPath[Fd] = strdup(Path != NULL ? Path : "?");
}

static void Forget(int Fd) {
  if (Fd < 0 || Fd >= MAX_FDS) return;
  free(FdPath[Fd]);
  FdPath[Fd] = NULL;
}

static const char* PathOfStream(const void* Handle) {
  for (int i = 0; i < MAX_STREAMS; ++i) {
    if (Streams[i].Handle == Handle && Handle != NULL) return Streams[i].Path;
  }
  return NULL;
}

static void RememberStream(const void* Handle, const char* Path) {
  for (int i = 0; i < MAX_STREAMS; ++i) {
    if (Streams[i].Handle == NULL) {
      Streams[i].Handle = Handle;
      Streams[i].Path = strdup(Path);
      return;
    }
  }
}

static void ForgetStream(const void* Handle) {
  for (int i = 0; i < MAX_STREAMS; ++i) {
    if (Streams[i].Handle == Handle) {
      Streams[i].Handle = NULL;
      free(Streams[i].Path);
      Streams[i].Path = NULL;
    }
  }
}

// What happens to one watched call.
enum Verdict { kPass, kFail, kShort };

static enum Verdict Watch(enum Canonical Name, const char* Path) {
  __atomic_add_fetch(&Calls[Name], 1, __ATOMIC_RELAXED);
  if (Trace) {
    char line[PATH_MAX + 64];
    snprintf(line, sizeof line, "call %s %s\n", kNames[Name], Path != NULL ? Path : "?");
    LogLine(line);
  }
  if (!Selected[Name] || At <= 0) return kPass;
  const long n = __atomic_add_fetch(&Counted, 1, __ATOMIC_SEQ_CST);
  const int hit = FaultMode == kModeFrom ? n >= At : n == At;
  if (!hit) return kPass;
  if (FaultMode == kModeKill) {
    char line[PATH_MAX + 64];
    snprintf(line, sizeof line, "kill %s %ld %s\n", kNames[Name], n, Path != NULL ? Path : "?");
    LogLine(line);
    kill(getpid(), SIGKILL);
  }
  if (FaultMode == kModeShort && Name != kRead && Name != kWrite && Name != kPwrite &&
      Name != kPread) {
    return kPass;
  }
  char line[PATH_MAX + 64];
  snprintf(line, sizeof line, "fault %s %ld %d %s\n", kNames[Name], n,
           FaultMode == kModeShort ? 0 : FaultErrno, Path != NULL ? Path : "?");
  LogLine(line);
  return FaultMode == kModeShort ? kShort : kFail;
}

static int Failed(void) {
  errno = FaultErrno;
  return -1;
}

// "FROM>TO", the name a rename or a link is logged under.
static const char* Pair(const char* From, const char* To) {
  static char pair[2 * PATH_MAX + 2];
  snprintf(pair, sizeof pair, "%s>%s", From, To);
  return pair;
}

static int IsTmpfile(int Flags) {
  return (Flags & O_TMPFILE) == O_TMPFILE;
}

// The descriptor-opening calls, shared by their 64-bit and fortified names.
static int OpenAt(enum Canonical Name, int DirFd, const char* Path, int Flags, mode_t Mode) {
  Setup();
  if (!UnderRootAt(DirFd, Path)) {
    return Name == kOpen ? Real_open()(Path, Flags, Mode) : Real_openat()(DirFd, Path, Flags, Mode);
  }
  if (Watch(Name, Path) == kFail) return Failed();
  if (IsTmpfile(Flags) && Fs != kFsPlain) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd =
      Name == kOpen ? Real_open()(Path, Flags, Mode) : Real_openat()(DirFd, Path, Flags, Mode);
  if (fd >= 0) {
    char path[PATH_MAX];
    if (Path[0] != '/' && DirFd != AT_FDCWD && PathOfFd(DirFd) != NULL) {
      snprintf(path, sizeof path, "%s/%s", PathOfFd(DirFd), Path);
    } else {
      snprintf(path, sizeof path, "%s", Path);
    }
    if (IsTmpfile(Flags)) strncat(path, "/#unnamed", sizeof path - strlen(path) - 1);
    Remember(fd, path);
  }
  return fd;
}

static mode_t ModeArgument(int Flags, va_list Arguments) {
  return (Flags & O_CREAT) || IsTmpfile(Flags) ? (mode_t)va_arg(Arguments, int) : 0;
}

int open(const char* Path, int Flags, ...) {
  va_list arguments;
  va_start(arguments, Flags);
  const mode_t mode = ModeArgument(Flags, arguments);
  va_end(arguments);
  return OpenAt(kOpen, AT_FDCWD, Path, Flags, mode);
}

int open64(const char* Path, int Flags, ...) {
  va_list arguments;
  va_start(arguments, Flags);
  const mode_t mode = ModeArgument(Flags, arguments);
  va_end(arguments);
  return OpenAt(kOpen, AT_FDCWD, Path, Flags, mode);
}

int __open_2(const char* Path, int Flags) {
  return OpenAt(kOpen, AT_FDCWD, Path, Flags, 0);
}

int __open64_2(const char* Path, int Flags) {
  return OpenAt(kOpen, AT_FDCWD, Path, Flags, 0);
}

int openat(int DirFd, const char* Path, int Flags, ...) {
  va_list arguments;
  va_start(arguments, Flags);
  const mode_t mode = ModeArgument(Flags, arguments);
  va_end(arguments);
  return OpenAt(kOpenat, DirFd, Path, Flags, mode);
}

int openat64(int DirFd, const char* Path, int Flags, ...) {
  va_list arguments;
  va_start(arguments, Flags);
  const mode_t mode = ModeArgument(Flags, arguments);
  va_end(arguments);
  return OpenAt(kOpenat, DirFd, Path, Flags, mode);
}

int __openat_2(int DirFd, const char* Path, int Flags) {
  return OpenAt(kOpenat, DirFd, Path, Flags, 0);
}

int __openat64_2(int DirFd, const char* Path, int Flags) {
  return OpenAt(kOpenat, DirFd, Path, Flags, 0);
}

static FILE* OpenStream(const char* Path, const char* How) {
  Setup();
  if (!UnderRootPath(Path)) return Real_fopen()(Path, How);
  if (Watch(kFopen, Path) == kFail) {
    errno = FaultErrno;
    return NULL;
  }
  FILE* stream = Real_fopen()(Path, How);
  if (stream != NULL) RememberStream(stream, Path);
  return stream;
}

FILE* fopen(const char* Path, const char* How) {
  return OpenStream(Path, How);
}

FILE* fopen64(const char* Path, const char* How) {
  return OpenStream(Path, How);
}

// The watch of a read or write on a descriptor: false when the call must fail; a short
// transfer halves *Size. Descriptors outside the watched folder always pass.
static int MayTransfer(enum Canonical Name, int Fd, size_t* Size) {
  const char* path = PathOfFd(Fd);
  if (path == NULL) return 1;
  switch (Watch(Name, path)) {
    case kFail:
      return 0;
    case kShort:
      if (*Size > 1) *Size /= 2;
      break;
    case kPass:
      break;
  }
  return 1;
}

ssize_t read(int Fd, void* Into, size_t Size) {
  Setup();
  if (!MayTransfer(kRead, Fd, &Size)) return Failed();
  return Real_read()(Fd, Into, Size);
}

// A read at a given position: the bitmaps' parts.
ssize_t pread(int Fd, void* Into, size_t Size, off_t Position) {
  Setup();
  if (!MayTransfer(kPread, Fd, &Size)) return Failed();
  return Real_pread()(Fd, Into, Size, Position);
}

ssize_t pread64(int Fd, void* Into, size_t Size, off64_t Position) {
  return pread(Fd, Into, Size, Position);
}

ssize_t __pread_chk(int Fd, void* Into, size_t Size, off_t Position, size_t Room) {
  (void)Room;
  return pread(Fd, Into, Size, Position);
}

ssize_t __read_chk(int Fd, void* Into, size_t Size, size_t Room) {
  (void)Room;
  return read(Fd, Into, Size);
}

size_t fread(void* Into, size_t Size, size_t Count, FILE* Stream) {
  Setup();
  const char* path = PathOfStream(Stream);
  if (path == NULL) return Real_fread()(Into, Size, Count, Stream);
  if (Watch(kFread, path) == kFail) {
    errno = FaultErrno;
    Stream->_flags |= _IO_ERR_SEEN;  // as glibc marks a stream whose read failed
    return 0;
  }
  return Real_fread()(Into, Size, Count, Stream);
}

ssize_t write(int Fd, const void* From, size_t Size) {
  Setup();
  if (!MayTransfer(kWrite, Fd, &Size)) return Failed();
  return Real_write()(Fd, From, Size);
}

// A write at a given position: the sprite file's frame table and frame headers, written in
// place once the frames behind them are known.
ssize_t pwrite(int Fd, const void* From, size_t Size, off_t Position) {
  Setup();
  if (!MayTransfer(kPwrite, Fd, &Size)) return Failed();
  return Real_pwrite()(Fd, From, Size, Position);
}

ssize_t pwrite64(int Fd, const void* From, size_t Size, off64_t Position) {
  return pwrite(Fd, From, Size, Position);
}

size_t fwrite(const void* From, size_t Size, size_t Count, FILE* Stream) {
  Setup();
  const char* path = PathOfStream(Stream);
  if (path == NULL) return Real_fwrite()(From, Size, Count, Stream);
  if (Watch(kFwrite, path) == kFail) {
    errno = FaultErrno;
    Stream->_flags |= _IO_ERR_SEEN;
    return 0;
  }
  return Real_fwrite()(From, Size, Count, Stream);
}

// A failing close still closes: Linux frees the descriptor whatever close reports, as when
// a network file system reports a deferred write error there.
int close(int Fd) {
  Setup();
  const char* path = PathOfFd(Fd);
  if (path == NULL) return Real_close()(Fd);
  const enum Verdict verdict = Watch(kClose, path);
  Forget(Fd);
  const int result = Real_close()(Fd);
  return verdict == kFail ? Failed() : result;
}

int fclose(FILE* Stream) {
  Setup();
  const char* path = PathOfStream(Stream);
  if (path == NULL) return Real_fclose()(Stream);
  const enum Verdict verdict = Watch(kFclose, path);
  ForgetStream(Stream);
  const int result = Real_fclose()(Stream);
  if (verdict == kFail) {
    errno = FaultErrno;
    return EOF;
  }
  return result;
}

int rename(const char* From, const char* To) {
  Setup();
  if (!UnderRootPath(From) && !UnderRootPath(To)) return Real_rename()(From, To);
  if (Watch(kRename, Pair(From, To)) == kFail) return Failed();
  return Real_rename()(From, To);
}

int renameat(int FromDir, const char* From, int ToDir, const char* To) {
  Setup();
  if (!UnderRootAt(FromDir, From) && !UnderRootAt(ToDir, To)) {
    return Real_renameat()(FromDir, From, ToDir, To);
  }
  if (Watch(kRenameat, Pair(From, To)) == kFail) return Failed();
  return Real_renameat()(FromDir, From, ToDir, To);
}

int renameat2(int FromDir, const char* From, int ToDir, const char* To, unsigned int Flags) {
  Setup();
  if (!UnderRootAt(FromDir, From) && !UnderRootAt(ToDir, To)) {
    return Real_renameat2()(FromDir, From, ToDir, To, Flags);
  }
  if (Watch(kRenameat2, Pair(From, To)) == kFail) return Failed();
  if (Flags != 0 && Fs == kFsNoLinks) {
    errno = EINVAL;
    return -1;
  }
  return Real_renameat2()(FromDir, From, ToDir, To, Flags);
}

int link(const char* From, const char* To) {
  Setup();
  if (!UnderRootPath(From) && !UnderRootPath(To)) return Real_link()(From, To);
  if (Watch(kLink, Pair(From, To)) == kFail) return Failed();
  if (Fs == kFsNoLinks) {
    errno = EPERM;
    return -1;
  }
  return Real_link()(From, To);
}

int linkat(int FromDir, const char* From, int ToDir, const char* To, int Flags) {
  Setup();
  // The link of an unnamed file comes from /proc/self/fd: it is watched by its new name.
  if (!UnderRootAt(ToDir, To)) return Real_linkat()(FromDir, From, ToDir, To, Flags);
  if (Watch(kLinkat, Pair(From, To)) == kFail) return Failed();
  const int fromUnnamed = strncmp(From, "/proc/self/fd/", 14) == 0 || (Flags & AT_EMPTY_PATH);
  if (Fs == kFsNoLinks && !fromUnnamed) {
    errno = EPERM;
    return -1;
  }
  return Real_linkat()(FromDir, From, ToDir, To, Flags);
}

int unlink(const char* Path) {
  Setup();
  if (!UnderRootPath(Path)) return Real_unlink()(Path);
  if (Watch(kUnlink, Path) == kFail) return Failed();
  return Real_unlink()(Path);
}

int unlinkat(int DirFd, const char* Path, int Flags) {
  Setup();
  if (!UnderRootAt(DirFd, Path)) return Real_unlinkat()(DirFd, Path, Flags);
  if (Watch(kUnlinkat, Path) == kFail) return Failed();
  return Real_unlinkat()(DirFd, Path, Flags);
}

int remove(const char* Path) {
  Setup();
  if (!UnderRootPath(Path)) return Real_remove()(Path);
  if (Watch(kRemove, Path) == kFail) return Failed();
  return Real_remove()(Path);
}

int fsync(int Fd) {
  Setup();
  const char* path = PathOfFd(Fd);
  if (path == NULL) return Real_fsync()(Fd);
  if (Watch(kFsync, path) == kFail) return Failed();
  return Real_fsync()(Fd);
}

int fdatasync(int Fd) {
  Setup();
  const char* path = PathOfFd(Fd);
  if (path == NULL) return Real_fdatasync()(Fd);
  if (Watch(kFdatasync, path) == kFail) return Failed();
  return Real_fdatasync()(Fd);
}

int fchmod(int Fd, mode_t Mode) {
  Setup();
  const char* path = PathOfFd(Fd);
  if (path == NULL) return Real_fchmod()(Fd, Mode);
  if (Watch(kFchmod, path) == kFail) return Failed();
  return Real_fchmod()(Fd, Mode);
}

int chmod(const char* Path, mode_t Mode) {
  Setup();
  if (!UnderRootPath(Path)) return Real_chmod()(Path, Mode);
  if (Watch(kChmod, Path) == kFail) return Failed();
  return Real_chmod()(Path, Mode);
}

int stat(const char* Path, struct stat* Into) {
  Setup();
  if (!UnderRootPath(Path)) return Real_stat()(Path, Into);
  if (Watch(kStat, Path) == kFail) return Failed();
  return Real_stat()(Path, Into);
}

int stat64(const char* Path, struct stat64* Into) {
  return stat(Path, (struct stat*)Into);
}

int lstat(const char* Path, struct stat* Into) {
  Setup();
  if (!UnderRootPath(Path)) return Real_lstat()(Path, Into);
  if (Watch(kLstat, Path) == kFail) return Failed();
  return Real_lstat()(Path, Into);
}

int lstat64(const char* Path, struct stat64* Into) {
  return lstat(Path, (struct stat*)Into);
}

int fstat(int Fd, struct stat* Into) {
  Setup();
  const char* path = PathOfFd(Fd);
  if (path == NULL) return Real_fstat()(Fd, Into);
  if (Watch(kFstat, path) == kFail) return Failed();
  return Real_fstat()(Fd, Into);
}

int fstat64(int Fd, struct stat64* Into) {
  return fstat(Fd, (struct stat*)Into);
}

int fstatat(int DirFd, const char* Path, struct stat* Into, int Flags) {
  Setup();
  const int watched = (Flags & AT_EMPTY_PATH) && Path[0] == '\0' ? PathOfFd(DirFd) != NULL
                                                                 : UnderRootAt(DirFd, Path);
  if (!watched) return Real_fstatat()(DirFd, Path, Into, Flags);
  if (Watch(kFstatat, Path) == kFail) return Failed();
  return Real_fstatat()(DirFd, Path, Into, Flags);
}

int fstatat64(int DirFd, const char* Path, struct stat64* Into, int Flags) {
  return fstatat(DirFd, Path, (struct stat*)Into, Flags);
}

int statx(int DirFd, const char* Path, int Flags, unsigned int Mask, struct statx* Into) {
  Setup();
  const int watched = (Flags & AT_EMPTY_PATH) && Path[0] == '\0' ? PathOfFd(DirFd) != NULL
                                                                 : UnderRootAt(DirFd, Path);
  if (!watched) return Real_statx()(DirFd, Path, Flags, Mask, Into);
  if (Watch(kStatx, Path) == kFail) return Failed();
  return Real_statx()(DirFd, Path, Flags, Mask, Into);
}

DIR* opendir(const char* Path) {
  Setup();
  if (!UnderRootPath(Path)) return Real_opendir()(Path);
  if (Watch(kOpendir, Path) == kFail) {
    errno = FaultErrno;
    return NULL;
  }
  DIR* folder = Real_opendir()(Path);
  if (folder != NULL) RememberStream(folder, Path);
  return folder;
}

DIR* fdopendir(int Fd) {
  Setup();
  const char* path = PathOfFd(Fd);
  if (path == NULL) return Real_fdopendir()(Fd);
  if (Watch(kFdopendir, path) == kFail) {
    errno = FaultErrno;
    return NULL;
  }
  DIR* folder = Real_fdopendir()(Fd);
  if (folder != NULL) RememberStream(folder, path);
  return folder;
}

struct dirent* readdir(DIR* Folder) {
  Setup();
  const char* path = PathOfStream(Folder);
  if (path == NULL) return Real_readdir()(Folder);
  if (Watch(kReaddir, path) == kFail) {
    errno = FaultErrno;
    return NULL;
  }
  return Real_readdir()(Folder);
}

struct dirent64* readdir64(DIR* Folder) {
  return (struct dirent64*)readdir(Folder);
}

int closedir(DIR* Folder) {
  Setup();
  const char* path = PathOfStream(Folder);
  if (path == NULL) return Real_closedir()(Folder);
  Watch(kClosedir, path);  // counted and traced, never failed: nothing depends on it
  // fdopendir took the descriptor over, and closedir closes it.
  const int fd = dirfd(Folder);
  Forget(fd);
  ForgetStream(Folder);
  return Real_closedir()(Folder);
}

int mkdir(const char* Path, mode_t Mode) {
  Setup();
  if (!UnderRootPath(Path)) return Real_mkdir()(Path, Mode);
  if (Watch(kMkdir, Path) == kFail) return Failed();
  return Real_mkdir()(Path, Mode);
}

int mkdirat(int DirFd, const char* Path, mode_t Mode) {
  Setup();
  if (!UnderRootAt(DirFd, Path)) return Real_mkdirat()(DirFd, Path, Mode);
  if (Watch(kMkdirat, Path) == kFail) return Failed();
  return Real_mkdirat()(DirFd, Path, Mode);
}
