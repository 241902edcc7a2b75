// Two commands without side effects, free of any toolkit: what a sprite file holds
// (DescribeSprite) and what an import would do with a bitmap folder (PlanImport), read and
// encoded as the export and the import read and encode, with nothing written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/ConverterError.h"
#include "sprite/SpriteFile.h"
#include "sprite/SpriteReader.h"

namespace palimor {

// One frame of a sprite file as it lies there.
struct FrameDescription {
  std::size_t Number = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  std::size_t StoredRows = 0;    // the row records, Bottom - Top
  std::size_t Pixels = 0;        // the pixel words stored in the rows
  std::size_t Flagged = 0;       // those of them with MaskFlag set
  std::int64_t DataOffset = 0;   // the position of the frame's header in the file
  std::int32_t DataSize = 0;     // the header's DataSize: the bytes behind the header
  std::int64_t StoredBytes = 0;  // the bytes the frame takes in the file, header included
  // Why the export would refuse the frame (its check, Source the program's title); empty
  // when it would export it.
  std::optional<ConverterError> Error;
};

// One part of the auxiliary section: an AuxOffsets entry and the bytes from it up to the
// next higher entry, or up to the frame table. Size is 0 for an entry that points outside
// the section's data.
struct AuxSection {
  std::int32_t Offset = 0;
  std::int64_t Size = 0;
};

struct SpriteDescription {
  std::int64_t FileSize = 0;
  std::int32_t AuxStart = 0;
  std::int32_t FrameTableStart = 0;
  std::int32_t FrameDataStart = 0;
  std::vector<AuxSection> AuxSections;  // in the order of AuxOffsets; empty without a section
  std::int64_t AuxDataSize = 0;         // the bytes of AuxData
  std::vector<FrameDescription> Frames;
};

// The sprite file at SpritePath read as the export reads it (the same parser and failures,
// each frame through the export's check), described frame by frame; read in parts
// (ReadSpriteFileInParts), a frame at a time, rather than whole. Raises the failures of that
// reading (those of ReadSpriteFileBytes and ParseSpriteFileView); a frame that the export's
// check refuses is described with its Error.
SpriteDescription DescribeSprite(const std::string& SpritePath);

// What the import would do with one frame.
enum class PlannedAction {
  Replace,    // a pair gives the frame other bytes
  Unchanged,  // a pair was found and gives the same bytes
  Refused,    // a pair was found and the import fails on it (Error)
  NotFound,   // no pair for the frame
};

struct FramePlan {
  std::size_t Number = 0;
  PlannedAction Action = PlannedAction::NotFound;
  // For Replace: the positions whose pixel in the exported image or mask changes, when the
  // frame keeps its size (0 when only the bytes change); NewSize when it does not (the new
  // size in Width and Height).
  std::size_t ChangedPixels = 0;
  bool NewSize = false;
  std::int32_t Width = 0;  // the new frame's size, for Replace and Unchanged
  std::int32_t Height = 0;
  std::int32_t DataSize = 0;  // the new frame's DataSize, for Replace and Unchanged
  // For Refused: the failure as the import reports it (the first of the frame's pairs).
  std::optional<ConverterError> Error;
  // The pictures the import reads for the frame, full paths: the image, and the mask it
  // takes beside it (".msk.bmp" or ".msk.png", as it finds them), which HasMask says was
  // there; both empty for NotFound. Of several pairs for one frame, the one the import keeps
  // (the last listed); for a frame refused because its image is there in both formats, the
  // image its report names (the first listed).
  std::string ImageName;
  std::string MaskName;
  bool HasMask = false;
};

// How the import would end.
enum class PlanOutcome {
  Import,   // it would save the sprite file (the frames may all be unchanged)
  Error,    // it would show the error report (Errors) and write nothing
  Nothing,  // it would find no bitmap: "Nothing to import! No matching files found."
};

struct ImportPlan {
  PlanOutcome Outcome = PlanOutcome::Nothing;
  // One entry for each frame of the sprite file, in order; empty when the import would fail
  // before it reads a pair (the sprite file or the search failed).
  std::vector<FramePlan> Frames;
  // The failures the import's error report would list, in its order.
  std::vector<ConverterError> Errors;
  // The step and file of the report when its one failure names no file ("while loading
  // Units.spr"), as the import gives it; empty otherwise.
  std::string ErrorContext;
  // The pictures the import's warning would name as not BMP or PNG files, full paths, sorted.
  std::vector<std::string> OtherFormats;
  // The names the search found and the filter skips (no three digits before ".img.bmp" or
  // ".img.png" in that letter case), and those that the import does not look at because an earlier
  // name gave a number beyond the last frame; bare names, in the order of the search.
  std::vector<std::string> Skipped;
  std::vector<std::string> BeyondLastFrame;
};

// What RunImport(SpritePath, BitmapFolder) would do, through the import's own reading,
// search, filter, bitmap reading and encoding, with nothing written (no backup, no scratch
// file) and nothing asked. Its failures go into the plan, as the import would report them;
// the one thing it leaves out is the save (a backup that exists, a disk that fills).
ImportPlan PlanImport(const std::string& SpritePath, const std::string& BitmapFolder);

// Sets Into's Action, size and change for a pair whose frame, as the encoder gives its bytes,
// is New, in place of Old: Unchanged when the bytes are the same, Replace otherwise, with
// ChangedPixels counted when the size stays and NewSize when it does not. New must be a
// frame that the encoder made.
void CompareFrames(const SpriteFrameView& Old, std::span<const std::uint8_t> New, FramePlan& Into);

// The frame that the import would write for Frame of a plan (Replace or Unchanged), encoded
// again from its bitmaps through the import's encoder. Raises the pair's failure as the
// import would report it (the bitmaps may have changed since the plan).
SpriteFrame PlannedFrame(const FramePlan& Frame);

}  // namespace palimor
