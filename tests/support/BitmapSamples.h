// One small bitmap file of every form the import reads, each a 3 x 2 picture (4 x 2 for
// RLE4), for the corruption sweep of the import and the fuzz seeds.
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
  };
}

}  // namespace palimor::test
