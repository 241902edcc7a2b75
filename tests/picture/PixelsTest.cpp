/*
 * Pins the arithmetic between 16-bit sprite words and 24-bit bitmap colours. A word holds five
 * bits each for red, green and blue below the flag 0x8000, and the flag travels separately, as
 * white or black in a mask picture. Tables fix single values in both directions, a loop over all
 * words proves that the way there and back loses nothing, and the last test fixes where a position
 * counts as transparent.
 */
#include "picture/Pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>

namespace palimor {
namespace {

// Pads to four digits, so a failing word such as 0x001F is shown in the form the tables use.
std::string Hex(unsigned Value) {
  std::ostringstream text;
  text << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << Value;
  return text.str();
}

// The conversions are usable at compile time.
static_assert(PixelToBgr(KeyColour) == BgrPixel{255, 0, 255});
static_assert(BgrToPixel(BgrPixel{255, 0, 255}) == KeyColour);
static_assert(FlagToMaskPixel(0x8000) == 0x7FFF);
// The lowest bit is enough: a mask word need not be white to set the flag.
static_assert(MaskToFlag(1) == 0x8000);

TEST(PixelsTest, PixelToBgrAndFlagToMaskPixelGiveTheKnownValues) {
  struct Case {
    SpritePixel Pixel;
    BgrPixel Colour;
    SpritePixel MaskWord;
  };
  // 0x4210 has level 16 in all three colours and gives 128, while 0x0421 has level 1 and gives 15.
  // The mask word follows the flag alone: 0x7C1F and 0xFC1F share a colour but give 0 and 0x7FFF.
  const Case cases[] = {
      {0x0000, {0, 0, 0}, 0},          {0x7FFF, {255, 255, 255}, 0},
      {0x7C1F, {255, 0, 255}, 0},      {0x8000, {0, 0, 0}, 0x7FFF},
      {0xFC1F, {255, 0, 255}, 0x7FFF}, {0x7C00, {0, 0, 255}, 0},
      {0x03E0, {0, 255, 0}, 0},        {0x001F, {255, 0, 0}, 0},
      {0x0421, {15, 15, 15}, 0},       {0x0842, {16, 16, 16}, 0},
      {0x4210, {128, 128, 128}, 0},    {0xFFFF, {255, 255, 255}, 0x7FFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.Pixel));
    const BgrPixel colour = PixelToBgr(c.Pixel);
    EXPECT_EQ(colour.Blue, c.Colour.Blue);
    EXPECT_EQ(colour.Green, c.Colour.Green);
    EXPECT_EQ(colour.Red, c.Colour.Red);
    EXPECT_EQ(FlagToMaskPixel(c.Pixel), c.MaskWord);
  }
  // The mask words become white and black.
  EXPECT_EQ(PixelToBgr(FlagToMaskPixel(0x8000)), WhiteBgr);
  // 0x7FFF is white as a colour but has no flag, so its mask is black.
  EXPECT_EQ(PixelToBgr(FlagToMaskPixel(0x7FFF)), BlackBgr);
}

TEST(PixelsTest, EachFiveBitLevelBecomesEightTimesItPlusSevenWhenOdd) {
  // Not bit replication: 1 gives 15 and 30 gives 240.
  const std::array<int, 32> levels = {0,   15,  16,  31,  32,  47,  48,  63,  64,  79,  80,
                                      95,  96,  111, 112, 127, 128, 143, 144, 159, 160, 175,
                                      176, 191, 192, 207, 208, 223, 224, 239, 240, 255};
  // Shifts the level into the low, middle and high five bits in turn, so each colour is checked on
  // its own. Level 3 gives 3 x 8 + 7 = 31.
  for (unsigned x = 0; x < 32; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(PixelToBgr(static_cast<SpritePixel>(x)).Blue, levels[x]);
    EXPECT_EQ(PixelToBgr(static_cast<SpritePixel>(x << 5)).Green, levels[x]);
    EXPECT_EQ(PixelToBgr(static_cast<SpritePixel>(x << 10)).Red, levels[x]);
  }
}

TEST(PixelsTest, BgrToPixelAndMaskToFlagGiveTheKnownValues) {
  struct Case {
    BgrPixel Colour;
    SpritePixel Pixel;
    SpritePixel Flag;
  };
  // Each byte is divided by 8 and rounded down. For 200, 100, 50 the levels are 25, 12 and 6, and
  // 6 x 1024 + 12 x 32 + 25 is 0x1999. Hence 248 and 255 give the same level, and 7 gives 0. The
  // flag column treats the colour as a mask, where any word but 0 sets the flag.
  const Case cases[] = {
      {{255, 0, 255}, 0x7C1F, 0x8000},
      {{248, 7, 248}, 0x7C1F, 0x8000},
      {{247, 0, 255}, 0x7C1E, 0x8000},
      {{255, 8, 255}, 0x7C3F, 0x8000},
      {{200, 100, 50}, 0x1999, 0x8000},
      {{255, 255, 255}, 0x7FFF, 0x8000},
      {{8, 0, 0}, 0x0001, 0x8000},
      {{0, 0, 8}, 0x0400, 0x8000},
      {{7, 7, 7}, 0, 0},
      {{0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Colour.Blue) + ", " + std::to_string(c.Colour.Green) + ", " +
                 std::to_string(c.Colour.Red));
    EXPECT_EQ(BgrToPixel(c.Colour), c.Pixel);
    EXPECT_EQ(MaskToFlag(BgrToPixel(c.Colour)), c.Flag);
  }
}

TEST(PixelsTest, EveryWordSurvivesTheWayToBitmapColoursAndBack) {
  // The counter must be wider than 16 bits: a 16-bit one would wrap to 0 after 0xFFFF and the loop
  // would not end.
  for (unsigned word = 0; word <= 0xFFFF; ++word) {
    const auto p = static_cast<SpritePixel>(word);
    const BgrPixel image = PixelToBgr(p);
    const BgrPixel mask = PixelToBgr(FlagToMaskPixel(p));
    // Colour alone, and colour with the flag as the import puts them together.
    ASSERT_EQ(BgrToPixel(image), p & 0x7FFF) << Hex(word);
    // For 0xFC1F the image gives back 0x7C1F and the white mask gives 0x8000, which join to the
    // word. ASSERT stops at the first bad word instead of reporting thousands.
    ASSERT_EQ(BgrToPixel(image) | MaskToFlag(BgrToPixel(mask)), p) << Hex(word);
    ASSERT_LE(BgrToPixel(mask), 0x7FFF) << Hex(word);
  }
}

TEST(PixelsTest, TransparencyNeedsKeyColourOverBlack) {
  struct Case {
    const char* Name;
    BgrPixel Image;
    BgrPixel Mask;
    bool Transparent;
  };
  // The limits are those of the five-bit levels: blue and red from 248 up are level 31, green and
  // the mask bytes up to 7 are level 0. The cases one step beyond, 247 and 8, change a single byte
  // each, except for the grey mask.
  const Case cases[] = {
      {"key colour over black", {255, 0, 255}, {0, 0, 0}, true},
      {"almost magenta over almost black", {249, 5, 250}, {3, 0, 6}, true},
      {"the edges of both tests", {248, 7, 248}, {7, 7, 7}, true},
      {"key colour over white", {255, 0, 255}, {255, 255, 255}, false},
      {"key colour over dark grey 8", {255, 0, 255}, {8, 8, 8}, false},
      {"key colour over one mask byte of 8", {255, 0, 255}, {0, 8, 0}, false},
      {"blue 247", {247, 0, 255}, {0, 0, 0}, false},
      {"green 8", {255, 8, 255}, {0, 0, 0}, false},
      {"red 247", {255, 0, 247}, {0, 0, 0}, false},
      {"black over black", {0, 0, 0}, {0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(IsTransparent(c.Image, c.Mask), c.Transparent);
  }
  // A stored key colour without the flag is painted like a position without a pixel and so
  // reads back as transparent; with the flag it is magenta over white and holds a pixel.
  EXPECT_TRUE(IsTransparent(PixelToBgr(0x7C1F), PixelToBgr(FlagToMaskPixel(0x7C1F))));
  EXPECT_FALSE(IsTransparent(PixelToBgr(0xFC1F), PixelToBgr(FlagToMaskPixel(0xFC1F))));
  // Grey 8 sets the flag, grey 7 does not.
  EXPECT_EQ(MaskToFlag(BgrToPixel({8, 8, 8})), MaskFlag);
  EXPECT_EQ(MaskToFlag(BgrToPixel({7, 7, 7})), 0);
}

}  // namespace
}  // namespace palimor
