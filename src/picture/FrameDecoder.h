// From a sprite frame to its image and mask pictures.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "picture/BitmapFile.h"
#include "sprite/SpriteFile.h"
#include "sprite/SpriteReader.h"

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

// Where DecodeFrameToBitmaps puts the bitmap files' bytes: Begin starts the image bitmap
// (IsMask false) or the mask bitmap, Append gives its next bytes, End completes it.
class BitmapOutput {
 public:
  virtual void Begin(bool IsMask) = 0;
  virtual void Append(std::span<const std::uint8_t> Bytes) = 0;
  virtual void End() = 0;

 protected:
  ~BitmapOutput() = default;
};

// What DecodeFrameToBitmaps reuses from frame to frame, so that it allocates nothing once
// the largest frame has been seen.
struct BitmapPieceBuffers {
  std::vector<std::uint8_t> Piece;
  std::vector<const std::uint8_t*> Rows;  // each stored row's record, top row first
  std::vector<std::uint8_t> BlankImage;   // a bitmap row without pixels, in each picture
  std::vector<std::uint8_t> BlankMask;
};

// The bytes of the two bitmap files that DecodeFrame and WriteBitmapFile give for Frame,
// image first, decoded straight from the frame's bytes into pieces of at most
// BitmapPieceBytes: the header, then the rows bottom row first. The frame is checked whole
// first, with DecodeFrame's failures, before Begin is called.
inline constexpr std::size_t BitmapPieceBytes = 512 * 1024;
void DecodeFrameToBitmaps(const SpriteFrameView& Frame, BitmapPieceBuffers& Buffers,
                          BitmapOutput& Out);

}  // namespace palimor
