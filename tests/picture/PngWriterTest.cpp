#include "picture/PngWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ConverterError.h"
#include "picture/BitmapFile.h"
#include "support/Bytes.h"
#include "support/Failure.h"
#include "support/PngBytes.h"
#include "support/PngReference.h"

namespace palimor {
namespace {

using test::FailureOf;
using Bytes = std::vector<std::uint8_t>;

// An image of random colours, in which a swap of channels or rows shows, and which compresses
// badly: a large one's PNG takes several pieces.
BitmapImage Noise(std::int32_t Width, std::int32_t Height) {
  BitmapImage image;
  image.Header = MakeBitmapHeader(Width, Height);
  std::uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1103515245 + 12345;
    return static_cast<std::uint8_t>(state >> 16);
  };
  for (std::int32_t i = 0; i < Width * Height; ++i) image.Grid.push_back({next(), next(), next()});
  return image;
}

// A mask whose white cells fall on every bit of a packed byte somewhere.
BitmapImage MaskOf(std::int32_t Width, std::int32_t Height) {
  BitmapImage mask;
  mask.Header = MakeBitmapHeader(Width, Height);
  for (std::int32_t y = 0; y < Height; ++y) {
    for (std::int32_t x = 0; x < Width; ++x) {
      mask.Grid.push_back((x * 3 + y * 5) % 7 < 3 ? WhiteBgr : BlackBgr);
    }
  }
  return mask;
}

// The chunks of a PNG file in order, and the fields of its IHDR.
struct PngLayout {
  std::vector<std::string> Chunks;  // their types: "IHDR", "IDAT", ..., "IEND"
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  int BitDepth = 0;
  int ColourType = 0;
  int Compression = 0;
  int Filter = 0;
  int Interlace = 0;
};
PngLayout LayoutOf(const Bytes& Png) {
  PngLayout layout;
  for (const test::PngChunk& chunk : test::PngChunksOf(Png)) {
    layout.Chunks.push_back(chunk.Type);
    if (chunk.Type != "IHDR" || chunk.Data.size() != 13) continue;
    const std::uint8_t* data = chunk.Data.data();
    layout.Width = test::BigEndian32(data);
    layout.Height = test::BigEndian32(data + 4);
    layout.BitDepth = data[8];
    layout.ColourType = data[9];
    layout.Compression = data[10];
    layout.Filter = data[11];
    layout.Interlace = data[12];
  }
  return layout;
}

// The picture of a PNG file as libpng reads it (the reference reader of the import); an empty
// one when libpng refuses the file.
BitmapImage PictureOf(const Bytes& Png, bool IsMask) {
  BitmapImage picture;
  if (const auto failure = test::ReferenceReadPng(Png, "written.png", IsMask, picture)) {
    ADD_FAILURE() << failure->Description;
    return {};
  }
  return picture;
}

Bytes FileOf(const BitmapImage& Picture) {
  Bytes bytes;
  SerializeBitmap(Picture, bytes);
  return bytes;
}

// Keeps what it is given, piece by piece; fails with a full disk at write FailAt (from 1).
class Collected final : public PngOutput {
 public:
  void Write(std::span<const std::uint8_t> Piece) override {
    if (++Writes == FailAt) throw ConverterError(ErrDiskFull, "Units-000.img.png", "Disk full");
    Sizes.push_back(Piece.size());
    Data.insert(Data.end(), Piece.begin(), Piece.end());
  }

  Bytes Data;
  std::vector<std::size_t> Sizes;
  int Writes = 0;
  int FailAt = 0;
};

TEST(PngWriterTest, WritesTheImageAsEightBitRgbAndTheMaskAsOneBitGreyTopRowFirst) {
  // Widths 1 to 9 and 17: every bitmap row pad and every length of a packed mask row's last
  // byte.
  const struct {
    std::int32_t Width, Height;
  } sides[] = {{1, 1}, {2, 3}, {3, 2}, {4, 1}, {5, 2}, {6, 4}, {7, 3}, {8, 2}, {9, 4}, {17, 5}};
  for (const auto& side : sides) {
    SCOPED_TRACE(std::to_string(side.Width) + " x " + std::to_string(side.Height));
    const struct {
      bool IsMask;
      BitmapImage Picture;
      int BitDepth, ColourType;
    } kinds[] = {{false, Noise(side.Width, side.Height), 8, PNG_COLOR_TYPE_RGB},
                 {true, MaskOf(side.Width, side.Height), 1, PNG_COLOR_TYPE_GRAY}};
    for (const auto& kind : kinds) {
      SCOPED_TRACE(kind.IsMask ? "mask" : "image");
      const Bytes png = PngOfBitmapFile(FileOf(kind.Picture), kind.IsMask);
      const PngLayout layout = LayoutOf(png);
      EXPECT_EQ(layout.Chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
      EXPECT_EQ(layout.Width, static_cast<std::uint32_t>(side.Width));
      EXPECT_EQ(layout.Height, static_cast<std::uint32_t>(side.Height));
      EXPECT_EQ(layout.BitDepth, kind.BitDepth);
      EXPECT_EQ(layout.ColourType, kind.ColourType);
      EXPECT_EQ(layout.Compression, 0);
      EXPECT_EQ(layout.Filter, 0);
      EXPECT_EQ(layout.Interlace, 0);
      EXPECT_EQ(PictureOf(png, kind.IsMask), kind.Picture);
    }
  }
}

// The longest rows and columns a bitmap may have, as lodepng's own tests try them.
TEST(PngWriterTest, WritesPicturesOfTheLargestSides) {
  for (const auto& [width, height] : {std::pair{MaxCount, 1}, std::pair{1, MaxCount}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const BitmapImage image = Noise(width, height);
    const BitmapImage mask = MaskOf(width, height);
    EXPECT_EQ(PictureOf(PngOfBitmapFile(FileOf(image), false), false), image);
    EXPECT_EQ(PictureOf(PngOfBitmapFile(FileOf(mask), true), true), mask);
  }
}

// A bitmap given in pieces, split anywhere behind its header, gives the file that it gives
// whole; one writer goes from bitmap to bitmap, larger and smaller, image and mask.
TEST(PngWriterTest, PiecesGiveTheFileOfTheWholeBitmap) {
  const BitmapImage image = Noise(301, 200);  // rows of 903 + 1 pad bytes
  const BitmapImage mask = MaskOf(301, 200);
  const Bytes imageFile = FileOf(image);
  const Bytes maskFile = FileOf(mask);
  const Bytes imagePng = PngOfBitmapFile(imageFile, false);
  const Bytes maskPng = PngOfBitmapFile(maskFile, true);
  const std::int64_t stride = RowStride(301);
  const struct {
    const char* Name;
    std::vector<std::size_t> Splits;  // the offsets where a piece ends
  } rows[] = {
      {"the header alone, then the rest", {54}},
      {"whole rows, as the decoder gives them", {54 + 50 * stride, 54 + 120 * stride}},
      {"in the middle of pixels and pads", {55, 1000, 1001, 90001}},
      {"one row each",
       [&] {
         std::vector<std::size_t> splits;
         for (std::int64_t r = 0; r < 200; ++r) splits.push_back(54 + r * stride);
         return splits;
       }()},
  };
  BitmapToPng writer;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    for (const bool isMask : {false, true}) {
      const Bytes& file = isMask ? maskFile : imageFile;
      Collected out;
      writer.Begin(isMask);
      std::size_t from = 0;
      for (const std::size_t to : row.Splits) {
        writer.Append(std::span(file).subspan(from, to - from), out);
        EXPECT_FALSE(writer.Complete());
        EXPECT_TRUE(out.Data.empty());
        from = to;
      }
      writer.Append(std::span(file).subspan(from), out);
      EXPECT_TRUE(writer.Complete());
      EXPECT_EQ(out.Data, isMask ? maskPng : imagePng);
    }
    // A small bitmap in one piece between the large ones.
    Collected small;
    writer.Begin(false);
    writer.Append(FileOf(Noise(3, 2)), small);
    EXPECT_EQ(PictureOf(small.Data, false), Noise(3, 2));
  }
  EXPECT_EQ(PictureOf(imagePng, false), image);
  EXPECT_EQ(PictureOf(maskPng, true), mask);
}

TEST(PngWriterTest, GivesItsBytesInFullPiecesButTheLast) {
  const BitmapImage image = Noise(700, 500);  // over 1 MiB of pixels
  Collected out;
  BitmapToPng writer;
  writer.Begin(false);
  writer.Append(FileOf(image), out);
  ASSERT_GE(out.Sizes.size(), 4u);
  for (std::size_t i = 0; i + 1 < out.Sizes.size(); ++i) EXPECT_EQ(out.Sizes[i], PngPieceBytes);
  EXPECT_GT(out.Sizes.back(), 0u);
  EXPECT_LE(out.Sizes.back(), PngPieceBytes);
  EXPECT_EQ(PictureOf(out.Data, false), image);
}

// The output's failure at its first, a middle and its last write reaches the caller as it
// was raised, and the writer takes the next bitmap as if nothing had happened.
TEST(PngWriterTest, AFailingOutputPassesItsFailureOnAndTheWriterGoesOn) {
  const BitmapImage image = Noise(700, 500);
  const Bytes file = FileOf(image);
  Collected clean;
  BitmapToPng writer;
  writer.Begin(false);
  writer.Append(file, clean);
  const int writes = clean.Writes;
  for (const int at : {1, writes / 2, writes}) {
    SCOPED_TRACE("failing at write " + std::to_string(at));
    Collected failing;
    failing.FailAt = at;
    writer.Begin(false);
    const ConverterError error = FailureOf([&] { writer.Append(file, failing); });
    EXPECT_EQ(error.Number, ErrDiskFull);
    EXPECT_EQ(error.Source, "Units-000.img.png");
    EXPECT_EQ(failing.Writes, at);
    EXPECT_FALSE(writer.Complete());

    Collected again;
    writer.Begin(false);
    writer.Append(file, again);
    EXPECT_EQ(again.Data, clean.Data);
  }
}

// The writer takes only what the frame decoder gives: anything else is a fault of its
// caller, 5, with nothing written.
TEST(PngWriterTest, RefusesBytesThatAreNoBitmapOfTheDecoder) {
  const Bytes good = FileOf(Noise(5, 3));
  const struct {
    const char* Name;
    std::function<void(Bytes&)> Change;
  } rows[] = {
      {"shorter than its header", [](Bytes& b) { b.resize(53); }},
      {"another signature", [](Bytes& b) { b[1] = 'X'; }},
      {"32 bits per pixel", [](Bytes& b) { b[28] = 32; }},
      {"a width of 0", [](Bytes& b) { test::PutInt32(b, 18, 0); }},
      {"a height above 32767", [](Bytes& b) { test::PutInt32(b, 22, MaxCount + 1); }},
      {"a top-down height", [](Bytes& b) { test::PutInt32(b, 22, -3); }},
      {"a file size other than its rows'", [](Bytes& b) { test::PutInt32(b, 2, 54 + 48 + 1); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Bytes bytes = good;
    row.Change(bytes);
    Collected out;
    BitmapToPng writer;
    writer.Begin(false);
    EXPECT_EQ(FailureOf([&] { writer.Append(bytes, out); }).Number, ErrInvalidArgument);
    EXPECT_EQ(out.Writes, 0);
  }

  // Bytes beyond the file's length, in the piece that would complete it or after it.
  for (const std::size_t first : {good.size() - 1, good.size()}) {
    SCOPED_TRACE(first);
    Collected out;
    BitmapToPng writer;
    writer.Begin(false);
    writer.Append(std::span(good).first(first), out);
    const Bytes rest = {1, 2};
    EXPECT_EQ(FailureOf([&] { writer.Append(rest, out); }).Number, ErrInvalidArgument);
  }
}

}  // namespace
}  // namespace palimor
