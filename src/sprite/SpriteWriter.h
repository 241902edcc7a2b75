// Writing a SpriteFile back in the layout it was read in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sprite/SpriteFile.h"

namespace palimor {

// The frame offset table for File's frames: entry 0 is 0, entry k is entry k - 1 + 45 +
// DataSize of frame k - 1. Raises 6 for 32767 frames or more, or a sum beyond int32.
std::vector<std::int32_t> ComputeFrameOffsets(const SpriteFile& File);
// The same table from the frames' DataSize values alone.
std::vector<std::int32_t> ComputeFrameOffsets(std::span<const std::int32_t> DataSizes);

// The bytes in front of the first frame: the three header words as held, then AuxOffsets,
// AuxData and FrameOffsets, as SerializeSpriteFile writes them.
std::vector<std::uint8_t> SerializeSpriteHeader(const SpriteHeader& Header);

// The bytes of File on disk: the three header words as held, the lists, then every frame;
// a frame whose DataSize is 10 or less is written without row records. Raises 6 for more
// than 32767 frames or rows in a frame.
std::vector<std::uint8_t> SerializeSpriteFile(const SpriteFile& File);

// Writes File as the new content of Path, durably (SaveFileDurably): Path holds the whole
// old file (or none) or the whole new one at every moment, also when the program is killed
// or the device fails. When BackupPath is not empty, the old file is kept under that name
// first.
void WriteSpriteFile(const std::string& Path, const SpriteFile& File,
                     const std::string& BackupPath = {});

}  // namespace palimor
