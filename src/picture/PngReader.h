// PNG files as the import reads them: PngDecoder gives a PNG's rows, top row first, as the
// 3-byte pixels of a 24-bit bitmap (Blue, Green, Red), a few rows at a time as the import's
// parts need them, or a whole interlaced picture at once. libpng decodes the chunks and the
// compressed rows; the samples are turned into colours here.
//
// Layout, all numbers big-endian: the 8-byte signature 89 50 4E 47 0D 0A 1A 0A, then chunks,
// each a 4-byte length of its data, a 4-byte type, the data and a CRC-32 of type and data.
// The first chunk is IHDR, 13 bytes:
//   0 Width   4 Height   8 bit depth   9 colour type   10 compression (0)   11 filter (0)
//   12 interlace (0 none, 1 Adam7)
// Colour types: 0 grey (1, 2, 4, 8 or 16 bits), 2 RGB (8, 16), 3 palette indices (1, 2, 4,
// 8) into PLTE, 4 grey and alpha (8, 16), 6 RGB and alpha (8, 16). tRNS gives the alpha of
// palette entries, or the one grey or RGB value that is transparent. IDAT chunks hold one
// zlib stream of the filtered rows; IEND ends the file. The other chunks (gamma, colour
// profiles, text and the like) do not change the stored samples and are skipped, their CRC
// checked.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace palimor {

class FileReader;

// The signature and the IHDR chunk: what Begin needs of a file's first bytes.
inline constexpr std::int64_t PngHeadBytes = 33;

// True when Head begins with the PNG signature.
bool HasPngSignature(std::span<const std::uint8_t> Head);

// Which picture of a pair a PNG holds, for the alpha rule of Pixels.h (as for a BMP with an
// alpha mask): a position whose alpha is 0 holds no colour. In the image it reads as the key
// colour, so that it is transparent unless the mask flags it; in the mask it reads as black,
// no flag. Any other alpha keeps the colour as stored. In a PNG, alpha 0 is a stored alpha
// sample of 0 (at 16 bits in a 16-bit file), a palette index whose tRNS entry is 0, or a grey
// or RGB value equal to tRNS's (its low bits of the bit depth), compared on the stored
// samples.
enum class PngRole { Image, Mask };

// Decodes one PNG file, one row after another. 16-bit samples become 8 bits by rounding,
// (v x 255 + 32767) / 65535; grey of 1, 2 and 4 bits widens exactly (x 255, x 85, x 17).
// Every failure carries Source = Path: 513 "Invalid bitmap file" with the reason in the
// Description (not a PNG, a CRC error, the file ending early, a missing or damaged chunk, a
// damaged compressed stream); 6 for a side above 32767; 7 when libpng cannot get memory;
// the file layer's failures of reading the file. After a failure the decoder is dropped.
class PngDecoder {
 public:
  PngDecoder();
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;
  ~PngDecoder();

  // Begins to decode the PNG file of Length bytes whose first bytes are in Head: all of them,
  // or at least PngHeadBytes, the rest read from File from Head's end on, in order (File may
  // be null when Head holds the whole file). Reads the chunks in front of the pixels. Head
  // and File must stay as they are until the decoder is done or dropped.
  void Begin(std::span<const std::uint8_t> Head, FileReader* File, std::int64_t Length,
             const std::string& Path, PngRole Role);

  std::int32_t Width() const;
  std::int32_t Height() const;

  // Decodes the next Count rows into Out, each 3 x Width bytes, Stride bytes apart; after the
  // last row of the file's pixel data, reads and checks the rest of the file up to IEND. A
  // picture that is not interlaced is decoded as its rows are asked for, keeping one stored
  // row; an interlaced one is complete only after its last pass, so its stored rows (at their
  // own bits per pixel) are decoded whole with the first rows asked for and kept until the
  // last ones are given.
  void ReadRows(std::uint8_t* Out, std::int64_t Stride, std::int32_t Count);

  // Drops the file being decoded, if any.
  void Reset();

 private:
  struct State;
  std::unique_ptr<State> Self;
};

}  // namespace palimor
