// Writes the seed corpora of the fuzzers: a few small valid sprite files for
// SpriteReaderFuzzer and bitmap files for BitmapReaderFuzzer, into the two folders named on
// the command line.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/BitmapBytes.h"
#include "support/BitmapFormBytes.h"
#include "support/SpriteBytes.h"

namespace {

bool Write(const std::filesystem::path& Path, const std::vector<std::uint8_t>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
  return static_cast<bool>(out);
}

namespace test = palimor::test;
using palimor::BgrPixel;

test::FormFields Form(std::int32_t InfoSize, std::int32_t Width, std::int32_t Height,
                      std::int16_t BitCount, std::int32_t Compression = test::CompressionRGB) {
  test::FormFields fields;
  fields.InfoSize = InfoSize;
  fields.Width = Width;
  fields.Height = Height;
  fields.BitCount = BitCount;
  fields.Compression = Compression;
  return fields;
}

// One seed of each other form the reader accepts, 3 x 2 pictures (4 x 2 for RLE4).
bool WriteFormSeeds(const std::filesystem::path& Folder) {
  const std::vector<std::vector<BgrPixel>> colours = {{{255, 0, 255}, {0, 0, 255}, {0, 255, 0}},
                                                      {{255, 0, 0}, {7, 7, 7}, {255, 255, 255}}};
  const std::vector<std::vector<int>> indices = {{0, 1, 2}, {3, 2, 1}};
  const std::vector<BgrPixel> table = {{255, 0, 255}, {255, 255, 255}, {0, 0, 0}, {40, 120, 200}};
  test::FormFields masked = Form(124, 3, 2, 32, test::CompressionBitfields);
  masked.Masks = test::UsualMasks;
  test::FormFields topDown = Form(40, 3, -2, 24);
  test::FormFields eight = Form(40, 3, 2, 8);
  eight.Table = table;
  eight.ClrUsed = 4;
  test::FormFields one = Form(40, 3, 2, 1);
  one.Table = {table[0], table[1]};
  test::FormFields rle8 = Form(40, 3, 2, 8, test::CompressionRLE8);
  rle8.Table = table;
  rle8.ClrUsed = 4;
  test::FormFields rle4 = Form(40, 4, 2, 4, test::CompressionRLE4);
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
  test::FormFields core8 = Form(12, 3, 2, 8);
  core8.Table = table;
  core8.Table.resize(256);
  return Write(Folder / "3x2-32.bmp",
               test::MakeFormFile(Form(40, 3, 2, 32), test::DirectRows(colours, 32, false, 255))) &&
         Write(Folder / "3x2-32-bitfields.bmp",
               test::MakeFormFile(masked, test::DirectRows(colours, 32, false))) &&
         Write(Folder / "3x2-top-down.bmp",
               test::MakeFormFile(topDown, test::DirectRows(colours, 24, true))) &&
         Write(Folder / "3x2-8.bmp",
               test::MakeFormFile(eight, test::IndexedRows(indices, 8, false))) &&
         Write(Folder / "3x2-1.bmp",
               test::MakeFormFile(one, test::IndexedRows({{0, 1, 1}, {1, 0, 1}}, 1, false))) &&
         Write(Folder / "3x2-rle8.bmp", test::MakeFormFile(rle8, rle8Stream)) &&
         Write(Folder / "4x2-rle4.bmp", test::MakeFormFile(rle4, rle4Stream)) &&
         Write(Folder / "3x2-core-24.bmp",
               test::MakeFormFile(Form(12, 3, 2, 24), test::DirectRows(colours, 24, false))) &&
         Write(Folder / "3x2-core-8.bmp",
               test::MakeFormFile(core8, test::IndexedRows(indices, 8, false)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: FuzzSeeds <sprite corpus folder> <bitmap corpus folder>\n");
    return 2;
  }
  const std::filesystem::path sprites = argv[1], bitmaps = argv[2];
  std::error_code code;
  std::filesystem::create_directories(sprites, code);
  std::filesystem::create_directories(bitmaps, code);
  const std::vector<BgrPixel> grid{{255, 0, 255}, {0, 0, 255}, {0, 255, 0},
                                   {255, 0, 0},   {7, 7, 7},   {255, 255, 255}};
  test::BitmapFields longHeader = test::FieldsFor(3, 2);
  longHeader.biSize = 124;  // as GIMP and ImageMagick write, rows at bfOffBits 138
  const bool ok = Write(sprites / "two-frames.spr", test::MakeTwoFrameFile()) &&
                  Write(sprites / "aux-12.spr", test::MakeAuxFile(12)) &&
                  Write(sprites / "aux-8.spr", test::MakeAuxFile(8)) &&
                  Write(bitmaps / "3x2.bmp", test::MakeBitmapFile(test::FieldsFor(3, 2), grid)) &&
                  Write(bitmaps / "2x3.bmp", test::MakeBitmapFile(test::FieldsFor(2, 3), grid)) &&
                  Write(bitmaps / "3x2-v5.bmp", test::MakeBitmapFile(longHeader, grid)) &&
                  WriteFormSeeds(bitmaps);
  if (!ok) std::fprintf(stderr, "FuzzSeeds: cannot write the corpora\n");
  return ok ? 0 : 1;
}
