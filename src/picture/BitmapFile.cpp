#include "picture/BitmapFile.h"

#include <algorithm>
#include <limits>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace palimor {

namespace {

// The header, field by field in file order. The caller has made sure that the 54 bytes are
// there; a short read would still fail with 513 rather than leave the bytes.
BitmapHeader ReadHeader(ByteReader& Reader) {
  BitmapHeader header;
  header.bfType[0] = static_cast<char>(Reader.ReadUInt8());
  header.bfType[1] = static_cast<char>(Reader.ReadUInt8());
  header.bfSize = Reader.ReadInt32();
  header.bfReserved = Reader.ReadInt32();
  header.bfOffBits = Reader.ReadInt32();
  header.biSize = Reader.ReadInt32();
  header.biWidth = Reader.ReadInt32();
  header.biHeight = Reader.ReadInt32();
  header.biPlanes = Reader.ReadInt16();
  header.biBitCount = Reader.ReadInt16();
  header.biCompression = Reader.ReadInt32();
  header.biSizeImage = Reader.ReadInt32();
  header.biXPelsPerMeter = Reader.ReadInt32();
  header.biYPelsPerMeter = Reader.ReadInt32();
  header.biClrUsed = Reader.ReadInt32();
  header.biClrImportant = Reader.ReadInt32();
  return header;
}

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

void ParseBitmapFile(std::span<const std::uint8_t> Bytes, const std::string& Path,
                     BitmapImage& Into) {
  const auto length = static_cast<std::int64_t>(Bytes.size());
  if (length < BitmapHeaderSize) Raise(ErrInvalidBitmap, Path);
  ByteReader reader(Bytes, ErrInvalidBitmap, Path);
  const BitmapHeader header = ReadHeader(reader);
  if (header.bfType[0] != 'B' || header.bfType[1] != 'M' || header.bfSize != length) {
    Raise(ErrInvalidBitmap, Path);
  }
  if (header.biBitCount != 24) Raise(ErrNotTrueColour, Path);
  // A negative height would mean top row first, which the program does not write.
  if (header.biWidth < 1 || header.biHeight < 1) Raise(ErrInvalidBitmap, Path);
  // Rows and columns are counted with 16-bit signed counters.
  if (header.biWidth > MaxCount || header.biHeight > MaxCount) {
    Raise(ErrOverflow, Path);
  }
  // Writers with a longer info header (108 or 124 bytes, as GIMP and ImageMagick write) put
  // the rows behind it, where bfOffBits points; the program's own files have them at 54.
  const std::int64_t rowsStart = std::max<std::int64_t>(header.bfOffBits, BitmapHeaderSize);
  const std::int64_t stride = RowStride(header.biWidth);
  if (rowsStart + stride * header.biHeight > length) Raise(ErrInvalidBitmap, Path);

  const std::int32_t width = header.biWidth;
  const std::int32_t height = header.biHeight;
  Into.Header = header;
  OutOfMemoryAsError(
      [&] { Into.Grid.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)); },
      Path);
  const std::uint8_t* row = Bytes.data() + rowsStart;
  BgrPixel* cell = Into.Grid.data();
  for (std::int32_t y = 0; y < height; ++y, row += stride) {
    const std::uint8_t* in = row;
    for (std::int32_t x = 0; x < width; ++x, in += 3) *cell++ = BgrPixel{in[0], in[1], in[2]};
  }
}

void ReadBitmapFile(const std::string& Path, BitmapImage& Into,
                    std::vector<std::uint8_t>& FileBuffer) {
  try {
    // bfSize is int32 and must equal the length: a longer file is refused unread.
    ReadWholeFile(Path, FileBuffer, std::numeric_limits<std::int32_t>::max(), ErrInvalidBitmap);
  } catch (ConverterError& error) {
    error.Source = Path;
    throw;
  }
  ParseBitmapFile(FileBuffer, Path, Into);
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
