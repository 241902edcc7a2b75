// Loading a whole sprite file into a SpriteFile.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sprite/SpriteFile.h"

namespace palimor {

// Reads the sprite file at Path (used unchanged) in one read and parses it. Raises the file
// layer's failures (Source the program's title); 9 for a negative count or a list that would
// be empty; 6 for more than 32767 frames, rows in a frame or AuxOffsets entries; 516 "Invalid
// sprite file" with Source Path when the length test fails, when any part reaches past the
// end of the file or when a row's Length is odd.
SpriteFile ReadSpriteFile(const std::string& Path);

// The parser behind ReadSpriteFile, over bytes already in memory; Path is only the Source of
// a 516 failure.
SpriteFile ParseSpriteFile(std::span<const std::uint8_t> Bytes, const std::string& Path);

}  // namespace palimor
