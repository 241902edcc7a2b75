/*
 * Runs PNG pictures built from known samples through the decoder and the pair import, and compares
 * the results with colours computed from the same samples. The first test drives PngDecoder
 * directly through Decoded; the others go through PairImports, which writes an image and perhaps a
 * mask to a temporary folder and encodes them as a frame. There a BMP pair of the same colours, or
 * a row of frame words worked out by hand, serves as the expected result. The last two tests edit
 * the bytes of good files, and mostly put the CRCs right afterwards so that the edit itself is
 * what the reader meets.
 */
#include "picture/PngReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/ConverterError.h"
#include "picture/BitmapFile.h"
#include "picture/FrameEncoder.h"
#include "support/Failure.h"
#include "support/Pictures.h"
#include "support/PngBytes.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::PngPicture;

// A form of PNG file: colour type, bit depth, interlacing.
struct PngForm {
  const char* Name;
  int ColourType;
  int BitDepth;
};

// The fifteen pairs of colour type and bit depth that the PNG standard allows. Interlacing is not
// in the table: the tests loop over both settings for each entry.
constexpr PngForm EveryForm[] = {
    {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
    {"grey 2", PNG_COLOR_TYPE_GRAY, 2},
    {"grey 4", PNG_COLOR_TYPE_GRAY, 4},
    {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
    {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
    {"RGB 8", PNG_COLOR_TYPE_RGB, 8},
    {"RGB 16", PNG_COLOR_TYPE_RGB, 16},
    {"palette 1", PNG_COLOR_TYPE_PALETTE, 1},
    {"palette 2", PNG_COLOR_TYPE_PALETTE, 2},
    {"palette 4", PNG_COLOR_TYPE_PALETTE, 4},
    {"palette 8", PNG_COLOR_TYPE_PALETTE, 8},
    {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"grey and alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
    {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
};

// The picture the decoder gives for File, bottom row first as a BitmapImage holds it.
BitmapImage Decoded(const Bytes& File, PngRole Role) {
  PngDecoder decoder;
  decoder.Begin(File, nullptr, static_cast<std::int64_t>(File.size()), "picture.png", Role);
  const std::int32_t width = decoder.Width();
  const std::int32_t height = decoder.Height();
  // Rows are packed at 3 bytes a pixel without the padding of a BMP row, so 13 pixels take 39
  // bytes. The width is widened first so that the products are computed in 64 bits.
  const std::int64_t stride = 3 * std::int64_t{width};
  Bytes rows(static_cast<std::size_t>(stride * height));
  // A few rows at a time, as the import's parts take them.
  for (std::int32_t y = 0; y < height; y += 3) {
    // The last call asks for what is left: 13 rows are read as 3, 3, 3, 3 and 1. The buffer has no
    // spare rows, so asking for a full 3 there would allow a write past its end.
    decoder.ReadRows(rows.data() + y * stride, stride, std::min(3, height - y));
  }
  BitmapImage picture;
  picture.Header = MakeBitmapHeader(width, height);
  picture.Grid.resize(static_cast<std::size_t>(width) * height);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = rows.data() + y * stride + 3 * x;
      // The decoder gives the top row first, the grid holds the bottom row first: of 9 rows, row 0
      // goes to grid row 8. Without the turn the comparison with PngColours would fail for
      // pictures of more than one row.
      picture.At(height - 1 - y, x) = BgrPixel{p[0], p[1], p[2]};
    }
  }
  return picture;
}

TEST(PngReaderTest, EveryFormGivesTheColoursOfItsSamples) {
  for (const PngForm& form : EveryForm) {
    for (const bool interlaced : {false, true}) {
      // The sizes matter for interlacing, whose seven passes start at different pixels and can be
      // empty. 1 x 1 fills the first pass alone, 3 x 2 leaves passes 2, 3 and 5 empty, and 13 x 9
      // and 9 x 13 fill all seven and reach beyond one 8 x 8 block both ways. Widths such as 13
      // also leave unused bits in the last byte of a 1-bit row.
      for (const auto& [width, height] : {std::pair{1, 1}, {3, 2}, {13, 9}, {9, 13}}) {
        for (const PngRole role : {PngRole::Image, PngRole::Mask}) {
          SCOPED_TRACE(std::string(form.Name) + (interlaced ? ", interlaced, " : ", ") +
                       std::to_string(width) + " x " + std::to_string(height) +
                       (role == PngRole::Mask ? ", mask" : ", image"));
          PngPicture picture = test::SamplePngPicture(form.ColourType, form.BitDepth, width, height,
                                                      width * 31 + height, interlaced);
          // Set for one of the four sizes, so that each form is decoded both with and without the
          // additional chunks.
          picture.Ancillary = width == 13;
          const BitmapImage expected = test::PngColours(picture, role == PngRole::Mask);
          EXPECT_EQ(Decoded(test::MakePngFile(picture), role), expected);
        }
      }
    }
  }
}

// Pairs in a fresh folder, imported as the import command reads them (PairEncoder, reused
// from pair to pair).
class PairImports {
 public:
  // The frame's bytes of the pair ImageName / MaskName (no mask file when Mask is empty),
  // or its failure.
  std::optional<ConverterError> Import(const std::string& ImageName, const Bytes& Image,
                                       const std::string& MaskName,
                                       const std::optional<Bytes>& Mask, Bytes& Frame) {
    // The files of the pair before must go first: a mask left behind would be read for a pair that
    // is meant to have none. A name that was never written does no harm, as remove just returns
    // false for it.
    for (const std::string& name : Written) std::filesystem::remove(test::Utf8Path(Path(name)));
    Written = {ImageName, MaskName};
    test::WriteBytes(Path(ImageName), Image);
    if (Mask) test::WriteBytes(Path(MaskName), *Mask);
    test::CollectedFrame out;
    // The same Encoder serves each call, also after a refused pair, so state that leaks from one
    // import into the next shows up as a wrong frame.
    std::optional<ConverterError> failure =
        test::FailureIfAny([&] { EncodeFrameInto(Path(ImageName), Path(MaskName), Encoder, out); });
    // Set on failure too, and then holds whatever had been output by that time. Callers look at
    // the returned failure before they use it.
    Frame = out.Data;
    return failure;
  }

  // The frame of a pair that must be taken.
  Bytes Frame(const std::string& ImageName, const Bytes& Image, const std::string& MaskName,
              const std::optional<Bytes>& Mask) {
    Bytes frame;
    const std::optional<ConverterError> failure = Import(ImageName, Image, MaskName, Mask, frame);
    // The message is evaluated only when the expectation fails, which is when failure holds a
    // value, so the dereference is valid. The check doesn't end the test: the caller still gets
    // the bytes and compares them.
    EXPECT_FALSE(failure) << failure->Description;
    return frame;
  }

  // The full path of a file in the folder, the form in which a ConverterError names it as its
  // Source.
  std::string Path(const std::string& Name) const { return Folder.Path(Name); }

 private:
  // Declared before the encoder and so destroyed after it: the folder is still there while the
  // encoder is torn down.
  test::TempFolder Folder;
  PairEncoder Encoder;
  // Both names of the latest pair, for removal at the next import; empty before the first one.
  std::vector<std::string> Written;
};

Bytes BitmapFile(const BitmapImage& Picture) {
  Bytes file;
  SerializeBitmap(Picture, file);
  return file;
}

// A PNG pair, either picture in either format (or a PNG without a mask), imports as the BMP
// pair of its colours: the sizes whose rows the import reads in one part on its own thread,
// and in parts, one picture's on the worker and the other's on the command's thread beside
// the conversion of the part before (from 128 KiB of rows), interlaced pictures too.
TEST(PngReaderTest, APairOfEitherFormatImportsAsTheBitmapsOfItsColours) {
  PairImports pairs;
  // The expected side: the colours of both pictures, each computed for its role, go in as BMP
  // files, so no PNG is read on the way.
  const auto bitmapsFrame = [&](const PngPicture& Image, const PngPicture& Mask) {
    return pairs.Frame("Units-000.img.bmp", BitmapFile(test::PngColours(Image, false)),
                       "Units-000.msk.bmp", BitmapFile(test::PngColours(Mask, true)));
  };
  struct Case {
    std::string Name;
    PngPicture Image;
    PngPicture Mask;
  };
  std::vector<Case> cases;
  for (const PngForm& form : EveryForm) {
    for (const bool interlaced : {false, true}) {
      const std::string name = std::string(form.Name) + (interlaced ? ", interlaced" : "");
      // Each form takes a turn as the image over a 1-bit grey mask, then as the mask of an 8-bit
      // RGB image. With interlacing on and off that makes 60 small cases, each with 13 x 9 x 3 =
      // 351 bytes of rows.
      cases.push_back({name,
                       test::SamplePngPicture(form.ColourType, form.BitDepth, 13, 9, 1, interlaced),
                       test::SamplePngPicture(PNG_COLOR_TYPE_GRAY, 1, 13, 9, 2)});
      cases.push_back(
          {name + " mask", test::SamplePngPicture(PNG_COLOR_TYPE_RGB, 8, 13, 9, 3),
           test::SamplePngPicture(form.ColourType, form.BitDepth, 13, 9, 4, interlaced)});
    }
  }
  // From here on the pictures are large enough to be read in parts: at 3 bytes a pixel the three
  // sizes have 420,000, 360,000 and 469,560 bytes of rows, against the limit of 131,072.
  cases.push_back({"700 x 200, 8-bit RGB and 1-bit grey",
                   test::SamplePngPicture(PNG_COLOR_TYPE_RGB, 8, 700, 200, 5),
                   test::SamplePngPicture(PNG_COLOR_TYPE_GRAY, 1, 700, 200, 6)});
  cases.push_back({"300 x 400, interlaced RGBA and a 2-bit palette",
                   test::SamplePngPicture(PNG_COLOR_TYPE_RGB_ALPHA, 8, 300, 400, 7, true),
                   test::SamplePngPicture(PNG_COLOR_TYPE_PALETTE, 2, 300, 400, 8)});
  // Here the mask is the interlaced picture, in the case before it is the image, so each role
  // meets an interlaced picture beside a plain one at this size.
  cases.push_back({"520 x 301, 16-bit RGB and 16-bit grey and alpha, interlaced",
                   test::SamplePngPicture(PNG_COLOR_TYPE_RGB, 16, 520, 301, 9),
                   test::SamplePngPicture(PNG_COLOR_TYPE_GRAY_ALPHA, 16, 520, 301, 10, true)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes expected = bitmapsFrame(c.Image, c.Mask);
    const Bytes image = test::MakePngFile(c.Image);
    const Bytes mask = test::MakePngFile(c.Mask);
    EXPECT_EQ(pairs.Frame("Units-000.img.png", image, "Units-000.msk.png", mask), expected);
    EXPECT_EQ(pairs.Frame("Units-000.img.png", image, "Units-000.msk.bmp",
                          BitmapFile(test::PngColours(c.Mask, true))),
              expected);
    EXPECT_EQ(pairs.Frame("Units-000.img.bmp", BitmapFile(test::PngColours(c.Image, false)),
                          "Units-000.msk.png", mask),
              expected);
    const Bytes imageBitmap = BitmapFile(test::PngColours(c.Image, false));
    // Without a mask the frame differs from expected, so the reference is a BMP import without
    // one. The two calls may run in either order, since each clears the folder and writes its own
    // files.
    EXPECT_EQ(pairs.Frame("Units-000.img.png", image, "Units-000.msk.png", std::nullopt),
              pairs.Frame("Units-000.img.bmp", imageBitmap, "Units-000.msk.bmp", std::nullopt));
  }
}

// A picture of one row, its samples given, for the cases below.
PngPicture OneRow(int ColourType, int BitDepth, std::vector<std::uint16_t> Samples) {
  PngPicture picture;
  picture.ColourType = ColourType;
  picture.BitDepth = BitDepth;
  // Samples count per channel, so 16 of them in RGBA make 4 pixels. The number must be a multiple
  // of the channels, as the division drops a remainder. This has to come before the move below,
  // which leaves Samples without its contents.
  picture.Width = static_cast<std::int32_t>(Samples.size()) / test::PngChannels(ColourType);
  picture.Samples = std::move(Samples);
  return picture;
}

// The alpha rule on the words of the frame: a position of alpha 0 reads as the key colour in
// the image (transparent, or magenta with the flag where the mask is white) and as black in
// the mask; any other alpha, 16-bit ones that round to 0 included, keeps the colour; tRNS
// compares the stored samples, at 16 bits in a 16-bit file.
TEST(PngReaderTest, AlphaZeroIsTheKeyColourInTheImageAndBlackInTheMask) {
  constexpr std::uint16_t Red = 0x7C00;  // BgrToPixel of red
  // The 16-bit values 0x807F, 0x8080 and 0x8081 all round to 128 in 8 bits, which is 16 in the
  // five bits of a word's channel.
  constexpr std::uint16_t Grey = (16 << 10) | (16 << 5) | 16;
  constexpr std::uint16_t Flagged = KeyColour | MaskFlag;
  PngPicture palette = OneRow(PNG_COLOR_TYPE_PALETTE, 2, {0, 1, 2, 3});
  // Entries are in blue, green, red order, so these are three equal reds: differences between the
  // pixels of indices 0 to 2 come from their alpha alone.
  palette.Palette = {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}};
  palette.PaletteAlpha = {0, 1};  // entry 2 is opaque; index 3 lies beyond PLTE: black
  // The first sample equals the key. Comparing after the reduction to 8 bits would make all three
  // transparent; comparing the stored values leaves the last two.
  PngPicture grey = OneRow(PNG_COLOR_TYPE_GRAY, 16, {0x8080, 0x8081, 0x807F});
  grey.Key = std::array<std::uint16_t, 3>{0x8080, 0, 0};
  // 255 and 254 both become 31 in five bits, so the second pixel ends as the same Red word
  // although it isn't the key. The key therefore has to be compared before the colour is reduced
  // to a word.
  PngPicture rgb = OneRow(PNG_COLOR_TYPE_RGB, 8, {255, 0, 0, 254, 0, 0});
  rgb.Key = std::array<std::uint16_t, 3>{255, 0, 0};
  struct Case {
    const char* Name;
    PngPicture Image;
    std::optional<PngPicture> Mask;
    std::int32_t Offset;  // the row's first pixel, in positions
    std::vector<std::uint16_t> Words;
  };
  // Transparent pixels at the start of a row are not stored but move its offset: in the first case
  // alpha 0 is skipped, giving offset 1 and three words. Alpha 128 of 65535 is 128 / 257 = 0.498,
  // which rounds to 0 in 8 bits, yet the pixel stays. In the second case the transparent pixel
  // lies between stored ones and so appears as a KeyColour word.
  const Case cases[] = {
      {"16-bit RGBA: alpha 0, 1, 128 and 65535",
       OneRow(PNG_COLOR_TYPE_RGB_ALPHA, 16,
              {65535, 0, 0, 0, 65535, 0, 0, 1, 65535, 0, 0, 128, 65535, 0, 0, 65535}),
       std::nullopt,
       1,
       {Red, Red, Red}},
      {"8-bit RGBA over a white mask, then a mask of alpha 0",
       OneRow(PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 2}),
       OneRow(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {255, 255, 255, 0, 255, 0}),
       0,
       {Flagged, KeyColour, Red}},
      {"a mask's alpha 0 holds no flag, whatever its colour",
       rgb,
       OneRow(PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 255, 255, 0, 255, 255, 255, 0}),
       1,
       {Red}},
      {"palette: tRNS 0, tRNS 1, opaque, beyond PLTE", palette, std::nullopt, 1, {Red, Red, 0}},
      {"16-bit grey: the tRNS value, one above and one below it, which round alike",
       grey,
       std::nullopt,
       1,
       {Grey, Grey}},
      {"8-bit RGB: the tRNS value and one a step off, over a white mask",
       rgb,
       OneRow(PNG_COLOR_TYPE_GRAY, 1, {1, 1}),
       0,
       {Flagged, Red | MaskFlag}},
  };
  PairImports pairs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::optional<Bytes> mask;
    if (c.Mask) mask = test::MakePngFile(*c.Mask);
    const Bytes bytes =
        pairs.Frame("Units-000.img.png", test::MakePngFile(c.Image), "Units-000.msk.png", mask);
    const SpriteFrame frame = ParseSpriteFrame(bytes, "frame");
    ASSERT_EQ(frame.Rows.size(), 1u);
    // The parsed offset is twice the position: a row whose first pixel is at position 1 gives 2.
    EXPECT_EQ(frame.Rows[0].Offset, 2 * c.Offset);
    EXPECT_EQ(frame.Rows[0].Pixels, c.Words);
  }
  // tRNS stores 16 bits a sample, of which the bit depth's low ones count: 3 in a 1-bit
  // picture is 1, white.
  PngPicture twoGreys = OneRow(PNG_COLOR_TYPE_GRAY, 1, {0, 1});
  twoGreys.Key = std::array<std::uint16_t, 3>{1, 0, 0};
  Bytes file = test::MakePngFile(twoGreys);
  // PngChunkAt gives the place of the chunk's length field; length and type take 4 bytes each, so
  // the data starts at 8. The stored key 00 01 becomes FF 03, whose lowest bit is still 1.
  file[test::PngChunkAt(file, "tRNS") + 8] = 0xFF;
  file[test::PngChunkAt(file, "tRNS") + 9] = 0x03;
  test::FixPngCrcs(file);
  const SpriteFrame frame =
      ParseSpriteFrame(pairs.Frame("Units-000.img.png", file, "Units-000.msk.png", {}), "frame");
  ASSERT_EQ(frame.Rows.size(), 1u);
  EXPECT_EQ(frame.Rows[0].Offset, 0);
  // The black pixel stays as word 0. The white one matches the key and, being at the end of the
  // row, isn't stored.
  EXPECT_EQ(frame.Rows[0].Pixels, std::vector<std::uint16_t>{0});
}

// Bytes changed in a copy of File.
Bytes Changed(Bytes File, std::size_t At, std::initializer_list<std::uint8_t> Values) {
  // Overwrites in place, so At plus the number of values must not exceed the file's size. CRCs are
  // left as they were; callers that want the change to be read must fix them.
  std::copy(Values.begin(), Values.end(), File.begin() + static_cast<std::ptrdiff_t>(At));
  return File;
}

// Takes out each chunk of the type, not just the first; for a type that doesn't occur the list
// stays as it is.
Bytes WithoutChunk(const Bytes& File, const std::string& Type) {
  std::vector<test::PngChunk> chunks = test::PngChunksOf(File);
  std::erase_if(chunks, [&](const test::PngChunk& c) { return c.Type == Type; });
  return test::PngFileOf(chunks);
}

// The file with a chunk put in front of its first IDAT.
Bytes WithChunkBeforePixels(const Bytes& File, test::PngChunk Chunk) {
  std::vector<test::PngChunk> chunks = test::PngChunksOf(File);
  // The file must have an IDAT: without one the search gives the end of the list, and the chunk
  // would land behind IEND.
  const auto idat = std::find_if(chunks.begin(), chunks.end(),
                                 [](const test::PngChunk& c) { return c.Type == "IDAT"; });
  chunks.insert(idat, std::move(Chunk));
  return test::PngFileOf(chunks);
}

// IHDR's field at Offset (within its data) set to Value, CRC made right again.
Bytes WithHeaderField(const Bytes& File, std::size_t Offset,
                      std::initializer_list<std::uint8_t> Value) {
  // The data of IHDR starts at byte 16, behind the 8-byte signature and the chunk's length and
  // type. Width is at Offset 0, height at 4, bit depth at 8 and colour type at 9, so the bit depth
  // is byte 24 of the file.
  Bytes changed = Changed(File, 16 + Offset, Value);
  test::FixPngCrcs(changed);
  return changed;
}

TEST(PngReaderTest, DamagedFilesAreRefusedWithTheReason) {
  PngPicture sample = test::SamplePngPicture(PNG_COLOR_TYPE_PALETTE, 4, 5, 4, 11);
  sample.Ancillary = true;
  const Bytes good = test::MakePngFile(sample);
  const std::size_t idat = test::PngChunkAt(good, "IDAT");
  // Just behind the chunk's CRC: 12 is the length, type and CRC fields, 4 bytes each. The CRC
  // cases below set one byte of a CRC to 0, here the one at idatEnd - 1, so a changed sample must
  // still have another value there.
  const std::size_t idatEnd = idat + 12 + test::BigEndian32(good.data() + idat);
  const std::size_t gama = test::PngChunkAt(good, "gAMA");
  // The 2 bytes skipped are the zlib header. The low three bits of the first 0xFF then read as a
  // last block of type 3, which deflate doesn't define. The CRCs are fixed so that the data gets
  // as far as decompression.
  Bytes inflateDamaged = Changed(good, idat + 8 + 2, {0xFF, 0xFF, 0xFF});
  test::FixPngCrcs(inflateDamaged);
  // The pixel data of the picture's first two rows alone.
  std::vector<test::PngChunk> fewerRows = test::PngChunksOf(good);
  PngPicture twoRows = sample;
  twoRows.Height = 2;
  // Half of the 5 x 4 = 20 indices, which is the first two rows.
  twoRows.Samples.resize(twoRows.Samples.size() / 2);
  // The pixel data is taken from a complete two-row file and put under the four-row IHDR. The
  // compressed stream is thus intact and simply ends early, unlike the file cut inside IDAT.
  for (const test::PngChunk& chunk : test::PngChunksOf(test::MakePngFile(twoRows))) {
    if (chunk.Type == "IDAT")
      std::ranges::find(fewerRows, "IDAT", &test::PngChunk::Type)->Data = chunk.Data;
  }
  std::vector<test::PngChunk> chunks = test::PngChunksOf(good);
  // Goes in front of IEND, the last chunk. Inserting a copy of an element of the same vector is
  // allowed, as insert must cope with such a reference.
  chunks.insert(chunks.end() - 1, *std::ranges::find(chunks, "PLTE", &test::PngChunk::Type));
  const Bytes plteBehind = test::PngFileOf(chunks);
  const std::string invalid = "Invalid bitmap file: ";
  struct Case {
    const char* Name;
    Bytes File;
    std::int32_t Number;
    std::string Description;
  };
  // The sides show three separate limits. 2147483648 is more than PNG allows and makes the file
  // invalid; 32768 is a valid PNG side but too large for the converter, hence ErrOverflow; 32767 x
  // 32767 passes both and is refused because so small a file can't hold that many pixels.
  const Case cases[] = {
      {"a BMP under a PNG's name", BitmapFile(test::PngColours(sample, false)), ErrInvalidBitmap,
       invalid + "this is a BMP file, not a PNG. Save it as a PNG under the same name."},
      {"text",
       {'h', 'e', 'l', 'l', 'o'},
       ErrInvalidBitmap,
       invalid + "the file does not begin with the PNG signature."},
      {"the signature alone", Bytes(good.begin(), good.begin() + 8), ErrInvalidBitmap,
       invalid + "the file ends before its IEND chunk."},
      {"cut inside IDAT", Bytes(good.begin(), good.begin() + idat + 20), ErrInvalidBitmap,
       invalid + "the file ends before its IEND chunk."},
      {"no IEND", Bytes(good.begin(), good.end() - 12), ErrInvalidBitmap,
       invalid + "the file ends before its IEND chunk."},
      {"a CRC error in IDAT", Changed(good, idatEnd - 1, {0}), ErrInvalidBitmap,
       invalid + "a CRC error in its IDAT chunk."},
      {"a CRC error in gAMA", Changed(good, gama + 12 + 3, {0}), ErrInvalidBitmap,
       invalid + "a CRC error in its gAMA chunk."},
      {"a CRC error behind the pixels", Changed(good, good.size() - 12 - 1, {0}), ErrInvalidBitmap,
       invalid + "a CRC error in its prVt chunk."},
      {"a CRC error in IHDR", Changed(good, 29, {0}), ErrInvalidBitmap,
       invalid + "a CRC error in its IHDR chunk."},
      {"no PLTE", WithoutChunk(good, "PLTE"), ErrInvalidBitmap,
       invalid + "its palette (PLTE) is missing."},
      {"no IDAT", WithoutChunk(good, "IDAT"), ErrInvalidBitmap,
       invalid + "its pixel data (IDAT) is missing."},
      {"a second PLTE behind the pixels", plteBehind, ErrInvalidBitmap,
       invalid + "it has a second PLTE chunk."},
      {"an unknown critical chunk", WithChunkBeforePixels(good, {"ABCD", {1, 2}}), ErrInvalidBitmap,
       invalid + "it has a critical chunk of an unknown type, ABCD."},
      {"damaged compressed data", inflateDamaged, ErrInvalidBitmap,
       invalid + "its compressed pixel data is damaged (invalid block type)."},
      {"fewer rows than the picture's", test::PngFileOf(fewerRows), ErrInvalidBitmap,
       invalid + "its pixel data ends before the last row."},
      {"a width of 0", WithHeaderField(good, 0, {0, 0, 0, 0}), ErrInvalidBitmap,
       invalid + "its IHDR chunk gives a side of 0 pixels."},
      {"a height above 2^31", WithHeaderField(good, 4, {0x80, 0, 0, 0}), ErrInvalidBitmap,
       invalid + "its IHDR chunk gives a side of 2147483648 pixels."},
      {"a width of 32768", WithHeaderField(good, 0, {0, 0, 0x80, 0}), ErrOverflow, "Overflow"},
      {"a bit depth of 3", WithHeaderField(good, 8, {3}), ErrInvalidBitmap,
       invalid + "its IHDR chunk is invalid (Invalid bit depth in IHDR)."},
      {"a colour type of 5", WithHeaderField(good, 9, {5}), ErrInvalidBitmap,
       invalid + "its IHDR chunk is invalid (Invalid color type in IHDR)."},
      {"32767 x 32767 in a small file",
       WithHeaderField(good, 0, {0, 0, 0x7F, 0xFF, 0, 0, 0x7F, 0xFF}), ErrInvalidBitmap,
       invalid + "the file is too short for the pixels of a 32767 x 32767 picture."},
  };
  PairImports pairs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes frame;
    // Each file is tried in both roles. As the mask it goes with a good BMP image, so the failure
    // can only come from the mask; as the image it has no mask file beside it.
    for (const bool asMask : {false, true}) {
      const std::optional<ConverterError> failure =
          asMask
              ? pairs.Import("Units-000.img.bmp", BitmapFile(test::PngColours(sample, false)),
                             "Units-000.msk.png", c.File, frame)
              : pairs.Import("Units-000.img.png", c.File, "Units-000.msk.bmp", std::nullopt, frame);
      // Reported without ending the test, and the checks below are skipped because there is no
      // failure to look into.
      if (!failure) {
        ADD_FAILURE() << "taken";
        continue;
      }
      EXPECT_EQ(failure->Number, c.Number);
      EXPECT_EQ(failure->Source, pairs.Path(asMask ? "Units-000.msk.png" : "Units-000.img.png"));
      EXPECT_EQ(failure->Description, c.Description);
    }
  }
}

// Every truncation of a PNG is refused; every change of one byte, with the chunks' CRCs left
// as they were or made right again (so that the change reaches the chunk's reader), is read
// or refused with a ConverterError naming the file, never a crash.
TEST(PngReaderTest, EveryTruncationAndOneByteChangeIsReadOrRefused) {
  // The two pictures differ in what their bytes steer: one has interlacing passes, 16-bit samples
  // and ancillary chunks, the other a palette and packed 2-bit indices.
  PngPicture interlaced = test::SamplePngPicture(PNG_COLOR_TYPE_RGB_ALPHA, 16, 6, 5, 12, true);
  interlaced.Ancillary = true;
  const PngPicture palette = test::SamplePngPicture(PNG_COLOR_TYPE_PALETTE, 2, 7, 3, 13);
  PairImports pairs;
  const std::string path = pairs.Path("Units-000.img.png");
  for (const Bytes& good : {test::MakePngFile(interlaced), test::MakePngFile(palette)}) {
    Bytes frame;
    // From the empty file up to one byte short of the whole, which would be accepted.
    for (std::size_t length = 0; length < good.size(); ++length) {
      const std::optional<ConverterError> failure = pairs.Import(
          "Units-000.img.png", Bytes(good.begin(), good.begin() + length), "none", {}, frame);
      // Has to end the test when it fails, since the lines below dereference failure.
      ASSERT_TRUE(failure) << length << " bytes";
      EXPECT_EQ(failure->Number, ErrInvalidBitmap) << length << " bytes";
      EXPECT_EQ(failure->Source, path);
    }
    int taken = 0;
    for (std::size_t at = 0; at < good.size(); ++at) {
      // Inverts all bits, the lowest or the highest, so the byte is different each time: 0x08
      // becomes 0xF7, 0x09 and 0x88.
      for (const std::uint8_t flip : {0xFF, 0x01, 0x80}) {
        for (const bool fixCrcs : {false, true}) {
          Bytes changed = good;
          changed[at] ^= flip;
          if (fixCrcs) test::FixPngCrcs(changed);
          const std::optional<ConverterError> failure =
              pairs.Import("Units-000.img.png", changed, "none", {}, frame);
          if (failure) {
            // The number isn't checked, as it depends on the byte hit: a side changed to more than
            // 32767 can give ErrOverflow where other damage gives ErrInvalidBitmap.
            EXPECT_EQ(failure->Source, path) << at;
          } else {
            ++taken;
          }
        }
      }
    }
    // Changes of samples, filters and ancillary data.
    EXPECT_GT(taken, 0);
  }
}

}  // namespace
}  // namespace palimor
