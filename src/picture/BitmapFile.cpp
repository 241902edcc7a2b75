#include "picture/BitmapFile.h"

#include <limits>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace palimor {

namespace {

void AppendHeader(std::vector<std::uint8_t>& Out, const BitmapHeader& Header) {
  AppendUInt8(Out, static_cast<std::uint8_t>(Header.bfType[0]));
  AppendUInt8(Out, static_cast<std::uint8_t>(Header.bfType[1]));
  AppendInt32(Out, Header.bfSize);
  AppendInt32(Out, Header.bfReserved);
  AppendInt32(Out, Header.bfOffBits);
  AppendInt32(Out, Header.biSize);
  AppendInt32(Out, Header.biWidth);
  AppendInt32(Out, Header.biHeight);
  AppendInt16(Out, Header.biPlanes);
  AppendInt16(Out, Header.biBitCount);
  AppendInt32(Out, Header.biCompression);
  AppendInt32(Out, Header.biSizeImage);
  AppendInt32(Out, Header.biXPelsPerMeter);
  AppendInt32(Out, Header.biYPelsPerMeter);
  AppendInt32(Out, Header.biClrUsed);
  AppendInt32(Out, Header.biClrImportant);
}

}  // namespace

void CheckPictureSide(std::int32_t Side) {
  if (Side < 1) Raise(ErrSubscript);
  if (Side > MaxCount) Raise(ErrOverflow);
}

void CheckPicture(const BitmapImage& Picture) {
  const std::int32_t width = Picture.Header.biWidth;
  const std::int32_t height = Picture.Header.biHeight;
  CheckPictureSide(width);
  CheckPictureSide(height);
  if (static_cast<std::int64_t>(width) * height != static_cast<std::int64_t>(Picture.Grid.size())) {
    Raise(ErrSubscript);
  }
}

BitmapHeader MakeBitmapHeader(std::int32_t Width, std::int32_t Height) {
  // biSizeImage and bfSize are 32-bit fields: a picture whose file would not fit overflows.
  const std::int64_t sizeImage = RowStride(Width) * Height;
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
  const std::int64_t pad = stride - 3 * static_cast<std::int64_t>(width);
  Out.clear();
  AppendHeader(Out, Image.Header);
  OutOfMemoryAsError(
      [&] { Out.resize(static_cast<std::size_t>(BitmapHeaderSize + stride * height)); });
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

void WriteBitmapFile(const BitmapImage& Image, const std::string& Destination,
                     std::vector<std::uint8_t>& Buffer) {
  try {
    SerializeBitmap(Image, Buffer);
    // Created in place when new, else replaced through a scratch file beside it that is
    // renamed over it: no half-written destination and no scratch file stays behind.
    WriteWholeFile(Destination, Buffer);
  } catch (ConverterError& error) {
    error.Source = Destination;
    throw;
  }
}

}  // namespace palimor
