// Writing a sprite file in the layout it was read in. The import writes its new file in
// pieces (Commands.cpp) with SerializeSpriteHeader, SerializeFrameTable and, for each frame it
// encodes, FrameHeaderBytes (through the encoder); SerializeSpriteFile, a whole SpriteFile as
// bytes for tests and tools, is built from the same pieces.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sprite/SpriteFile.h"

namespace palimor {

// The frame offset table for File's frames: entry 0 is 0, entry k is entry k - 1 + 45 +
// DataSize of frame k - 1. Raises 6 for 32767 frames or more, or a sum beyond int32.
std::vector<std::int32_t> ComputeFrameOffsets(const SpriteFile& File);
// The same table from the frames' DataSize values alone.
std::vector<std::int32_t> ComputeFrameOffsets(std::span<const std::int32_t> DataSizes);

// The 45 bytes of Frame's header on file, field by field: LeadBytes, Width, Height, Left,
// Top, Right, Bottom, Marker and DataSize as held.
std::array<std::uint8_t, FrameHeaderSize> FrameHeaderBytes(const SpriteFrame& Frame);

// The bytes in front of the first frame: the three header words as held, then AuxOffsets,
// AuxData and FrameOffsets, one after another.
std::vector<std::uint8_t> SerializeSpriteHeader(const SpriteHeader& Header);

// The frame table for frames of DataSizes (ComputeFrameOffsets, with its failures) as bytes,
// and where it lies in the bytes that SerializeSpriteHeader gives for Header: behind the
// header words and the auxiliary section.
struct FrameTableBytes {
  std::int64_t Position = 0;
  std::vector<std::uint8_t> Bytes;
};
FrameTableBytes SerializeFrameTable(const SpriteHeader& Header,
                                    std::span<const std::int32_t> DataSizes);

// The bytes of File on disk: SerializeSpriteHeader's, then every frame, its header, its row
// records where FrameRowsWritten says so, and its Trailer. Raises 6 for more than 32767
// frames or rows in a frame.
std::vector<std::uint8_t> SerializeSpriteFile(const SpriteFile& File);

}  // namespace palimor
