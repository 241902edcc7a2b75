// palimor-bench: runs palimor-cli export and import against the floor program on the three
// workloads, as whole processes, and prints how far the program is from the floor; and the
// same commands in PNG (export --format=png, the import of PNG pairs) against Pillow doing the
// same PNG work (palimor-bench-pillow.py, under Debian's python3 with python3-pil).
//
// For each workload: palimor-bench-make writes it; `palimor-cli --help` gives the memory that
// start-up takes; one warm-up run of each command and side, then PAIRS rounds, each of a pair
// for every command and format in alternating order (program then the other side, the other
// side then program, ...). The commands: the export into an empty folder, the export over a
// copy of its own earlier export ("over": its files are newer than the sprite file, so that
// the export compares them before it writes) and the import. Every run gets a fresh folder in
// the work folder, so all runs share one file system, and every run's files are checked
// against the workload before the next run starts. A pair's ratio is the program's time over
// the other side's; the figures are the medians and the min..max of those ratios, the
// program's peak memory beyond start-up (getrusage of the child), its time per frame and per
// MiB of bitmaps, and for PNG the median of each round's ratio of the program's PNG time to
// its BMP time. The last line sums it all up.
//
// With --side-by-side, it measures instead one palimor-cli command over COPIES copies of a
// workload's sprite file (W2 unless --workloads says otherwise) against COPIES commands of
// one copy each, one after the other, in alternating order, on the processors it may use.
//
// Usage: palimor-bench [--work DIR] [--pairs N] [--workloads W1,W2,W3,S] [--formats bmp,png]
//                      [--smoke] [--keep] [--bin DIR] [--side-by-side [--copies N]]
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Workload {
  const char* Name;
  int Frames, Width, Height;
};

// W1 to W3 are the benchmark; S is the small one of the smoke test.
constexpr Workload Workloads[] = {
    {"W1", 999, 64, 48}, {"W2", 200, 256, 192}, {"W3", 20, 1024, 768}, {"S", 30, 48, 32}};

// The work folder holds this file while it is palimor-bench's own, so that an earlier run's
// folder may be emptied and any other folder is left alone.
constexpr const char* WorkMarker = ".palimor-bench";

constexpr double MiB = 1024.0 * 1024.0;

// Pillow runs under Debian's own Python, which python3-pil serves (a python3 earlier on PATH
// may be another one, without it).
constexpr const char* Python = "/usr/bin/python3";

struct Options {
  fs::path Work = "palimor-bench-work";
  fs::path Bin;
  int Pairs = 15;
  std::vector<Workload> Chosen;
  bool Png = true;  // the PNG rows beside the BMP ones
  bool Keep = false;
  bool SideBySide = false;
  int Copies = 16;
  bool PairsGiven = false;
};

class BenchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Info and DryRun are palimor-cli's `info` and `import --dry-run`, in BMP, measured against
// its own export and import: they have no other side.
enum class Command { Export, ExportOver, Import, Info, DryRun };
enum class Format { Bmp, Png };
// The program, and what it is measured against: the floor in BMP, Pillow in PNG.
enum class Side { Program, Other };

const char* NameOf(Command C) {
  switch (C) {
    case Command::Export:
      return "export";
    case Command::ExportOver:
      return "over";
    case Command::Import:
      return "import";
    case Command::Info:
      return "info";
    case Command::DryRun:
      return "import --dry-run";
  }
  return "";
}

// One command in one format: the work of a row of figures.
struct Task {
  Command C;
  Format F;
};
constexpr Task Tasks[] = {{Command::Export, Format::Bmp},     {Command::ExportOver, Format::Bmp},
                          {Command::Import, Format::Bmp},     {Command::Export, Format::Png},
                          {Command::ExportOver, Format::Png}, {Command::Import, Format::Png}};
constexpr std::size_t TaskCount = std::size(Tasks);

// The index in Tasks of C in F.
constexpr std::size_t TaskIndex(Command C, Format F) {
  std::size_t t = 0;
  while (Tasks[t].C != C || Tasks[t].F != F) ++t;
  return t;
}

constexpr Task ImportBmp{Command::Import, Format::Bmp};

std::string NameOf(Task T) {
  return std::string(NameOf(T.C)) + (T.F == Format::Png ? " png" : "");
}
const char* NameOf(Task T, Side S) {
  if (S == Side::Program) return "palimor-cli";
  return T.F == Format::Bmp ? "floor" : "pillow";
}

// What one child process took.
struct Measurement {
  double Seconds = 0;
  double UserSeconds = 0;
  double SystemSeconds = 0;
  double PeakKiB = 0;
  double ReadSeconds = 0;  // the floor's export over an earlier one: its reading of the old bitmaps
  // For an import whose output was read: the time from before the spawn to its status line
  // "Creating backup...", where its save begins.
  double UntilSaveSeconds = 0;
};

// ---- Child processes

struct ChildResult {
  int Status = -1;  // the exit status, or -1 when the child did not exit normally
  Measurement Taken;
};

// Starts Arguments with standard input from /dev/null and the two outputs into the given
// files.
pid_t Spawn(const std::vector<std::string>& Arguments, const fs::path& Out, const fs::path& Err) {
  std::vector<char*> argv;
  for (const std::string& argument : Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw BenchError("cannot start " + Arguments[0] + ": " + std::strerror(spawned));
  }
  return pid;
}

double Seconds(const timeval& Time) {
  return static_cast<double>(Time.tv_sec) + static_cast<double>(Time.tv_usec) / 1e6;
}

// Waits for the child Pid (started from Arguments) and gives its exit status, the time from
// Start to now and its resources.
ChildResult WaitForChild(pid_t Pid, const std::vector<std::string>& Arguments,
                         std::chrono::steady_clock::time_point Start) {
  int status = 0;
  struct rusage usage {};
  if (::wait4(Pid, &status, 0, &usage) != Pid) throw BenchError("lost " + Arguments[0]);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - Start;
  ChildResult result;
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Taken.Seconds = took.count();
  result.Taken.UserSeconds = Seconds(usage.ru_utime);
  result.Taken.SystemSeconds = Seconds(usage.ru_stime);
  result.Taken.PeakKiB = static_cast<double>(usage.ru_maxrss);  // KiB on Linux
  return result;
}

// Runs Arguments as Spawn starts them, timed from before the spawn to after the wait.
ChildResult RunChild(const std::vector<std::string>& Arguments, const fs::path& Out,
                     const fs::path& Err) {
  const auto start = std::chrono::steady_clock::now();
  return WaitForChild(Spawn(Arguments, Out, Err), Arguments, start);
}

// Runs Arguments as RunChild does, with standard output into a pipe that is read here: the
// time until the line Line came out goes into UntilLineSeconds (the whole run's when it never
// came).
ChildResult RunChildReadingOutput(const std::vector<std::string>& Arguments,
                                  const std::string& Line, const fs::path& Err) {
  int ends[2];
  if (::pipe(ends) != 0) throw BenchError("no pipe");
  std::vector<char*> argv;
  for (const std::string& argument : Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  posix_spawn_file_actions_addopen(&actions, 2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    throw BenchError("cannot start " + Arguments[0] + ": " + std::strerror(spawned));
  }
  const std::string wanted = Line + "\n";
  std::string output;
  std::chrono::duration<double> untilLine{};
  bool seen = false;
  char piece[4096];
  for (ssize_t got; (got = ::read(ends[0], piece, sizeof piece)) > 0;) {
    output.append(piece, static_cast<std::size_t>(got));
    if (!seen && output.find("\n" + wanted) != std::string::npos) {
      untilLine = std::chrono::steady_clock::now() - start;
      seen = true;
    }
  }
  ::close(ends[0]);
  ChildResult result = WaitForChild(pid, Arguments, start);
  result.Taken.UntilSaveSeconds = seen ? untilLine.count() : result.Taken.Seconds;
  return result;
}

std::string ReadText(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- Files of the runs

// Compares two files in small pieces, so that the driver's own memory stays small: a child's
// peak memory as getrusage reports it can include what its parent had.
bool SameContent(const fs::path& A, const fs::path& B) {
  static char pieceA[1 << 16], pieceB[1 << 16];
  std::FILE* a = std::fopen(A.c_str(), "rb");
  std::FILE* b = std::fopen(B.c_str(), "rb");
  bool same = a != nullptr && b != nullptr;
  while (same) {
    const std::size_t gotA = std::fread(pieceA, 1, sizeof pieceA, a);
    const std::size_t gotB = std::fread(pieceB, 1, sizeof pieceB, b);
    same = gotA == gotB && std::memcmp(pieceA, pieceB, gotA) == 0;
    if (gotA == 0) break;
  }
  if (a != nullptr) std::fclose(a);
  if (b != nullptr) std::fclose(b);
  return same;
}

std::vector<std::string> NamesIn(const fs::path& Folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(Folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A workload as palimor-bench-make wrote it.
struct WorkloadFiles {
  Workload Shape;
  fs::path Root;     // WORK/NAME
  fs::path Input;    // WORK/NAME/input
  fs::path Sprite;   // WORK/NAME/input/Units.spr
  fs::path Bitmaps;  // WORK/NAME/input/bitmaps
  fs::path Pngs;     // WORK/NAME/input/pngs
  fs::path Pack;     // WORK/NAME/input/Units.pack
  std::vector<std::string> BitmapNames;
  std::vector<std::string> PngNames;
  std::int64_t SpriteBytes = 0;
  std::int64_t BitmapBytes = 0;

  const fs::path& Pictures(Format F) const { return F == Format::Bmp ? Bitmaps : Pngs; }
  const std::vector<std::string>& PictureNames(Format F) const {
    return F == Format::Bmp ? BitmapNames : PngNames;
  }
};

// libpng's part of ShowsBitmap, one row at a time into PngRow and BitmapRow (room for a
// row of Width pixels each): false when libpng fails, the PNG file is not of Width x Height
// or a row differs. Its frame holds plain values alone, which libpng's longjmp may leave.
bool SameRows(png_structp Png, png_infop Info, std::FILE* Bitmap, int Width, int Height,
              png_bytep PngRow, png_bytep BitmapRow) {
  if (setjmp(png_jmpbuf(Png))) return false;
  png_read_info(Png, Info);
  if (png_get_image_width(Png, Info) != static_cast<png_uint_32>(Width) ||
      png_get_image_height(Png, Info) != static_cast<png_uint_32>(Height) ||
      png_get_interlace_type(Png, Info) != PNG_INTERLACE_NONE) {
    return false;
  }
  // Every form as 8-bit Blue, Green and Red, as a bitmap stores its pixels.
  png_set_expand(Png);
  png_set_strip_16(Png);
  png_set_strip_alpha(Png);
  png_set_gray_to_rgb(Png);
  png_set_bgr(Png);
  png_read_update_info(Png, Info);
  const std::size_t bytes = 3 * static_cast<std::size_t>(Width);
  if (png_get_rowbytes(Png, Info) != bytes) return false;
  const long stride = static_cast<long>((bytes + 3) / 4 * 4);
  for (int y = 0; y < Height; ++y) {
    png_read_row(Png, PngRow, nullptr);
    // PNG rows go top row first, a bitmap's bottom row first.
    if (std::fseek(Bitmap, 54 + (Height - 1 - y) * stride, SEEK_SET) != 0 ||
        std::fread(BitmapRow, 1, bytes, Bitmap) != bytes ||
        std::memcmp(PngRow, BitmapRow, bytes) != 0) {
      return false;
    }
  }
  return true;
}

// Whether the PNG file at Png shows the picture of the bitmap file at Bitmap, compared row by
// row, so that the driver's own memory stays small (see SameContent).
bool ShowsBitmap(const fs::path& Png, const fs::path& Bitmap, const Workload& Shape) {
  std::FILE* png = std::fopen(Png.c_str(), "rb");
  std::FILE* bitmap = std::fopen(Bitmap.c_str(), "rb");
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = reader != nullptr ? png_create_info_struct(reader) : nullptr;
  std::vector<png_byte> rows(6 * static_cast<std::size_t>(Shape.Width));
  bool same = false;
  if (png != nullptr && bitmap != nullptr && info != nullptr) {
    png_init_io(reader, png);
    same = SameRows(reader, info, bitmap, Shape.Width, Shape.Height, rows.data(),
                    rows.data() + rows.size() / 2);
  }
  png_destroy_read_struct(&reader, &info, nullptr);
  if (png != nullptr) std::fclose(png);
  if (bitmap != nullptr) std::fclose(bitmap);
  return same;
}

// An export's folder must hold exactly the workload's pictures in its format: the program's
// byte for byte, Pillow's PNG files with the pictures of the workload's bitmaps.
void CheckExport(const WorkloadFiles& W, Task T, Side S, const fs::path& Run) {
  const std::vector<std::string>& names = W.PictureNames(T.F);
  if (NamesIn(Run) != names) throw BenchError("wrong files in " + Run.string());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const fs::path made = Run / names[i];
    if (T.F == Format::Png && S == Side::Other) {
      if (!ShowsBitmap(made, W.Bitmaps / W.BitmapNames[i], W.Shape)) {
        throw BenchError(made.string() + " does not show " + W.BitmapNames[i]);
      }
    } else if (!SameContent(made, W.Pictures(T.F) / names[i])) {
      throw BenchError(made.string() + " differs from " + (W.Pictures(T.F) / names[i]).string());
    }
  }
}

// An import's folder must hold the new sprite file and its backup, both the workload's
// sprite file byte for byte, and the pictures, with nothing else beside them. Pillow's loads
// the pictures only: its folder keeps the sprite file as it was, and it names as many
// pictures and pixels as the workload has.
void CheckImport(const WorkloadFiles& W, Task T, Side S, const fs::path& Run, const fs::path& Out) {
  const bool loadsOnly = T.F == Format::Png && S == Side::Other;
  const std::vector<std::string> expected =
      loadsOnly ? std::vector<std::string>{"Units.spr", "bitmaps"}
                : std::vector<std::string>{"Units.spr", "Units.spr.bak", "bitmaps"};
  if (NamesIn(Run) != expected) throw BenchError("wrong files in " + Run.string());
  if (NamesIn(Run / "bitmaps") != W.PictureNames(T.F)) {
    throw BenchError("wrong files in " + (Run / "bitmaps").string());
  }
  for (const std::string& name : expected) {
    if (name == "bitmaps") continue;
    if (!SameContent(Run / name, W.Sprite)) {
      throw BenchError((Run / name).string() + " differs from " + W.Sprite.string());
    }
  }
  if (loadsOnly) {
    const std::string report = ReadText(Out);
    const std::string wanted = std::to_string(W.PngNames.size()) + " " +
                               std::to_string(static_cast<std::int64_t>(W.PngNames.size()) *
                                              W.Shape.Width * W.Shape.Height) +
                               "\n";
    if (report != wanted) throw BenchError("Pillow loaded " + report + ", not " + wanted);
  }
}

// The import's folder: a copy of the sprite file and the pictures as hard links, which the
// import only reads.
void PrepareImport(const WorkloadFiles& W, Format F, const fs::path& Run) {
  fs::create_directory(Run);
  fs::copy_file(W.Sprite, Run / "Units.spr");
  fs::create_directory(Run / "bitmaps");
  for (const std::string& name : W.PictureNames(F)) {
    fs::create_hard_link(W.Pictures(F) / name, Run / "bitmaps" / name);
  }
}

// The folder of an export over its own earlier export: copies of the workload's pictures in
// F, made now, so that they are newer than the sprite file, as after an export of it.
void PrepareExportOver(const WorkloadFiles& W, Format F, const fs::path& Run) {
  fs::create_directory(Run);
  for (const std::string& name : W.PictureNames(F)) {
    fs::copy_file(W.Pictures(F) / name, Run / name);
  }
}

// A dry run's folder must be as it was prepared: the sprite file as it was, no backup, the
// bitmaps, nothing else.
void CheckDryRun(const WorkloadFiles& W, const fs::path& Run) {
  const std::vector<std::string> expected{"Units.spr", "bitmaps"};
  if (NamesIn(Run) != expected || NamesIn(Run / "bitmaps") != W.BitmapNames) {
    throw BenchError("the dry run changed the files in " + Run.string());
  }
  if (!SameContent(Run / "Units.spr", W.Sprite)) {
    throw BenchError("the dry run changed " + (Run / "Units.spr").string());
  }
}

void PrepareRun(const WorkloadFiles& W, Task T, const fs::path& Run) {
  switch (T.C) {
    case Command::Export:
    case Command::Info:
      fs::create_directory(Run);  // the export writes into an empty folder; info into none
      break;
    case Command::ExportOver:
      PrepareExportOver(W, T.F, Run);
      break;
    case Command::Import:
    case Command::DryRun:
      PrepareImport(W, T.F, Run);
      break;
  }
}

void CheckRun(const WorkloadFiles& W, Task T, Side S, const fs::path& Run, const fs::path& Out) {
  switch (T.C) {
    case Command::Export:
    case Command::ExportOver:
      CheckExport(W, T, S, Run);
      break;
    case Command::Import:
      CheckImport(W, T, S, Run, Out);
      break;
    case Command::Info:
      if (!fs::is_empty(Run)) throw BenchError("info wrote into " + Run.string());
      break;
    case Command::DryRun:
      CheckDryRun(W, Run);
      break;
  }
}

// Writes back what earlier runs left in the page cache, so that no run pays for another's.
void SyncFileSystem(const fs::path& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) throw BenchError("cannot open " + Folder.string());
  ::syncfs(fd);
  ::close(fd);
}

// ---- The benchmark

struct CommandFigures {
  std::vector<Measurement> Program, Other;  // entry p: pair p
};

struct WorkloadFigures {
  const WorkloadFiles* Files = nullptr;
  std::array<CommandFigures, TaskCount> Of;  // by the index in Tasks
  // The program's, entry p in pair p: info, the dry run, and an import whose output is read,
  // for the time until its save begins.
  std::vector<Measurement> Info, DryRun, ImportUntilSave;
};

class Bench {
 public:
  explicit Bench(Options Given) : Opts(std::move(Given)) {}
  int Run();
  int RunSideBySide();

 private:
  void PrepareWork();
  double StartupPeakKiB();
  WorkloadFiles Make(const Workload& Shape);
  Measurement RunOnce(const WorkloadFiles& W, Task T, Side S);
  Measurement RunImportReadingOutput(const WorkloadFiles& W);
  std::vector<std::string> ArgumentsFor(const WorkloadFiles& W, Task T, Side S,
                                        const fs::path& Run) const;
  std::vector<std::size_t> TasksRun() const;
  WorkloadFigures Measure(const WorkloadFiles& W);
  void Print(const WorkloadFigures& F) const;
  void PrintInfoAndPlan(const WorkloadFigures& F) const;
  void PrintSummary(const std::vector<WorkloadFigures>& All) const;
  double RunCopies(const WorkloadFiles& W, Command C, bool OneCommand);

  Options Opts;
  fs::path Program, Floor, Maker, Pillow;
  double StartupKiB = 0;
  int RunCount = 0;
};

void Bench::PrepareWork() {
  if (fs::exists(Opts.Work)) {
    if (!fs::is_empty(Opts.Work) && !fs::exists(Opts.Work / WorkMarker)) {
      throw BenchError(Opts.Work.string() + " is not empty and not palimor-bench's work folder");
    }
    fs::remove_all(Opts.Work);
  }
  fs::create_directories(Opts.Work);
  std::ofstream(Opts.Work / WorkMarker) << "palimor-bench work folder\n";
}

// The peak memory of `palimor-cli --help`: what start-up alone takes, the median of five.
double Bench::StartupPeakKiB() {
  std::vector<double> peaks;
  for (int i = 0; i < 5; ++i) {
    const ChildResult help =
        RunChild({Program.string(), "--help"}, "/dev/null", Opts.Work / "help.err");
    if (help.Status != 0) throw BenchError(Program.string() + " --help failed");
    peaks.push_back(help.Taken.PeakKiB);
  }
  std::sort(peaks.begin(), peaks.end());
  return peaks[peaks.size() / 2];
}

WorkloadFiles Bench::Make(const Workload& Shape) {
  WorkloadFiles w;
  w.Shape = Shape;
  w.Root = Opts.Work / Shape.Name;
  w.Input = w.Root / "input";
  fs::create_directories(w.Root);
  const ChildResult made = RunChild({Maker.string(), w.Input.string(), std::to_string(Shape.Frames),
                                     std::to_string(Shape.Width), std::to_string(Shape.Height)},
                                    w.Root / "make.out", w.Root / "make.err");
  if (made.Status != 0)
    throw BenchError("making " + std::string(Shape.Name) + " failed:\n" +
                     ReadText(w.Root / "make.err"));
  w.Sprite = w.Input / "Units.spr";
  w.Bitmaps = w.Input / "bitmaps";
  w.Pngs = w.Input / "pngs";
  w.Pack = w.Input / "Units.pack";
  w.BitmapNames = NamesIn(w.Bitmaps);
  w.PngNames = NamesIn(w.Pngs);
  w.SpriteBytes = static_cast<std::int64_t>(fs::file_size(w.Sprite));
  w.BitmapBytes = static_cast<std::int64_t>(fs::file_size(w.Pack));
  return w;
}

std::vector<std::string> Bench::ArgumentsFor(const WorkloadFiles& W, Task T, Side S,
                                             const fs::path& Run) const {
  const std::string sprite = (Run / "Units.spr").string(), pictures = (Run / "bitmaps").string();
  if (S == Side::Program) {
    if (T.C == Command::Info) return {Program.string(), "info", W.Sprite.string()};
    if (T.C == Command::DryRun) return {Program.string(), "import", sprite, pictures, "--dry-run"};
    if (T.C == Command::Import) return {Program.string(), "import", sprite, pictures};
    std::vector<std::string> words{Program.string(), "export", W.Sprite.string(), Run.string()};
    if (T.F == Format::Png) words.emplace_back("--format=png");
    return words;
  }
  if (T.F == Format::Png) {
    // Pillow has no look at the files it replaces: over an earlier export it writes them all.
    if (T.C == Command::Import) return {Python, Pillow.string(), "import", pictures};
    return {Python,
            Pillow.string(),
            "export",
            W.Pack.string(),
            std::to_string(W.Shape.Frames),
            std::to_string(W.Shape.Width),
            std::to_string(W.Shape.Height),
            Run.string()};
  }
  if (T.C == Command::Import) return {Floor.string(), "import", sprite, pictures};
  return {Floor.string(), T.C == Command::Export ? "export" : "export-over", W.Sprite.string(),
          Run.string(), W.Pack.string()};
}

// One run in a fresh folder, checked and removed afterwards. The floor's export reports the
// time it took to get its bitmaps ready in memory, which is not part of the floor.
Measurement Bench::RunOnce(const WorkloadFiles& W, Task T, Side S) {
  const fs::path run = W.Root / ("run-" + std::to_string(++RunCount));
  PrepareRun(W, T, run);
  SyncFileSystem(W.Root);
  const fs::path out = S == Side::Other ? W.Root / "other.out" : fs::path("/dev/null");
  const ChildResult result = RunChild(ArgumentsFor(W, T, S, run), out, W.Root / "child.err");
  if (result.Status != 0) {
    throw BenchError(std::string(NameOf(T, S)) + " " + NameOf(T) + " of " + W.Shape.Name +
                     " failed (exit status " + std::to_string(result.Status) + "):\n" +
                     ReadText(W.Root / "child.err"));
  }
  Measurement taken = result.Taken;
  if (S == Side::Other && T.F == Format::Bmp && T.C != Command::Import) {
    const std::string report = ReadText(out);
    if (report.rfind("prepared-ns ", 0) != 0) throw BenchError("the floor did not report");
    taken.Seconds -= std::strtod(report.c_str() + 12, nullptr) / 1e9;
    if (const std::size_t read = report.find("read-ns "); read != std::string::npos) {
      taken.ReadSeconds = std::strtod(report.c_str() + read + 8, nullptr) / 1e9;
    }
  }
  CheckRun(W, T, S, run, out);
  fs::remove_all(run);
  return taken;
}

// The indices in Tasks of the tasks measured.
std::vector<std::size_t> Bench::TasksRun() const {
  std::vector<std::size_t> run;
  for (std::size_t t = 0; t < TaskCount; ++t) {
    if (Tasks[t].F == Format::Bmp || Opts.Png) run.push_back(t);
  }
  return run;
}

// The program's import as RunOnce runs it, its output read through a pipe for the moment its
// save begins: a run of its own, so that the import's figures keep their output in /dev/null.
Measurement Bench::RunImportReadingOutput(const WorkloadFiles& W) {
  const fs::path run = W.Root / ("run-" + std::to_string(++RunCount));
  PrepareRun(W, ImportBmp, run);
  SyncFileSystem(W.Root);
  const ChildResult result = RunChildReadingOutput(ArgumentsFor(W, ImportBmp, Side::Program, run),
                                                   "Creating backup...", W.Root / "child.err");
  if (result.Status != 0) {
    throw BenchError(std::string("palimor-cli import of ") + W.Shape.Name + " failed:\n" +
                     ReadText(W.Root / "child.err"));
  }
  CheckRun(W, ImportBmp, Side::Program, run, "/dev/null");
  fs::remove_all(run);
  return result.Taken;
}

WorkloadFigures Bench::Measure(const WorkloadFiles& W) {
  WorkloadFigures figures;
  figures.Files = &W;
  for (const std::size_t t : TasksRun()) {  // the warm-up, not counted
    RunOnce(W, Tasks[t], Side::Program);
    RunOnce(W, Tasks[t], Side::Other);
  }
  RunOnce(W, {Command::Info, Format::Bmp}, Side::Program);
  RunOnce(W, {Command::DryRun, Format::Bmp}, Side::Program);
  RunImportReadingOutput(W);
  for (int p = 0; p < Opts.Pairs; ++p) {
    const bool programFirst = p % 2 == 0;
    for (const std::size_t t : TasksRun()) {
      CommandFigures& into = figures.Of[t];
      if (programFirst) into.Program.push_back(RunOnce(W, Tasks[t], Side::Program));
      into.Other.push_back(RunOnce(W, Tasks[t], Side::Other));
      if (!programFirst) into.Program.push_back(RunOnce(W, Tasks[t], Side::Program));
    }
    figures.Info.push_back(RunOnce(W, {Command::Info, Format::Bmp}, Side::Program));
    figures.DryRun.push_back(RunOnce(W, {Command::DryRun, Format::Bmp}, Side::Program));
    figures.ImportUntilSave.push_back(RunImportReadingOutput(W));
    if (::isatty(2)) std::fprintf(stderr, "\r%s: pair %d of %d", W.Shape.Name, p + 1, Opts.Pairs);
  }
  if (::isatty(2)) std::fprintf(stderr, "\r\033[K");
  return figures;
}

// ---- Figures

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const std::size_t n = Values.size();
  return n % 2 == 1 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

struct CommandSummary {
  double ProgramMs, OtherMs, RatioMedian, RatioMin, RatioMax;
  double PeakMiB, PeakPerSprite, UserMs, SystemMs, MicrosPerFrame, MsPerBitmapMiB;
  double TimesBmp;  // PNG: the median of the program's PNG time over its BMP time, by round
};

CommandSummary Summarise(const CommandFigures& F, const CommandFigures* Bmp, const WorkloadFiles& W,
                         double StartupKiB) {
  std::vector<double> ratios, program, other, peaks, user, system, timesBmp;
  for (std::size_t p = 0; p < F.Program.size(); ++p) {
    ratios.push_back(F.Program[p].Seconds / F.Other[p].Seconds);
    program.push_back(F.Program[p].Seconds);
    other.push_back(F.Other[p].Seconds);
    peaks.push_back(std::max(0.0, F.Program[p].PeakKiB - StartupKiB));
    user.push_back(F.Program[p].UserSeconds);
    system.push_back(F.Program[p].SystemSeconds);
    if (Bmp != nullptr) timesBmp.push_back(F.Program[p].Seconds / Bmp->Program[p].Seconds);
  }
  CommandSummary s{};
  s.ProgramMs = 1000 * Median(program);
  s.OtherMs = 1000 * Median(other);
  s.RatioMedian = Median(ratios);
  s.RatioMin = *std::min_element(ratios.begin(), ratios.end());
  s.RatioMax = *std::max_element(ratios.begin(), ratios.end());
  s.PeakMiB = Median(peaks) / 1024;
  s.PeakPerSprite = Median(peaks) * 1024 / static_cast<double>(W.SpriteBytes);
  s.UserMs = 1000 * Median(user);
  s.SystemMs = 1000 * Median(system);
  s.MicrosPerFrame = 1000 * s.ProgramMs / W.Shape.Frames;
  s.MsPerBitmapMiB = s.ProgramMs / (static_cast<double>(W.BitmapBytes) / MiB);
  s.TimesBmp = timesBmp.empty() ? 0 : Median(timesBmp);
  return s;
}

// The summary of task T of F: against the BMP figures of the same command for PNG.
CommandSummary SummaryOf(const WorkloadFigures& F, std::size_t T, double StartupKiB) {
  const CommandFigures* bmp = nullptr;
  if (Tasks[T].F == Format::Png) {
    for (std::size_t b = 0; b < TaskCount; ++b) {
      if (Tasks[b].F == Format::Bmp && Tasks[b].C == Tasks[T].C) bmp = &F.Of[b];
    }
  }
  return Summarise(F.Of[T], bmp, *F.Files, StartupKiB);
}

void PrintCommand(const std::string& Name, const CommandSummary& S, bool Png) {
  std::printf("  %-10s %9.1f %9.1f %7.2f  %5.2f..%-5.2f %8.1f %7.2f %8.1f %7.1f %9.1f %7.2f",
              Name.c_str(), S.ProgramMs, S.OtherMs, S.RatioMedian, S.RatioMin, S.RatioMax,
              S.PeakMiB, S.PeakPerSprite, S.UserMs, S.SystemMs, S.MicrosPerFrame, S.MsPerBitmapMiB);
  if (Png) std::printf(" %7.2f", S.TimesBmp);
  std::printf("\n");
}

void PrintHeading(bool Png) {
  std::printf("  %-10s %9s %9s %7s  %-12s %8s %7s %8s %7s %9s %7s%s\n", "", "cli ms",
              Png ? "pillow ms" : "floor ms", "ratio", "min..max", "peak MiB", "xsprite", "user ms",
              "sys ms", "us/frame", "ms/MiB", Png ? "   x bmp" : "");
}

void Bench::Print(const WorkloadFigures& F) const {
  const WorkloadFiles& w = *F.Files;
  std::printf("%s: %d frames of %d x %d; sprite file %.2f MiB; %zu bitmaps, %.2f MiB; %d pairs\n",
              w.Shape.Name, w.Shape.Frames, w.Shape.Width, w.Shape.Height, w.SpriteBytes / MiB,
              w.BitmapNames.size(), w.BitmapBytes / MiB, Opts.Pairs);
  std::optional<Format> shown;
  for (const std::size_t t : TasksRun()) {
    const bool png = Tasks[t].F == Format::Png;
    if (shown != Tasks[t].F) PrintHeading(png);
    shown = Tasks[t].F;
    PrintCommand(NameOf(Tasks[t]), SummaryOf(F, t, StartupKiB), png);
  }
  const std::size_t over = TaskIndex(Command::ExportOver, Format::Bmp);
  std::vector<double> reading;
  for (const Measurement& floor : F.Of[over].Other) reading.push_back(floor.ReadSeconds);
  std::printf("  over: the floor reads the old bitmaps in %.1f ms of its %.1f ms (medians)\n",
              1000 * Median(reading), SummaryOf(F, over, StartupKiB).OtherMs);
  PrintInfoAndPlan(F);
  std::fflush(stdout);
}

// info and import --dry-run against the program's export and import of the same pair.
struct InfoAndPlanSummary {
  double InfoMs, InfoPerExport, DryRunMs, SaveMs, DryRunPerImportLessSave;
  double InfoPeakMiB, DryRunPeakMiB;
};

InfoAndPlanSummary SummariseInfoAndPlan(const WorkloadFigures& F, double StartupKiB) {
  std::vector<double> info, perExport, dryRun, save, perImport, infoPeaks, dryPeaks;
  for (std::size_t p = 0; p < F.Info.size(); ++p) {
    const Measurement& import = F.ImportUntilSave[p];
    const double importLessSave = import.UntilSaveSeconds;
    info.push_back(F.Info[p].Seconds);
    perExport.push_back(F.Info[p].Seconds /
                        F.Of[TaskIndex(Command::Export, Format::Bmp)].Program[p].Seconds);
    dryRun.push_back(F.DryRun[p].Seconds);
    save.push_back(import.Seconds - import.UntilSaveSeconds);
    perImport.push_back(F.DryRun[p].Seconds / importLessSave);
    infoPeaks.push_back(std::max(0.0, F.Info[p].PeakKiB - StartupKiB));
    dryPeaks.push_back(std::max(0.0, F.DryRun[p].PeakKiB - StartupKiB));
  }
  return {1000 * Median(info),    Median(perExport), 1000 * Median(dryRun),
          1000 * Median(save),    Median(perImport), Median(infoPeaks) / 1024,
          Median(dryPeaks) / 1024};
}

void Bench::PrintInfoAndPlan(const WorkloadFigures& F) const {
  const InfoAndPlanSummary s = SummariseInfoAndPlan(F, StartupKiB);
  std::printf("  info    %9.1f ms, %.3f of the export's time (goal at most 0.25); peak %.1f MiB\n",
              s.InfoMs, s.InfoPerExport, s.InfoPeakMiB);
  std::printf(
      "  dry-run %9.1f ms, %.2f of the import's time less its save (its save %.1f ms; goal at "
      "most 1); peak %.1f MiB\n",
      s.DryRunMs, s.DryRunPerImportLessSave, s.SaveMs, s.DryRunPeakMiB);
}

void Bench::PrintSummary(const std::vector<WorkloadFigures>& All) const {
  // Per task: the ratio to the other side; and for BMP the peak and the time per MiB, for PNG
  // the times of BMP.
  std::array<std::string, TaskCount> ratios, extras;
  char text[160];
  for (const WorkloadFigures& f : All) {
    const char* name = f.Files->Shape.Name;
    for (const std::size_t t : TasksRun()) {
      const CommandSummary s = SummaryOf(f, t, StartupKiB);
      std::snprintf(text, sizeof text, " %s %.2f", name, s.RatioMedian);
      ratios[t] += text;
      if (Tasks[t].F == Format::Png) {
        std::snprintf(text, sizeof text, " %s %.2f", name, s.TimesBmp);
        extras[t] += text;
      }
    }
  }
  std::string peaks, perMiB, infoAndPlan;
  for (const WorkloadFigures& f : All) {
    const CommandSummary e = SummaryOf(f, TaskIndex(Command::Export, Format::Bmp), StartupKiB);
    const CommandSummary i = SummaryOf(f, TaskIndex(Command::Import, Format::Bmp), StartupKiB);
    const char* name = f.Files->Shape.Name;
    std::snprintf(text, sizeof text, " %s %.2f/%.2f", name, e.PeakPerSprite, i.PeakPerSprite);
    peaks += text;
    std::snprintf(text, sizeof text, " %s %.2f/%.2f", name, e.MsPerBitmapMiB, i.MsPerBitmapMiB);
    perMiB += text;
    const InfoAndPlanSummary n = SummariseInfoAndPlan(f, StartupKiB);
    std::snprintf(text, sizeof text, " %s %.3f/%.2f", name, n.InfoPerExport,
                  n.DryRunPerImportLessSave);
    infoAndPlan += text;
  }
  std::printf(
      "summary: export/floor%s; over/floor%s; import/floor%s; peak x sprite export/import%s; "
      "ms per MiB of bitmaps export/import%s; info/export and dry-run/(import - save)%s",
      ratios[TaskIndex(Command::Export, Format::Bmp)].c_str(),
      ratios[TaskIndex(Command::ExportOver, Format::Bmp)].c_str(),
      ratios[TaskIndex(Command::Import, Format::Bmp)].c_str(), peaks.c_str(), perMiB.c_str(),
      infoAndPlan.c_str());
  if (Opts.Png) {
    const std::size_t e = TaskIndex(Command::Export, Format::Png);
    const std::size_t o = TaskIndex(Command::ExportOver, Format::Png);
    const std::size_t i = TaskIndex(Command::Import, Format::Png);
    std::printf(
        "; png export/pillow%s; png over/pillow%s; png import/pillow%s; png export x bmp%s; "
        "png over x bmp%s; png import x bmp%s",
        ratios[e].c_str(), ratios[o].c_str(), ratios[i].c_str(), extras[e].c_str(),
        extras[o].c_str(), extras[i].c_str());
  }
  std::printf("\n");
}

int Bench::Run() {
  Program = Opts.Bin / "palimor-cli";
  Floor = Opts.Bin / "palimor-bench-floor";
  Maker = Opts.Bin / "palimor-bench-make";
  Pillow = Opts.Bin / "palimor-bench-pillow.py";
  PrepareWork();
  StartupKiB = StartupPeakKiB();
  std::printf(
      "palimor-bench: %s against the floor%s, %d pairs after a warm-up; start-up peak "
      "memory %.1f MiB\n",
      Program.c_str(), Opts.Png ? " and, in PNG, Pillow" : "", Opts.Pairs, StartupKiB / 1024);
  std::vector<WorkloadFiles> files;
  files.reserve(Opts.Chosen.size());
  std::vector<WorkloadFigures> all;
  for (const Workload& shape : Opts.Chosen) {
    files.push_back(Make(shape));
    all.push_back(Measure(files.back()));
    Print(all.back());
    fs::remove_all(files.back().Root);
  }
  const double startupAfter = StartupPeakKiB();
  if (std::abs(startupAfter - StartupKiB) > 1024) {
    std::printf("note: start-up peak memory moved to %.1f MiB during the run\n",
                startupAfter / 1024);
  }
  PrintSummary(all);
  if (!Opts.Keep) fs::remove_all(Opts.Work);
  return 0;
}

// ---- Several sprite files in one command

// The name of copy Copy (from 1) of the sprite file: Units01.spr, Units02.spr, ...
std::string CopyBase(int Copy) {
  char name[32];
  std::snprintf(name, sizeof name, "Units%02d", Copy);
  return name;
}

// The workload's bitmap names with the base name Base instead of Units.
std::string RenamedBitmap(const std::string& Name, const std::string& Base) {
  return Base + Name.substr(std::string("Units").size());
}

// The copies for an import: each copy's sprite file in Run, and its bitmaps as hard links
// to the workload's under its own base name in Run/bitmaps. For an export, Run is empty.
void PrepareCopies(const WorkloadFiles& W, Command C, int Copies, const fs::path& Run) {
  fs::create_directory(Run);
  if (C == Command::Export) return;
  fs::create_directory(Run / "bitmaps");
  for (int c = 1; c <= Copies; ++c) {
    const std::string base = CopyBase(c);
    fs::copy_file(W.Sprite, Run / (base + ".spr"));
    for (const std::string& name : W.BitmapNames) {
      fs::create_hard_link(W.Bitmaps / name, Run / "bitmaps" / RenamedBitmap(name, base));
    }
  }
}

// Every copy's files as the command of one copy alone leaves them.
void CheckCopies(const WorkloadFiles& W, Command C, int Copies, const fs::path& Run) {
  const fs::path bitmaps = C == Command::Export ? Run : Run / "bitmaps";
  std::vector<std::string> expected;
  for (int c = 1; c <= Copies; ++c) {
    for (const std::string& name : W.BitmapNames) {
      expected.push_back(RenamedBitmap(name, CopyBase(c)));
    }
  }
  std::sort(expected.begin(), expected.end());
  if (NamesIn(bitmaps) != expected) throw BenchError("wrong files in " + bitmaps.string());
  for (int c = 1; c <= Copies; ++c) {
    const std::string base = CopyBase(c);
    if (C == Command::Export) {
      for (const std::string& name : W.BitmapNames) {
        if (!SameContent(Run / RenamedBitmap(name, base), W.Bitmaps / name)) {
          throw BenchError((Run / RenamedBitmap(name, base)).string() + " differs");
        }
      }
    } else {
      for (const std::string& name : {base + ".spr", base + ".spr.bak"}) {
        if (!SameContent(Run / name, W.Sprite))
          throw BenchError((Run / name).string() + " differs");
      }
    }
  }
}

// One run over every copy: one command for all of them, or one command for each copy in
// turn; its time from the first spawn to the last end.
double Bench::RunCopies(const WorkloadFiles& W, Command C, bool OneCommand) {
  const fs::path run = W.Root / ("run-" + std::to_string(++RunCount));
  const fs::path sprites = C == Command::Export ? W.Root / "copies" : run;
  PrepareCopies(W, C, Opts.Copies, run);
  SyncFileSystem(W.Root);
  const std::string folder = (C == Command::Export ? run : run / "bitmaps").string();
  std::vector<std::vector<std::string>> commands;
  for (int c = 1; c <= Opts.Copies; ++c) {
    const std::string sprite = (sprites / (CopyBase(c) + ".spr")).string();
    if (OneCommand && c > 1) {
      commands.back().insert(commands.back().end() - 1, sprite);
    } else {
      commands.push_back({Program.string(), NameOf(C), sprite, folder});
    }
  }
  const auto start = std::chrono::steady_clock::now();
  for (const std::vector<std::string>& command : commands) {
    const ChildResult result = RunChild(command, "/dev/null", W.Root / "child.err");
    if (result.Status != 0) {
      throw BenchError(std::string("palimor-cli ") + NameOf(C) +
                       " of the copies failed (exit status " + std::to_string(result.Status) +
                       "):\n" + ReadText(W.Root / "child.err"));
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  CheckCopies(W, C, Opts.Copies, run);
  fs::remove_all(run);
  return took.count();
}

int Bench::RunSideBySide() {
  Program = Opts.Bin / "palimor-cli";
  Maker = Opts.Bin / "palimor-bench-make";
  PrepareWork();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors =
      ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  const WorkloadFiles w = Make(Opts.Chosen.front());
  fs::create_directory(w.Root / "copies");
  for (int c = 1; c <= Opts.Copies; ++c) {
    fs::copy_file(w.Sprite, w.Root / "copies" / (CopyBase(c) + ".spr"));
  }
  std::printf(
      "palimor-bench: %s, %d copies of %s (%d frames of %d x %d) in one command against %d "
      "commands, on %d processors; %d pairs after a warm-up\n",
      Program.c_str(), Opts.Copies, w.Shape.Name, w.Shape.Frames, w.Shape.Width, w.Shape.Height,
      Opts.Copies, processors, Opts.Pairs);
  const std::string eachHeading = std::to_string(Opts.Copies) + " cmds ms";
  std::printf("  %-7s %12s %12s %9s  %s\n", "", "one cmd ms", eachHeading.c_str(), "speed-up",
              "min..max");
  for (const Command c : {Command::Export, Command::Import}) {
    RunCopies(w, c, true);  // the warm-up, not counted
    RunCopies(w, c, false);
    std::vector<double> one, each, ratios;
    for (int p = 0; p < Opts.Pairs; ++p) {
      const bool oneFirst = p % 2 == 0;
      if (oneFirst) one.push_back(RunCopies(w, c, true));
      each.push_back(RunCopies(w, c, false));
      if (!oneFirst) one.push_back(RunCopies(w, c, true));
      ratios.push_back(each.back() / one.back());
      if (::isatty(2)) std::fprintf(stderr, "\r%s: pair %d of %d", NameOf(c), p + 1, Opts.Pairs);
    }
    if (::isatty(2)) std::fprintf(stderr, "\r\033[K");
    std::printf("  %-7s %12.1f %12.1f %9.2f  %.2f..%.2f\n", NameOf(c), 1000 * Median(one),
                1000 * Median(each), Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::fflush(stdout);
  }
  if (!Opts.Keep) fs::remove_all(Opts.Work);
  return 0;
}

// ---- Command line

constexpr const char* Usage =
    "usage: palimor-bench [--work DIR] [--pairs N] [--workloads W1,W2,W3,S] [--formats bmp,png]\n"
    "                     [--smoke] [--keep] [--bin DIR] [--side-by-side [--copies N]]\n"
    "  --work DIR       folder for the workloads and the runs (default palimor-bench-work); it\n"
    "                   must be new, empty or palimor-bench's own from an earlier run\n"
    "  --pairs N        measured pairs of each command on each workload (default 15)\n"
    "  --workloads L    which workloads, comma-separated (default W1,W2,W3)\n"
    "  --formats L      bmp alone, or bmp,png (the default): the PNG rows against Pillow\n"
    "  --smoke          the small workload S, 2 pairs: a quick check that it all runs\n"
    "  --keep           keep the work folder afterwards\n"
    "  --bin DIR        where palimor-cli and the benchmark's programs and script are\n"
    "                   (default: this program's folder)\n"
    "  --side-by-side   one command over COPIES copies of the first workload (default W2)\n"
    "                   against COPIES commands one after the other (default 5 pairs)\n"
    "  --copies N       the copies of --side-by-side (default 16)\n";

std::vector<Workload> ParseWorkloads(const std::string& List) {
  std::vector<Workload> chosen;
  std::size_t from = 0;
  while (from <= List.size()) {
    const std::size_t comma = std::min(List.find(',', from), List.size());
    const std::string name = List.substr(from, comma - from);
    const auto found = std::find_if(std::begin(Workloads), std::end(Workloads),
                                    [&](const Workload& w) { return name == w.Name; });
    if (found == std::end(Workloads)) throw BenchError("unknown workload '" + name + "'");
    chosen.push_back(*found);
    from = comma + 1;
  }
  return chosen;
}

Options ParseOptions(const std::vector<std::string>& Arguments) {
  Options options;
  options.Bin = fs::read_symlink("/proc/self/exe").parent_path();
  options.Chosen = ParseWorkloads("W1,W2,W3");
  bool workloadsGiven = false;
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    const std::string& a = Arguments[i];
    const bool hasValue = i + 1 < Arguments.size();
    if (a == "--smoke") {
      options.Chosen = ParseWorkloads("S");
      options.Pairs = 2;
    } else if (a == "--keep") {
      options.Keep = true;
    } else if (a == "--work" && hasValue) {
      options.Work = Arguments[++i];
    } else if (a == "--bin" && hasValue) {
      options.Bin = Arguments[++i];
    } else if (a == "--workloads" && hasValue) {
      options.Chosen = ParseWorkloads(Arguments[++i]);
      workloadsGiven = true;
    } else if (a == "--formats" && hasValue &&
               (Arguments[i + 1] == "bmp" || Arguments[i + 1] == "bmp,png")) {
      options.Png = Arguments[++i] == "bmp,png";
    } else if (a == "--pairs" && hasValue && std::atoi(Arguments[i + 1].c_str()) > 0) {
      options.Pairs = std::atoi(Arguments[++i].c_str());
      options.PairsGiven = true;
    } else if (a == "--side-by-side") {
      options.SideBySide = true;
    } else if (a == "--copies" && hasValue && std::atoi(Arguments[i + 1].c_str()) > 0) {
      options.Copies = std::atoi(Arguments[++i].c_str());
    } else {
      throw BenchError("unknown or incomplete option '" + a + "'\n" + Usage);
    }
  }
  if (options.SideBySide) {
    if (!workloadsGiven) options.Chosen = ParseWorkloads("W2");
    if (!options.PairsGiven) options.Pairs = 5;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    Bench bench(options);
    return options.SideBySide ? bench.RunSideBySide() : bench.Run();
  } catch (const BenchError& error) {
    std::fprintf(stderr, "\npalimor-bench: %s\n", error.what());
  } catch (const fs::filesystem_error& error) {
    std::fprintf(stderr, "\npalimor-bench: %s\n", error.what());
  }
  return 1;
}
