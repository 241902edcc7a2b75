// Builds bitmap files byte by byte for tests, independently of the program's own writer, so
// that a test can say exactly which field of which file is wrong.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ByteIO.h"
#include "picture/Pixels.h"
#include "support/Bytes.h"

namespace palimor::test {

// Every field of a bitmap file's headers as the builder writes it. Fields left alone give
// the program's own kind of file for Width x Height: "BM", 40-byte info header, 24 bits.
struct BitmapFields {
  char Type0 = 'B';
  char Type1 = 'M';
  std::int32_t bfSize = -1;     // -1: the length of the built file
  std::int32_t bfReserved = 0;  // the file header's two reserved 16-bit words
  std::int32_t bfOffBits = -1;  // -1: 14 + biSize, where the builder puts the rows
  std::int32_t biSize = 40;     // info header length; beyond 40 the builder writes its rest
  std::int32_t biWidth = 1;
  std::int32_t biHeight = 1;
  std::int16_t biPlanes = 1;
  std::int16_t biBitCount = 24;
  std::int32_t biCompression = 0;       // BI_RGB
  std::int32_t biSizeImage = -1;        // -1: row stride x rows
  std::int32_t biXPelsPerMeter = 2835;  // 72 dots per inch, as paint programs write
  std::int32_t biYPelsPerMeter = 2835;
  std::int32_t biClrUsed = 0;
  std::int32_t biClrImportant = 0;
};

inline std::int32_t Stride(std::int32_t Width) {
  return (3 * Width + 3) / 4 * 4;
}

// A bitmap file: the 14-byte file header, the info header (biSize bytes, at least the 40
// of the classic one), zero bytes up to bfOffBits, then Grid's rows (bottom row first,
// Width cells each, padded with zeros to the stride). Width and height of the rows come
// from biWidth and biHeight; a non-positive value writes no rows.
inline std::vector<std::uint8_t> MakeBitmapFile(BitmapFields Fields,
                                                const std::vector<BgrPixel>& Grid) {
  const std::int32_t width = Fields.biWidth > 0 ? Fields.biWidth : 0;
  const std::int32_t rows = Fields.biHeight > 0 ? Fields.biHeight : 0;
  const std::int32_t infoSize = Fields.biSize > 40 ? Fields.biSize : 40;
  const std::int32_t rowsStart = Fields.bfOffBits >= 0 ? Fields.bfOffBits : 14 + infoSize;
  const std::int32_t sizeImage = Stride(width) * rows;
  const std::int32_t length = (rowsStart > 14 + infoSize ? rowsStart : 14 + infoSize) + sizeImage;

  std::vector<std::uint8_t> out;
  // File header, 14 bytes.
  AppendUInt8(out, static_cast<std::uint8_t>(Fields.Type0));  // 0 bfType, "BM"
  AppendUInt8(out, static_cast<std::uint8_t>(Fields.Type1));
  AppendInt32(out, Fields.bfSize >= 0 ? Fields.bfSize : length);  // 2 bfSize
  AppendInt32(out, Fields.bfReserved);                            // 6 bfReserved
  AppendInt32(out, rowsStart);                                    // 10 bfOffBits
  // Info header, the classic 40 bytes.
  AppendInt32(out, Fields.biSize);                                             // 14 biSize
  AppendInt32(out, Fields.biWidth);                                            // 18 biWidth
  AppendInt32(out, Fields.biHeight);                                           // 22 biHeight
  AppendInt16(out, Fields.biPlanes);                                           // 26 biPlanes
  AppendInt16(out, Fields.biBitCount);                                         // 28 biBitCount
  AppendInt32(out, Fields.biCompression);                                      // 30 biCompression
  AppendInt32(out, Fields.biSizeImage >= 0 ? Fields.biSizeImage : sizeImage);  // 34 biSizeImage
  AppendInt32(out, Fields.biXPelsPerMeter);                                    // 38 biXPelsPerMeter
  AppendInt32(out, Fields.biYPelsPerMeter);                                    // 42 biYPelsPerMeter
  AppendInt32(out, Fields.biClrUsed);                                          // 46 biClrUsed
  AppendInt32(out, Fields.biClrImportant);                                     // 50 biClrImportant
  if (infoSize > 40) {
    // The rest of a version 4 or 5 info header: the four colour masks (unused for 24 bits),
    // the colour space "sRGB", end points and gammas, and for version 5 the rendering
    // intent and the profile's place; zero except the colour space.
    AppendInt32(out, 0x00FF0000);  // 54 red mask
    AppendInt32(out, 0x0000FF00);  // 58 green mask
    AppendInt32(out, 0x000000FF);  // 62 blue mask
    AppendInt32(out, 0);           // 66 alpha mask
    AppendInt32(out, 0x73524742);  // 70 colour space type "sRGB" (bytes "BGRs")
    while (static_cast<std::int32_t>(out.size()) < 14 + infoSize) AppendUInt8(out, 0);
  }
  while (static_cast<std::int32_t>(out.size()) < rowsStart) AppendUInt8(out, 0);
  for (std::int32_t y = 0; y < rows; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * width + x;
      const BgrPixel cell = at < Grid.size() ? Grid[at] : BgrPixel{};
      AppendUInt8(out, cell.Blue);
      AppendUInt8(out, cell.Green);
      AppendUInt8(out, cell.Red);
    }
    for (std::int32_t pad = 3 * width; pad < Stride(width); ++pad) AppendUInt8(out, 0);
  }
  return out;
}

// The fields of the program's kind of file for a Width x Height picture.
inline BitmapFields FieldsFor(std::int32_t Width, std::int32_t Height) {
  BitmapFields fields;
  fields.biWidth = Width;
  fields.biHeight = Height;
  return fields;
}

}  // namespace palimor::test
