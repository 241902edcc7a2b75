// The picture calls in one-shot form for the tests: each call with fresh buffers, as a
// caller that does not reuse them would make it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/BitmapFile.h"
#include "picture/FrameDecoder.h"
#include "picture/FrameEncoder.h"

namespace palimor::test {

inline BitmapImage ReadBitmap(const std::string& Path) {
  BitmapImage image;
  std::vector<std::uint8_t> buffer;
  ReadBitmapFile(Path, image, buffer);
  return image;
}

inline void WriteBitmap(const BitmapImage& Image, const std::string& Destination) {
  std::vector<std::uint8_t> buffer;
  WriteBitmapFile(Image, Destination, buffer);
}

inline ImageMaskPair Decode(const SpriteFrame& Frame) {
  ImageMaskPair pair;
  DecodeFrame(Frame, pair);
  return pair;
}

inline SpriteFrame EncodeFiles(const std::string& ImagePath, const std::string& MaskPath) {
  EncoderBuffers buffers;
  return EncodeFrame(ImagePath, MaskPath, buffers);
}

}  // namespace palimor::test
