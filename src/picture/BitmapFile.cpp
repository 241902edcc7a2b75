/*
 * Checks pictures held in memory and turns them into the bytes of a 24-bit bitmap file.
 * SerializeBitmap runs CheckPicture first, because its loops trust the header's sides to match the
 * grid, then puts the header bytes in front of the padded rows. MakeBitmapHeader derives the size
 * fields from the two sides, but SerializeBitmap writes whatever header the picture holds, so
 * those fields must already be right. No state is kept between calls.
 */
#include "picture/BitmapFile.h"

#include <limits>

#include "common/ByteIO.h"
#include "common/ConverterError.h"

namespace palimor {

void CheckPictureSide(std::int32_t Side) {
  if (Side < 1) Raise(ErrSubscript);
  if (Side > MaxCount) Raise(ErrOverflow);
}

void CheckPicture(const BitmapImage& Picture) {
  const std::int32_t width = Picture.Header.biWidth;
  const std::int32_t height = Picture.Header.biHeight;
  CheckPictureSide(width);
  CheckPictureSide(height);
  // The sides are checked before this product, or two negative sides such as -2 x -3 could match a
  // grid of 6 cells.
  if (static_cast<std::int64_t>(width) * height != static_cast<std::int64_t>(Picture.Grid.size())) {
    Raise(ErrSubscript);
  }
  if (!Picture.AlphaZero.empty() && Picture.AlphaZero.size() != Picture.Grid.size()) {
    Raise(ErrSubscript);
  }
}

void CheckPictures(const BitmapImage& Image, const BitmapImage* Mask) {
  CheckPicture(Image);
  if (Mask == nullptr) return;
  CheckPicture(*Mask);
  if (Mask->Header.biWidth != Image.Header.biWidth ||
      Mask->Header.biHeight != Image.Header.biHeight) {
    Raise(ErrMaskMismatch);
  }
}

std::array<std::uint8_t, BitmapHeaderSize> BitmapHeaderBytes(const BitmapHeader& Header) {
  std::array<std::uint8_t, BitmapHeaderSize> bytes{};
  // Written field by field because bfSize lies at offset 2 on file, where a struct in memory would
  // normally have padding after bfType.
  ByteWriter out(bytes);
  out.WriteUInt8(static_cast<std::uint8_t>(Header.bfType[0]));
  out.WriteUInt8(static_cast<std::uint8_t>(Header.bfType[1]));
  out.WriteInt32(Header.bfSize);
  out.WriteInt32(Header.bfReserved);
  out.WriteInt32(Header.bfOffBits);
  out.WriteInt32(Header.biSize);
  out.WriteInt32(Header.biWidth);
  out.WriteInt32(Header.biHeight);
  out.WriteInt16(Header.biPlanes);
  out.WriteInt16(Header.biBitCount);
  out.WriteInt32(Header.biCompression);
  out.WriteInt32(Header.biSizeImage);
  out.WriteInt32(Header.biXPelsPerMeter);
  out.WriteInt32(Header.biYPelsPerMeter);
  out.WriteInt32(Header.biClrUsed);
  out.WriteInt32(Header.biClrImportant);
  return bytes;
}

BitmapHeader MakeBitmapHeader(std::int32_t Width, std::int32_t Height) {
  // biSizeImage and bfSize are 32-bit fields: a picture whose file would not fit overflows.
  const std::int64_t sizeImage = RowStride(Width) * Height;
  // Sides that pass CheckPictureSide can still fail here: 32767 x 32767 has a stride of 98304 and
  // needs 3,221,127,168 bytes of rows. The test must precede the narrowing casts below.
  if (sizeImage + BitmapHeaderSize > std::numeric_limits<std::int32_t>::max()) {
    Raise(ErrOverflow);
  }
  BitmapHeader header;  // "BM", 40-byte info header, one plane, 24 bits, no compression
  header.biWidth = Width;
  header.biHeight = Height;
  header.biSizeImage = static_cast<std::int32_t>(sizeImage);
  header.bfSize = static_cast<std::int32_t>(sizeImage + BitmapHeaderSize);
  return header;
}

void SerializeBitmap(const BitmapImage& Image, std::vector<std::uint8_t>& Out) {
  CheckPicture(Image);
  const std::int32_t width = Image.Header.biWidth;
  const std::int32_t height = Image.Header.biHeight;
  const std::int64_t stride = RowStride(width);
  // Between 0 and 3 bytes: a width of 5 takes 15 bytes in a stride of 16, so pad is 1.
  const std::int64_t pad = stride - 3 * static_cast<std::int64_t>(width);
  const std::array<std::uint8_t, BitmapHeaderSize> header = BitmapHeaderBytes(Image.Header);
  Out.assign(header.begin(), header.end());
  OutOfMemoryAsError(
      [&] { Out.resize(static_cast<std::size_t>(BitmapHeaderSize + stride * height)); });
  // Taken only after the resize, which may move the buffer.
  std::uint8_t* out = Out.data() + BitmapHeaderSize;
  const BgrPixel* cell = Image.Grid.data();
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x, ++cell) {
      *out++ = cell->Blue;
      *out++ = cell->Green;
      *out++ = cell->Red;
    }
    out += pad;  // zero bytes: the buffer was cleared before it was sized
  }
}

}  // namespace palimor
