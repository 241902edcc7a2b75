// Reading a sprite file. The commands use ReadSpriteFileBytes and ParseSpriteFileView (the
// description ReadSpriteFileInParts), and the import FrameHeadAndRows and FrameTrailer for
// the frames it keeps; the frames window ReadSpriteFileInParts, then ReadSpriteFileRange and
// ParseSpriteFrameView for a frame it decodes. ReadSpriteFile, ParseSpriteFile and
// ParseSpriteFrame give records of what that parser accepts, for tests and tools.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/FileBytes.h"
#include "sprite/SpriteFile.h"

namespace palimor {

// Reads the sprite file at Path (used unchanged) in one read and parses it
// (ReadSpriteFileBytes, then ParseSpriteFile).
SpriteFile ReadSpriteFile(const std::string& Path);

// The bytes of the sprite file at Path, in one read, into Into. Raises the file layer's
// failures (Source the program's title) and 516 with Source Path for a file longer than any
// sprite file can be.
void ReadSpriteFileBytes(const std::string& Path, FileBytes& Into);

// The frames of ParseSpriteFileView, with its failures, read out into records.
SpriteFile ParseSpriteFile(std::span<const std::uint8_t> Bytes, const std::string& Path);

// One frame as it lies in a sprite file's bytes, for the export and the import that work
// on the file's bytes rather than on a SpriteFile: its header fields and where it lies.
struct SpriteFrameView {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  std::int32_t DataSize = 0;
  // The whole frame: its 45-byte header, Bottom - Top row records and its Trailer.
  std::span<const std::uint8_t> Bytes;
};

// The fields that a frame's record (SpriteFrame) and its view share, from one to the other.
template <typename Target, typename Source>
void CopyFrameFields(const Source& From, Target& Into) {
  Into.Width = From.Width;
  Into.Height = From.Height;
  Into.Left = From.Left;
  Into.Top = From.Top;
  Into.Right = From.Right;
  Into.Bottom = From.Bottom;
  Into.DataSize = From.DataSize;
}

// A sprite file's header and its frames as views of the bytes parsed, which must outlive it.
struct SpriteFileView {
  SpriteHeader Header;
  std::vector<SpriteFrameView> Frames;
};

// Parses the sprite file in Bytes without copying the rows. Raises 9 for a negative count or
// a list that would be empty; 6 for more than 32767 frames, rows in a frame or AuxOffsets
// entries; 516 "Invalid sprite file" with Source Path when the length test fails, when any
// part reaches past the end of the file or when a row's Length is odd.
SpriteFileView ParseSpriteFileView(std::span<const std::uint8_t> Bytes, const std::string& Path);

// The sprite file at Path parsed by ParseSpriteFileView's own code, but read through the
// file layer in parts rather than whole, for a reader that looks at each frame once: the
// header and the frame table from the first bytes, then each frame into one buffer that is
// reused. Where the frame table gives the frames' places, no more of the file is read at once
// than the largest frame; where it does not, a frame is read in larger parts until it fits,
// never more than the rest of the file. Gives EachFrame each frame in order with its
// position in the file; the frame's bytes last until EachFrame returns. Returns the header.
// Raises the failures that ReadSpriteFileBytes and ParseSpriteFileView raise for the same
// file, once EachFrame has had the frames before the failure.
SpriteHeader ReadSpriteFileInParts(
    const std::string& Path,
    const std::function<void(const SpriteFrameView& Frame, std::int64_t Position)>& EachFrame);

// Reads Into.size() bytes of the sprite file at Path from Position on, in one read, for a
// reader that looks at one frame again. Raises ReadSpriteFileBytes's failures, and 62 when the
// file ends before.
void ReadSpriteFileRange(const std::string& Path, std::int64_t Position,
                         std::span<std::uint8_t> Into);

// One frame's view of its bytes as they lie in a sprite file (its header, Bottom - Top row
// records and its Trailer), checked as ParseSpriteFileView checks a frame; the view's Bytes
// are Bytes up to the frame's end.
SpriteFrameView ParseSpriteFrameView(std::span<const std::uint8_t> Bytes, const std::string& Path);

// One frame from its bytes as they lie in a sprite file (its header, Bottom - Top row records
// and its Trailer, as the encoder gives them), checked as ParseSpriteFileView checks a frame.
SpriteFrame ParseSpriteFrame(std::span<const std::uint8_t> Bytes, const std::string& Path);

// The bytes that SerializeSpriteFile writes for a frame of View's file, as ranges of its
// bytes: the whole frame, or, for a frame with rows but a DataSize that FrameRowsWritten
// refuses, which is written without its rows, its header and its Trailer.
std::span<const std::uint8_t> FrameHeadAndRows(const SpriteFrameView& Frame);
std::span<const std::uint8_t> FrameTrailer(const SpriteFrameView& Frame);

}  // namespace palimor
