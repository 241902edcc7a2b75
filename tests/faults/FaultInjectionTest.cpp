// palimor-cli under fault injection. Every watched file call of an export or an import is
// made to fail in turn (once, or from then on, as by a device that stays lost), to transfer
// half of its bytes, or to kill the process in front of it; after each run the folder is
// checked against what the user had before and what a clean run gives:
// - the exit status and the message agree with what happened: success only with every file
//   in its final state, the error report with the number of the injected cause, nothing
//   else;
// - every file the user had is whole, with its old bytes or its new ones, and no file stands
//   under a final name with other bytes;
// - the sprite path or the backup holds the old sprite file wherever a backup is asked for;
// - no scratch file is left, except after a kill or a clean-up that itself failed;
// - after a kill, the same command run again succeeds and removes the scratch files left.
// The clean import must also make its new file durable: fsync of the new file before it is
// renamed over the sprite path, and of the folder after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ConverterError.h"
#include "picture/BitmapFile.h"
#include "picture/FrameDecoder.h"
#include "picture/FrameEncoder.h"
#include "picture/PngWriter.h"
#include "sprite/SpriteWriter.h"
#include "support/Pictures.h"
#include "support/Sprites.h"

extern char** environ;

namespace palimor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
// The files of a run's folder by their paths relative to it ("Units.spr", "pics/...").
using Files = std::map<std::string, Bytes>;

const std::string SpriteName = "Units.spr";
const std::string BackupName = "Units.spr.bak";
const std::string PicsName = "pics";
// The sprite file's permissions, kept on the file that replaces it.
constexpr mode_t SpriteMode = 0640;

// ---------------------------------------------------------------------------------------
// Fixtures: sprite files and bitmaps made by the program's own encoder and writer.

// A sprite file of FrameCount frames, Side to Side + 2 positions wide and Side - 1 to Side
// high, whose pixels depend on Seed; with a LastSide, the last frame is LastSide wide and
// high instead.
SpriteFile MakeSprite(int FrameCount, int Seed, std::int32_t Side, std::int32_t LastSide = 0) {
  SpriteFile file;
  for (int i = 0; i < FrameCount; ++i) {
    const bool last = LastSide > 0 && i + 1 == FrameCount;
    const ImageMaskPair pictures = test::MakePictures(last ? LastSide : Side + i % 3,
                                                      last ? LastSide : Side - 1 + i % 2, Seed + i);
    file.Frames.push_back(EncodePictures(pictures.Image, &pictures.Mask));
  }
  file.Header.FrameTableStart = 12;
  file.Header.FrameDataStart = 12 + 4 * (FrameCount + 1);
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  return file;
}

std::string FrameStem(std::size_t Frame) {
  char stem[32];
  std::snprintf(stem, sizeof stem, "pics/Units-%03zu", Frame);
  return stem;
}

Bytes BitmapBytes(const BitmapImage& Image) {
  Bytes bytes;
  SerializeBitmap(Image, bytes);
  return bytes;
}

// The bitmaps that an export of File writes, by their relative paths; or, Png, its PNG files.
Files ExportedBitmaps(const SpriteFile& File, bool Png = false) {
  Files files;
  for (std::size_t i = 0; i < File.Frames.size(); ++i) {
    const ImageMaskPair pair = test::Decode(File.Frames[i]);
    if (Png) {
      files[FrameStem(i) + ".img.png"] = PngOfBitmapFile(BitmapBytes(pair.Image), false);
      files[FrameStem(i) + ".msk.png"] = PngOfBitmapFile(BitmapBytes(pair.Mask), true);
    } else {
      files[FrameStem(i) + ".img.bmp"] = BitmapBytes(pair.Image);
      files[FrameStem(i) + ".msk.bmp"] = BitmapBytes(pair.Mask);
    }
  }
  return files;
}

// ---------------------------------------------------------------------------------------
// Scenarios.

enum class Command { Export, Import };

struct Scenario {
  const char* Name;
  Command What;
  // Export: the folder holds the bitmaps of an earlier export of another sprite file, written
  // after the sprite file, and the export is told to replace them (--replace-edited).
  bool EarlierExport;
  // Import: a backup exists already, and the answer to the question about it.
  bool EarlierBackup;
  const char* BackupFlag;  // "--backup=overwrite", "--backup=keep", or none: Cancel
  bool Png = false;        // Export: in PNG (--format=png), over PNG files of an earlier one
};

const Scenario Scenarios[] = {
    {"ExportFresh", Command::Export, false, false, nullptr},
    {"ExportOver", Command::Export, true, false, nullptr},
    {"ImportNoBackup", Command::Import, false, false, "--backup=overwrite"},
    {"ImportOverwrite", Command::Import, false, true, "--backup=overwrite"},
    {"ImportKeep", Command::Import, false, true, "--backup=keep"},
    {"ImportCancel", Command::Import, false, true, nullptr},
    {"ExportPngFresh", Command::Export, false, false, nullptr, true},
    {"ExportPngOver", Command::Export, true, false, nullptr, true},
};

void PrintTo(const Scenario& Case, std::ostream* Out) {
  *Out << Case.Name;
}

bool AsksForBackup(const Scenario& Case) {
  return Case.What == Command::Import && (!Case.EarlierBackup || Case.BackupFlag == nullptr ||
                                          std::string(Case.BackupFlag) == "--backup=overwrite");
}

// What a file system lacks, as the library pretends.
struct Variant {
  const char* Name;
  const char* Setting;  // FAULT_FS
};

const Variant Variants[] = {
    {"plain", "plain"},
    {"NoTmpfile", "notmpfile"},  // vfat, exFAT
    {"NoLinks", "nolinks"},      // network file systems without hard links or renameat2 flags
};

void PrintTo(const Variant& Case, std::ostream* Out) {
  *Out << Case.Name;
}

// The files the user has before a run of Case, with FrameCount frames of Side pixels, the
// last one of LastSide when that is given.
Files FilesBefore(const Scenario& Case, int FrameCount, std::int32_t Side,
                  std::int32_t LastSide = 0) {
  const SpriteFile sprite = MakeSprite(FrameCount, 0, Side, LastSide);
  Files files;
  files[SpriteName] = SerializeSpriteFile(sprite);
  if (Case.What == Command::Export) {
    if (Case.EarlierExport) {
      files.merge(ExportedBitmaps(MakeSprite(FrameCount, 40, Side, LastSide), Case.Png));
    }
    return files;
  }
  // Edited bitmaps of every frame; frame 1 comes without its mask.
  files.merge(ExportedBitmaps(MakeSprite(FrameCount, 80, Side, LastSide)));
  if (FrameCount > 1) files.erase(FrameStem(1) + ".msk.bmp");
  if (Case.EarlierBackup) files[BackupName] = {0x42, 0x41, 0x4B};
  return files;
}

// ---------------------------------------------------------------------------------------
// Files on disk.

Bytes ReadFile(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& Path, const Bytes& Content) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Content.data()),
            static_cast<std::streamsize>(Content.size()));
}

std::string ReadText(const fs::path& Path) {
  const Bytes bytes = ReadFile(Path);
  return std::string(bytes.begin(), bytes.end());
}

// The program's scratch names: NAME.~ + 12 hex digits + .tmp.
bool IsScratchName(const std::string& Name) {
  constexpr std::size_t Tail = 2 + 12 + 4;
  if (Name.size() <= Tail || !Name.ends_with(".tmp")) return false;
  const std::string digits = Name.substr(Name.size() - Tail + 2, 12);
  return Name.compare(Name.size() - Tail, 2, ".~") == 0 &&
         std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A fresh folder per test, on a memory file system where there is one: the harness makes
// thousands of runs, and the program syncs its import.
class RunFolder {
 public:
  explicit RunFolder(const std::string& Name) {
    const fs::path base = fs::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    Base = base / ("palimor-faults-" + std::to_string(getpid()) + "-" + Name);
    fs::remove_all(Base);
    fs::create_directories(Base);
  }
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(Base, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // The folder the program works in; the logs lie beside it, out of the library's sight.
  fs::path Root() const { return Base / "root"; }
  fs::path Pics() const { return Root() / PicsName; }
  fs::path Sprite() const { return Root() / SpriteName; }
  fs::path Log() const { return Base / "log"; }
  fs::path Out() const { return Base / "out"; }
  fs::path Err() const { return Base / "err"; }

  // Empties the root and puts Content there.
  void Lay(const Files& Content) const {
    fs::remove_all(Root());
    fs::create_directories(Pics());
    for (const auto& [name, bytes] : Content) WriteFile(Root() / name, bytes);
    if (Content.count(SpriteName)) {
      chmod(Sprite().c_str(), SpriteMode);
      // Saved an hour before the bitmaps, which are written after it within the system's
      // clock tick or later: every bitmap counts as modified after it, in every run alike.
      struct timespec times[2];
      clock_gettime(CLOCK_REALTIME, &times[0]);
      times[0].tv_sec -= 3600;
      times[1] = times[0];
      utimensat(AT_FDCWD, Sprite().c_str(), times, 0);
    }
  }

  // Every file under the root by its relative path.
  Files Snapshot() const {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(Root())) {
      if (entry.is_regular_file()) {
        files[entry.path().lexically_relative(Root()).string()] = ReadFile(entry.path());
      }
    }
    return files;
  }

  // Makes the scratch files look two minutes old, older than a run still at work.
  void AgeScratchFiles() const {
    for (const auto& entry : fs::recursive_directory_iterator(Root())) {
      if (!IsScratchName(entry.path().filename().string())) continue;
      struct timespec times[2];
      clock_gettime(CLOCK_REALTIME, &times[0]);
      times[0].tv_sec -= 120;
      times[1] = times[0];
      utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }

 private:
  fs::path Base;
};

// ---------------------------------------------------------------------------------------
// Running palimor-cli under the library.

// One line of the library's log: "fault NAME N ERRNO PATH", "kill NAME N PATH",
// "call NAME PATH" or "count NAME N".
struct LogLine {
  std::string Kind, Name, Path;
  long Number = 0;
  int Errno = 0;
};

std::vector<LogLine> ParseLog(const std::string& Text) {
  std::vector<LogLine> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    LogLine entry;
    words >> entry.Kind >> entry.Name;
    if (entry.Kind == "fault") words >> entry.Number >> entry.Errno;
    if (entry.Kind == "kill" || entry.Kind == "count") words >> entry.Number;
    if (entry.Kind != "count") {
      words.get();
      std::getline(words, entry.Path);
    }
    lines.push_back(entry);
  }
  return lines;
}

struct Outcome {
  int Status = -1;  // the exit status; -1 when the process was killed
  bool TimedOut = false;
  std::string Out, Err;
  std::vector<LogLine> Log;

  const LogLine* Fault() const {
    for (const LogLine& line : Log)
      if (line.Kind == "fault") return &line;
    return nullptr;
  }
  long Count(const std::vector<std::string>& Names) const {
    long count = 0;
    for (const LogLine& line : Log) {
      if (line.Kind == "count" && std::find(Names.begin(), Names.end(), line.Name) != Names.end()) {
        count += line.Number;
      }
    }
    return count;
  }
};

// The settings of one run: FAULT_... variables.
using Settings = std::vector<std::pair<std::string, std::string>>;

// Runs palimor-cli with Arguments and the library preloaded; standard input is not a
// terminal. KillAfter, when given, sends SIGKILL that long after the start.
Outcome RunCli(const RunFolder& Folder, const std::vector<std::string>& Arguments,
               const Settings& Faults,
               std::optional<std::chrono::microseconds> KillAfter = std::nullopt) {
  fs::remove(Folder.Log());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!text.starts_with("FAULT_") && !text.starts_with("LD_PRELOAD=") &&
        !text.starts_with("ASAN_OPTIONS=")) {
      environment.push_back(text);
    }
  }
  environment.push_back(std::string("LD_PRELOAD=") + PALIMOR_FAULT_SHIM);
  // A sanitized build has its runtime loaded first, in front of the preloaded library.
  environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
  environment.push_back("FAULT_ROOT=" + Folder.Root().string());
  environment.push_back("FAULT_LOG=" + Folder.Log().string());
  for (const auto& [name, value] : Faults) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::vector<std::string> words = {PALIMOR_CLI};
  words.insert(words.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, Folder.Out().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, Folder.Err().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << PALIMOR_CLI;
    return outcome;
  }
  if (KillAfter) {
    std::this_thread::sleep_for(*KillAfter);
    kill(child, SIGKILL);
  }
  // No run may hang: 30 seconds is a hundred times what the longest one takes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      outcome.TimedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.Out = ReadText(Folder.Out());
  outcome.Err = ReadText(Folder.Err());
  outcome.Log = ParseLog(ReadText(Folder.Log()));
  return outcome;
}

std::vector<std::string> CommandLine(const RunFolder& Folder, const Scenario& Case,
                                     const char* BackupFlag) {
  if (Case.What == Command::Export) {
    std::vector<std::string> words = {"export", Folder.Sprite().string(), Folder.Pics().string()};
    // The earlier export's bitmaps differ from this sprite file's frames and are newer than
    // it, as edited ones would be: replaced only when the user agrees.
    if (Case.EarlierExport) words.emplace_back("--replace-edited");
    if (Case.Png) words.emplace_back("--format=png");
    return words;
  }
  std::vector<std::string> words = {"import", Folder.Sprite().string(), Folder.Pics().string()};
  if (BackupFlag != nullptr) words.emplace_back(BackupFlag);
  return words;
}

// ---------------------------------------------------------------------------------------
// Checking a run.

// The injected failures.
struct Fault {
  std::string Group;  // the name of a group of Groups
  const char* Mode;   // FAULT_MODE: once, from, short, kill
  const char* Errno;  // FAULT_ERRNO
  long At;

  std::string Describe() const {
    return Group + " " + Mode + (std::string(Mode) == "short" ? "" : std::string(" ") + Errno) +
           " at call " + std::to_string(At);
  }
};

// The functions the library counts, grouped as a fault is aimed.
const std::map<std::string, std::vector<std::string>> Groups = {
    {"open", {"open"}},
    {"openat", {"openat"}},
    {"fopen", {"fopen"}},
    {"read", {"read"}},
    {"fread", {"fread"}},
    {"write", {"write"}},
    {"pwrite", {"pwrite"}},
    {"pread", {"pread"}},
    {"fwrite", {"fwrite"}},
    {"close", {"close"}},
    {"fclose", {"fclose"}},
    {"rename", {"rename", "renameat"}},
    {"renameat2", {"renameat2"}},
    {"link", {"link"}},
    {"linkat", {"linkat"}},
    {"unlink", {"unlink", "unlinkat"}},
    {"remove", {"remove"}},
    {"fsync", {"fsync", "fdatasync"}},
    {"fchmod", {"fchmod", "chmod"}},
    {"stat", {"stat", "lstat", "fstat", "fstatat", "statx"}},
    {"opendir", {"opendir", "fdopendir"}},
    {"readdir", {"readdir"}},
    {"mkdir", {"mkdir", "mkdirat"}},
};

std::string JoinNames(const std::vector<std::string>& Names) {
  std::string text;
  for (const std::string& name : Names) text += (text.empty() ? "" : ",") + name;
  return text;
}

// The kinds of failure tried on each group: every group fails with EIO once and from then on;
// some also with the errors typical of them, and reads and writes come up short.
std::vector<std::pair<const char*, const char*>> ModesOf(const std::string& Group) {
  std::vector<std::pair<const char*, const char*>> modes = {{"once", "EIO"}, {"from", "EIO"}};
  if (Group == "write" || Group == "pwrite" || Group == "fwrite" || Group == "fsync" ||
      Group == "close" || Group == "fclose") {
    modes.emplace_back("once", "ENOSPC");
  }
  if (Group == "open" || Group == "openat" || Group == "fopen" || Group == "stat" ||
      Group == "opendir" || Group == "rename" || Group == "renameat2" || Group == "link" ||
      Group == "linkat" || Group == "mkdir" || Group == "fchmod" || Group == "unlink") {
    modes.emplace_back("once", "EACCES");
  }
  if (Group == "read" || Group == "pread" || Group == "write" || Group == "pwrite") {
    modes.emplace_back("short", "");
  }
  return modes;
}

// The error number the report must carry for an injected system error.
std::int32_t ReportedNumberFor(int Errno) {
  switch (Errno) {
    case EIO:
      return ErrDeviceIO;
    case ENOSPC:
      return ErrDiskFull;
    case EACCES:
      return ErrPermissionDenied;
    default:
      return -1;
  }
}

// The number in the error report of Text; -1 when there is none.
std::int32_t ReportedNumber(const std::string& Text) {
  const std::string marker = " caused an error (#";
  const std::size_t at = Text.find(marker);
  if (at == std::string::npos) return -1;
  return std::atoi(Text.c_str() + at + marker.size());
}

std::string LastLine(const std::string& Text) {
  std::string trimmed = Text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const std::size_t at = trimmed.rfind('\n');
  return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

// One word for the content of a file: absent, old (as before), new (as after a clean run),
// prev (the earlier backup), or bad.
std::string Word(const Files& Now, const Files& Before, const Files& After, const std::string& Name,
                 const Bytes* OldSprite = nullptr) {
  const auto now = Now.find(Name);
  if (now == Now.end()) return "absent";
  const auto before = Before.find(Name);
  const auto after = After.find(Name);
  if (OldSprite != nullptr && now->second == *OldSprite) return "old";
  if (Name == BackupName && before != Before.end() && now->second == before->second) {
    return "prev";
  }
  if (Name != BackupName && before != Before.end() && now->second == before->second) {
    return "old";
  }
  if (after != After.end() && now->second == after->second) return "new";
  return "bad";
}

// The state of the sprite file and its backup, or of the bitmaps, in a few words.
std::string StateOf(const Scenario& Case, const Files& Now, const Files& Before,
                    const Files& After) {
  if (Case.What == Command::Import) {
    const Bytes& old = Before.at(SpriteName);
    return "sprite=" + Word(Now, Before, After, SpriteName) +
           ",bak=" + Word(Now, Before, After, BackupName, &old);
  }
  std::set<std::string> words;
  for (const auto& [name, bytes] : After) {
    if (name.starts_with(PicsName + "/")) words.insert(Word(Now, Before, After, name));
  }
  std::string text = "bitmaps=";
  for (const std::string& word : words) text += (text.back() == '=' ? "" : "+") + word;
  return text;
}

// The states of sprite and backup that an import may leave, the final one last.
std::vector<std::string> AllowedImportStates(const Scenario& Case) {
  if (Case.BackupFlag == nullptr) return {"sprite=old,bak=prev"};
  if (!Case.EarlierBackup) {
    return {"sprite=old,bak=absent", "sprite=old,bak=old", "sprite=new,bak=old"};
  }
  if (AsksForBackup(Case)) {
    return {"sprite=old,bak=prev", "sprite=old,bak=old", "sprite=new,bak=old"};
  }
  return {"sprite=old,bak=prev", "sprite=new,bak=prev"};
}

// What is wrong with the folder after a run: files, scratch files, the states allowed.
std::vector<std::string> FileProblems(const Scenario& Case, const Files& Now, const Files& Before,
                                      const Files& After, bool ScratchAllowed) {
  std::vector<std::string> problems;
  std::set<std::string> names;
  for (const Files* files : {&Now, &Before, &After})
    for (const auto& entry : *files) names.insert(entry.first);
  for (const std::string& name : names) {
    const bool scratch = IsScratchName(fs::path(name).filename().string());
    if (scratch) {
      if (!ScratchAllowed) problems.push_back("scratch file left: " + name);
      continue;
    }
    const auto now = Now.find(name);
    const auto before = Before.find(name);
    const auto after = After.find(name);
    if (before == Before.end() && after == After.end()) {
      problems.push_back("a file that no run should make: " + name);
    } else if (now == Now.end()) {
      if (before != Before.end() && after != After.end()) {
        problems.push_back("a file the user had is gone: " + name);
      }
    } else if (name == BackupName && now->second == Before.at(SpriteName)) {
      // The old sprite file as the backup: its old bytes under a name that held others.
    } else if ((before == Before.end() || now->second != before->second) &&
               (after == After.end() || now->second != after->second)) {
      problems.push_back("neither the old nor the new bytes under a final name: " + name + " (" +
                         std::to_string(now->second.size()) + " bytes)");
    }
  }
  if (Case.What == Command::Import) {
    const std::string state = StateOf(Case, Now, Before, After);
    const std::vector<std::string> allowed = AllowedImportStates(Case);
    if (std::find(allowed.begin(), allowed.end(), state) == allowed.end()) {
      problems.push_back("a state the import must never leave: " + state);
    }
  }
  return problems;
}

// True when a run's final state is the clean run's, file for file.
bool IsFinal(const Files& Now, const Files& After) {
  return Now == After;
}

// Where a run's fault hit: whether the import had already put its new file in place.
enum class Moment { BeforeSave, AfterSave };

// A fault that the program may let pass: in the search for stale scratch files (it lists the
// folder of the files it writes, and no such file is there in these runs), or, once the
// import has saved, in its look for pictures in other formats, which is only advice.
bool MayBeAbsorbed(const Scenario& Case, const LogLine& Injected, const RunFolder& Folder,
                   Moment When) {
  const bool listing =
      Injected.Name == "opendir" || Injected.Name == "fdopendir" || Injected.Name == "readdir";
  const std::vector<std::string>& stats = Groups.at("stat");
  const bool looking =
      listing || std::find(stats.begin(), stats.end(), Injected.Name) != stats.end();
  std::string path = Injected.Path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const fs::path swept = Case.What == Command::Export ? Folder.Pics() : Folder.Root();
  if (listing && fs::path(path) == swept) return true;
  return When == Moment::AfterSave && looking &&
         (fs::path(path) == Folder.Pics() || fs::path(path).parent_path() == Folder.Pics());
}

// The calls of Functions that the clean import makes before the rename that puts its new
// sprite file in place; every call of them for a clean export.
long CallsBeforeSave(const Outcome& Clean, const std::vector<std::string>& Functions,
                     const RunFolder& Folder) {
  long count = 0, beforeRename = -1;
  for (const LogLine& line : Clean.Log) {
    if (line.Kind != "call") continue;
    if (line.Name.starts_with("rename") && line.Path.ends_with(">" + Folder.Sprite().string())) {
      beforeRename = count;
    }
    if (std::find(Functions.begin(), Functions.end(), line.Name) != Functions.end()) ++count;
  }
  return beforeRename >= 0 ? beforeRename : count;
}

const char* SuccessText(const Scenario& Case) {
  return Case.What == Command::Export ? "Exporting successful!" : "Importing successful!";
}

// What is wrong with the exit status and the messages of a run that ended by itself.
std::vector<std::string> OutcomeProblems(const Scenario& Case, const Outcome& Run,
                                         const Fault& Tried, Moment When, const Files& Now,
                                         const Files& Before, const Files& After,
                                         const RunFolder& Folder) {
  std::vector<std::string> problems;
  // A short transfer is no failure: the program must go on with the rest.
  const bool shortened = std::string(Tried.Mode) == "short";
  const LogLine* injected = shortened ? nullptr : Run.Fault();
  if (Run.TimedOut) problems.push_back("the run hung");
  switch (Run.Status) {
    case 0:
      if (LastLine(Run.Out) != SuccessText(Case)) problems.push_back("exit 0 without success");
      if (!Run.Err.empty()) problems.push_back("exit 0 with an error message: " + Run.Err);
      if (Case.What == Command::Import && Case.BackupFlag == nullptr) {
        problems.push_back("exit 0, though the backup question was cancelled");
      }
      if (!IsFinal(Now, After)) {
        problems.push_back("exit 0, yet the files are not those of a clean run: " +
                           StateOf(Case, Now, Before, After));
      }
      if (injected != nullptr && !MayBeAbsorbed(Case, *injected, Folder, When)) {
        problems.push_back("exit 0 although a call failed: " + injected->Name + " on " +
                           injected->Path);
      }
      break;
    case 1: {
      const std::int32_t number = ReportedNumber(Run.Err);
      if (number < 0) problems.push_back("exit 1 without the error report: " + Run.Err);
      if (shortened) {
        problems.push_back("a short transfer taken for a failure: " + Run.Err);
      } else if (injected == nullptr) {
        problems.push_back("exit 1 though nothing failed: " + Run.Err);
      } else if (number != ReportedNumberFor(injected->Errno)) {
        problems.push_back("the report gives #" + std::to_string(number) + " for errno " +
                           std::to_string(injected->Errno) + ": " + Run.Err);
      }
      if (Run.Out.find("successful!") != std::string::npos) {
        problems.push_back("exit 1 after reporting success");
      }
      break;
    }
    case 3:
      if (Case.BackupFlag != nullptr || Case.What != Command::Import) {
        problems.push_back("exit 3 (nothing done) for a command with work to do: " + Run.Out +
                           Run.Err);
      } else if (injected != nullptr && !MayBeAbsorbed(Case, *injected, Folder, When)) {
        problems.push_back("exit 3 although a call failed: " + injected->Name + " on " +
                           injected->Path);
      }
      break;
    default:
      problems.push_back("exit status " + std::to_string(Run.Status) + ": " + Run.Err);
  }
  return problems;
}

// The clean import makes the new sprite file durable: an fsync of the new file before the
// rename that puts it in place, one of the folder after it.
std::vector<std::string> DurabilityProblems(const Outcome& Clean, const RunFolder& Folder) {
  const std::string sprite = Folder.Sprite().string();
  std::vector<LogLine> calls;
  for (const LogLine& line : Clean.Log)
    if (line.Kind == "call") calls.push_back(line);
  const auto isSync = [](const LogLine& Line) {
    return Line.Name == "fsync" || Line.Name == "fdatasync";
  };
  const auto last = std::find_if(calls.rbegin(), calls.rend(), [&](const LogLine& Line) {
    return Line.Name.starts_with("rename") && Line.Path.ends_with(">" + sprite);
  });
  if (last == calls.rend()) return {"no rename puts the new sprite file in place"};
  const auto rename = last.base() - 1;
  const std::string from = rename->Path.substr(0, rename->Path.find('>'));
  std::vector<std::string> problems;
  if (std::none_of(calls.begin(), rename,
                   [&](const LogLine& Line) { return isSync(Line) && Line.Path == from; })) {
    problems.push_back("the new sprite file is not synced before its rename");
  }
  if (std::none_of(rename, calls.end(), [&](const LogLine& Line) {
        return isSync(Line) && fs::path(Line.Path) == Folder.Root();
      })) {
    problems.push_back("the folder is not synced after the rename");
  }
  return problems;
}

// A tally of the states seen, printed at the end of a test.
class StateTally {
 public:
  void Add(const std::string& State) { ++Seen[State]; }
  void Print(const std::string& Title) const {
    std::cout << Title << ":";
    for (const auto& [state, count] : Seen) std::cout << " " << state << " x" << count << ";";
    std::cout << '\n';
  }

 private:
  std::map<std::string, int> Seen;
};

// Reports the first few problems of a test in full, and a count of all by their kind (the
// fault tried and the problem's text up to its colon).
class ProblemLog {
 public:
  void Add(const std::string& Run, const std::string& Kind,
           const std::vector<std::string>& Problems) {
    for (const std::string& problem : Problems) {
      if (++Count <= Shown) ADD_FAILURE() << Run << ": " << problem;
      ++Kinds[Kind + ": " + problem.substr(0, problem.find(':'))];
    }
  }
  ~ProblemLog() {
    if (Count == 0) return;
    std::ostringstream kinds;
    for (const auto& [kind, count] : Kinds) kinds << "\n  " << count << " x " << kind;
    ADD_FAILURE() << Count << " problems in all:" << kinds.str();
  }

 private:
  // PALIMOR_FAULTS_SHOW=N shows N problems in full instead of 25.
  const int Shown =
      std::getenv("PALIMOR_FAULTS_SHOW") ? std::atoi(std::getenv("PALIMOR_FAULTS_SHOW")) : 25;
  int Count = 0;
  std::map<std::string, int> Kinds;
};

// ---------------------------------------------------------------------------------------
// Every fault at every call.

class FaultTest : public ::testing::TestWithParam<std::tuple<Scenario, Variant>> {};

TEST_P(FaultTest, EveryFailingCallLeavesWholeFilesAndATrueReport) {
  const auto& [scenario, variant] = GetParam();
  const std::string name = std::string(scenario.Name) + "_" + variant.Name;
  RunFolder folder(name);
  // The last frame large enough for the worker thread to take its part beside the file
  // operations that fail: for the import, rows read and converted in two parts, one on each
  // thread; for the export, bitmaps of 1 MiB whose image and mask are written side by side.
  const Files before = FilesBefore(scenario, 3, 5, scenario.What == Command::Export ? 600 : 300);
  const Settings fileSystem = {{"FAULT_FS", variant.Setting}};

  folder.Lay(before);
  Settings traced = fileSystem;
  traced.emplace_back("FAULT_TRACE", "1");
  const Outcome clean = RunCli(folder, CommandLine(folder, scenario, scenario.BackupFlag), traced);
  ASSERT_EQ(clean.Status,
            scenario.BackupFlag == nullptr && scenario.What == Command::Import ? 3 : 0)
      << clean.Out << clean.Err;
  const Files after = folder.Snapshot();
  if (scenario.What == Command::Import && scenario.BackupFlag != nullptr) {
    struct stat status {};
    ASSERT_EQ(stat(folder.Sprite().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, SpriteMode) << "the new sprite file's permissions";
    for (const std::string& problem : DurabilityProblems(clean, folder)) ADD_FAILURE() << problem;
  }

  StateTally tally;
  ProblemLog problems;
  int runs = 0;
  for (const auto& [group, functions] : Groups) {
    const long calls = clean.Count(functions);
    const long beforeSave = CallsBeforeSave(clean, functions, folder);
    for (const auto& [mode, error] : ModesOf(group)) {
      for (long at = 1; at <= calls; ++at) {
        const Fault fault{group, mode, error, at};
        folder.Lay(before);
        Settings settings = fileSystem;
        settings.insert(settings.end(), {{"FAULT_CALLS", JoinNames(functions)},
                                         {"FAULT_MODE", mode},
                                         {"FAULT_ERRNO", error},
                                         {"FAULT_AT", std::to_string(at)}});
        const Outcome run =
            RunCli(folder, CommandLine(folder, scenario, scenario.BackupFlag), settings);
        const Files now = folder.Snapshot();
        ++runs;
        tally.Add(StateOf(scenario, now, before, after));
        const LogLine* injected = run.Fault();
        const bool cleanUpFailed =
            std::string(mode) == "from" ||
            (injected != nullptr && (injected->Name == "unlink" || injected->Name == "unlinkat" ||
                                     injected->Name == "remove"));
        std::vector<std::string> found = FileProblems(scenario, now, before, after, cleanUpFailed);
        const std::vector<std::string> outcome = OutcomeProblems(
            scenario, run, fault, at > beforeSave ? Moment::AfterSave : Moment::BeforeSave, now,
            before, after, folder);
        found.insert(found.end(), outcome.begin(), outcome.end());
        problems.Add(name + ", " + fault.Describe(),
                     group + " " + mode + (*error ? std::string(" ") + error : ""), found);
      }
    }
  }
  // The library saw the program's calls: a run of the file layer that it cannot see would
  // pass here without a single fault tried.
  EXPECT_GT(clean.Count({"open", "openat"}), 0);
  EXPECT_GT(clean.Count({"read", "write"}), 0);
  EXPECT_GT(clean.Count({"pread"}), 0);  // the sprite file, and for the import the bitmaps
  EXPECT_GT(runs, 100);
  tally.Print(name + " (" + std::to_string(runs) + " runs)");
}

std::string ParamName(const ::testing::TestParamInfo<std::tuple<Scenario, Variant>>& Info) {
  return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(AllCalls, FaultTest,
                         ::testing::Combine(::testing::ValuesIn(Scenarios),
                                            ::testing::ValuesIn(Variants)),
                         ParamName);

// ---------------------------------------------------------------------------------------
// Kills at spread moments of a long run, and the same command again.

class KillTest : public ::testing::TestWithParam<std::tuple<Scenario, Variant>> {};

TEST_P(KillTest, AKilledRunLeavesWholeFilesAndTheSameCommandThenSucceeds) {
  const auto& [scenario, variant] = GetParam();
  const std::string name = std::string(scenario.Name) + "_" + variant.Name;
  RunFolder folder("kill-" + name);
  const Files before = FilesBefore(scenario, 150, 40);
  const Settings fileSystem = {{"FAULT_FS", variant.Setting}};
  const std::vector<std::string> command = CommandLine(folder, scenario, scenario.BackupFlag);

  folder.Lay(before);
  const auto started = std::chrono::steady_clock::now();
  const Outcome clean = RunCli(folder, command, fileSystem);
  const auto duration = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(clean.Status, 0) << clean.Out << clean.Err;
  const Files after = folder.Snapshot();
  folder.Lay(before);
  Settings traced = fileSystem;
  traced.emplace_back("FAULT_TRACE", "1");
  const Outcome trace = RunCli(folder, command, traced);
  ASSERT_EQ(trace.Status, 0) << trace.Out << trace.Err;

  // Kill points: 30 spread over the whole run, and each call on a file outside the bitmap
  // folder (the sprite file, its scratch file, the backup, the folder), where the import
  // saves; then 8 kills from outside at spread times. A watched call's number counts every
  // watched call before it, in the order of the trace.
  std::vector<long> points;
  long calls = 0;
  for (const LogLine& line : trace.Log) {
    if (line.Kind != "call") continue;
    ++calls;
    std::string path = line.Path.substr(line.Path.find('>') + 1);
    if (!fs::path(path).lexically_normal().string().starts_with(folder.Pics().string())) {
      points.push_back(calls);
    }
  }
  ASSERT_GT(calls, 100);
  for (long i = 1; i <= 30; ++i) points.push_back(1 + (calls - 1) * i / 31);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  const int timedKills = 8;

  StateTally tally;
  ProblemLog problems;
  for (std::size_t k = 0; k < points.size() + timedKills; ++k) {
    const bool timed = k >= points.size();
    const std::string run =
        name + (timed ? ", kill -9 after " + std::to_string(k - points.size() + 1) + "/9 of the run"
                      : ", kill in front of call " + std::to_string(points[k]));
    folder.Lay(before);
    Settings settings = fileSystem;
    std::optional<std::chrono::microseconds> killAfter;
    if (timed) {
      killAfter = std::chrono::duration_cast<std::chrono::microseconds>(
          duration * static_cast<long>(k - points.size() + 1) / (timedKills + 1));
    } else {
      settings.insert(settings.end(), {{"FAULT_CALLS", "any"},
                                       {"FAULT_MODE", "kill"},
                                       {"FAULT_AT", std::to_string(points[k])}});
    }
    const Outcome killed = RunCli(folder, command, settings, killAfter);
    const std::string kind = timed ? "kill -9" : "kill";
    if (!timed && killed.Status != -1) problems.Add(run, kind, {"the run was not killed"});
    const Files now = folder.Snapshot();
    tally.Add(StateOf(scenario, now, before, after));
    problems.Add(run, kind, FileProblems(scenario, now, before, after, true));

    // Again, once the scratch files are old enough to be known as left by a killed run. A
    // backup that already holds the old file is kept.
    folder.AgeScratchFiles();
    const char* flag = scenario.BackupFlag;
    if (AsksForBackup(scenario) && now.count(BackupName) &&
        now.at(BackupName) == before.at(SpriteName)) {
      flag = "--backup=keep";
    }
    const Outcome again = RunCli(folder, CommandLine(folder, scenario, flag), fileSystem);
    const Files final = folder.Snapshot();
    std::vector<std::string> found;
    if (again.Status != 0) found.push_back("the command run again fails: " + again.Err);
    if (!IsFinal(final, after)) {
      found.push_back("the command run again leaves " + StateOf(scenario, final, before, after));
    }
    const std::vector<std::string> left = FileProblems(scenario, final, before, after, false);
    found.insert(found.end(), left.begin(), left.end());
    problems.Add(run + ", run again", kind + ", run again", found);
  }
  tally.Print(name + " kills (" + std::to_string(points.size() + timedKills) + " runs)");
}

const Scenario LongScenarios[] = {Scenarios[0], Scenarios[1], Scenarios[2],
                                  Scenarios[3], Scenarios[4], Scenarios[6]};
const Variant KillVariants[] = {Variants[0], Variants[2]};

INSTANTIATE_TEST_SUITE_P(LongRuns, KillTest,
                         ::testing::Combine(::testing::ValuesIn(LongScenarios),
                                            ::testing::ValuesIn(KillVariants)),
                         ParamName);

}  // namespace
}  // namespace palimor
