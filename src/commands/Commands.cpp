#include "commands/Commands.h"

#include "commands/Describe.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "common/Paths.h"
#include "picture/BitmapFile.h"
#include "picture/FrameDecoder.h"
#include "picture/FrameEncoder.h"
#include "picture/PngWriter.h"
#include "sprite/SpriteReader.h"
#include "sprite/SpriteWriter.h"

namespace palimor {

namespace {

constexpr std::string_view ImageSuffix = ".img.bmp";
constexpr std::string_view MaskSuffix = ".msk.bmp";
// The import reads PNG pictures too, under the same names with ".png".
constexpr std::string_view PngImageSuffix = ".img.png";
constexpr std::string_view PngMaskSuffix = ".msk.png";
// The question before the export replaces edited bitmaps names at most this many.
constexpr std::size_t MaxListedEdits = 10;
// The search finds at most this many image bitmaps for one sprite file.
constexpr std::size_t MaxImportNames = 1000;
// The extensions of other picture formats that a paint program may save an edited bitmap
// in, under the bitmap's name otherwise.
constexpr std::string_view OtherPictureExtensions[] = {"jpg", "jpeg", "gif", "tif", "tiff", "webp"};

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Letter case ignored: ASCII letters everywhere, and every letter where the file system
// compares names so (Windows).
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return (a.size() == b.size() &&
          std::equal(a.begin(), a.end(), b.begin(),
                     [](char x, char y) { return Lower(x) == Lower(y); })) ||
         SameFileName(a, b);
}

// Whether Name starts with Prefix and ends with Suffix, as the file system compares names.
bool NameHasEnds(std::string_view Name, std::string_view Prefix, std::string_view Suffix) {
  return Name.size() >= Prefix.size() + Suffix.size() &&
         SameFileName(Name.substr(0, Prefix.size()), Prefix) &&
         SameFileName(Name.substr(Name.size() - Suffix.size()), Suffix);
}

// The frame number in a bitmap name: at least three digits, "000" for frame 0.
std::string FrameNumber(std::size_t Frame) {
  std::string digits = std::to_string(Frame);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

// The names in Folder of Base + "-" + any three characters + ".img.bmp" or ".img.png",
// letter case ignored. The base name is compared as it stands: a "?" or "*" in a sprite
// file's name matches only itself, so that no other sprite file's bitmaps are taken in.
std::vector<std::string> FindImageBitmaps(const std::string& Folder, const std::string& Base) {
  const std::string prefix = Base + "-";
  return ListPlainFiles(Folder, [&](std::string_view Name) {
    if (Name.size() != prefix.size() + 3 + ImageSuffix.size() ||
        !SameIgnoringCase(Name.substr(0, prefix.size()), prefix)) {
      return false;
    }
    const std::string_view suffix = Name.substr(prefix.size() + 3);
    return SameIgnoringCase(suffix, ImageSuffix) || SameIgnoringCase(suffix, PngImageSuffix);
  });
}

// True for a name ending in three digits and ".img.bmp" or ".img.png", letter case as
// written.
bool HasFrameNumber(std::string_view Name) {
  if (Name.size() < ImageSuffix.size() + 3 ||
      !(Name.ends_with(ImageSuffix) || Name.ends_with(PngImageSuffix))) {
    return false;
  }
  const std::string_view digits = Name.substr(Name.size() - ImageSuffix.size() - 3, 3);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ReplaceAll(std::string Text, std::string_view From, std::string_view To) {
  for (std::size_t at = Text.find(From); at != std::string::npos;
       at = Text.find(From, at + To.size())) {
    Text.replace(at, From.size(), To);
  }
  return Text;
}

// The two names that the mask of an image that HasFrameNumber takes may have: the image's
// name with every ".img.bmp" replaced by ".msk.bmp" (for a PNG every ".img.png" by
// ".msk.png"), letter case as written, and that name with the other format's extension.
std::array<std::string, 2> MaskNamesOf(const std::string& ImageName) {
  const bool png = ImageName.ends_with(PngImageSuffix);
  const std::string same = png ? ReplaceAll(ImageName, PngImageSuffix, PngMaskSuffix)
                               : ReplaceAll(ImageName, ImageSuffix, MaskSuffix);
  std::string other = same;
  other.replace(other.size() - 3, 3, png ? "bmp" : "png");
  return {same, other};
}

// Error 58 for a frame whose image or mask is there in both formats: which of the two the
// user edited is not known.
ConverterError InBothFormats(const std::string& Source, const std::string& Frame,
                             std::string_view Picture, const std::string& One,
                             const std::string& Other) {
  return ConverterError(ErrFileExists, Source,
                        StandardText(ErrFileExists) + ": frame " + Frame + " has " +
                            std::string(Picture) + " in both formats, " + One + " and " + Other +
                            ". Keep the one you edited and import again.");
}

// The name of the mask that the import reads for the image Name in Folder: the one of
// MaskNamesOf that is there, else the first. Both there is error 58, Source the image's
// path, as is a failure to tell whether one is there.
std::string MaskNameFor(const std::string& Folder, const std::string& Name) {
  const std::array<std::string, 2> names = MaskNamesOf(Name);
  try {
    const bool other = IsPlainFile(Folder + names[1]);
    if (other && IsPlainFile(Folder + names[0])) {
      const std::string frame = Name.substr(Name.size() - ImageSuffix.size() - 3, 3);
      throw InBothFormats(Folder + Name, frame, "a mask", names[0], names[1]);
    }
    return names[other ? 1 : 0];
  } catch (ConverterError& error) {
    if (error.Source == AppTitle) error.Source = Folder + Name;
    throw;
  }
}

// The step a command is at, for the error report of a failure that names no file:
// "while " + Doing + " " + File.
std::string While(std::string_view Doing, const std::string& File) {
  return "while " + std::string(Doing) + " " + File;
}

// Shows the error report and returns the window to idle. Step goes with a report whose
// Source is the program's title, which names no file of its own.
CommandOutcome Report(const ConverterError& Error, std::string_view Step, Command Convert,
                      CommandFrontEnd& FrontEnd) {
  FrontEnd.ShowErrorReport(ErrorReport(Error),
                           Error.Source == AppTitle ? Step : std::string_view());
  FrontEnd.Started(Convert, Busy::No);
  return CommandOutcome::Failed;
}

// Shows one report of the import's failures, one file each, and returns the window to idle.
// Each failure names its file.
CommandOutcome ReportAll(const std::vector<ConverterError>& Failures, CommandFrontEnd& FrontEnd) {
  FrontEnd.ShowErrorReport(ErrorListReport(Failures), std::string_view());
  FrontEnd.Started(Command::Import, Busy::No);
  return CommandOutcome::Failed;
}

// Runs a command's work, which keeps the step it is at (While) in the string it is given;
// any failure in it ends it with the error report.
template <typename Work>
CommandOutcome ReportingFailures(Command Convert, CommandFrontEnd& FrontEnd, Work&& Body) {
  std::string step;
  try {
    return OutOfMemoryAsError([&] { return Body(step); });
  } catch (const ConverterError& error) {
    return Report(error, step, Convert, FrontEnd);
  }
}

// The folder that holds Path's last folder: Path up to its last separator, trailing
// separators aside; empty when Path names no parent ("pics").
std::string ParentFolder(std::string Path) {
  const std::string_view separators(FolderSeparators);
  while (Path.size() > 1 && separators.find(Path.back()) != std::string_view::npos) {
    Path.pop_back();
  }
  const std::size_t separator = Path.find_last_of(FolderSeparators);
  if (separator == std::string::npos) return {};
  return separator == 0 ? Path.substr(0, 1) : Path.substr(0, separator);
}

// The folder warning for a bitmap folder that could not be created, with the reason when
// it can be told: a drive that is not there, or a parent folder that is missing too (only
// the last folder is created).
std::string FolderWarning(const std::string& BitmapFolder) {
  std::string text = BitmapFolder + " is not a valid directory name.";
#ifdef _WIN32
  // On a drive that is not there, the parent ("Q:" of "Q:\pics") is no folder that the
  // user could create. A drive without a medium is there.
  if (BitmapFolder.size() >= 2 && BitmapFolder[1] == ':') {
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(BitmapFolder[0])));
    const std::vector<char> drives = DriveLetters();
    if (drive >= 'A' && drive <= 'Z' &&
        std::find(drives.begin(), drives.end(), drive) == drives.end()) {
      return text + "\nDrive " + drive + ": is not there.";
    }
  }
#endif
  const std::string parent = ParentFolder(BitmapFolder);
  if (!parent.empty() && FolderError(parent) == ErrPathNotFound) {
    text +=
        "\nOnly the last folder is created; its parent " + parent + " must be an existing folder.";
  }
  return text;
}

// The export's folder test, once the sprite file has been read: nothing when BitmapFolder
// is there to write into (created first when the user agrees); otherwise the user has been
// told why, the window is idle again, and the result is how the command ends.
std::optional<CommandOutcome> PrepareExportFolder(const std::string& BitmapFolder,
                                                  CommandFrontEnd& FrontEnd, std::string& Step) {
  Step = While("opening the bitmap folder", BitmapFolder);
  const std::int32_t folderError = FolderError(BitmapFolder);
  if (folderError == 0) return std::nullopt;
  if (folderError != ErrPathNotFound) Raise(folderError);
  if (!FrontEnd.AskYesNo(BitmapFolder +
                         " does not exist.\nDo you want to create a new directory?")) {
    FrontEnd.Started(Command::Export, Busy::No);
    return CommandOutcome::NothingDone;
  }
  try {
    MakeFolder(BitmapFolder);
  } catch (const ConverterError&) {
    // Not reported by itself: the folder test below tells whether the folder is usable.
  }
  FrontEnd.FolderCreated();
  if (FolderError(BitmapFolder) == ErrPathNotFound) {
    FrontEnd.ShowFolderWarning(FolderWarning(BitmapFolder), BitmapFolder);
    FrontEnd.Started(Command::Export, Busy::No);
    return CommandOutcome::Failed;
  }
  return std::nullopt;
}

// The import's search: the image bitmaps of the sprite file's frames in Folder, in
// ascending order of their names.
std::vector<std::string> FindFramesToImport(const std::string& Folder, const std::string& Base) {
  std::vector<std::string> names = FindImageBitmaps(Folder, Base);
  if (names.size() > MaxImportNames) Raise(ErrSubscript);
  // Directories list names in no particular order; the frame loop stops at the first
  // number beyond the last frame, so the numbers must come in ascending order.
  std::sort(names.begin(), names.end());
  return names;
}

// Where the import's frames go: the new sprite file, or the plan's look at each pair's frame.
class ImportOutput : public FrameOutput {
 public:
  // The frame that the pair kept for frame Frame gives begins at Position(); PairEnds follows
  // once it is complete, unless the pair fails.
  virtual void PairBegins(std::size_t /*Frame*/) {}
  virtual void PairEnds(std::size_t /*Frame*/) {}
  // A pair failed: nothing may be saved.
  virtual void Abandon() = 0;

 protected:
  ~ImportOutput() = default;
};

// The new sprite file on its way to the disk: a scratch file beside the sprite file, written
// through a buffer as the frames come. A failure of the file is kept rather than raised, so
// that the import still tests every pair; nothing more is written then. Abandoned, it
// writes nothing more and leaves no file.
class NewSpriteFile final : public ImportOutput {
 public:
  explicit NewSpriteFile(const std::string& Path) {
    Guarded([&] { File.emplace(Path, FileInPieces::Finish::Durable); });
    OutOfMemoryAsError([&] { Buffer.resize(BufferSize); });
  }

  // The buffer goes to the file each time it is full, so that every write but the last is
  // BufferSize bytes.
  void Append(std::span<const std::uint8_t> Bytes) override {
    Total += static_cast<std::int64_t>(Bytes.size());
    while (File && !Bytes.empty()) {
      if (Used == 0 && Bytes.size() >= BufferSize) {
        Guarded([&] { File->Append(Bytes); });  // a whole old frame, straight from its bytes
        Flushed = Total;
        return;
      }
      const std::size_t taken = std::min(Bytes.size(), BufferSize - Used);
      std::copy_n(Bytes.begin(), taken, Buffer.begin() + static_cast<std::ptrdiff_t>(Used));
      Used += taken;
      Bytes = Bytes.subspan(taken);
      if (Used == BufferSize) Flush();
    }
  }

  void Overwrite(std::int64_t Position, std::span<const std::uint8_t> Bytes) override {
    if (!File) return;
    // The part already written goes to the file, the rest into the buffer.
    const auto written = static_cast<std::size_t>(
        std::clamp<std::int64_t>(Flushed - Position, 0, static_cast<std::int64_t>(Bytes.size())));
    if (written > 0) Guarded([&] { File->WriteAt(Position, Bytes.first(written)); });
    if (!File || written == Bytes.size()) return;
    const std::span<const std::uint8_t> buffered = Bytes.subspan(written);
    std::copy(buffered.begin(), buffered.end(),
              Buffer.begin() + static_cast<std::ptrdiff_t>(Position + written - Flushed));
  }

  std::int64_t Position() const override { return Total; }

  void Abandon() override { File.reset(); }

  // Writes what is left in the buffer; raises the failure that stopped the file, if any.
  void Complete() {
    Flush();
    if (Failure) throw *Failure;
  }

  // Saves the complete file durably (FileInPieces::CommitDurably), keeping the old one as
  // Backup when that is not empty.
  void Save(const std::string& Backup) {
    Complete();
    File->CommitDurably(Backup);
    File.reset();
  }

  // Removes the file, raising what fails in that.
  void Discard() {
    if (File) File->Discard();
    File.reset();
  }

 private:
  static constexpr std::size_t BufferSize = 256 * 1024;

  void Flush() {
    if (!File || Used == 0) return;
    Guarded([&] { File->Append({Buffer.data(), Used}); });
    Flushed += static_cast<std::int64_t>(Used);
    Used = 0;
  }

  template <typename Work>
  void Guarded(Work&& Body) {
    try {
      Body();
    } catch (const ConverterError& failure) {
      // Kept for the save, which reports it unless a pair failed first.
      Failure = failure;
      File.reset();
    }
  }

  std::optional<FileInPieces> File;
  std::optional<ConverterError> Failure;
  std::vector<std::uint8_t> Buffer;
  std::size_t Used = 0;      // bytes in Buffer
  std::int64_t Flushed = 0;  // bytes handed to the file
  std::int64_t Total = 0;    // bytes given
};

// Where a pair goes whose frame a later pair of the list replaces again: tested, not kept.
class DiscardedFrame final : public FrameOutput {
 public:
  void Append(std::span<const std::uint8_t> Bytes) override {
    Total += static_cast<std::int64_t>(Bytes.size());
  }
  void Overwrite(std::int64_t, std::span<const std::uint8_t>) override {}
  std::int64_t Position() const override { return Total; }

 private:
  std::int64_t Total = 0;
};

// How the encoding of the listed pairs ended.
struct Encoding {
  bool Cancelled = false;
  // Every pair that failed, in list order, and its frame number; no frame may be saved then.
  std::vector<ConverterError> Failures;
  std::vector<std::size_t> FailedFrames;
  // The name of the image bitmap read for each frame number.
  std::map<std::size_t, std::string> Images;
  // Each frame's DataSize in the new file.
  std::vector<std::int32_t> DataSizes;
};

// A listed pair that the import encodes: its place in the list, its frame number, its name.
struct PlannedPair {
  std::size_t ListIndex = 0;
  std::size_t Frame = 0;
  const std::string* Name = nullptr;
};

// The import's filter of the names its search found: the pairs to encode, in the order of
// their frames, which is the list's own order for names of one letter case; the names that
// the filter skips; and where the list was left because a name's number lies beyond the
// last frame (no later name is looked at), Names.size() when it was not.
struct ListedPairs {
  std::vector<PlannedPair> Pairs;
  std::vector<std::size_t> Skipped;  // list indices
  std::size_t End = 0;
};
ListedPairs PairsToImport(const std::vector<std::string>& Names, std::size_t FrameCount) {
  ListedPairs listed;
  for (; listed.End < Names.size(); ++listed.End) {
    const std::size_t i = listed.End;
    const std::string& name = Names[i];
    if (!HasFrameNumber(name)) {
      listed.Skipped.push_back(i);
      continue;
    }
    const std::size_t k =
        static_cast<std::size_t>(std::stoi(name.substr(name.size() - ImageSuffix.size() - 3, 3)));
    if (k + 1 > FrameCount) break;
    listed.Pairs.push_back({i, k, &name});
  }
  std::stable_sort(listed.Pairs.begin(), listed.Pairs.end(),
                   [](const PlannedPair& a, const PlannedPair& b) { return a.Frame < b.Frame; });
  return listed;
}

// A pair that failed: its place in the list, its frame number and its failure.
struct PairFailure {
  std::size_t ListIndex = 0;
  std::size_t Frame = 0;
  ConverterError Failure;
};

// Takes out of Plan (sorted by frame) the pairs of every frame that has an image in both
// formats, adding error 58 for it to Failures, with the list index of its first pair and
// that pair's image path as Source.
void RefuseFramesInBothFormats(std::vector<PlannedPair>& Plan, const std::string& Folder,
                               std::vector<PairFailure>& Failures) {
  std::vector<PlannedPair> kept;
  for (auto group = Plan.begin(); group != Plan.end();) {
    const auto end = std::find_if(group, Plan.end(),
                                  [&](const PlannedPair& p) { return p.Frame != group->Frame; });
    const auto png = std::find_if(
        group, end, [](const PlannedPair& p) { return p.Name->ends_with(PngImageSuffix); });
    const auto bmp = std::find_if(
        group, end, [](const PlannedPair& p) { return p.Name->ends_with(ImageSuffix); });
    if (png != end && bmp != end) {
      const PlannedPair& first = *std::min_element(
          group, end, [](const auto& a, const auto& b) { return a.ListIndex < b.ListIndex; });
      Failures.push_back({first.ListIndex, group->Frame,
                          InBothFormats(Folder + *first.Name, FrameNumber(group->Frame), "an image",
                                        *bmp->Name, *png->Name)});
    } else {
      kept.insert(kept.end(), group, end);
    }
    group = end;
  }
  Plan = std::move(kept);
}

// Writes the new sprite file into Out as it goes: the header with the old frame table as a
// placeholder, then every frame, the old ones as their bytes in File and each pair of Pairs
// (PairsToImport) encoded in place of its frame. A frame whose image is there in both
// formats is refused (RefuseFramesInBothFormats) and its pairs are not read. A pair that
// fails does not end the loop: every pair is tried, so that one report can name them all.
// Of several pairs for one frame, the last one listed is kept.
Encoding EncodeFrames(const std::vector<PlannedPair>& Pairs, const std::string& BitmapFolder,
                      const SpriteFileView& File, ImportOutput& Out, CommandFrontEnd& FrontEnd) {
  const std::string folder = WithTrailingSeparator(BitmapFolder);
  const std::size_t frameCount = File.Frames.size();
  const std::string count = std::to_string(frameCount);
  std::vector<PlannedPair> plan = Pairs;
  std::vector<PairFailure> failures;
  RefuseFramesInBothFormats(plan, folder, failures);
  if (!failures.empty()) Out.Abandon();  // nothing is saved now

  Encoding encoding;
  encoding.DataSizes.reserve(frameCount);
  for (const SpriteFrameView& frame : File.Frames) encoding.DataSizes.push_back(frame.DataSize);
  Out.Append(SerializeSpriteHeader(File.Header));
  std::size_t next = 0;  // the first frame not yet in Out
  const auto keepOldFrames = [&](std::size_t Before) {
    for (; next < Before; ++next) {
      Out.Append(FrameHeadAndRows(File.Frames[next]));
      Out.Append(FrameTrailer(File.Frames[next]));
    }
  };
  const auto failed = [&](std::size_t ListIndex, std::size_t Frame, ConverterError& Failure) {
    failures.push_back({ListIndex, Frame, std::move(Failure)});
    Out.Abandon();  // nothing is saved now
  };
  DiscardedFrame discarded;
  // Each pair's frame is completed once the next pair is opened, before anything of the
  // next one goes into Out: the worker reads and converts the next pair's first part
  // meanwhile.
  PairEncoder encoder;
  struct Encoded {
    std::size_t ListIndex = 0;
    std::size_t Frame = 0;
    bool Kept = false;
  };
  std::optional<Encoded> unfinished;
  // The pairs with a PNG are read ahead and decoded side by side.
  std::vector<std::string> images;
  for (const PlannedPair& pair : plan) images.push_back(folder + *pair.Name);
  encoder.Expect(std::move(images),
                 [&](std::size_t I) { return folder + MaskNameFor(folder, *plan[I].Name); });
  const auto finish = [&] {
    if (!unfinished) return;
    try {
      const std::int32_t dataSize = encoder.Finish();
      if (unfinished->Kept) {
        encoding.DataSizes[unfinished->Frame] = dataSize;
        Out.PairEnds(unfinished->Frame);
      }
    } catch (ConverterError& failure) {
      failed(unfinished->ListIndex, unfinished->Frame, failure);
    }
    unfinished.reset();
  };
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const std::size_t k = plan[i].Frame;
    const std::string& name = *plan[i].Name;
    const bool kept = i + 1 == plan.size() || plan[i + 1].Frame != k;
    FrontEnd.ShowProgress("Updating sprite " + std::to_string(k + 1) + " of " + count, k + 1,
                          frameCount);
    encoding.Images[k] = name;
    bool opened = false;
    try {
      encoder.Open(folder + name, folder + MaskNameFor(folder, name));
      opened = true;
    } catch (ConverterError& failure) {
      failed(plan[i].ListIndex, k, failure);
    }
    finish();
    if (kept) keepOldFrames(k);
    if (opened) {
      try {
        if (kept) Out.PairBegins(k);
        encoder.Encode(kept ? static_cast<FrameOutput&>(Out)
                            : static_cast<FrameOutput&>(discarded));
        unfinished = Encoded{plan[i].ListIndex, k, kept};
      } catch (ConverterError& failure) {
        failed(plan[i].ListIndex, k, failure);
      }
    }
    if (kept) next = k + 1;
    if (FrontEnd.YieldCancelled()) {
      encoding.Cancelled = true;
      break;
    }
  }
  if (!encoding.Cancelled) {
    finish();
    keepOldFrames(frameCount);
  }
  std::stable_sort(
      failures.begin(), failures.end(),
      [](const PairFailure& a, const PairFailure& b) { return a.ListIndex < b.ListIndex; });
  for (PairFailure& failure : failures) {
    encoding.Failures.push_back(std::move(failure.Failure));
    encoding.FailedFrames.push_back(failure.Frame);
  }
  return encoding;
}

// A file named Base + "-" + three digits + ".img." or ".msk." + one of
// OtherPictureExtensions, letter case ignored: a picture of frame Frame saved in another
// format.
struct OtherFormatFile {
  std::size_t Frame = 0;
  bool IsMask = false;
};
std::optional<OtherFormatFile> OtherFormatName(std::string_view Name, const std::string& Base) {
  const std::string prefix = Base + "-";
  constexpr std::size_t kindSize = 5;  // ".img." or ".msk."
  if (Name.size() <= prefix.size() + 3 + kindSize ||
      !SameIgnoringCase(Name.substr(0, prefix.size()), prefix)) {
    return std::nullopt;
  }
  const std::string_view digits = Name.substr(prefix.size(), 3);
  const std::string_view kind = Name.substr(prefix.size() + 3, kindSize);
  const std::string_view extension = Name.substr(prefix.size() + 3 + kindSize);
  const bool isMask = SameIgnoringCase(kind, ".msk.");
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      (!isMask && !SameIgnoringCase(kind, ".img.")) ||
      std::none_of(std::begin(OtherPictureExtensions), std::end(OtherPictureExtensions),
                   [&](std::string_view e) { return SameIgnoringCase(extension, e); })) {
    return std::nullopt;
  }
  return OtherFormatFile{static_cast<std::size_t>(std::stoi(std::string(digits))), isMask};
}

// The pictures in BitmapFolder that the import did not take because they are in another
// format: the image of a frame that has no image bitmap, and the mask of an image bitmap
// that has no mask bitmap. Full paths, sorted.
std::vector<std::string> FilesInOtherFormats(const std::string& BitmapFolder,
                                             const std::string& Base, std::size_t FrameCount,
                                             const std::map<std::size_t, std::string>& Images) {
  const std::string folder = WithTrailingSeparator(BitmapFolder);
  std::vector<std::string> found;
  const auto isOther = [&](std::string_view Name) {
    return OtherFormatName(Name, Base).has_value();
  };
  for (const std::string& name : ListPlainFiles(BitmapFolder, isOther)) {
    const std::optional<OtherFormatFile> other = OtherFormatName(name, Base);
    if (other->Frame >= FrameCount) continue;
    const auto image = Images.find(other->Frame);
    const auto hasMask = [&](const std::string& ImageName) {
      const std::array<std::string, 2> masks = MaskNamesOf(ImageName);
      return IsPlainFile(folder + masks[0]) || IsPlainFile(folder + masks[1]);
    };
    const bool skipped =
        other->IsMask ? image != Images.end() && !hasMask(image->second) : image == Images.end();
    if (skipped) found.push_back(folder + name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// FilesInOtherFormats for the warning at the end of the import; none when the folder cannot
// be looked through again.
std::vector<std::string> OtherFormatsToWarnOf(const std::string& BitmapFolder,
                                              const std::string& Base, std::size_t FrameCount,
                                              const std::map<std::size_t, std::string>& Images) {
  try {
    return FilesInOtherFormats(BitmapFolder, Base, FrameCount, Images);
  } catch (const ConverterError&) {
    // The warning is advice about pictures the import left out. When the folder cannot be
    // looked through again, the command still ends as it did: what it saved is saved.
    return {};
  }
}

// Ends the import with Outcome, or, when pictures in another format were left out, with a
// warning that names them.
CommandOutcome WarnOfOtherFormats(const std::string& BitmapFolder, const std::string& Base,
                                  std::size_t FrameCount,
                                  const std::map<std::size_t, std::string>& Images,
                                  CommandOutcome Outcome, CommandFrontEnd& FrontEnd) {
  const std::vector<std::string> files =
      OtherFormatsToWarnOf(BitmapFolder, Base, FrameCount, Images);
  if (files.empty()) return Outcome;
  std::string text = "These files were not imported because they are not BMP or PNG files: ";
  const std::size_t listed = std::min(files.size(), MaxListedFiles);
  for (std::size_t i = 0; i < listed; ++i) text += (i == 0 ? "" : ", ") + files[i];
  if (files.size() > listed) text += ", ... and " + std::to_string(files.size() - listed) + " more";
  FrontEnd.ShowWarning(text);
  return CommandOutcome::Warned;
}

// The end of the names of the export's files of a frame, by format and picture.
std::string_view ExportSuffix(ExportFormat Format, bool IsMask) {
  if (Format == ExportFormat::Png) return IsMask ? PngMaskSuffix : PngImageSuffix;
  return IsMask ? MaskSuffix : ImageSuffix;
}

std::string_view FormatName(ExportFormat Format) {
  return Format == ExportFormat::Png ? "PNG" : "BMP";
}

ExportFormat OtherFormat(ExportFormat Format) {
  return Format == ExportFormat::Png ? ExportFormat::Bmp : ExportFormat::Png;
}

// The export's two files of each frame, counted [2 * frame + IsMask].
std::size_t BitmapIndex(std::size_t Frame, bool IsMask) {
  return 2 * Frame + (IsMask ? 1 : 0);
}

// The frame number and kind (BitmapIndex) of the export's file in Format that Name is, for a
// sprite file of Base with FrameCount frames: the name it writes, as the file system compares
// names, so that a file found under it is one that the export would replace.
std::optional<std::size_t> ExportedBitmapIndex(std::string_view Name, const std::string& Base,
                                               std::size_t FrameCount, ExportFormat Format) {
  const std::string prefix = Base + "-";
  for (const bool isMask : {false, true}) {
    const std::string_view suffix = ExportSuffix(Format, isMask);
    if (!NameHasEnds(Name, prefix, suffix)) continue;
    const std::string_view digits =
        Name.substr(prefix.size(), Name.size() - prefix.size() - suffix.size());
    // Frame numbers below 32768 have at most five digits.
    if (digits.size() < 3 || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    const auto frame = static_cast<std::size_t>(std::stoi(std::string(digits)));
    if (frame >= FrameCount || FrameNumber(frame) != digits) return std::nullopt;
    return BitmapIndex(frame, isMask);
  }
  return std::nullopt;
}

// What one listing of the bitmap folder shows before an export in Format writes: by
// BitmapIndex, which of the files it would replace were modified after Saved; and the names,
// sorted, of the files that the export in the other format gives the same frames. Only
// those names are looked at. Fails as the listing fails, Source the folder.
struct ExportedFiles {
  std::vector<bool> Modified;
  std::vector<std::string> OtherFormat;
};
ExportedFiles ListExportedFiles(FileTime Saved, const std::string& BitmapFolder,
                                const std::string& Base, std::size_t FrameCount,
                                ExportFormat Format) {
  ExportedFiles found;
  found.Modified.assign(2 * FrameCount, false);
  const auto indexIn = [&](std::string_view Name, ExportFormat In) {
    return ExportedBitmapIndex(Name, Base, FrameCount, In);
  };
  const auto wanted = [&](std::string_view Name) {
    return indexIn(Name, Format) || indexIn(Name, OtherFormat(Format));
  };
  for (const ListedFile& file : ListPlainFilesWithTimes(BitmapFolder, wanted)) {
    if (const std::optional<std::size_t> i = indexIn(file.Name, Format)) {
      if (file.Modified > Saved) found.Modified[*i] = true;
    } else {
      found.OtherFormat.push_back(file.Name);
    }
  }
  std::sort(found.OtherFormat.begin(), found.OtherFormat.end());
  return found;
}

// Error 58 for an export in Format into BitmapFolder, which holds Others, files of the same
// frames in the other format: beside them the import refuses those frames, not knowing which
// of the two pictures the user edited. Either may hold the user's work, so neither is
// removed; the user moves the ones not wanted. Source the first of them.
ConverterError InOtherFormat(const std::string& BitmapFolder,
                             const std::vector<std::string>& Others, ExportFormat Format) {
  const std::string other(FormatName(OtherFormat(Format)));
  std::string text = StandardText(ErrFileExists) + ": " + BitmapFolder + " holds " +
                     std::to_string(Others.size()) + " " + other +
                     " files of this sprite file's frames: ";
  const std::size_t listed = std::min(Others.size(), MaxListedEdits);
  for (std::size_t i = 0; i < listed; ++i) text += (i == 0 ? "" : ", ") + Others[i];
  if (Others.size() > listed)
    text += ", ... and " + std::to_string(Others.size() - listed) + " more";
  text +=
      ". The import refuses a frame in both formats: move them away, or export as " + other + ".";
  return ConverterError(ErrFileExists, WithTrailingSeparator(BitmapFolder) + Others.front(), text);
}

// Some of a sprite file's frames, for a pass of the export over them alone: their views and
// their numbers in the file.
struct FrameSelection {
  std::vector<SpriteFrameView> Views;
  std::vector<std::size_t> Numbers;
};

template <typename Chosen>
FrameSelection SelectFrames(std::span<const SpriteFrameView> Frames, Chosen&& IsChosen) {
  FrameSelection selection;
  OutOfMemoryAsError([&] {
    for (std::size_t n = 0; n < Frames.size(); ++n) {
      if (!IsChosen(n)) continue;
      selection.Views.push_back(Frames[n]);
      selection.Numbers.push_back(n);
    }
  });
  return selection;
}

// Runs Body, and gives a failure of the file at Path that path as its Source.
template <typename Work>
void NamingTheFile(const std::string& Path, Work&& Body) {
  try {
    Body();
  } catch (ConverterError& error) {
    error.Source = Path;
    throw;
  }
}

// The PNG writers of the export's two passes, [IsMask]: each picture has its own, as the
// mask's may be at work on the worker thread while the image's is on the command's. Kept
// from pass to pass, so that the second reuses the memory of the first.
using PngWriters = std::array<BitmapToPng, 2>;

// What the export's two passes over a FrameSelection share: each frame under its number in
// the file, shown to the front end as it comes ("Exporting sprite 3 of 10"), which is asked
// after it whether to go on; the paths of its files in the export's format.
class SelectedFrames : public FramesOutput {
 public:
  Continue FrameEnds(std::size_t /*Frame*/) override {
    return FrontEnd.YieldCancelled() ? Continue::No : Continue::Yes;
  }

 protected:
  SelectedFrames(std::string StemStart, const FrameSelection& Chosen, std::size_t Total,
                 ExportFormat Written, CommandFrontEnd& Shown)
      : Selection(Chosen),
        Format(Written),
        FrontEnd(Shown),
        FolderStem(std::move(StemStart)),
        FrameCount(Total),
        Count(std::to_string(Total)) {}
  ~SelectedFrames() = default;

  // Shows Doing + " sprite " for the frame at Index of the selection, which becomes the frame
  // in hand (At).
  void ShowFrame(std::string_view Doing, std::size_t Index) {
    At = Selection.Numbers[Index];
    FrontEnd.ShowProgress(std::string(Doing) + " sprite " + std::to_string(At + 1) + " of " + Count,
                          At + 1, FrameCount);
  }
  // The path of the image file (IsMask false) or the mask file of the frame in hand.
  std::string BitmapPath(bool IsMask) const {
    return FolderStem + FrameNumber(At) + std::string(ExportSuffix(Format, IsMask));
  }

  const FrameSelection& Selection;
  const ExportFormat Format;
  CommandFrontEnd& FrontEnd;
  std::size_t At = 0;  // the number in the file of the frame in hand

 private:
  const std::string FolderStem;  // the folder and the sprite file's base name + "-"
  const std::size_t FrameCount;
  const std::string Count;
};

// The export's look at the files it would replace, before it writes any: the output of a
// DecodeFramesToBitmaps pass over the frames that have such files. Each file that Wanted
// marks is read in pieces beside the pieces that the export would write into it, each piece
// into a buffer of its size, up to its first difference; so no more than a piece of it is in
// memory at a time. A bitmap of another length is not read at all. A PNG is made by the
// export's own writer, whose output here is the comparison: its pieces are compared as they
// come, and the first difference, or a file too short for them, stops the writer. Failures
// of the files carry the file's path as Source.
class BitmapComparison final : public SelectedFrames {
 public:
  BitmapComparison(std::string StemStart, const FrameSelection& Checked, std::size_t Total,
                   ExportFormat Written, const std::vector<bool>& Modified, PngWriters& Writers,
                   CommandFrontEnd& Shown)
      : SelectedFrames(std::move(StemStart), Checked, Total, Written, Shown),
        Wanted(Modified),
        Same(Modified.size(), false),
        Png(Writers) {}

  void FrameBegins(std::size_t Frame) override {
    ShowFrame("Checking", Frame);
    Views = &Selection.Views[Frame];
  }

  // The image's file and the mask's are kept apart: for a frame written side by side, the
  // mask's pieces come from the worker thread while the image's are compared here. The files
  // are opened and closed here, on the command's thread; a failure on the worker leaves its
  // file open for this thread to close.
  void Begin(bool IsMask) override {
    OldBitmap& old = Old[IsMask];
    old.File.reset();
    old.Position = 0;
    old.Differs = false;
    if (!Wanted[BitmapIndex(At, IsMask)]) return;
    old.Name = BitmapPath(IsMask);
    NamingTheFile(old.Name, [&] {
      old.File.emplace(old.Name, std::numeric_limits<std::int64_t>::max(), ErrOverflow);
    });
    if (Format == ExportFormat::Png) {
      Png[IsMask].Begin(IsMask);
    } else {
      old.Differs = old.File->Length() != BitmapBytesOf(*Views);
    }
  }
  void Append(bool IsMask, std::span<const std::uint8_t> Bytes) override {
    OldBitmap& old = Old[IsMask];
    if (!old.File || old.Differs) return;
    NamingTheFile(old.Name, [&] {
      if (Format == ExportFormat::Bmp) {
        old.Compare(Bytes);
        return;
      }
      try {
        Png[IsMask].Append(Bytes, old);
      } catch (const OldBitmap::Difference&) {
        // The writer stopped at the first piece that differs (old.Differs).
      }
    });
  }
  void End(bool IsMask) override {
    OldBitmap& old = Old[IsMask];
    if (!old.File) return;
    // A PNG's length is known once it is made: a longer file differs in what it has beyond.
    if (Format == ExportFormat::Png && old.Position != old.File->Length()) old.Differs = true;
    NamingTheFile(old.Name, [&] { old.File->Close(); });
    Same[BitmapIndex(At, IsMask)] = !old.Differs;
    old.File.reset();
  }

  // Whether file i (BitmapIndex) was compared and found to hold the export's bytes.
  bool HoldsTheExportsBytes(std::size_t i) const { return Same[i]; }

 private:
  // A file on disk being compared, and the output of its PNG's writer.
  struct OldBitmap final : PngOutput {
    // Raised to the PNG's writer when a piece differs: libpng stops only through its
    // failure, which BitmapToPng passes on as it is.
    struct Difference {};

    // Compares the file's next bytes with Bytes, setting Differs; a file too short for them
    // differs unread.
    void Compare(std::span<const std::uint8_t> Bytes) {
      const auto size = static_cast<std::int64_t>(Bytes.size());
      if (size > File->Length() - Position) {
        Differs = true;
        return;
      }
      if (Buffer.size() < Bytes.size()) OutOfMemoryAsError([&] { Buffer.resize(Bytes.size()); });
      const std::span<std::uint8_t> piece(Buffer.data(), Bytes.size());
      File->ReadAt(Position, piece);
      Differs = !std::equal(Bytes.begin(), Bytes.end(), piece.begin());
      Position += size;
    }
    void Write(std::span<const std::uint8_t> Bytes) override {
      Compare(Bytes);
      if (Differs) throw Difference{};
    }

    std::string Name;
    std::optional<FileReader> File;  // none: not compared
    std::int64_t Position = 0;       // the bytes compared
    bool Differs = false;
    std::vector<std::uint8_t> Buffer;  // reused from piece to piece
  };

  const std::vector<bool>& Wanted;         // by BitmapIndex
  std::vector<bool> Same;                  // by BitmapIndex; written on the command's thread only
  PngWriters& Png;                         // for a PNG export
  const SpriteFrameView* Views = nullptr;  // the frame in hand
  std::array<OldBitmap, 2> Old;            // [IsMask]
};

// What the export found of the files it would replace.
struct ExistingBitmaps {
  // By BitmapIndex: modified after the sprite file, yet holding the export's bytes already.
  std::vector<bool> Unchanged;
  // The names of those modified after the sprite file that differ, in frame order.
  std::vector<std::string> Edited;
};

// Compares the export's files in BitmapFolder that were modified after the sprite file
// (Modified, by BitmapIndex) with what the export in Format would write, before anything is
// written; nothing when the user cancelled meanwhile. A file modified no later than the
// sprite file (an import has taken it in since, say) is not read: it is replaced without a
// question.
std::optional<ExistingBitmaps> CompareExistingBitmaps(
    const std::vector<bool>& Modified, const std::string& BitmapFolder, const std::string& Base,
    std::span<const SpriteFrameView> Frames, ExportFormat Format, PngWriters& Png,
    BitmapPieceBuffers& Buffers, CommandFrontEnd& FrontEnd) {
  ExistingBitmaps found;
  found.Unchanged.assign(2 * Frames.size(), false);
  const FrameSelection checked = SelectFrames(Frames, [&](std::size_t n) {
    return Modified[BitmapIndex(n, false)] || Modified[BitmapIndex(n, true)];
  });
  if (checked.Views.empty()) return found;
  BitmapComparison comparison(WithTrailingSeparator(BitmapFolder) + Base + "-", checked,
                              Frames.size(), Format, Modified, Png, FrontEnd);
  if (!DecodeFramesToBitmaps(checked.Views, Buffers, comparison)) return std::nullopt;
  for (const std::size_t n : checked.Numbers) {
    for (const bool isMask : {false, true}) {
      const std::size_t i = BitmapIndex(n, isMask);
      if (!Modified[i]) continue;
      if (comparison.HoldsTheExportsBytes(i)) {
        found.Unchanged[i] = true;
      } else {
        found.Edited.push_back(Base + "-" + FrameNumber(n) +
                               std::string(ExportSuffix(Format, isMask)));
      }
    }
  }
  return found;
}

// The question before the export replaces edited bitmaps, with the first of their names.
std::string ReplaceEditedQuestion(const std::string& BitmapFolder,
                                  const std::vector<std::string>& Edited) {
  std::string text = std::to_string(Edited.size()) + " bitmaps in " + BitmapFolder +
                     " differ from this sprite file's frames (edited?). Replace them?";
  const std::size_t listed = std::min(Edited.size(), MaxListedEdits);
  for (std::size_t i = 0; i < listed; ++i) text += "\n" + Edited[i];
  if (Edited.size() > listed)
    text += "\n... and " + std::to_string(Edited.size() - listed) + " more";
  return text;
}

// The export's files for each frame of a selection, under its number in the file, but those
// marked Unchanged: ".img.bmp" and ".msk.bmp", or in PNG ".img.png" and ".msk.png", made of
// the bitmaps' bytes on their way (BitmapToPng). Each is written in pieces and given its
// name once complete (FileInPieces::Finish::Whole). Failures of the files carry the file's
// path as Source.
class BitmapFiles final : public SelectedFrames {
 public:
  BitmapFiles(std::string StemStart, const FrameSelection& Written, std::size_t Total,
              ExportFormat In, const std::vector<bool>& Kept, PngWriters& Writers,
              CommandFrontEnd& Shown)
      : SelectedFrames(std::move(StemStart), Written, Total, In, Shown),
        Unchanged(Kept),
        Png(Writers) {}

  void FrameBegins(std::size_t Frame) override {
    if (Frame + 1 == Selection.Numbers.size()) FrontEnd.SavingBegins();
    ShowFrame("Exporting", Frame);
    for (const bool isMask : {false, true}) Skipped[isMask] = Unchanged[BitmapIndex(At, isMask)];
  }

  // The image's file and the mask's are kept apart: for a frame written side by side, the
  // mask's pieces come from the worker thread while the image's are written here. A failure
  // leaves the file as it is, also on the worker thread: the failure ends the export, and the
  // file goes with the BitmapFiles, on the command's thread, which drops it unnamed
  // (FileInPieces closes and removes what was not committed). So the worker never closes or
  // removes a file.
  void Begin(bool IsMask) override {
    if (Skipped[IsMask]) return;
    Names[IsMask] = BitmapPath(IsMask);
    NamingTheFile(Names[IsMask],
                  [&] { Files[IsMask].emplace(Names[IsMask], FileInPieces::Finish::Whole); });
    if (Format == ExportFormat::Png) Png[IsMask].Begin(IsMask);
  }
  void Append(bool IsMask, std::span<const std::uint8_t> Bytes) override {
    if (Skipped[IsMask]) return;
    NamingTheFile(Names[IsMask], [&] {
      if (Format == ExportFormat::Png) {
        Png[IsMask].Append(Bytes, Sinks[IsMask]);
      } else {
        Files[IsMask]->Append(Bytes);
      }
    });
  }
  void End(bool IsMask) override {
    if (Skipped[IsMask]) return;
    NamingTheFile(Names[IsMask], [&] {
      // A PNG is written whole when its bitmap's last byte comes, or not named.
      if (Format == ExportFormat::Png && !Png[IsMask].Complete()) Raise(ErrInvalidArgument);
      Files[IsMask]->Commit();
    });
    Files[IsMask].reset();
  }

 private:
  // A PNG's bytes into the file of its picture.
  struct IntoFile final : PngOutput {
    explicit IntoFile(std::optional<FileInPieces>& Target) : File(Target) {}
    void Write(std::span<const std::uint8_t> Bytes) override { File->Append(Bytes); }
    std::optional<FileInPieces>& File;
  };

  const std::vector<bool>& Unchanged;  // by BitmapIndex
  std::array<bool, 2> Skipped{};       // [IsMask]: the file in hand holds its bytes already
  std::array<std::string, 2> Names;    // [IsMask]
  std::array<std::optional<FileInPieces>, 2> Files;
  PngWriters& Png;  // for a PNG export
  std::array<IntoFile, 2> Sinks{IntoFile(Files[0]), IntoFile(Files[1])};
};

// Removes the scratch files that a killed or failed import left beside the sprite file and
// its backup. The backup's scratch name is a second name of the old sprite file (which is
// the sprite file still, or the backup since a later import), and has that file's times: it
// goes whatever its age.
void RemoveStaleSpriteScratchFiles(const std::string& SpritePath) {
  const std::string folder = FolderOf(SpritePath);
  const std::string spriteName = SpritePath.substr(folder.size());
  const std::string backupName = spriteName + ".bak";
  RemoveStaleScratchFiles(folder,
                          [&](std::string_view Name) {
                            return SameFileName(Name, spriteName) || SameFileName(Name, backupName);
                          },
                          {SpritePath, SpritePath + ".bak"});
}

// Completes the new sprite file in Out with its frame table, keeps the old sprite file as
// SpritePath + ".bak", asking first when a backup exists, and saves the new one in its
// place, keeping Step up to date. False when the user cancelled at the question.
bool SaveWithBackup(const std::string& SpritePath, const SpriteFileView& File,
                    const Encoding& Encoded, NewSpriteFile& Out, CommandFrontEnd& FrontEnd,
                    std::string& Step) {
  Step = While("saving", SpritePath);
  const FrameTableBytes table = SerializeFrameTable(File.Header, Encoded.DataSizes);
  Out.Overwrite(table.Position, table.Bytes);
  Out.Complete();
  FrontEnd.ShowStatus("Creating backup...");
  const std::string backup = SpritePath + ".bak";
  Step = While("making the backup", backup);
  bool makeBackup = true;
  if (const std::optional<FileTime> saved = ModificationTime(backup)) {
    const std::optional<std::string> when = LocalTimeText(*saved);
    switch (FrontEnd.AskYesNoCancel(backup + (when ? " (saved " + *when + ")" : std::string()) +
                                    " already exists. Overwrite existing backup?")) {
      case Answer::Yes:
        break;
      case Answer::No:
        makeBackup = false;
        break;
      case Answer::Cancel:
        Out.Discard();
        return false;
    }
  } else if (const std::int32_t folderError = FolderError(backup); folderError == 0) {
    Raise(ErrPathFileAccess);  // a folder holds the backup's name: no file can take it
  } else if (folderError != ErrPathNotFound) {
    Raise(folderError);
  }
  FrontEnd.ShowStatus("Saving data to file...");
  Step = While("saving", SpritePath);
  // The new file has been written beside the old one; it is synced before anything else
  // changes, the old one then becomes the backup while the sprite path still holds it, and
  // only then does the new one take its place.
  Out.Save(makeBackup ? backup : std::string());
  return true;
}

// The start of both commands: busy, "Loading sprite file...", and the sprite file read whole
// into Bytes and taken apart as views of them.
SpriteFileView BeginWithSprite(Command Convert, const std::string& SpritePath, FileBytes& Bytes,
                               CommandFrontEnd& FrontEnd, std::string& Step) {
  FrontEnd.Started(Convert, Busy::Yes);
  FrontEnd.ShowStatus("Loading sprite file...");
  Step = While("loading", SpritePath);
  ReadSpriteFileBytes(SpritePath, Bytes);
  return ParseSpriteFileView(Bytes, SpritePath);
}

// A front end that shows nothing, asks nothing and is never cancelled: the plan runs the
// import's steps without a word.
class QuietFrontEnd final : public CommandFrontEnd {
 public:
  void Started(Command, Busy) override {}
  void ShowStatus(std::string_view) override {}
  bool YieldCancelled() override { return false; }
  bool AskYesNo(std::string_view) override { return false; }
  bool AskReplaceEdited(std::string_view) override { return false; }
  Answer AskYesNoCancel(std::string_view) override { return Answer::Cancel; }
  void ShowWarning(std::string_view) override {}
};

// The plan's stand-in for the new sprite file: it counts the bytes that the import would
// write and keeps the frame of the pair at hand, which it compares with the old frame once
// complete (CompareFrames), into that frame's plan. It writes nothing anywhere.
class PlannedFrames final : public ImportOutput {
 public:
  PlannedFrames(const SpriteFileView& OldFile, std::vector<FramePlan>& Plans)
      : Old(OldFile), Into(Plans) {}

  void Append(std::span<const std::uint8_t> Bytes) override {
    Total += static_cast<std::int64_t>(Bytes.size());
    if (Capturing) Frame.insert(Frame.end(), Bytes.begin(), Bytes.end());
  }
  void Overwrite(std::int64_t At, std::span<const std::uint8_t> Bytes) override {
    if (!Capturing || At < Start) return;
    // The encoder overwrites only bytes that it gave for the frame at hand.
    const auto offset = static_cast<std::size_t>(At - Start);
    assert(offset + Bytes.size() <= Frame.size());
    std::copy(Bytes.begin(), Bytes.end(), Frame.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  std::int64_t Position() const override { return Total; }

  void PairBegins(std::size_t /*Frame*/) override {
    Capturing = true;
    Start = Total;
    Frame.clear();
  }
  void PairEnds(std::size_t Number) override {
    Capturing = false;
    CompareFrames(Old.Frames[Number], Frame, Into[Number]);
  }
  // The plan goes on after a failure, so that it tells every pair's outcome.
  void Abandon() override {}

 private:
  const SpriteFileView& Old;
  std::vector<FramePlan>& Into;
  std::vector<std::uint8_t> Frame;  // the bytes of the pair's frame so far
  bool Capturing = false;
  std::int64_t Start = 0;  // where that frame begins
  std::int64_t Total = 0;  // the bytes given
};

// The bitmaps that the import reads for each frame of Images, into the frames' plans.
void NamePairs(const std::string& BitmapFolder, const std::map<std::size_t, std::string>& Images,
               std::vector<FramePlan>& Frames) {
  const std::string folder = WithTrailingSeparator(BitmapFolder);
  for (const auto& [number, name] : Images) {
    FramePlan& frame = Frames[number];
    frame.ImageName = folder + name;
    frame.MaskName = folder + MaskNamesOf(name)[0];
    frame.HasMask = false;
    try {
      frame.MaskName = folder + MaskNameFor(folder, name);
      frame.HasMask = IsPlainFile(frame.MaskName);
    } catch (const ConverterError&) {
      // Which mask is there is only told; the encoder's opening has made the same tests, and
      // their failure (a mask in both formats among them) is the pair's.
    }
  }
}

// RunImport's steps up to its save, with nothing written, into Plan; Step is kept as
// RunImport keeps it.
void PlanFrames(const std::string& SpritePath, const std::string& BitmapFolder, ImportPlan& Plan,
                std::string& Step) {
  QuietFrontEnd quiet;
  FileBytes bytes;
  const SpriteFileView file = BeginWithSprite(Command::Import, SpritePath, bytes, quiet, Step);
  const std::size_t frameCount = file.Frames.size();
  Plan.Frames.resize(frameCount);
  for (std::size_t k = 0; k < frameCount; ++k) Plan.Frames[k].Number = k;
  const std::string base = SpriteBaseName(SpritePath);
  Step = While("searching", BitmapFolder);
  const std::vector<std::string> names = FindFramesToImport(BitmapFolder, base);
  if (names.empty()) {
    Plan.Outcome = PlanOutcome::Nothing;
    Plan.OtherFormats = OtherFormatsToWarnOf(BitmapFolder, base, frameCount, {});
    return;
  }
  Step = While("importing from", BitmapFolder);
  const ListedPairs listed = PairsToImport(names, frameCount);
  for (const std::size_t i : listed.Skipped) Plan.Skipped.push_back(names[i]);
  Plan.BeyondLastFrame.assign(names.begin() + static_cast<std::ptrdiff_t>(listed.End), names.end());
  PlannedFrames out(file, Plan.Frames);
  const Encoding encoding = EncodeFrames(listed.Pairs, BitmapFolder, file, out, quiet);
  // A frame refused before its pairs are read (its image in both formats) is named by the
  // image its report names: the first one listed.
  std::map<std::size_t, std::string> named = encoding.Images;
  for (const PlannedPair& pair : listed.Pairs) named.emplace(pair.Frame, *pair.Name);
  NamePairs(BitmapFolder, named, Plan.Frames);
  for (std::size_t i = 0; i < encoding.Failures.size(); ++i) {
    FramePlan& frame = Plan.Frames[encoding.FailedFrames[i]];
    if (frame.Action == PlannedAction::Refused) continue;  // its first failure is kept
    frame.Action = PlannedAction::Refused;
    frame.Error = encoding.Failures[i];
  }
  Plan.Errors = encoding.Failures;
  Plan.Outcome = Plan.Errors.empty() ? PlanOutcome::Import : PlanOutcome::Error;
  Plan.OtherFormats = OtherFormatsToWarnOf(BitmapFolder, base, frameCount, encoding.Images);
}

}  // namespace

CommandOutcome RunExport(const std::string& SpritePath, const std::string& BitmapFolder,
                         CommandFrontEnd& FrontEnd, ExportFormat Format) {
  return ReportingFailures(Command::Export, FrontEnd, [&](std::string& Step) {
    FileBytes bytes;
    // The sprite file is read first, so that a broken one leaves no new folder behind.
    const SpriteFileView file = BeginWithSprite(Command::Export, SpritePath, bytes, FrontEnd, Step);
    if (const auto ended = PrepareExportFolder(BitmapFolder, FrontEnd, Step)) return *ended;
    const std::string base = SpriteBaseName(SpritePath);
    RemoveStaleScratchFiles(BitmapFolder, [&](std::string_view Name) {
      return NameHasEnds(Name, base + "-", ExportSuffix(Format, false)) ||
             NameHasEnds(Name, base + "-", ExportSuffix(Format, true));
    });
    const std::string stem = WithTrailingSeparator(BitmapFolder) + base + "-";
    Step = While("exporting", SpritePath);
    const auto aborted = [&] {
      FrontEnd.ShowStatus("Exporting aborted!");
      return CommandOutcome::NothingDone;
    };
    // A sprite file gone since it was read leaves nothing to tell an edit by: every file is
    // compared.
    const FileTime saved = ModificationTime(SpritePath)
                               .value_or(FileTime{std::numeric_limits<std::int64_t>::min(), 0});
    const ExportedFiles present =
        ListExportedFiles(saved, BitmapFolder, base, file.Frames.size(), Format);
    if (!present.OtherFormat.empty())
      throw InOtherFormat(BitmapFolder, present.OtherFormat, Format);
    // Reused from frame to frame and from pass to pass, so that the loop allocates nothing
    // once it runs.
    BitmapPieceBuffers buffers;
    PngWriters png;
    const std::optional<ExistingBitmaps> existing = CompareExistingBitmaps(
        present.Modified, BitmapFolder, base, file.Frames, Format, png, buffers, FrontEnd);
    if (!existing) return aborted();
    if (!existing->Edited.empty() &&
        !FrontEnd.AskReplaceEdited(ReplaceEditedQuestion(BitmapFolder, existing->Edited))) {
      FrontEnd.Started(Command::Export, Busy::No);
      return aborted();
    }
    const FrameSelection written = SelectFrames(file.Frames, [&](std::size_t n) {
      return !existing->Unchanged[BitmapIndex(n, false)] ||
             !existing->Unchanged[BitmapIndex(n, true)];
    });
    BitmapFiles files(stem, written, file.Frames.size(), Format, existing->Unchanged, png,
                      FrontEnd);
    if (!DecodeFramesToBitmaps(written.Views, buffers, files)) return aborted();
    FrontEnd.Started(Command::Export, Busy::No);
    FrontEnd.ShowStatus("Exporting successful!");
    return CommandOutcome::Succeeded;
  });
}

CommandOutcome RunImport(const std::string& SpritePath, const std::string& BitmapFolder,
                         CommandFrontEnd& FrontEnd) {
  return ReportingFailures(Command::Import, FrontEnd, [&](std::string& Step) {
    FileBytes bytes;
    const SpriteFileView file = BeginWithSprite(Command::Import, SpritePath, bytes, FrontEnd, Step);
    const std::size_t frameCount = file.Frames.size();
    const std::string base = SpriteBaseName(SpritePath);
    Step = While("searching", BitmapFolder);
    const std::vector<std::string> names = FindFramesToImport(BitmapFolder, base);
    if (names.empty()) {
      FrontEnd.Started(Command::Import, Busy::No);
      FrontEnd.ShowStatus("Nothing to import! No matching files found.");
      return WarnOfOtherFormats(BitmapFolder, base, frameCount, {}, CommandOutcome::NothingDone,
                                FrontEnd);
    }
    Step = While("importing from", BitmapFolder);
    const auto aborted = [&] {
      FrontEnd.ShowStatus("Importing aborted!");
      return CommandOutcome::NothingDone;
    };
    if (FrontEnd.YieldCancelled()) return aborted();
    // The new file is written beside the old one while the pairs are encoded; scratch files
    // that a killed run left there go first.
    RemoveStaleSpriteScratchFiles(SpritePath);
    NewSpriteFile out(SpritePath);
    const Encoding encoding =
        EncodeFrames(PairsToImport(names, frameCount).Pairs, BitmapFolder, file, out, FrontEnd);
    if (encoding.Cancelled) return aborted();
    if (!encoding.Failures.empty()) return ReportAll(encoding.Failures, FrontEnd);
    FrontEnd.SavingBegins();
    if (!SaveWithBackup(SpritePath, file, encoding, out, FrontEnd, Step)) {
      FrontEnd.Started(Command::Import, Busy::No);
      FrontEnd.ShowStatus("Importing aborted!");
      return CommandOutcome::NothingDone;
    }
    FrontEnd.Started(Command::Import, Busy::No);
    FrontEnd.ShowStatus("Importing successful!");
    return WarnOfOtherFormats(BitmapFolder, base, frameCount, encoding.Images,
                              CommandOutcome::Succeeded, FrontEnd);
  });
}

ImportPlan PlanImport(const std::string& SpritePath, const std::string& BitmapFolder) {
  ImportPlan plan;
  std::string step;
  try {
    OutOfMemoryAsError([&] { PlanFrames(SpritePath, BitmapFolder, plan, step); });
  } catch (const ConverterError& error) {
    // What ends the import with its error report ends the plan with it, before any frame.
    plan.Frames.clear();
    plan.Outcome = PlanOutcome::Error;
    plan.Errors = {error};
    plan.ErrorContext = error.Source == AppTitle ? step : std::string();
  }
  return plan;
}

bool EndsWithSpriteExtension(const std::string& Path) {
  return Path.size() >= 4 &&
         SameIgnoringCase(std::string_view(Path).substr(Path.size() - 4), ".spr");
}

EnablingState EnablingRule(std::int32_t FolderError, const std::string& SpriteText,
                           const std::string& FolderText) {
  EnablingFault fault = EnablingFault::None;
  std::int32_t spriteError = 0;
  if (FolderError == ErrDeviceUnavailable) {
    fault = EnablingFault::DeviceUnavailable;
  } else if (!EndsWithSpriteExtension(SpriteText)) {
    fault = EnablingFault::NotSpriteName;
  } else {
    // The rule swallows the failure of its test: a sprite file that cannot be checked keeps
    // the commands disabled, and the failure is kept for a front end that reports it.
    try {
      if (FindFiles(SpriteText).empty()) fault = EnablingFault::NoSpriteFile;
    } catch (const ConverterError& error) {
      fault = EnablingFault::SpriteUnchecked;
      spriteError = error.Number;
    }
    if (fault == EnablingFault::None && FolderText.empty()) fault = EnablingFault::NoFolderText;
  }
  if (fault != EnablingFault::None) return {fault, fault, spriteError};
  return {EnablingFault::None,
          FolderError == ErrPathNotFound ? EnablingFault::NoFolder : EnablingFault::None};
}

}  // namespace palimor
