// Loading a whole sprite file into a SpriteFile.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/FileBytes.h"
#include "sprite/SpriteFile.h"

namespace palimor {

// Reads the sprite file at Path (used unchanged) in one read and parses it. Raises the file
// layer's failures (Source the program's title); 9 for a negative count or a list that would
// be empty; 6 for more than 32767 frames, rows in a frame or AuxOffsets entries; 516 "Invalid
// sprite file" with Source Path when the length test fails, when any part reaches past the
// end of the file or when a row's Length is odd.
SpriteFile ReadSpriteFile(const std::string& Path);

// The bytes of the sprite file at Path as ReadSpriteFile reads them, with its failures for
// reading, into Into.
void ReadSpriteFileBytes(const std::string& Path, FileBytes& Into);

// The parser behind ReadSpriteFile, over bytes already in memory; Path is only the Source of
// a 516 failure.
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

// A sprite file's header and its frames as views of the bytes parsed, which must outlive it.
struct SpriteFileView {
  SpriteHeader Header;
  std::vector<SpriteFrameView> Frames;
};

// Parses Bytes as ParseSpriteFile does, with the same failures, without copying the rows.
SpriteFileView ParseSpriteFileView(std::span<const std::uint8_t> Bytes, const std::string& Path);

// The bytes that SerializeSpriteFile writes for a frame of View's file, as ranges of its
// bytes: the whole frame, or, for a frame with rows but a DataSize of 10 or less, which is
// written without its rows, its header and its Trailer.
std::span<const std::uint8_t> FrameHeadAndRows(const SpriteFrameView& Frame);
std::span<const std::uint8_t> FrameTrailer(const SpriteFrameView& Frame);

}  // namespace palimor
