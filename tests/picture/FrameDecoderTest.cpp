/*
 * Decodes hand-built sprite frames into an image and a mask bitmap and compares both with expected
 * colours, headers or errors. Row and Frame build the input without checking it, so the same
 * helpers also make the broken frames. test::Decode returns a pair by value, while the tests of
 * failure and reuse call DecodeFrame on a pair they keep. Expected cells come from literal
 * colours, from PixelToBgr or, for the large frames, from test::ReferenceDecode. Frame rows count
 * from the top and grid rows from the bottom, so frame row y is compared with grid row Height - 1
 * - y.
 */
#include "picture/FrameDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ConverterError.h"
#include "support/Failure.h"
#include "support/Pictures.h"
#include "support/Reference.h"

namespace palimor {
namespace {

using test::Decode;
using test::FailureOf;

constexpr BgrPixel M{255, 0, 255};  // the key colour
// Components are given in the order blue, green, red, so pure red has its 255 last.
constexpr BgrPixel Red{0, 0, 255};
constexpr BgrPixel Green{0, 255, 0};
constexpr BgrPixel Black{0, 0, 0};
constexpr BgrPixel White{255, 255, 255};

// Offset and Length count bytes, two for each position, while Pixels holds one 16-bit word per
// pixel: Row(2, 4) starts at position 1 and spans two pixels. Length is not checked against
// Pixels, so a test can pass too few or too many words.
FrameRow Row(std::int32_t Offset, std::int32_t Length, std::vector<std::uint16_t> Pixels = {}) {
  return FrameRow{Offset, Length, std::move(Pixels)};
}

// Rows stands for the frame rows Top to Bottom - 1, so a valid frame has Bottom - Top of them.
// Nothing here enforces that, and the refusal test passes frames that break it. The remaining
// fields of SpriteFrame are left as they are constructed.
SpriteFrame Frame(std::int32_t Width, std::int32_t Height, std::int32_t Top, std::int32_t Bottom,
                  std::vector<FrameRow> Rows) {
  SpriteFrame frame;
  frame.Width = Width;
  frame.Height = Height;
  frame.Top = Top;
  frame.Bottom = Bottom;
  frame.Rows = std::move(Rows);
  return frame;
}

// The frame of the worked example: 3 x 5, rows 1 to 3 stored.
SpriteFrame ThreeByFive() {
  // 0x83E0 and 0x03E0 are the same green; the first also has bit 15, the flag that turns the mask
  // white. Offset 6 is 2 x Width, the end of the row, and goes with a Length of 0.
  return Frame(3, 5, 1, 4, {Row(0, 2, {0x7C00}), Row(6, 0), Row(2, 4, {0x83E0, 0x03E0})});
}

// The row of a grid, left to right.
std::vector<BgrPixel> GridRow(const BitmapImage& Image, std::int32_t R) {
  return std::vector<BgrPixel>(Image.Row(R), Image.Row(R) + Image.Header.biWidth);
}

TEST(FrameDecoderTest, DecodesTheThreeByFiveExampleCellByCell) {
  const ImageMaskPair pair = Decode(ThreeByFive());
  struct Expected {
    std::int32_t GridRow;
    std::vector<BgrPixel> Image;
    std::vector<BgrPixel> Mask;
  };
  const Expected rows[] = {
      {4, {M, M, M}, {Black, Black, Black}},          // frame row 0, above the stored rows
      {3, {Red, M, M}, {Black, Black, Black}},        // frame row 1
      {2, {M, M, M}, {Black, Black, Black}},          // frame row 2, Length 0
      {1, {M, Green, Green}, {Black, White, Black}},  // frame row 3, Offset 2
      {0, {M, M, M}, {Black, Black, Black}},          // frame row 4, below the stored rows
  };
  // The sizes are asserted, not just expected: the loop below reads whole rows and must not run on
  // a grid that is too small.
  ASSERT_EQ(pair.Image.Grid.size(), 15u);
  ASSERT_EQ(pair.Mask.Grid.size(), 15u);
  for (const Expected& row : rows) {
    SCOPED_TRACE("grid row " + std::to_string(row.GridRow));
    EXPECT_EQ(GridRow(pair.Image, row.GridRow), row.Image);
    EXPECT_EQ(GridRow(pair.Mask, row.GridRow), row.Mask);
  }
  EXPECT_EQ(pair.Image.Header.biWidth, 3);
  EXPECT_EQ(pair.Image.Header.biHeight, 5);
  // Three pixels take 9 bytes, padded to 12, and five such rows make 60. The file size adds the 54
  // header bytes.
  EXPECT_EQ(pair.Image.Header.biSizeImage, 60);
  EXPECT_EQ(pair.Image.Header.bfSize, 114);
  // The mask is a 24-bit bitmap of the same size, so its header has to match in every field.
  EXPECT_EQ(pair.Mask.Header, pair.Image.Header);
}

TEST(FrameDecoderTest, FillsTheHeaderOfTheProgramsBitmaps) {
  struct Case {
    std::int32_t Width;
    std::int32_t Height;
    std::int32_t SizeImage;
    std::int32_t Size;
  };
  // SizeImage is 3 x Width rounded up to a multiple of 4, times Height. For 5 x 2 the 15 bytes
  // become 16, which gives 32 and a file of 86; for 4 x 4 the 12 bytes need no padding, which
  // gives 48 and 102.
  const Case cases[] = {
      {1, 1, 4, 58}, {3, 5, 60, 114}, {4, 4, 48, 102}, {5, 2, 32, 86}, {1, 7, 28, 82}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    // No row is stored, so the header can depend on Width and Height alone.
    const ImageMaskPair pair = Decode(Frame(c.Width, c.Height, 0, 0, {}));
    const BitmapHeader& header = pair.Image.Header;
    EXPECT_EQ(header.bfType[0], 'B');
    EXPECT_EQ(header.bfType[1], 'M');
    EXPECT_EQ(header.bfSize, c.Size);
    EXPECT_EQ(header.bfReserved, 0);
    EXPECT_EQ(header.bfOffBits, 54);
    EXPECT_EQ(header.biSize, 40);
    EXPECT_EQ(header.biWidth, c.Width);
    EXPECT_EQ(header.biHeight, c.Height);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, 0);
    EXPECT_EQ(header.biSizeImage, c.SizeImage);
    EXPECT_EQ(header.biXPelsPerMeter, 0);
    EXPECT_EQ(header.biYPelsPerMeter, 0);
    EXPECT_EQ(header.biClrUsed, 0);
    EXPECT_EQ(header.biClrImportant, 0);
    EXPECT_EQ(pair.Mask.Header, header);
  }
}

TEST(FrameDecoderTest, AFullFrameShowsEveryPixelAndItsFlag) {
  // 4 x 3, every position stored; the words run through colours with and without the flag.
  std::vector<FrameRow> rows;
  for (std::uint16_t y = 0; y < 3; ++y) {
    std::vector<std::uint16_t> pixels;
    for (std::uint16_t x = 0; x < 4; ++x) {
      // The flag alternates like a chessboard. The colour part reaches at most 4 x 0x1234 + 2 x
      // 0x0421 = 0x5112, so no carry gets into bit 15 and the flag stays as chosen.
      pixels.push_back(
          static_cast<std::uint16_t>(((x + y) % 2 ? 0x8000 : 0) + 0x1234 * (x + 1) + y * 0x0421));
    }
    rows.push_back(Row(0, 8, pixels));
  }
  rows[1].Pixels[2] = 0xFC1F;  // key colour with the flag: magenta over white
  rows[2].Pixels[0] = 0x7C1F;  // key colour without it: magenta over black
  const SpriteFrame frame = Frame(4, 3, 0, 3, rows);
  const ImageMaskPair pair = Decode(frame);
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 4; ++x) {
      SCOPED_TRACE("frame row " + std::to_string(y) + ", position " + std::to_string(x));
      const std::uint16_t p = frame.Rows[y].Pixels[x];
      // Height 3 puts frame row y into grid row 2 - y. The expected colour comes from PixelToBgr,
      // so this loop checks position and flag, not the colour conversion itself.
      EXPECT_EQ(pair.Image.At(2 - y, x), PixelToBgr(p));
      EXPECT_EQ(pair.Mask.At(2 - y, x), (p & 0x8000) ? White : Black);
    }
  }
  // The two key colour pixels are checked against literals: frame row 1 is grid row 1, and frame
  // row 2 is grid row 0.
  EXPECT_EQ(pair.Image.At(1, 2), M);
  EXPECT_EQ(pair.Mask.At(1, 2), White);
  EXPECT_EQ(pair.Image.At(0, 0), M);
  EXPECT_EQ(pair.Mask.At(0, 0), Black);
}

TEST(FrameDecoderTest, RowsWithoutPixelsAreKeyColourOverBlack) {
  const std::vector<BgrPixel> keyRow(3, M);
  const std::vector<BgrPixel> blackRow(3, Black);
  // No stored rows at all, at the top, in the middle and at the bottom.
  for (const std::int32_t edge : {0, 2, 4}) {
    SCOPED_TRACE("Top = Bottom = " + std::to_string(edge));
    // An empty range is accepted even with Top equal to Height, as for edge 4.
    const ImageMaskPair pair = Decode(Frame(3, 4, edge, edge, {}));
    EXPECT_EQ(pair.Image.Grid, std::vector<BgrPixel>(12, M));
    EXPECT_EQ(pair.Mask.Grid, std::vector<BgrPixel>(12, Black));
  }
  // A stored row of Length 0, whatever its Offset from 0 to 2 x Width.
  for (const std::int32_t offset : {0, 1, 2, 5, 6, 7, -4}) {
    SCOPED_TRACE("Offset " + std::to_string(offset));
    // Two offsets go beyond that range and still decode: 7 halves to position 3, the end of the
    // row, and -4 has no pixels to place. Offset 8 would be position 4 and is refused, as the test
    // of refused frames shows.
    const ImageMaskPair pair = Decode(Frame(3, 1, 0, 1, {Row(offset, 0)}));
    EXPECT_EQ(GridRow(pair.Image, 0), keyRow);
    EXPECT_EQ(GridRow(pair.Mask, 0), blackRow);
  }
}

TEST(FrameDecoderTest, PlacesEachStoredRowInItsGridRow) {
  // Width 2, Height 6, frame rows 1 to 3 stored, each with one pixel of its own colour.
  const SpriteFrame frame =
      Frame(2, 6, 1, 4, {Row(0, 2, {0x0001}), Row(2, 2, {0x0002}), Row(0, 4, {0x0003, 0x8004})});
  const ImageMaskPair pair = Decode(frame);
  // The first stored row (frame row Top) lands in grid row Height - 1 - Top, the last in
  // grid row Height - Bottom.
  EXPECT_EQ(GridRow(pair.Image, 4), (std::vector<BgrPixel>{PixelToBgr(1), M}));
  // Offset 2 is position 1, so position 0 keeps the key colour.
  EXPECT_EQ(GridRow(pair.Image, 3), (std::vector<BgrPixel>{M, PixelToBgr(2)}));
  // 0x8004 shows the colour of 0x0004: the flag goes to the mask and leaves the image alone.
  EXPECT_EQ(GridRow(pair.Image, 2), (std::vector<BgrPixel>{PixelToBgr(3), PixelToBgr(4)}));
  EXPECT_EQ(GridRow(pair.Mask, 2), (std::vector<BgrPixel>{Black, White}));
  // Grid rows 5, 1 and 0 are frame rows 0, 4 and 5, which lie outside the stored range.
  for (const std::int32_t empty : {0, 1, 5}) {
    EXPECT_EQ(GridRow(pair.Image, empty), (std::vector<BgrPixel>{M, M})) << empty;
  }
}

// The picture may depend on Width, Height, Top, Bottom and Rows alone. The other fields get values
// that contradict the frame, such as Right 1000 for a width of 3.
TEST(FrameDecoderTest, TheFieldsItDoesNotReadChangeNothing) {
  SpriteFrame changed = ThreeByFive();
  changed.Left = -7;
  changed.Right = 1000;
  changed.Marker = 1;
  changed.DataSize = -1;
  changed.LeadBytes.fill(0xEE);
  changed.Trailer.fill(0x11);
  const ImageMaskPair plain = Decode(ThreeByFive());
  const ImageMaskPair pair = Decode(changed);
  EXPECT_EQ(pair.Image, plain.Image);
  EXPECT_EQ(pair.Mask, plain.Mask);
}

TEST(FrameDecoderTest, OddOffsetsAndLengthsStayInsideTheRow) {
  struct Case {
    const char* Name;
    FrameRow Row;
    std::vector<BgrPixel> Image;
  };
  const BgrPixel a = PixelToBgr(0x0421);
  const BgrPixel b = PixelToBgr(0x0842);
  // Offset and Length are halved separately, each rounding down. Offset 5 with Length 1 shows the
  // difference: halving the end, 6, would give position 3 and one pixel from position 2, but
  // Length 1 alone halves to none. Words beyond the halved Length are ignored, as in the last
  // case, where 5 bytes give two pixels of three words.
  const Case cases[] = {
      {"Offset 1: from position 0", Row(1, 2, {0x0421}), {a, M, M}},
      {"Offset 3: from position 1", Row(3, 4, {0x0421, 0x0842}), {M, a, b}},
      {"Length 3: one pixel", Row(2, 3, {0x0421, 0x0842}), {M, a, M}},
      {"Offset 5, Length 1: no pixel", Row(5, 1, {0x0421}), {M, M, M}},
      {"Offset 3, Length 5: the last two", Row(3, 5, {0x0421, 0x0842, 0x0421}), {M, a, b}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ImageMaskPair pair = Decode(Frame(3, 1, 0, 1, {c.Row}));
    EXPECT_EQ(GridRow(pair.Image, 0), c.Image);
  }
}

TEST(FrameDecoderTest, RefusesFramesOutsideThePicture) {
  struct Case {
    const char* Name;
    SpriteFrame Frame;
    std::int32_t Number;
  };
  // One row matches Bottom - Top = 1, so the cases with Top -1 and Bottom 6 fail for their range
  // and not for a wrong number of rows.
  const std::vector<FrameRow> oneRow = {Row(0, 2, {0x7C00})};
  // Some cases sit right at a limit. Offset -1 would halve to position 0, so the sign has to be
  // tested before the division. The largest Offset would overflow if Length were added to it as a
  // 32-bit integer. At 32767 x 32767 each side is still allowed, but rows of 98304 bytes make
  // 3221127168 bytes, more than a signed 32-bit size can hold.
  const Case cases[] = {
      {"width 0", Frame(0, 5, 0, 0, {}), ErrSubscript},
      {"height 0", Frame(3, 0, 0, 0, {}), ErrSubscript},
      {"negative width", Frame(-3, 5, 0, 0, {}), ErrSubscript},
      {"Top below 0", Frame(3, 5, -1, 0, oneRow), ErrSubscript},
      {"Bottom above Height", Frame(3, 5, 5, 6, oneRow), ErrSubscript},
      {"Bottom below Top", Frame(3, 5, 3, 2, {}), ErrSubscript},
      {"fewer rows than Bottom - Top", Frame(3, 5, 1, 3, oneRow), ErrSubscript},
      {"a row past the last column", Frame(3, 5, 0, 1, {Row(2, 6, {1, 2, 3})}), ErrSubscript},
      {"Length 0 with an Offset past the row", Frame(3, 5, 0, 1, {Row(8, 0)}), ErrSubscript},
      {"an odd row one past the last column", Frame(3, 5, 0, 1, {Row(5, 5, {1, 2})}), ErrSubscript},
      {"a negative Offset with pixels", Frame(3, 5, 0, 1, {Row(-2, 2, {1})}), ErrSubscript},
      {"Offset -1 with pixels", Frame(3, 5, 0, 1, {Row(-1, 2, {1})}), ErrSubscript},
      {"fewer pixel words than Length promises", Frame(3, 5, 0, 1, {Row(0, 6, {1, 2})}),
       ErrSubscript},
      {"the largest Offset", Frame(3, 5, 0, 1, {Row(0x7FFFFFFF, 2, {1})}), ErrSubscript},
      {"width 32768", Frame(32768, 1, 0, 0, {}), ErrOverflow},
      {"height 32768", Frame(1, 32768, 0, 0, {}), ErrOverflow},
      {"a bitmap larger than bfSize can count", Frame(32767, 32767, 0, 0, {}), ErrOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A failure leaves the pair of an earlier frame as it was.
    ImageMaskPair pair = Decode(ThreeByFive());
    const ImageMaskPair before = pair;
    const ConverterError error = FailureOf([&] { DecodeFrame(c.Frame, pair); });
    EXPECT_EQ(error.Number, c.Number);
    // The decoder knows no file, so the source is the program's name.
    EXPECT_EQ(error.Source, "Palimor");
    EXPECT_EQ(error.Description, StandardText(c.Number));
    EXPECT_EQ(pair.Image, before.Image);
    EXPECT_EQ(pair.Mask, before.Mask);
  }
}

// Frames whose bitmaps the export gives in several pieces, stored rows in some of them: the
// pictures are those of the yardstick.
TEST(FrameDecoderTest, FramesOfSeveralPiecesGiveTheYardsticksPictures) {
  // Builds a frame whose rows differ in start, length and flags, so that a row put in the wrong
  // place shows up. Row y starts at position y % 3 and has (y * 7) % Width pixels, which can be
  // none.
  const auto band = [](std::int32_t Width, std::int32_t Height, std::int32_t Top,
                       std::int32_t Bottom) {
    std::vector<FrameRow> rows;
    for (std::int32_t y = Top; y < Bottom; ++y) {
      std::vector<std::uint16_t> pixels;
      for (std::int32_t x = 0; x < (y * 7) % Width; ++x) {
        // Within a row every fourth pixel has the flag. For the sizes used here x + y stays far
        // below 0x8000, so the others have none.
        pixels.push_back(static_cast<std::uint16_t>((x * 31 + y) % 4 == 0 ? 0x8000 | x : x + y));
      }
      rows.push_back(Row(2 * (y % 3), 2 * static_cast<std::int32_t>(pixels.size()), pixels));
      // Caps the run at the end of the row. In the frame of width 1024, row 146 has 1022 pixels
      // from position 2 and just fits.
      rows.back().Length = std::min(rows.back().Length, 2 * (Width - y % 3));
    }
    return Frame(Width, Height, Top, Bottom, std::move(rows));
  };
  // The first frame stores all its rows; the second leaves 50 rows above and 130 below to be
  // filled with the key colour.
  for (const SpriteFrame& frame : {band(1024, 171, 0, 171), band(1365, 300, 50, 170)}) {
    SCOPED_TRACE(std::to_string(frame.Width) + " x " + std::to_string(frame.Height));
    // With a single piece the test would pass without reaching the borders between pieces, so it
    // stops here.
    ASSERT_GT(BitmapPieceCount(frame.Width, frame.Height), 1);
    const ImageMaskPair pair = Decode(frame);
    const ImageMaskPair expected = test::ReferenceDecode(frame);
    EXPECT_EQ(pair.Image, expected.Image);
    EXPECT_EQ(pair.Mask, expected.Mask);
  }
}

TEST(FrameDecoderTest, ReusedPairsMatchFreshOnes) {
  ImageMaskPair pair;
  // The sizes shrink from 1200 cells to 15 and to 1, then grow to 14. The last frame stores no
  // rows, so the white left by 0xFFFF in both grids has to be overwritten with key colour and
  // black.
  const SpriteFrame frames[] = {
      Frame(40, 30, 5, 9, std::vector<FrameRow>(4, Row(2, 4, {0x8123, 0x0456}))),
      ThreeByFive(),
      Frame(1, 1, 0, 1, {Row(0, 2, {0xFFFF})}),
      Frame(7, 2, 0, 0, {}),
  };
  for (const SpriteFrame& frame : frames) {
    SCOPED_TRACE(std::to_string(frame.Width) + " x " + std::to_string(frame.Height));
    DecodeFrame(frame, pair);
    const ImageMaskPair fresh = Decode(frame);
    EXPECT_EQ(pair.Image, fresh.Image);
    EXPECT_EQ(pair.Mask, fresh.Mask);
  }
}

}  // namespace
}  // namespace palimor
