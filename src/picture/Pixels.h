// The 16-bit sprite pixel, the 3-byte bitmap pixel, the key colour, the four conversions
// between them and the alpha rule. All are pure functions and cannot fail.
//
// SpritePixel bits: 15 MaskFlag, 14-10 red, 9-5 green, 4-0 blue (five bits each).
#pragma once

#include <array>
#include <cstdint>

namespace palimor {

using SpritePixel = std::uint16_t;

inline constexpr SpritePixel MaskFlag = 0x8000;
inline constexpr SpritePixel ColourBits = 0x7FFF;
// Magenta: the colour of positions that hold no sprite pixel.
inline constexpr SpritePixel KeyColour = 0x7C1F;
// The mask words before conversion: white where MaskFlag is set, black elsewhere.
inline constexpr SpritePixel MaskWhite = 0x7FFF;
inline constexpr SpritePixel MaskBlack = 0;

// The 3-byte pixel of a 24-bit bitmap, in file order.
struct BgrPixel {
  std::uint8_t Blue = 0;
  std::uint8_t Green = 0;
  std::uint8_t Red = 0;

  bool operator==(const BgrPixel&) const = default;
};

namespace detail {
// A 5-bit level x becomes 8x for even x and 8x + 7 for odd x (not bit replication: 1 gives
// 15, 30 gives 240).
constexpr std::uint8_t ExpandLevel(unsigned x) {
  return static_cast<std::uint8_t>(x * 8 + (x % 2) * 7);
}
}  // namespace detail

constexpr BgrPixel PixelToBgr(SpritePixel Pixel) {
  const unsigned colour = Pixel & ColourBits;
  return BgrPixel{detail::ExpandLevel(colour & 0x1F), detail::ExpandLevel((colour >> 5) & 0x1F),
                  detail::ExpandLevel((colour >> 10) & 0x1F)};
}

constexpr SpritePixel FlagToMaskPixel(SpritePixel Pixel) {
  return (Pixel & MaskFlag) != 0 ? MaskWhite : MaskBlack;
}

// Only the top five bits of each byte count; bit 15 of the result is always clear.
constexpr SpritePixel BgrToPixel(BgrPixel Colour) {
  return static_cast<SpritePixel>(((Colour.Red >> 3) << 10) | ((Colour.Green >> 3) << 5) |
                                  (Colour.Blue >> 3));
}

constexpr SpritePixel MaskToFlag(SpritePixel MaskColour) {
  return MaskColour != 0 ? MaskFlag : SpritePixel{0};
}

inline constexpr BgrPixel KeyColourBgr = PixelToBgr(KeyColour);
inline constexpr BgrPixel BlackBgr{0, 0, 0};
inline constexpr BgrPixel WhiteBgr{255, 255, 255};

// A position of an image/mask pair holds no sprite pixel when its image colour is the key
// colour and its mask colour is black, both after BgrToPixel.
constexpr bool IsTransparent(BgrPixel Image, BgrPixel Mask) {
  return BgrToPixel(Image) == KeyColour && BgrToPixel(Mask) == 0;
}

// The alpha rule of the pictures that carry alpha: a position whose alpha is 0 holds no
// colour. In the image it reads as the key colour, so that it is transparent unless the
// mask flags it; in the mask it reads as black, no flag (an erased mask position is not
// painted white). Any other alpha keeps the colour as stored. AlphaZero says that the
// position's alpha is 0.
constexpr SpritePixel ImagePixel(BgrPixel Colour, bool AlphaZero) {
  return AlphaZero ? KeyColour : BgrToPixel(Colour);
}
constexpr SpritePixel MaskPixelFlag(BgrPixel Colour, bool AlphaZero) {
  return AlphaZero ? SpritePixel{0} : MaskToFlag(BgrToPixel(Colour));
}

}  // namespace palimor
