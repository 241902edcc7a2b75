// Well-formed sprite files for the tests of the commands and the front ends, made by the
// program's own encoder: every frame differs, and some pixels carry the mask flag.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/BitmapFile.h"
#include "picture/FrameEncoder.h"
#include "sprite/SpriteFile.h"
#include "sprite/SpriteWriter.h"

namespace palimor::test {

// A Width x Height picture with a few pixels of its own for each seed: key colour around a
// diagonal of colours, some of them over a white mask. The bottom left position is
// transparent for seeds 1 to Width - 1.
inline ImageMaskPair MakePictures(std::int32_t Width, std::int32_t Height, int Seed) {
  ImageMaskPair pair;
  pair.Image.Header = MakeBitmapHeader(Width, Height);
  pair.Mask.Header = pair.Image.Header;
  pair.Image.Grid.assign(static_cast<std::size_t>(Width * Height), KeyColourBgr);
  pair.Mask.Grid.assign(pair.Image.Grid.size(), BlackBgr);
  for (std::int32_t y = 0; y < Height; ++y) {
    const std::int32_t x = (y + Seed) % Width;
    pair.Image.At(y, x) = PixelToBgr(static_cast<SpritePixel>(0x1234 * (Seed + 1) + y));
    if ((y + Seed) % 3 == 0) pair.Mask.At(y, x) = WhiteBgr;
  }
  return pair;
}

// Frame Seed of MakeSprite: 3 to 6 positions wide, 2 to 4 high.
inline SpriteFrame MakeFrame(int Seed) {
  const ImageMaskPair pictures = MakePictures(3 + Seed % 4, 2 + Seed % 3, Seed);
  return EncodePictures(pictures.Image, &pictures.Mask);
}

// A sprite file without auxiliary section of FrameCount frames, MakeFrame(0) onwards.
inline SpriteFile MakeSprite(int FrameCount) {
  SpriteFile file;
  for (int i = 0; i < FrameCount; ++i) file.Frames.push_back(MakeFrame(i));
  file.Header.FrameTableStart = 12;
  file.Header.FrameDataStart = 12 + 4 * (FrameCount + 1);
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  return file;
}

// The bytes of MakeSprite(FrameCount) on file.
inline std::vector<std::uint8_t> MakeSpriteBytes(int FrameCount) {
  return SerializeSpriteFile(MakeSprite(FrameCount));
}

}  // namespace palimor::test
