/*
 * Checks how an image and an optional mask become a sprite frame, and which file a failure is
 * blamed on. Small pictures are built from rows and encoded in memory, or written to a temporary
 * folder and encoded from their paths; the resulting rows, bounds and sizes are compared with
 * fixed values. The last test closes the circle: seeded random pictures are encoded, decoded to
 * files and encoded again, which must give the same bytes. Row offsets and lengths are in bytes,
 * two per position, while Left and Right count positions and Top and Bottom count rows.
 */
#include "picture/FrameEncoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/ConverterError.h"
#include "picture/FrameDecoder.h"
#include "support/BitmapBytes.h"
#include "support/Failure.h"
#include "support/Pictures.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using test::Decode;
using test::EncodeFiles;
using test::FailureOf;
using test::WriteBitmap;

using test::TempFolder;
using Cells = std::vector<BgrPixel>;

constexpr BgrPixel M{255, 0, 255};  // the key colour
// The bytes stand in the order blue, green, red, so the 255 of Red comes last; its word is 0x7C00.
constexpr BgrPixel Red{0, 0, 255};
constexpr BgrPixel Green{0, 255, 0};
constexpr BgrPixel Black{0, 0, 0};
constexpr BgrPixel White{255, 255, 255};

// A picture from its rows, top row first (the grid keeps the bottom row first).
BitmapImage Picture(const std::vector<Cells>& RowsFromTop) {
  // There must be at least one row, as front() of an empty vector is undefined. The width comes
  // from the first row alone, so a row of another length would make the grid disagree with the
  // header.
  const auto width = static_cast<std::int32_t>(RowsFromTop.front().size());
  const auto height = static_cast<std::int32_t>(RowsFromTop.size());
  BitmapImage image;
  image.Header = MakeBitmapHeader(width, height);
  for (auto row = RowsFromTop.rbegin(); row != RowsFromTop.rend(); ++row) {
    image.Grid.insert(image.Grid.end(), row->begin(), row->end());
  }
  return image;
}

// The 3 x 5 picture and its mask: red at (0, 1), green at (1, 3) and (2, 3), the green at
// (1, 3) over white.
BitmapImage ThreeByFiveImage() {
  return Picture({{M, M, M}, {Red, M, M}, {M, M, M}, {M, Green, Green}, {M, M, M}});
}
// White at (1, 3) sets the flag 0x8000 on the first green only: the two greens encode to 0x83E0
// and 0x03E0.
BitmapImage ThreeByFiveMask() {
  const Cells black(3, Black);
  return Picture({black, black, black, {Black, White, Black}, black});
}

// Holds for a picture with rows as well as for one without: the lead bytes and the trailer are
// zeros and the marker is fixed, whatever the pixels are.
void ExpectEncoderConstants(const SpriteFrame& Frame) {
  // The extra parentheses are needed: the comma between the template arguments would otherwise
  // split the macro's argument in two.
  EXPECT_EQ(Frame.LeadBytes, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(Frame.Trailer, (std::array<std::uint8_t, 10>{}));
  EXPECT_EQ(Frame.Marker, 253);
}

// Each case is a picture of a single row, so the run, Left and Right can be read straight from the
// positions.
TEST(FrameEncoderTest, EncodesRowsToTheirRunOfPixels) {
  const BgrPixel nearMagenta{249, 5, 250};
  const BgrPixel nearBlack{3, 0, 6};
  const BgrPixel grey8{8, 8, 8};
  // Offset is twice the number of transparent positions before the first pixel, Length twice the
  // number of positions from the first pixel to the last. For red over white one position is
  // skipped and one is kept, giving 2 and 2, and the white mask adds 0x8000 to 0x7C00, giving
  // 0xFC00.
  struct Case {
    const char* Name;
    Cells Image;
    Cells Mask;
    std::int32_t Offset;
    std::int32_t Length;
    std::vector<std::uint16_t> Pixels;
  };
  const Cells black4(4, Black);
  // Key colour over black is cut off only at the two ends of a row. Between red at 1 and green at
  // 3 it is stored as the plain word 0x7C1F, so that run has three words and Length 6. Over a mask
  // that sets the flag, key colour is a pixel itself, 0xFC1F, and can start or end a run.
  const Case cases[] = {
      {"red over white", {M, Red, M, M}, {Black, White, Black, Black}, 2, 2, {0xFC00}},
      {"red over black", {M, Red, M, M}, black4, 2, 2, {0x7C00}},
      {"all key colour", {M, M, M, M}, black4, 8, 0, {}},
      {"key colour over white", {M, M, M, M}, {Black, White, Black, Black}, 2, 2, {0xFC1F}},
      {"key colour inside the run", {M, Red, M, Green}, black4, 2, 6, {0x7C00, 0x7C1F, 0x03E0}},
      {"almost magenta over almost black is transparent",
       {nearMagenta, Red, M, M},
       {nearBlack, Black, Black, nearBlack},
       2,
       2,
       {0x7C00}},
      {"a mask of grey 8 holds a pixel",
       {M, M, M, M},
       {Black, Black, Black, grey8},
       6,
       2,
       {0xFC1F}},
      {"only the first position", {Red, M, M, M}, black4, 0, 2, {0x7C00}},
      {"only the last position", {M, M, M, Green}, black4, 6, 2, {0x03E0}},
      {"one position with a pixel", {Green}, {Black}, 0, 2, {0x03E0}},
      {"one transparent position", {M}, {Black}, 2, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const BitmapImage mask = Picture({c.Mask});
    const SpriteFrame frame = EncodePictures(Picture({c.Image}), &mask);
    if (c.Length == 0) {
      // A row without pixels is dropped at the picture's edge.
      EXPECT_TRUE(frame.Rows.empty());
      // With no row kept, Top ends up at the height, here 1.
      EXPECT_EQ(frame.Top, 1);
      continue;
    }
    ASSERT_EQ(frame.Rows.size(), 1u);
    EXPECT_EQ(frame.Rows[0].Offset, c.Offset);
    EXPECT_EQ(frame.Rows[0].Length, c.Length);
    EXPECT_EQ(frame.Rows[0].Pixels, c.Pixels);
    // Bytes are halved to get positions, and Right is one past the last pixel: Offset 2 and Length
    // 6 give Left 1 and Right 4.
    EXPECT_EQ(frame.Left, c.Offset / 2);
    EXPECT_EQ(frame.Right, (c.Offset + c.Length) / 2);
  }
}

// Runs the same picture through memory and through files, so that the two ways in cannot drift
// apart.
TEST(FrameEncoderTest, EncodesTheThreeByFivePictureWithAndWithoutItsMask) {
  TempFolder folder;
  const std::string imagePath = folder.Path("pic-000.img.bmp");
  const std::string maskPath = folder.Path("pic-000.msk.bmp");
  WriteBitmap(ThreeByFiveImage(), imagePath);

  struct Case {
    const char* Name;
    bool WithMask;
    std::vector<std::uint16_t> LastPixels;
  };
  const Case cases[] = {{"with mask", true, {0x83E0, 0x03E0}},
                        {"without mask", false, {0x03E0, 0x03E0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.WithMask) {
      WriteBitmap(ThreeByFiveMask(), maskPath);
    } else {
      // The case before left its mask file here. It has to go, since the same mask path is passed
      // again and its absence is what makes EncodeFiles encode the image alone.
      std::filesystem::remove(maskPath);
    }
    const BitmapImage mask = ThreeByFiveMask();
    const SpriteFrame inMemory = EncodePictures(ThreeByFiveImage(), c.WithMask ? &mask : nullptr);
    const SpriteFrame frame = EncodeFiles(imagePath, maskPath);
    // Compares the whole frames first; the checks below then pin the values both must have.
    EXPECT_EQ(frame, inMemory);
    EXPECT_EQ(frame.Width, 3);
    EXPECT_EQ(frame.Height, 5);
    EXPECT_EQ(frame.Left, 0);
    EXPECT_EQ(frame.Top, 1);
    EXPECT_EQ(frame.Right, 3);
    // Rows 0 and 4 are empty and dropped, leaving rows 1 to 3. Bottom is one past the last kept
    // row, hence 4.
    EXPECT_EQ(frame.Bottom, 4);
    EXPECT_EQ(frame.DataSize, 40);  // (8 + 2) + (8 + 0) + (8 + 4) + 10
    ExpectEncoderConstants(frame);
    // The middle row has no pixel but lies between two that do, so it stays, with Length 0 and all
    // three positions skipped: Offset 2 x 3 = 6.
    const std::vector<FrameRow> rows = {{0, 2, {0x7C00}}, {6, 0, {}}, {2, 4, c.LastPixels}};
    EXPECT_EQ(frame.Rows, rows);
    // It is the frame whose decoding gives the picture back.
    const ImageMaskPair pair = Decode(frame);
    EXPECT_EQ(pair.Image.Grid, ThreeByFiveImage().Grid);
    // Without a mask no flag is set, so the decoded mask has no white at (1, 3) and would differ
    // from the drawn one.
    if (c.WithMask) {
      EXPECT_EQ(pair.Mask.Grid, ThreeByFiveMask().Grid);
    }
  }
}

TEST(FrameEncoderTest, APictureWithoutPixelsHasNoRows) {
  TempFolder folder;
  const std::string imagePath = folder.Path("key.img.bmp");
  WriteBitmap(Picture({{M, M}, {M, M}}), imagePath);
  // A folder of the mask's name is no mask.
  std::filesystem::create_directory(folder.Path("key.msk.bmp"));
  const SpriteFrame frame = EncodeFiles(imagePath, folder.Path("key.msk.bmp"));
  EXPECT_EQ(frame.Width, 2);
  EXPECT_EQ(frame.Height, 2);
  // With no run to narrow them the bounds stay crossed: Left is the width 2 and Right is 0, so
  // Right - Left is negative here and must not be taken for a width. Top and Bottom both equal the
  // height.
  EXPECT_EQ(frame.Left, 2);
  EXPECT_EQ(frame.Top, 2);
  EXPECT_EQ(frame.Right, 0);
  EXPECT_EQ(frame.Bottom, 2);
  // Only the fixed 10 bytes remain, as each kept row would add 8 plus its Length.
  EXPECT_EQ(frame.DataSize, 10);
  EXPECT_TRUE(frame.Rows.empty());
  ExpectEncoderConstants(frame);
}

TEST(FrameEncoderTest, DropsEmptyRowsAtTheEdgesOnlyAndBoundsTheRuns) {
  // 5 x 6: empty rows at the top, the bottom and in between; runs from 1 to 3 and 2 to 5.
  const Cells empty(5, M);
  const SpriteFrame frame = EncodePictures(
      Picture({empty, empty, {M, Red, Red, Red, M}, empty, {M, M, Green, M, Green}, empty}),
      nullptr);
  EXPECT_EQ(frame.Top, 2);
  EXPECT_EQ(frame.Bottom, 5);
  // The runs start at 1 and 2 and end before 4 and 5. Left is the smaller start and Right the
  // larger end, so neither row alone gives both bounds.
  EXPECT_EQ(frame.Left, 1);
  EXPECT_EQ(frame.Right, 5);
  ASSERT_EQ(frame.Rows.size(), 3u);
  // The parentheses keep the commas inside the braces from being read as further macro arguments.
  EXPECT_EQ(frame.Rows[1], (FrameRow{10, 0, {}}));  // the empty row inside: Offset 2 x Width
  EXPECT_EQ(frame.Rows[2], (FrameRow{4, 6, {0x03E0, 0x7C1F, 0x03E0}}));
  EXPECT_EQ(frame.DataSize, 10 + (8 + 6) + (8 + 0) + (8 + 6));
}

TEST(FrameEncoderTest, ARowMayStartWithAtMost16383TransparentPositions) {
  Cells image(16384, M);
  // Encodes the first N positions as a row of their own. The image is captured by reference, so
  // the changes made to its last position below take effect in later calls.
  const auto first = [&](std::size_t N) {
    return EncodePictures(Picture({Cells(image.begin(), image.begin() + N)}), nullptr);
  };
  // 16383 transparent positions: the largest Offset, in a row without pixels too.
  EXPECT_TRUE(first(16383).Rows.empty());
  // The pixel is now the 16384th position, with 16383 transparent ones before it: Offset 2 x 16383
  // = 32766.
  image[16383] = Red;
  ASSERT_EQ(first(16384).Rows.size(), 1u);
  EXPECT_EQ(first(16384).Rows[0].Offset, 32766);
  EXPECT_EQ(first(16384).Rows[0].Length, 2);
  // One more transparent position would need Offset 32768, above 32767, the largest signed 16-bit
  // value. The row has no pixels and would be dropped at the edge, yet the overflow is still
  // reported.
  image[16383] = M;
  const ConverterError error = FailureOf([&] { first(16384); });
  EXPECT_EQ(error.Number, ErrOverflow);
  EXPECT_EQ(error.Source, "Palimor");

  // Through the import the failure names the image.
  TempFolder folder;
  const std::string imagePath = folder.Path("wide.img.bmp");
  BitmapImage wide;
  wide.Header = MakeBitmapHeader(16384, 1);
  // The last position holds the key colour again, so this is the row that has just failed in
  // memory.
  wide.Grid = image;
  WriteBitmap(wide, imagePath);
  const ConverterError named = FailureOf([&] { EncodeFiles(imagePath, folder.Path("none")); });
  EXPECT_EQ(named.Number, ErrOverflow);
  EXPECT_EQ(named.Source, imagePath);
}

TEST(FrameEncoderTest, FailuresNameTheFileConcerned) {
  TempFolder folder;
  const std::string image = folder.Path("a.img.bmp");
  const std::string mask = folder.Path("a.msk.bmp");
  const std::string badImage = folder.Path("bad.img.bmp");
  const std::string badMask = folder.Path("bad.msk.bmp");
  const std::string sixteenBit = folder.Path("sixteen.bmp");
  WriteBitmap(ThreeByFiveImage(), image);
  // A file with its first two letters in lower case must be refused, so the check of the signature
  // is case-sensitive.
  std::vector<std::uint8_t> bytes = test::MakeBitmapFile(test::FieldsFor(3, 5), {});
  bytes[0] = 'b';
  bytes[1] = 'm';
  test::WriteBytes(badImage, bytes);
  test::WriteBytes(badMask, bytes);
  test::BitmapFields sixteen = test::FieldsFor(3, 5);
  sixteen.biBitCount = 16;
  test::WriteBytes(sixteenBit, test::MakeBitmapFile(sixteen, {}));
  // Overwrites the one mask file the mismatch cases share, which is why each of them writes its
  // own size just before encoding. The last size written, 1 x 1, is still there for the case of
  // the missing image, whose error must come first.
  const auto writeMask = [&](std::int32_t Width, std::int32_t Height) {
    BitmapImage picture;
    picture.Header = MakeBitmapHeader(Width, Height);
    picture.Grid.assign(static_cast<std::size_t>(Width * Height), Black);
    WriteBitmap(picture, mask);
  };

  struct Case {
    const char* Name;
    std::function<void()> Prepare;
    std::string ImagePath;
    std::string MaskPath;
    std::int32_t Number;
    std::string Source;
    std::string Description = "";  // empty: the number's standard text
  };
  const std::string NotBM = "Invalid bitmap file: the file does not start with \"BM\".";
  const Case cases[] = {
      {"mask differs in width", [&] { writeMask(4, 5); }, image, mask, ErrMaskMismatch, image},
      {"mask differs in height", [&] { writeMask(3, 4); }, image, mask, ErrMaskMismatch, image},
      {"mask differs in both", [&] { writeMask(1, 1); }, image, mask, ErrMaskMismatch, image},
      {"mask is not a bitmap", [] {}, image, badMask, ErrInvalidBitmap, badMask, NotBM},
      {"mask is 16-bit", [] {}, image, sixteenBit, ErrNotTrueColour, sixteenBit,
       "Not a true color bitmap: 16 bits per pixel. Save it as a 24-bit (or 32-bit) BMP and "
       "import again."},
      {"image and mask are bad: the image is read first", [] {}, badImage, badMask,
       ErrInvalidBitmap, badImage, NotBM},
      {"image is missing", [] {}, folder.Path("none.img.bmp"), mask, ErrFileNotFound,
       folder.Path("none.img.bmp")},
#ifndef _WIN32
      // Whether the mask is there could not be found out (a link to itself, which cannot be
      // resolved): no reason to import the image without it.
      {"mask cannot be checked",
       [&] { std::filesystem::create_symlink("loop.msk.bmp", folder.Path("loop.msk.bmp")); }, image,
       folder.Path("loop.msk.bmp"), ErrPathFileAccess, image},
#endif
  };
  // Sharing one encoder also shows that a failed pair leaves nothing behind that changes the error
  // of the next.
  PairEncoder encoder;  // reused, as the import reuses it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Prepare();
    test::CollectedFrame out;
    const ConverterError error =
        FailureOf([&] { EncodeFrameInto(c.ImagePath, c.MaskPath, encoder, out); });
    // A size mismatch is reported against the image, while a mask that cannot be read as a bitmap
    // is reported against the mask itself.
    EXPECT_EQ(error.Number, c.Number);
    EXPECT_EQ(error.Source, c.Source);
    EXPECT_EQ(error.Description, c.Description.empty() ? StandardText(c.Number) : c.Description);
  }
  // In memory the mismatch names no file yet.
  const BitmapImage small = Picture({{M}});
  const ConverterError error = FailureOf([&] { EncodePictures(ThreeByFiveImage(), &small); });
  EXPECT_EQ(error.Number, ErrMaskMismatch);
  EXPECT_EQ(error.Source, "Palimor");
}

// A picture with transparent edges and holes, some pixels flagged, from a fixed seed.
ImageMaskPair RandomPictures(std::int32_t Width, std::int32_t Height, std::mt19937& Random) {
  ImageMaskPair pair;
  pair.Image.Header = MakeBitmapHeader(Width, Height);
  pair.Mask.Header = pair.Image.Header;
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 9);
  for (std::int32_t i = 0; i < Width * Height; ++i) {
    // Of the ten kinds, 0 to 4 give a transparent position, 5 to 7 a colour over black and 8 and 9
    // a colour over a random mask colour. A random mask colour with all bytes below 8 still leaves
    // the flag clear.
    const int k = kind(Random);
    if (k < 5) {  // transparent
      pair.Image.Grid.push_back(M);
      pair.Mask.Grid.push_back(Black);
    } else {
      // Braces evaluate their parts from left to right, so the draws come in a fixed order. The
      // distributions may still give other numbers with another standard library, so expected
      // values must not be written down from these pictures.
      pair.Image.Grid.push_back(BgrPixel{static_cast<std::uint8_t>(byte(Random)),
                                         static_cast<std::uint8_t>(byte(Random)),
                                         static_cast<std::uint8_t>(byte(Random))});
      pair.Mask.Grid.push_back(k < 8 ? Black
                                     : BgrPixel{static_cast<std::uint8_t>(byte(Random)),
                                                static_cast<std::uint8_t>(byte(Random)),
                                                static_cast<std::uint8_t>(byte(Random))});
    }
  }
  return pair;
}

// Frames are compared, not pictures, because the first encoding drops the low three bits of each
// colour byte. After that nothing more is lost: 200 becomes level 25, decodes to 207 and encodes
// to 25 again.
TEST(FrameEncoderTest, EncodingTheDecodedFramesFilesGivesTheSameFrame) {
  TempFolder folder;
  const std::string imagePath = folder.Path("f.img.bmp");
  const std::string maskPath = folder.Path("f.msk.bmp");
  std::mt19937 random(20240607);
  PairEncoder encoder;  // reused, as the import reuses it
  ImageMaskPair decoded;
  // Small sizes follow large ones, 2 x 1 right after 64 x 48, so that anything left over in the
  // reused encoder, the decoded pair or the overwritten files would show.
  const std::array<std::array<std::int32_t, 2>, 9> sizes = {
      {{1, 1}, {1, 4}, {2, 3}, {3, 5}, {4, 2}, {5, 7}, {64, 48}, {2, 1}, {13, 9}}};
  for (const auto& [width, height] : sizes) {
    for (int repeat = 0; repeat < 3; ++repeat) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " #" +
                   std::to_string(repeat));
      const ImageMaskPair pictures = RandomPictures(width, height, random);
      const SpriteFrame frame = EncodePictures(pictures.Image, &pictures.Mask);
      DecodeFrame(frame, decoded);
      WriteBitmap(decoded.Image, imagePath);
      WriteBitmap(decoded.Mask, maskPath);
      test::CollectedFrame out;
      EncodeFrameInto(imagePath, maskPath, encoder, out);
      EXPECT_EQ(out.Data, test::FrameBytes(frame));
    }
  }
  // Encoding must leave no further file next to the two bitmaps.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"f.img.bmp", "f.msk.bmp"}));
}

}  // namespace
}  // namespace palimor
