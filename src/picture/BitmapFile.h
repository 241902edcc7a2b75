// The 24-bit bitmap file as the program writes it, the other forms it accepts (see
// ParseBitmapFile), and the two pictures of one sprite frame. The export uses MakeBitmapHeader
// and BitmapHeaderBytes; the import uses LocateDirectRows, and ParseBitmapFile for a bitmap
// that it cannot read from the file's bytes as they lie (one with a colour table); the other
// forms read and write pictures in memory for tests and tools.
//
// Layout, all numbers little-endian, a 54-byte header then the pixel rows:
//   0  bfType "BM"          2  bfSize (the file's length)   6  bfReserved (two 16-bit words)
//   10 bfOffBits (rows)     14 biSize (info header length)  18 biWidth   22 biHeight
//   26 biPlanes (16 bit)    28 biBitCount (16 bit, 24)      30 biCompression (0)
//   34 biSizeImage          38 biXPelsPerMeter  42 biYPelsPerMeter  46 biClrUsed
//   50 biClrImportant
// Rows are stored bottom row first, each biWidth pixels of Blue, Green, Red, padded with
// zero bytes to a multiple of 4 bytes (the stride).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture/Pixels.h"

namespace palimor {

inline constexpr std::int32_t BitmapHeaderSize = 54;
inline constexpr std::int32_t BitmapInfoHeaderSize = 40;

struct BitmapHeader {
  std::array<char, 2> bfType{'B', 'M'};
  std::int32_t bfSize = 0;
  std::int32_t bfReserved = 0;
  std::int32_t bfOffBits = BitmapHeaderSize;
  std::int32_t biSize = BitmapInfoHeaderSize;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;
  std::int16_t biPlanes = 1;
  std::int16_t biBitCount = 24;
  std::int32_t biCompression = 0;
  std::int32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::int32_t biClrUsed = 0;
  std::int32_t biClrImportant = 0;

  bool operator==(const BitmapHeader&) const = default;
};

// A picture in memory. Grid holds Header.biHeight rows of Header.biWidth pixels, row by
// row; row 0 is the first row on file, the bottom row of the picture. AlphaZero is empty
// for a picture without alpha (or whose alpha counts nowhere); else it holds one cell for
// each of Grid's, 1 where the position's alpha is 0, which the import reads by the alpha
// rule of Pixels.h (ImagePixel, MaskPixelFlag) whatever the colour in Grid.
struct BitmapImage {
  BitmapHeader Header;
  std::vector<BgrPixel> Grid;
  std::vector<std::uint8_t> AlphaZero;

  BgrPixel* Row(std::int32_t R) {
    return Grid.data() + static_cast<std::size_t>(R) * Header.biWidth;
  }
  const BgrPixel* Row(std::int32_t R) const {
    return Grid.data() + static_cast<std::size_t>(R) * Header.biWidth;
  }
  BgrPixel& At(std::int32_t R, std::int32_t Column) { return Row(R)[Column]; }
  const BgrPixel& At(std::int32_t R, std::int32_t Column) const { return Row(R)[Column]; }
  bool IsAlphaZero(std::int32_t R, std::int32_t Column) const {
    return !AlphaZero.empty() &&
           AlphaZero[static_cast<std::size_t>(R) * Header.biWidth + Column] != 0;
  }

  bool operator==(const BitmapImage&) const = default;
};

struct ImageMaskPair {
  BitmapImage Image;
  BitmapImage Mask;
};

// Bytes per stored row: 3 x Width rounded up to a multiple of 4.
constexpr std::int64_t RowStride(std::int64_t Width) {
  return (3 * Width + 3) / 4 * 4;
}

// A picture side (width or height) must be 1 or more (else 9) and at most MaxCount (else 6).
void CheckPictureSide(std::int32_t Side);
// A picture in memory must have sides that CheckPictureSide accepts, a grid of exactly
// width x height cells and an AlphaZero of none or as many (else 9). Source is the
// program's title.
void CheckPicture(const BitmapImage& Picture);
// An image and its mask, when Mask is not null: both as CheckPicture wants them, and the mask
// of the image's sides (else 515).
void CheckPictures(const BitmapImage& Image, const BitmapImage* Mask);

// The header the export writes for a Width x Height picture.
BitmapHeader MakeBitmapHeader(std::int32_t Width, std::int32_t Height);

// How a 32-bit pixel, read as a little-endian 32-bit number, holds its channels: red, green
// and blue each in a run of 1 to 16 bits, scaled to 8 bits by rounding (v x 255 / Max, Max
// the run's largest value); Alpha the bits that hold alpha, 0 when alpha does not count.
struct ChannelMasks {
  struct Channel {
    std::uint32_t Shift = 0;
    std::uint32_t Max = 255;

    std::uint8_t Level(std::uint32_t Pixel) const {
      const std::uint32_t value = (Pixel >> Shift) & Max;
      if (Max == 255) return static_cast<std::uint8_t>(value);
      return static_cast<std::uint8_t>((value * 255 + Max / 2) / Max);
    }
    bool operator==(const Channel&) const = default;
  };
  Channel Red{16};
  Channel Green{8};
  Channel Blue{0};
  std::uint32_t Alpha = 0;

  // Blue, Green and Red in the pixel's first three bytes, 8 bits each, as in a 24-bit pixel.
  bool HasBgrChannels() const {
    return Red == Channel{16} && Green == Channel{8} && Blue == Channel{0};
  }
  BgrPixel Colour(std::uint32_t Pixel) const {
    return BgrPixel{Blue.Level(Pixel), Green.Level(Pixel), Red.Level(Pixel)};
  }
  bool IsAlphaZero(std::uint32_t Pixel) const { return Alpha != 0 && (Pixel & Alpha) == 0; }
  bool operator==(const ChannelMasks&) const = default;
};

// True when a pixel of the 32-bit pixels in Pixels (4 bytes each) has a bit of AlphaMask
// set: alpha counts in a picture only then, since many writers leave it 0 everywhere.
bool AnyAlpha(std::span<const std::uint8_t> Pixels, std::uint32_t AlphaMask);

// Tests the bitmap file in Bytes and gives it as a 24-bit picture. Accepted: 24 bits as the
// program writes it; 32 bits, BI_RGB, or BI_BITFIELDS / BI_ALPHABITFIELDS with red, green
// and blue masks of 1 to 16 bits side by side, in any order (ChannelMasks); 1, 4 and 8 bits
// with a colour table, uncompressed or BI_RLE8 / BI_RLE4; rows top row first (a negative
// height); the OS/2 core header, OS/2 2.x info headers of 16 to 64 bytes (the fields they
// leave out read as 0) and info headers of 40, 52, 56, 108 and 124 bytes. bfSize is not
// looked at: the headers, bfOffBits and the bytes present decide. The pixels are read at
// bfOffBits wherever it points behind the headers, else (a bfOffBits of 0, or one inside
// the headers) right behind the headers and the colour table. The colour table holds
// biClrUsed entries, 2^bits when that is 0, but no more than fit in front of bfOffBits;
// an index past it reads as entry 0, and a picture with no entry at all is refused.
// Alpha: a 32-bit picture whose header declares an alpha mask (the fourth mask of
// BI_ALPHABITFIELDS, the alpha mask of a 56-byte header with BI_BITFIELDS or of a 108- or
// 124-byte header) and whose alpha is not 0 at every position is given AlphaZero; the
// fourth byte of every other 32-bit picture is ignored.
// A 24-bit file is read as it always was, rows from bfOffBits when it lies behind the
// headers, else right behind them, and biClrUsed not looked at, but for what would make
// other bytes pass for its rows: its biCompression must be 0, and its rows never start
// inside a header longer than 40 bytes. Header holds the fields as read, except that
// biHeight is the count of rows (positive also for a top-down file) and a core header's
// fields are widened into it, the rest 0.
// Every failure carries Source = Path: 513, its Description "Invalid bitmap file: " and
// what is wrong, when the file is shorter than its headers, bfType is not "BM", the width
// is below 1 or the height 0, or the headers, table, rows or runs do not fit into the file
// or the picture (a PNG, JPEG or GIF file says so); 514 "Not a true color bitmap" for any
// other form, among them every compression that the reader does not decode for the bit
// count, its Description naming what was found (the compression by number and name) and
// what to do; 6 for a side above 32767. The picture goes into Into, whose grid is reused
// from call to call.
void ParseBitmapFile(std::span<const std::uint8_t> Bytes, const std::string& Path,
                     BitmapImage& Into);

// Where the pixel rows of a 24- or 32-bit uncompressed bitmap lie in its bytes: picture row R
// (row 0 the bottom one) starts at Start + R x Stride, or, TopDown, at Start + (Rows - 1 -
// R) x Stride; each pixel takes Step bytes, Blue, Green and Red first for 24 bits, and as
// Masks says for 32 bits.
struct DirectRows {
  std::int64_t Start = 0;
  std::int64_t Stride = 0;
  std::int32_t Step = 3;
  std::int32_t Rows = 0;
  bool TopDown = false;
  ChannelMasks Masks;

  const std::uint8_t* Row(std::span<const std::uint8_t> Bytes, std::int32_t R) const {
    const std::int64_t stored = TopDown ? Rows - 1 - R : R;
    return Bytes.data() + Start + stored * Stride;
  }
};

// More bytes than the longest headers of a bitmap (the file header, a 124-byte info header
// and the colour masks behind a shorter one): what LocateDirectRows needs of a file.
inline constexpr std::int64_t BitmapHeadBytes = 4096;

// Tests the headers of a bitmap file of Length bytes as ParseBitmapFile does, by the same
// code, with the same failures, and gives Header as it would. Head holds the file's first
// bytes: all of them, or at least BitmapHeadBytes. True, with Rows set, for a picture whose
// pixels ParseBitmapFile takes from the file's bytes as they lie (24 or 32 bits, uncompressed;
// every row within Length); false for one with a colour table, plain or run-length, for
// ParseBitmapFile.
bool LocateDirectRows(std::span<const std::uint8_t> Head, std::int64_t Length,
                      const std::string& Path, BitmapHeader& Header, DirectRows& Rows);

// Header's 54 bytes on file, field by field.
std::array<std::uint8_t, BitmapHeaderSize> BitmapHeaderBytes(const BitmapHeader& Header);

// The bytes of Image on file: its header as held, then its rows, each padded to the stride.
// Raises as CheckPicture does.
void SerializeBitmap(const BitmapImage& Image, std::vector<std::uint8_t>& Out);

}  // namespace palimor
