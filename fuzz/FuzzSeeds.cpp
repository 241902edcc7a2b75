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
#include "support/SpriteBytes.h"

namespace {

bool Write(const std::filesystem::path& Path, const std::vector<std::uint8_t>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: FuzzSeeds <sprite corpus folder> <bitmap corpus folder>\n");
    return 2;
  }
  namespace test = palimor::test;
  const std::filesystem::path sprites = argv[1], bitmaps = argv[2];
  std::error_code code;
  std::filesystem::create_directories(sprites, code);
  std::filesystem::create_directories(bitmaps, code);
  const std::vector<palimor::BgrPixel> grid{{255, 0, 255}, {0, 0, 255}, {0, 255, 0},
                                            {255, 0, 0},   {7, 7, 7},   {255, 255, 255}};
  test::BitmapFields longHeader = test::FieldsFor(3, 2);
  longHeader.biSize = 124;  // as GIMP and ImageMagick write, rows at bfOffBits 138
  const bool ok = Write(sprites / "two-frames.spr", test::MakeTwoFrameFile()) &&
                  Write(sprites / "aux-12.spr", test::MakeAuxFile(12)) &&
                  Write(sprites / "aux-8.spr", test::MakeAuxFile(8)) &&
                  Write(bitmaps / "3x2.bmp", test::MakeBitmapFile(test::FieldsFor(3, 2), grid)) &&
                  Write(bitmaps / "2x3.bmp", test::MakeBitmapFile(test::FieldsFor(2, 3), grid)) &&
                  Write(bitmaps / "3x2-v5.bmp", test::MakeBitmapFile(longHeader, grid));
  if (!ok) std::fprintf(stderr, "FuzzSeeds: cannot write the corpora\n");
  return ok ? 0 : 1;
}
