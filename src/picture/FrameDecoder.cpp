#include "picture/FrameDecoder.h"

#include <algorithm>

#include "common/ConverterError.h"

namespace palimor {

namespace {

constexpr BgrPixel NoPixelImage = KeyColourBgr;  // PixelToBgr(KeyColour)
constexpr BgrPixel NoPixelMask = BlackBgr;       // PixelToBgr(0)

// Stored pixels of a row, Length / 2 of them; a negative Length stores none.
std::int64_t StoredCount(const FrameRow& Row) {
  return Row.Length > 0 ? Row.Length / 2 : 0;
}

// A row must keep its pixels within positions 0 to Width - 1 and hold as many pixel words
// as its Length promises.
void CheckRow(const FrameRow& Row, std::int32_t Width) {
  const std::int64_t count = StoredCount(Row);
  if (static_cast<std::int64_t>(Row.Offset / 2) + count > Width) Raise(ErrSubscript);
  if (count > 0 && Row.Offset < 0) Raise(ErrSubscript);
  if (static_cast<std::int64_t>(Row.Pixels.size()) < count) Raise(ErrSubscript);
}

// Decodes a checked row into Width cells of each picture. The pixels stand at Offset / 2 + k
// also for an odd Offset or Length, so that every position is written exactly once.
void DecodeRowInto(const FrameRow& Row, std::int32_t Width, BgrPixel* Image, BgrPixel* Mask) {
  const std::int32_t first = Row.Offset > 0 ? Row.Offset / 2 : 0;
  const std::int32_t count = static_cast<std::int32_t>(StoredCount(Row));
  std::fill(Image, Image + first, NoPixelImage);
  std::fill(Mask, Mask + first, NoPixelMask);
  const std::uint16_t* pixel = Row.Pixels.data();
  for (std::int32_t x = first; x < first + count; ++x, ++pixel) {
    Image[x] = PixelToBgr(*pixel);
    Mask[x] = PixelToBgr(FlagToMaskPixel(*pixel));
  }
  std::fill(Image + first + count, Image + Width, NoPixelImage);
  std::fill(Mask + first + count, Mask + Width, NoPixelMask);
}

}  // namespace

RowPair DecodeRow(const FrameRow& Row, std::int32_t Width) {
  CheckPictureSide(Width);
  CheckRow(Row, Width);
  RowPair pair;
  pair.Image.resize(static_cast<std::size_t>(Width));
  pair.Mask.resize(static_cast<std::size_t>(Width));
  DecodeRowInto(Row, Width, pair.Image.data(), pair.Mask.data());
  return pair;
}

void DecodeFrame(const SpriteFrame& Frame, ImageMaskPair& Into) {
  const std::int32_t width = Frame.Width;
  const std::int32_t height = Frame.Height;
  const std::int32_t top = Frame.Top;
  const std::int32_t bottom = Frame.Bottom;
  // The frame is checked whole before any cell is decoded.
  CheckPictureSide(width);
  CheckPictureSide(height);
  if (top < 0 || bottom > height || bottom < top) Raise(ErrSubscript);
  if (static_cast<std::int64_t>(Frame.Rows.size()) < bottom - top) Raise(ErrSubscript);
  for (std::int32_t k = 0; k < bottom - top; ++k) CheckRow(Frame.Rows[k], width);
  const BitmapHeader header = MakeBitmapHeader(width, height);

  const auto cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Into.Image.Header = header;
  Into.Mask.Header = header;
  OutOfMemoryAsError([&] {
    Into.Image.Grid.resize(cells);
    Into.Mask.Grid.resize(cells);
  });
  // Grid row 0 is the bottom of the picture: frame row y is Grid row height - 1 - y. Below
  // the stored rows (frame rows bottom to height - 1) and above them (0 to top - 1) no
  // position holds a pixel.
  const auto widthCells = static_cast<std::size_t>(width);
  const auto below = static_cast<std::size_t>(height - bottom) * widthCells;
  const auto aboveStart = static_cast<std::size_t>(height - top) * widthCells;
  std::fill(Into.Image.Grid.begin(), Into.Image.Grid.begin() + below, NoPixelImage);
  std::fill(Into.Mask.Grid.begin(), Into.Mask.Grid.begin() + below, NoPixelMask);
  for (std::int32_t y = top; y < bottom; ++y) {
    const std::int32_t gridRow = height - 1 - y;
    DecodeRowInto(Frame.Rows[y - top], width, Into.Image.Row(gridRow), Into.Mask.Row(gridRow));
  }
  std::fill(Into.Image.Grid.begin() + aboveStart, Into.Image.Grid.end(), NoPixelImage);
  std::fill(Into.Mask.Grid.begin() + aboveStart, Into.Mask.Grid.end(), NoPixelMask);
}

}  // namespace palimor
