// The program's picture calls in one-shot form for the tests: each call with fresh buffers and
// a fresh encoder, as a caller that does not reuse them would make it, and the bitmap files
// read and written as plain bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture/BitmapFile.h"
#include "picture/FrameDecoder.h"
#include "picture/FrameEncoder.h"
#include "sprite/SpriteFile.h"
#include "sprite/SpriteReader.h"
#include "sprite/SpriteWriter.h"
#include "support/TempFolder.h"

namespace palimor::test {

// The picture in the bitmap file at Path, as ParseBitmapFile reads it.
inline BitmapImage ReadBitmap(const std::string& Path) {
  BitmapImage image;
  ParseBitmapFile(ReadBytes(Path), Path, image);
  return image;
}

// Image as a bitmap file at Destination (SerializeBitmap).
inline void WriteBitmap(const BitmapImage& Image, const std::string& Destination) {
  std::vector<std::uint8_t> bytes;
  SerializeBitmap(Image, bytes);
  WriteBytes(Destination, bytes);
}

inline ImageMaskPair Decode(const SpriteFrame& Frame) {
  ImageMaskPair pair;
  DecodeFrame(Frame, pair);
  return pair;
}

// The bytes of a frame as SerializeSpriteFile writes it.
inline std::vector<std::uint8_t> FrameBytes(const SpriteFrame& Frame) {
  SpriteFile file;
  file.Frames.push_back(Frame);
  file.Header.FrameTableStart = 12;
  file.Header.FrameDataStart = 20;  // behind the table of two offsets
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  const std::vector<std::uint8_t> bytes = SerializeSpriteFile(file);
  return std::vector<std::uint8_t>(bytes.begin() + 20, bytes.end());
}

// A FrameOutput that keeps what it is given.
class CollectedFrame final : public FrameOutput {
 public:
  void Append(std::span<const std::uint8_t> Piece) override {
    Data.insert(Data.end(), Piece.begin(), Piece.end());
  }
  void Overwrite(std::int64_t Position, std::span<const std::uint8_t> Piece) override {
    ASSERT_LE(Position + static_cast<std::int64_t>(Piece.size()),
              static_cast<std::int64_t>(Data.size()));
    std::copy(Piece.begin(), Piece.end(), Data.begin() + Position);
  }
  std::int64_t Position() const override { return static_cast<std::int64_t>(Data.size()); }

  std::vector<std::uint8_t> Data;
};

// The frame that the import makes of the image bitmap at ImagePath and the mask bitmap at
// MaskPath (EncodeFrameInto), with its failures, read back as a record.
inline SpriteFrame EncodeFiles(const std::string& ImagePath, const std::string& MaskPath) {
  PairEncoder encoder;
  CollectedFrame out;
  EncodeFrameInto(ImagePath, MaskPath, encoder, out);
  return ParseSpriteFrame(out.Data, ImagePath);
}

}  // namespace palimor::test
