// Yardsticks for the codec, not the program: the plainest forms of the frame decoder and
// encoder, one picture cell at a time over whole pictures in memory, written apart from the
// program's streaming code so that the tests can check that code against them
// (StreamingTest, PairImport.h). Nothing else calls them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "picture/BitmapFile.h"
#include "picture/Pixels.h"
#include "sprite/SpriteFile.h"

namespace palimor::test {

namespace reference {

// Stored pixels of a row, Length / 2 of them; a negative Length stores none.
inline std::int64_t StoredCount(const FrameRow& Row) {
  return Row.Length > 0 ? Row.Length / 2 : 0;
}

// A row must keep its pixels within positions 0 to Width - 1 and hold as many pixel words
// as its Length promises.
inline void CheckRow(const FrameRow& Row, std::int32_t Width) {
  const std::int64_t count = StoredCount(Row);
  if (static_cast<std::int64_t>(Row.Offset / 2) + count > Width) Raise(ErrSubscript);
  if (count > 0 && Row.Offset < 0) Raise(ErrSubscript);
  if (static_cast<std::int64_t>(Row.Pixels.size()) < count) Raise(ErrSubscript);
}

// Decodes a checked row into Width cells of each picture. The pixels stand at Offset / 2 + k
// also for an odd Offset or Length, so that every position is written exactly once.
inline void DecodeRowInto(const FrameRow& Row, std::int32_t Width, BgrPixel* Image,
                          BgrPixel* Mask) {
  const std::int32_t first = Row.Offset > 0 ? Row.Offset / 2 : 0;
  const std::int32_t count = static_cast<std::int32_t>(StoredCount(Row));
  std::fill(Image, Image + first, KeyColourBgr);
  std::fill(Mask, Mask + first, BlackBgr);
  const std::uint16_t* pixel = Row.Pixels.data();
  for (std::int32_t x = first; x < first + count; ++x, ++pixel) {
    Image[x] = PixelToBgr(*pixel);
    Mask[x] = PixelToBgr(FlagToMaskPixel(*pixel));
  }
  std::fill(Image + first + count, Image + Width, KeyColourBgr);
  std::fill(Mask + first + count, Mask + Width, BlackBgr);
}

// Offset is a 16-bit signed count of bytes, two per position.
constexpr std::int32_t MaxLeadingTransparent = 16383;

// Encodes N positions; Mask is null when there is no mask, which counts as all black.
inline FrameRow EncodeRow(const BgrPixel* Image, const BgrPixel* Mask, std::int32_t N) {
  const auto holdsPixel = [&](std::int32_t x) {
    return !IsTransparent(Image[x], Mask != nullptr ? Mask[x] : BlackBgr);
  };
  std::int32_t first = 0;
  while (first < N && !holdsPixel(first)) {
    ++first;
    if (first > MaxLeadingTransparent) Raise(ErrOverflow);
  }
  FrameRow row;
  row.Offset = 2 * first;
  if (first == N) return row;  // no pixel: Length 0, no Pixels
  std::int32_t end = N;        // one behind the last position that holds a pixel
  while (!holdsPixel(end - 1)) --end;
  row.Length = 2 * (end - first);
  row.Pixels.resize(static_cast<std::size_t>(end - first));
  std::uint16_t* word = row.Pixels.data();
  for (std::int32_t x = first; x < end; ++x) {
    const SpritePixel flag = Mask != nullptr ? MaskToFlag(BgrToPixel(Mask[x])) : SpritePixel{0};
    *word++ = static_cast<std::uint16_t>(BgrToPixel(Image[x]) | flag);
  }
  return row;
}

// 10 + the sum over Rows of (8 + Length); 6 when that does not fit 32 bits.
inline std::int32_t DataSizeOf(std::span<const FrameRow> Rows) {
  std::int64_t size = FrameTrailerSize;
  for (const FrameRow& row : Rows) size += RowHeaderSize + static_cast<std::int64_t>(row.Length);
  if (size > std::numeric_limits<std::int32_t>::max()) Raise(ErrOverflow);
  return static_cast<std::int32_t>(size);
}

}  // namespace reference

// Both pictures of Frame, as DecodeFrame gives them, with its failures.
inline void ReferenceDecodeFrame(const SpriteFrame& Frame, ImageMaskPair& Into) {
  const std::int32_t width = Frame.Width;
  const std::int32_t height = Frame.Height;
  const std::int32_t top = Frame.Top;
  const std::int32_t bottom = Frame.Bottom;
  // The frame is checked whole before any cell is decoded.
  CheckPictureSide(width);
  CheckPictureSide(height);
  if (top < 0 || bottom > height || bottom < top) Raise(ErrSubscript);
  if (static_cast<std::int64_t>(Frame.Rows.size()) < bottom - top) Raise(ErrSubscript);
  for (std::int32_t k = 0; k < bottom - top; ++k) reference::CheckRow(Frame.Rows[k], width);
  const BitmapHeader header = MakeBitmapHeader(width, height);

  const auto cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Into.Image.Header = header;
  Into.Mask.Header = header;
  Into.Image.Grid.resize(cells);
  Into.Mask.Grid.resize(cells);
  // Grid row 0 is the bottom of the picture: frame row y is Grid row height - 1 - y. Below
  // the stored rows (frame rows bottom to height - 1) and above them (0 to top - 1) no
  // position holds a pixel.
  const auto widthCells = static_cast<std::size_t>(width);
  const auto below = static_cast<std::size_t>(height - bottom) * widthCells;
  const auto aboveStart = static_cast<std::size_t>(height - top) * widthCells;
  std::fill(Into.Image.Grid.begin(), Into.Image.Grid.begin() + below, KeyColourBgr);
  std::fill(Into.Mask.Grid.begin(), Into.Mask.Grid.begin() + below, BlackBgr);
  for (std::int32_t y = top; y < bottom; ++y) {
    const std::int32_t gridRow = height - 1 - y;
    reference::DecodeRowInto(Frame.Rows[y - top], width, Into.Image.Row(gridRow),
                             Into.Mask.Row(gridRow));
  }
  std::fill(Into.Image.Grid.begin() + aboveStart, Into.Image.Grid.end(), KeyColourBgr);
  std::fill(Into.Mask.Grid.begin() + aboveStart, Into.Mask.Grid.end(), BlackBgr);
}

inline ImageMaskPair ReferenceDecode(const SpriteFrame& Frame) {
  ImageMaskPair pair;
  ReferenceDecodeFrame(Frame, pair);
  return pair;
}

// Picture with the colour Zero where its alpha is 0: the key colour of an image, the
// black of a mask.
inline BitmapImage WithoutAlpha(const BitmapImage& Picture, BgrPixel Zero) {
  BitmapImage picture = Picture;
  for (std::size_t i = 0; i < picture.AlphaZero.size(); ++i) {
    if (picture.AlphaZero[i] != 0) picture.Grid[i] = Zero;
  }
  picture.AlphaZero.clear();
  return picture;
}

// The frame of Image over Mask (null: all black), pictures without alpha, as
// ReferenceEncodePictures gives it.
inline SpriteFrame ReferenceEncodeOpaque(const BitmapImage& Image, const BitmapImage* Mask) {
  SpriteFrame frame;  // LeadBytes and Trailer zero
  frame.Width = Image.Header.biWidth;
  frame.Height = Image.Header.biHeight;
  frame.Marker = EncodedFrameMarker;
  frame.Left = frame.Width;
  frame.Right = 0;

  // Every frame row is encoded, counted from the top (Grid row 0 is the bottom row); the
  // rows without pixels above the first and below the last row with pixels are then dropped.
  std::vector<FrameRow>& rows = frame.Rows;
  rows.reserve(static_cast<std::size_t>(frame.Height));
  for (std::int32_t y = 0; y < frame.Height; ++y) {
    const std::int32_t gridRow = frame.Height - 1 - y;
    const FrameRow& row = rows.emplace_back(reference::EncodeRow(
        Image.Row(gridRow), Mask != nullptr ? Mask->Row(gridRow) : nullptr, frame.Width));
    // A row without pixels has Offset / 2 = Width and so never lowers Left.
    if (row.Offset / 2 < frame.Left) frame.Left = row.Offset / 2;
    if (row.Length != 0 && (row.Offset + row.Length) / 2 > frame.Right) {
      frame.Right = (row.Offset + row.Length) / 2;
    }
  }
  std::int32_t top = 0;
  while (top < frame.Height && rows[static_cast<std::size_t>(top)].Length == 0) ++top;
  std::int32_t bottom = frame.Height;
  if (top < frame.Height) {
    while (rows[static_cast<std::size_t>(bottom - 1)].Length == 0) --bottom;
  }
  frame.Top = top;
  frame.Bottom = bottom;
  rows.erase(rows.begin() + bottom, rows.end());
  rows.erase(rows.begin(), rows.begin() + top);
  frame.DataSize = reference::DataSizeOf(rows);
  return frame;
}

// The frame of Image over Mask (null: all black), as EncodePictures gives it, with its
// failures. An image position whose alpha is 0 holds the key colour, a mask position black.
inline SpriteFrame ReferenceEncodePictures(const BitmapImage& Image, const BitmapImage* Mask) {
  CheckPictures(Image, Mask);
  if (Image.AlphaZero.empty() && (Mask == nullptr || Mask->AlphaZero.empty())) {
    return ReferenceEncodeOpaque(Image, Mask);
  }
  const BitmapImage image = WithoutAlpha(Image, KeyColourBgr);
  if (Mask == nullptr) return ReferenceEncodeOpaque(image, nullptr);
  const BitmapImage mask = WithoutAlpha(*Mask, BlackBgr);
  return ReferenceEncodeOpaque(image, &mask);
}

// The bitmap file at Path read whole (refused unread when longer than the import reads) and
// parsed; a failure names the file.
inline BitmapImage ReferenceReadBitmap(const std::string& Path) {
  std::vector<std::uint8_t> bytes;
  BitmapImage picture;
  try {
    ReadWholeFile(Path, bytes, std::numeric_limits<std::int32_t>::max(), ErrInvalidBitmap);
  } catch (ConverterError& error) {
    error.Source = Path;
    throw;
  }
  ParseBitmapFile(bytes, Path, picture);
  return picture;
}

// The frame of the image bitmap at ImagePath and, when a plain file of that name exists, the
// mask bitmap at MaskPath, each read whole, as the import gives it, with its failures: one
// that names no file concerns the image.
inline SpriteFrame ReferenceEncodeFiles(const std::string& ImagePath, const std::string& MaskPath) {
  try {
    const bool maskExists = IsPlainFile(MaskPath);
    const BitmapImage image = ReferenceReadBitmap(ImagePath);
    if (!maskExists) return ReferenceEncodePictures(image, nullptr);
    const BitmapImage mask = ReferenceReadBitmap(MaskPath);
    return ReferenceEncodePictures(image, &mask);
  } catch (ConverterError& error) {
    if (error.Source == AppTitle) error.Source = ImagePath;
    throw;
  }
}

}  // namespace palimor::test
