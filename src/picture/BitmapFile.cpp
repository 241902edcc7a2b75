#include "picture/BitmapFile.h"

#include <limits>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace palimor {

namespace {

// Little-endian fields into a fixed array, in file order.
class HeaderWriter {
 public:
  explicit HeaderWriter(std::array<std::uint8_t, BitmapHeaderSize>& Into) : Bytes(Into) {}
  void UInt8(std::uint8_t Value) { Bytes[At++] = Value; }
  void Int16(std::int16_t Value) {
    const auto bits = static_cast<std::uint16_t>(Value);
    UInt8(static_cast<std::uint8_t>(bits));
    UInt8(static_cast<std::uint8_t>(bits >> 8));
  }
  void Int32(std::int32_t Value) {
    const auto bits = static_cast<std::uint32_t>(Value);
    Int16(static_cast<std::int16_t>(bits & 0xFFFF));
    Int16(static_cast<std::int16_t>(bits >> 16));
  }

 private:
  std::array<std::uint8_t, BitmapHeaderSize>& Bytes;
  std::size_t At = 0;
};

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

std::array<std::uint8_t, BitmapHeaderSize> BitmapHeaderBytes(const BitmapHeader& Header) {
  std::array<std::uint8_t, BitmapHeaderSize> bytes{};
  HeaderWriter out(bytes);
  out.UInt8(static_cast<std::uint8_t>(Header.bfType[0]));
  out.UInt8(static_cast<std::uint8_t>(Header.bfType[1]));
  out.Int32(Header.bfSize);
  out.Int32(Header.bfReserved);
  out.Int32(Header.bfOffBits);
  out.Int32(Header.biSize);
  out.Int32(Header.biWidth);
  out.Int32(Header.biHeight);
  out.Int16(Header.biPlanes);
  out.Int16(Header.biBitCount);
  out.Int32(Header.biCompression);
  out.Int32(Header.biSizeImage);
  out.Int32(Header.biXPelsPerMeter);
  out.Int32(Header.biYPelsPerMeter);
  out.Int32(Header.biClrUsed);
  out.Int32(Header.biClrImportant);
  return bytes;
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
  const std::array<std::uint8_t, BitmapHeaderSize> header = BitmapHeaderBytes(Image.Header);
  Out.assign(header.begin(), header.end());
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
