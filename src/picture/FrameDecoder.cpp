#include "picture/FrameDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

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

std::int32_t Int32At(const std::uint8_t* At) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(At[0]) | (static_cast<std::uint32_t>(At[1]) << 8) |
      (static_cast<std::uint32_t>(At[2]) << 16) | (static_cast<std::uint32_t>(At[3]) << 24));
}

// PixelToBgr of every colour, as Blue | Green << 8 | Red << 16.
const std::array<std::uint32_t, 32768> ColourTable = [] {
  std::array<std::uint32_t, 32768> table{};
  for (unsigned p = 0; p < table.size(); ++p) {
    const BgrPixel bgr = PixelToBgr(static_cast<SpritePixel>(p));
    table[p] = bgr.Blue | (bgr.Green << 8) | (static_cast<std::uint32_t>(bgr.Red) << 16);
  }
  return table;
}();

// The 4 bytes of Bgr at Out, low byte first: on a little-endian machine one store.
void PutBgr4(std::uint8_t* Out, std::uint32_t Bgr) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(Out, &Bgr, 4);
  } else {
    Out[0] = static_cast<std::uint8_t>(Bgr);
    Out[1] = static_cast<std::uint8_t>(Bgr >> 8);
    Out[2] = static_cast<std::uint8_t>(Bgr >> 16);
    Out[3] = static_cast<std::uint8_t>(Bgr >> 24);
  }
}

// One stored row of a frame as bitmap bytes: Width pixels of 3 bytes, then the zero pad.
// Row is the row's record (Offset, Length, pixels), checked; null for a row without one.
// Blank is the row without pixels (the key colour in the image, black in the mask, and the
// pad). Each pixel is stored as 4 bytes, the fourth overwritten by the next pixel, so Out
// needs one byte of room behind the row.
template <bool IsMask>
void PutRow(const std::uint8_t* Row, const std::uint8_t* Blank, std::int64_t Stride,
            std::uint8_t* Out) {
  if (Row == nullptr) {
    std::memcpy(Out, Blank, static_cast<std::size_t>(Stride));
    return;
  }
  const std::int32_t offset = Int32At(Row);
  const std::int32_t length = Int32At(Row + 4);
  const std::int32_t first = offset > 0 ? offset / 2 : 0;
  const std::int32_t count = length > 0 ? length / 2 : 0;
  // The positions in front of the pixels, then the pixels, then the rest of the row from
  // Blank; every byte is written once, but for the fourth byte of the last pixel.
  const auto head = static_cast<std::size_t>(3 * first);
  std::memcpy(Out, Blank, head);
  const std::uint8_t* word = Row + RowHeaderSize;
  std::uint8_t* out = Out + head;
  for (std::int32_t k = 0; k < count; ++k, out += 3, word += 2) {
    if constexpr (IsMask) {
      // White where MaskFlag, the top bit of a word's high byte, is set; black elsewhere.
      PutBgr4(out, (word[1] & 0x80) != 0 ? 0xFFFFFFu : 0u);
    } else {
      PutBgr4(out, ColourTable[(word[0] | (word[1] << 8)) & ColourBits]);
    }
  }
  const std::ptrdiff_t behind = out - Out;
  std::memcpy(out, Blank + behind, static_cast<std::size_t>(Stride - behind));
}

// Sizes Blank to a row of Width positions without pixels, Colour each, and the zero pad.
void MakeBlankRow(std::vector<std::uint8_t>& Blank, std::int32_t Width, BgrPixel Colour) {
  const auto stride = static_cast<std::size_t>(RowStride(Width));
  Blank.assign(stride, 0);
  for (std::size_t x = 0; x < static_cast<std::size_t>(Width); ++x) {
    Blank[3 * x] = Colour.Blue;
    Blank[3 * x + 1] = Colour.Green;
    Blank[3 * x + 2] = Colour.Red;
  }
}

template <bool IsMask>
void PutBitmap(const SpriteFrameView& Frame, const BitmapHeader& Header,
               BitmapPieceBuffers& Buffers, BitmapOutput& Out) {
  const std::int32_t width = Frame.Width;
  const std::int64_t stride = RowStride(width);
  std::uint8_t* const piece = Buffers.Piece.data();
  const std::size_t size = Buffers.Piece.size();
  const std::vector<std::uint8_t>& blank = IsMask ? Buffers.BlankMask : Buffers.BlankImage;
  Out.Begin(IsMask);
  const std::array<std::uint8_t, BitmapHeaderSize> header = BitmapHeaderBytes(Header);
  std::copy(header.begin(), header.end(), piece);
  std::size_t used = BitmapHeaderSize;
  for (std::int32_t y = Frame.Height - 1; y >= 0; --y) {
    if (used + static_cast<std::size_t>(stride) > size) {
      Out.Append({piece, used});
      used = 0;
    }
    const std::uint8_t* row = y >= Frame.Top && y < Frame.Bottom
                                  ? Buffers.Rows[static_cast<std::size_t>(y - Frame.Top)]
                                  : nullptr;
    PutRow<IsMask>(row, blank.data(), stride, piece + used);
    used += static_cast<std::size_t>(stride);
  }
  Out.Append({piece, used});
  Out.End();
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

namespace palimor {

// How far ahead of the row record being checked DecodeFrameToBitmaps asks for the frame's
// bytes.
constexpr std::ptrdiff_t RecordPrefetchAhead = 4096;

void DecodeFrameToBitmaps(const SpriteFrameView& Frame, BitmapPieceBuffers& Buffers,
                          BitmapOutput& Out) {
  // The checks of DecodeFrame, in its order, on the row records as they lie.
  const std::int32_t width = Frame.Width;
  CheckPictureSide(width);
  CheckPictureSide(Frame.Height);
  if (Frame.Top < 0 || Frame.Bottom > Frame.Height || Frame.Bottom < Frame.Top) {
    Raise(ErrSubscript);
  }
  const auto rows = static_cast<std::size_t>(Frame.Bottom - Frame.Top);
  OutOfMemoryAsError([&] {
    if (Buffers.Rows.size() < rows) Buffers.Rows.resize(rows);
    // One byte of room behind the last row of a piece, for PutRow. A piece no larger than
    // the bitmap, so that small frames do not touch (and make the system map) the pages of
    // a whole piece.
    const std::int64_t bitmapBytes =
        BitmapHeaderSize + RowStride(width) * static_cast<std::int64_t>(Frame.Height);
    const std::size_t piece = std::min(BitmapPieceBytes, static_cast<std::size_t>(bitmapBytes)) + 1;
    if (Buffers.Piece.size() < piece) Buffers.Piece.resize(piece);
    MakeBlankRow(Buffers.BlankImage, width, NoPixelImage);
    MakeBlankRow(Buffers.BlankMask, width, NoPixelMask);
  });
  const std::int64_t stride = RowStride(width);
  const std::int64_t bitmapBytes = BitmapHeaderSize + stride * std::int64_t{Frame.Height};
  // A bitmap that fits in one piece has its image rows decoded as the records are checked,
  // in one pass over them: the records lie one behind the other, so the walk waits on each
  // record's Length, and the pixel work of a row is done meanwhile. The piece is handed on
  // only once every record has passed.
  const bool oneWalk = static_cast<std::size_t>(bitmapBytes) < Buffers.Piece.size();
  std::uint8_t* const piece = Buffers.Piece.data();
  const std::uint8_t* const blankImage = Buffers.BlankImage.data();
  // The reader has made sure that every record and its pixels lie within the frame.
  const std::uint8_t* record = Frame.Bytes.data() + FrameHeaderSize;
  const std::uint8_t* const frameEnd = Frame.Bytes.data() + Frame.Bytes.size();
  for (std::size_t k = 0; k < rows; ++k) {
    // The bytes a few KiB ahead are the records to come, whatever their lengths: asked for
    // now, so that the walk does not wait on the memory at each of them (a hint, never a
    // read; near the end it names the frame's end).
    __builtin_prefetch(frameEnd - record > RecordPrefetchAhead ? record + RecordPrefetchAhead
                                                               : frameEnd);
    const std::int32_t offset = Int32At(record);
    const std::int32_t length = Int32At(record + 4);
    const std::int64_t count = length > 0 ? length / 2 : 0;
    if (static_cast<std::int64_t>(offset / 2) + count > width) Raise(ErrSubscript);
    if (count > 0 && offset < 0) Raise(ErrSubscript);
    Buffers.Rows[k] = record;
    if (oneWalk) {
      // Rows go bottom row first, so the byte behind this row is the start of the row above
      // it, already written: kept across PutRow's one byte of room.
      const std::int32_t y = Frame.Top + static_cast<std::int32_t>(k);
      std::uint8_t* const out = piece + BitmapHeaderSize + (Frame.Height - 1 - y) * stride;
      const std::uint8_t behind = out[stride];
      PutRow<false>(record, blankImage, stride, out);
      out[stride] = behind;
    }
    record += RowHeaderSize + 2 * count;
  }
  const BitmapHeader header = MakeBitmapHeader(width, Frame.Height);
  if (oneWalk) {
    const std::array<std::uint8_t, BitmapHeaderSize> headerBytes = BitmapHeaderBytes(header);
    std::copy(headerBytes.begin(), headerBytes.end(), piece);
    for (std::int32_t y = 0; y < Frame.Height; ++y) {
      if (y >= Frame.Top && y < Frame.Bottom) continue;
      PutRow<false>(nullptr, blankImage, stride,
                    piece + BitmapHeaderSize + (Frame.Height - 1 - y) * stride);
    }
    Out.Begin(false);
    Out.Append({piece, static_cast<std::size_t>(bitmapBytes)});
    Out.End();
    PutBitmap<true>(Frame, header, Buffers, Out);
    return;
  }
  PutBitmap<false>(Frame, header, Buffers, Out);
  PutBitmap<true>(Frame, header, Buffers, Out);
}

}  // namespace palimor
