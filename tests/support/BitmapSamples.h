// One small bitmap file of every form the import reads, each a 3 x 2 picture (4 x 2 for
// RLE4), for the corruption sweep of the import and the fuzz seeds: among them 32 bits with
// alpha and with other channel masks, a short OS/2 2.x header, and a colour table shorter
// than its bit count allows with a gap behind it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/Pixels.h"
#include "support/BitmapBytes.h"
#include "support/BitmapFormBytes.h"

namespace palimor::test {

struct SampleBitmap {
  std::string Name;
  std::vector<std::uint8_t> File;
};

inline FormFields SampleForm(std::int32_t InfoSize, std::int32_t Width, std::int32_t Height,
                             std::int16_t BitCount, std::int32_t Compression = CompressionRGB) {
  FormFields fields;
  fields.InfoSize = InfoSize;
  fields.Width = Width;
  fields.Height = Height;
  fields.BitCount = BitCount;
  fields.Compression = Compression;
  return fields;
}

// The pixels hold the key colour and a black mask colour (no pixel, when image and mask),
// colours whose low bits the import drops, and white.
inline std::vector<SampleBitmap> SampleBitmaps() {
  const std::vector<std::vector<BgrPixel>> colours = {{{255, 0, 255}, {0, 0, 255}, {0, 255, 0}},
                                                      {{255, 0, 0}, {7, 7, 7}, {255, 255, 255}}};
  const std::vector<std::vector<int>> indices = {{0, 1, 2}, {3, 2, 1}};
  const std::vector<BgrPixel> table = {{255, 0, 255}, {255, 255, 255}, {0, 0, 0}, {40, 120, 200}};
  FormFields masked = SampleForm(124, 3, 2, 32, CompressionBitfields);
  masked.Masks = UsualMasks;
  FormFields eight = SampleForm(40, 3, 2, 8);
  eight.Table = table;
  eight.ClrUsed = 4;
  FormFields one = SampleForm(40, 3, 2, 1);
  one.Table = {table[0], table[1]};
  FormFields rle8 = SampleForm(40, 3, 2, 8, CompressionRLE8);
  rle8.Table = table;
  rle8.ClrUsed = 4;
  FormFields rle4 = SampleForm(40, 4, 2, 4, CompressionRLE4);
  rle4.Table = table;
  rle4.ClrUsed = 4;
  const std::vector<std::uint8_t> rle8Stream = {
      0x00, 0x03, 1, 2, 3, 0x00,  // an absolute run of three, padded to 16 bits
      0x00, 0x00,                 // end of line
      0x00, 0x02, 1, 0,           // a delta of one to the right
      0x02, 0x03,                 // an encoded run of two
      0x00, 0x01,                 // end of bitmap
  };
  const std::vector<std::uint8_t> rle4Stream = {
      0x03, 0x12,              // an encoded run of three: 1, 2, 1
      0x00, 0x00,              // end of line
      0x00, 0x04, 0x31, 0x20,  // an absolute run of four: 3, 1, 2, 0
      0x00, 0x01,              // end of bitmap
  };
  FormFields core8 = SampleForm(12, 3, 2, 8);
  core8.Table = table;
  core8.Table.resize(256);  // a core header's table has 2^bits entries
  const std::vector<BgrPixel> grid{{255, 0, 255}, {0, 0, 255}, {0, 255, 0},
                                   {255, 0, 0},   {7, 7, 7},   {255, 255, 255}};
  BitmapFields longHeader = FieldsFor(3, 2);
  longHeader.biSize = 124;  // as GIMP and ImageMagick write, rows at bfOffBits 138
  // 32 bits with alpha, 0 at two positions (one of them the key colour), 1 and 128 at others.
  const std::vector<std::vector<std::uint32_t>> withAlpha = {{0x00FF00FF, 0xFFFF0000, 0x0100FF00},
                                                             {0x800000FF, 0x00070707, 0xFFFFFFFF}};
  // A2R10G10B10: the same colours in 10 bits, alpha 0, 3, 1 and 2.
  const std::vector<std::vector<std::uint32_t>> tenBits = {{0x3FF003FF, 0xFFF00000, 0x400FFC00},
                                                           {0x800003FF, 0x01C0701C, 0xFFFFFFFF}};
  FormFields alpha = SampleForm(124, 3, 2, 32, CompressionBitfields);
  alpha.Masks = UsualMasks;
  FormFields ten = SampleForm(124, 3, 2, 32, CompressionBitfields);
  ten.Masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
  FormFields alphaFields = SampleForm(40, 3, 2, 32, CompressionAlphaBitfields);
  alphaFields.Masks = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};  // alpha lowest
  const std::vector<std::vector<std::uint32_t>> rgba = {{0xFF00FFFF, 0xFF000000, 0x00FF0001},
                                                        {0x0000FF80, 0x07070700, 0xFFFFFFFF}};
  FormFields os2 = SampleForm(16, 3, 2, 8);  // OS/2 2.x, 16 bytes: no biClrUsed, 256 entries
  os2.Table = table;
  os2.Table.resize(256);
  FormFields shortTable = SampleForm(40, 3, 2, 8);  // biClrUsed 0, 2 entries before the rows
  shortTable.Table = {table[0], table[3]};
  return {
      {"24-bit", MakeBitmapFile(FieldsFor(3, 2), grid)},
      {"24-bit, 124-byte header", MakeBitmapFile(longHeader, grid)},
      {"24-bit, top row first",
       MakeFormFile(SampleForm(40, 3, -2, 24), DirectRows(colours, 24, true))},
      {"24-bit, OS/2 core header",
       MakeFormFile(SampleForm(12, 3, 2, 24), DirectRows(colours, 24, false))},
      {"32-bit", MakeFormFile(SampleForm(40, 3, 2, 32), DirectRows(colours, 32, false, 255))},
      {"32-bit with masks", MakeFormFile(masked, DirectRows(colours, 32, false))},
      {"8-bit", MakeFormFile(eight, IndexedRows(indices, 8, false))},
      {"1-bit", MakeFormFile(one, IndexedRows({{0, 1, 1}, {1, 0, 1}}, 1, false))},
      {"8-bit RLE8", MakeFormFile(rle8, rle8Stream)},
      {"4-bit RLE4", MakeFormFile(rle4, rle4Stream)},
      {"8-bit, OS/2 core header", MakeFormFile(core8, IndexedRows(indices, 8, false))},
      {"32-bit with alpha", MakeFormFile(alpha, PackedRows(withAlpha, false))},
      {"32-bit A2R10G10B10", MakeFormFile(ten, PackedRows(tenBits, false))},
      {"32-bit with alpha bit fields, alpha lowest",
       MakeFormFile(alphaFields, PackedRows(rgba, false))},
      {"8-bit, 16-byte OS/2 2.x header", MakeFormFile(os2, IndexedRows(indices, 8, false))},
      {"8-bit, 2 entries and a gap",
       WithGap(MakeFormFile(shortTable, IndexedRows(indices, 8, false)), 6)},
  };
}

}  // namespace palimor::test
