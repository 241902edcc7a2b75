// From a sprite frame to its image and mask pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/BitmapFile.h"
#include "sprite/SpriteFile.h"

namespace palimor {

// One decoded frame row: Width cells each, indexed by position from the left.
struct RowPair {
  std::vector<BgrPixel> Image;
  std::vector<BgrPixel> Mask;
};

// The image and mask cells of one stored row. Positions without a stored pixel get the key
// colour over black; a stored pixel p gets PixelToBgr(p) over white (MaskFlag set) or black.
// Raises 9 for a width below 1 or a row that reaches outside 0 to Width - 1, 6 for a width
// above 32767.
RowPair DecodeRow(const FrameRow& Row, std::int32_t Width);

// Both pictures of Frame, Width x Height with identical headers; frame row y lands in Grid
// row Height - 1 - y. Raises 9 for a side below 1, Top below 0, Bottom above Height, Bottom
// below Top or a row outside the picture; 6 for a side above 32767. Source is the program's
// title. The pictures go into Into, whose grids are reused from frame to frame.
void DecodeFrame(const SpriteFrame& Frame, ImageMaskPair& Into);

}  // namespace palimor
