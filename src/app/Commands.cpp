#include "app/Commands.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>
#include <vector>

#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "common/Paths.h"
#include "picture/BitmapFile.h"
#include "picture/FrameDecoder.h"
#include "picture/FrameEncoder.h"
#include "sprite/SpriteReader.h"
#include "sprite/SpriteWriter.h"

namespace palimor {

namespace {

constexpr std::string_view ImageSuffix = ".img.bmp";
constexpr std::string_view MaskSuffix = ".msk.bmp";
// The search finds at most this many image bitmaps for one sprite file.
constexpr std::size_t MaxImportNames = 1000;

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// The frame number in a bitmap name: at least three digits, "000" for frame 0.
std::string FrameNumber(std::size_t Frame) {
  std::string digits = std::to_string(Frame);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

// The names in Folder of Base + "-" + any three characters + ".img.bmp", letter case ignored.
// The base name is compared as it stands: a "?" or "*" in a sprite file's name matches
// only itself, so that no other sprite file's bitmaps are taken in.
std::vector<std::string> FindImageBitmaps(const std::string& Folder, const std::string& Base) {
  const std::string prefix = Base + "-";
  std::vector<std::string> names = ListPlainFiles(Folder);
  std::erase_if(names, [&](const std::string& name) {
    const std::string_view view(name);
    return view.size() != prefix.size() + 3 + ImageSuffix.size() ||
           !SameIgnoringCase(view.substr(0, prefix.size()), prefix) ||
           !SameIgnoringCase(view.substr(prefix.size() + 3), ImageSuffix);
  });
  return names;
}

// True for a name ending in three digits and ".img.bmp", letter case as written.
bool HasFrameNumber(std::string_view Name) {
  if (Name.size() < ImageSuffix.size() + 3 || !Name.ends_with(ImageSuffix)) return false;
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

// Shows the error report and returns the window to idle.
CommandOutcome Report(const ConverterError& Error, bool Convert, CommandFrontEnd& FrontEnd) {
  FrontEnd.ShowWarning(ErrorReport(Error));
  FrontEnd.Started(Convert, false);
  return CommandOutcome::Failed;
}

// Runs a command's work; any failure in it ends it with the error report.
template <typename Work>
CommandOutcome ReportingFailures(bool Convert, CommandFrontEnd& FrontEnd, Work&& Body) {
  try {
    return Body();
  } catch (const ConverterError& error) {
    return Report(error, Convert, FrontEnd);
  } catch (const std::bad_alloc&) {
    return Report(ConverterError(ErrOutOfMemory, AppTitle, StandardText(ErrOutOfMemory)), Convert,
                  FrontEnd);
  }
}

}  // namespace

CommandOutcome RunExport(const std::string& SpritePath, const std::string& BitmapFolder,
                         CommandFrontEnd& FrontEnd) {
  const std::int32_t folderError = FolderError(BitmapFolder);
  if (folderError == ErrPathNotFound) {
    if (!FrontEnd.AskYesNo(BitmapFolder +
                           " does not exist.\nDo you want to create a new directory?")) {
      return CommandOutcome::NothingDone;
    }
    try {
      MakeFolder(BitmapFolder);
    } catch (const ConverterError&) {
      // Not reported by itself: the folder test below tells whether the folder is usable.
    }
    FrontEnd.FolderCreated();
    if (FolderError(BitmapFolder) == ErrPathNotFound) {
      FrontEnd.ShowWarning(BitmapFolder + " is not a valid directory name.");
      return CommandOutcome::Failed;
    }
  } else if (folderError != 0) {
    return Report(ConverterError(folderError, AppTitle, StandardText(folderError)), true, FrontEnd);
  }

  return ReportingFailures(true, FrontEnd, [&] {
    FrontEnd.Started(true, true);
    FrontEnd.ShowStatus("Loading sprite file...");
    const SpriteFile file = ReadSpriteFile(SpritePath);
    const std::string stem = WithTrailingBackslash(BitmapFolder) + SpriteBaseName(SpritePath) + "-";
    const std::string count = std::to_string(file.Frames.size());
    // Reused from frame to frame, so that the loop allocates nothing once it runs.
    ImageMaskPair pair;
    std::vector<std::uint8_t> buffer;
    for (std::size_t i = 0; i < file.Frames.size(); ++i) {
      FrontEnd.ShowStatus("Exporting sprite " + std::to_string(i + 1) + " of " + count);
      DecodeFrame(file.Frames[i], pair);
      const std::string name = stem + FrameNumber(i);
      WriteBitmapFile(pair.Image, name + std::string(ImageSuffix), buffer);
      WriteBitmapFile(pair.Mask, name + std::string(MaskSuffix), buffer);
      if (FrontEnd.YieldCancelled()) {
        FrontEnd.ShowStatus("Exporting aborted!");
        return CommandOutcome::NothingDone;
      }
    }
    FrontEnd.Started(true, false);
    FrontEnd.ShowStatus("Exporting successful!");
    return CommandOutcome::Succeeded;
  });
}

CommandOutcome RunImport(const std::string& SpritePath, const std::string& BitmapFolder,
                         CommandFrontEnd& FrontEnd) {
  return ReportingFailures(false, FrontEnd, [&] {
    FrontEnd.Started(false, true);
    FrontEnd.ShowStatus("Loading sprite file...");
    SpriteFile file = ReadSpriteFile(SpritePath);
    const std::size_t frameCount = file.Frames.size();
    const std::string count = std::to_string(frameCount);
    const std::string folder = WithTrailingBackslash(BitmapFolder);

    std::vector<std::string> names = FindImageBitmaps(BitmapFolder, SpriteBaseName(SpritePath));
    if (names.size() > MaxImportNames) Raise(ErrSubscript);
    if (names.empty()) {
      FrontEnd.Started(false, false);
      FrontEnd.ShowStatus("Nothing to import! No matching files found.");
      return CommandOutcome::NothingDone;
    }
    // Directories list names in no particular order; the loop below stops at the first
    // number beyond the last frame, so the numbers must come in ascending order.
    std::sort(names.begin(), names.end());
    if (FrontEnd.YieldCancelled()) {
      FrontEnd.ShowStatus("Importing aborted!");
      return CommandOutcome::NothingDone;
    }

    EncoderBuffers buffers;
    for (const std::string& name : names) {
      if (!HasFrameNumber(name)) continue;
      const std::size_t k =
          static_cast<std::size_t>(std::stoi(name.substr(name.size() - ImageSuffix.size() - 3, 3)));
      if (k + 1 > frameCount) break;
      FrontEnd.ShowStatus("Updating sprite " + std::to_string(k + 1) + " of " + count);
      const std::string maskName = ReplaceAll(name, ImageSuffix, MaskSuffix);
      file.Frames[k] = EncodeFrame(folder + name, folder + maskName, buffers);
      if (FrontEnd.YieldCancelled()) {
        FrontEnd.ShowStatus("Importing aborted!");
        return CommandOutcome::NothingDone;
      }
    }

    FrontEnd.SavingBegins();
    file.Header.FrameOffsets = ComputeFrameOffsets(file);
    FrontEnd.ShowStatus("Creating backup...");
    const std::string backup = SpritePath + ".bak";
    if (IsPlainFile(backup)) {
      switch (FrontEnd.AskYesNoCancel(backup + " already exists. Overwrite existing backup?")) {
        case Answer::Yes:
          // The rename replaces the old backup in one step, so there is never a moment
          // without one.
          RenameFile(SpritePath, backup);
          break;
        case Answer::No:
          break;
        case Answer::Cancel:
          FrontEnd.Started(false, false);
          FrontEnd.ShowStatus("Importing aborted!");
          return CommandOutcome::NothingDone;
      }
    } else {
      RenameFile(SpritePath, backup);
    }
    FrontEnd.ShowStatus("Saving data to file...");
    WriteSpriteFile(SpritePath, file);
    FrontEnd.Started(false, false);
    FrontEnd.ShowStatus("Importing successful!");
    return CommandOutcome::Succeeded;
  });
}

bool EndsWithSpriteExtension(const std::string& Path) {
  return Path.size() >= 4 &&
         SameIgnoringCase(std::string_view(Path).substr(Path.size() - 4), ".spr");
}

EnablingState EnablingRule(std::int32_t FolderError, const std::string& SpriteText,
                           const std::string& FolderText) {
  const bool holds = FolderError != ErrDeviceUnavailable && !FolderText.empty() &&
                     EndsWithSpriteExtension(SpriteText) && !FindFiles(SpriteText).empty();
  if (!holds) return {};
  return {true, FolderError != ErrPathNotFound};
}

}  // namespace palimor
