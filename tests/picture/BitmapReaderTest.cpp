// The bitmap forms other than the program's own 24-bit file: each is read into exactly the
// picture that a 24-bit file of the same pixels gives, or refused with a text that says
// what was found and what to do, alike by the whole-file reader and by the import, which
// tests the headers from a file's first bytes and reads its rows part by part.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ConverterError.h"
#include "picture/BitmapFile.h"
#include "picture/FrameEncoder.h"
#include "support/BitmapBytes.h"
#include "support/BitmapFormBytes.h"
#include "support/Bytes.h"
#include "support/Failure.h"
#include "support/PairImport.h"

namespace palimor {
namespace {

using test::CompressionAlphaBitfields;
using test::CompressionBitfields;
using test::CompressionJPEG;
using test::CompressionPNG;
using test::CompressionRGB;
using test::CompressionRLE4;
using test::CompressionRLE8;
using test::DirectRows;
using test::FailureOf;
using test::FormFields;
using test::IndexedRows;
using test::MakeFormFile;
using test::PackedRows;
using test::PairFolder;
using test::PairOutcome;
using test::UsualMasks;
using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::string_view>;  // a picture as letters, top row first

constexpr BgrPixel M{255, 0, 255};    // magenta, the key colour
constexpr BgrPixel W{255, 255, 255};  // white, a flagged pixel in a mask
constexpr BgrPixel C{40, 120, 200};   // an ordinary colour (Blue, Green, Red)
constexpr BgrPixel K{0, 0, 0};        // black
// The colour table of the indexed files. Entry 0 is magenta, so the pixels that a
// run-length stream skips come out magenta.
const std::vector<BgrPixel> Table = {M, W, C, K};

BgrPixel Colour(char Letter) {
  switch (Letter) {
    case 'M':
      return M;
    case 'W':
      return W;
    case 'C':
      return C;
    default:
      return K;
  }
}

// Letters to colours, and to their index in Entries.
std::vector<std::vector<BgrPixel>> Colours(const Rows& Picture) {
  std::vector<std::vector<BgrPixel>> rows;
  for (const std::string_view row : Picture) {
    rows.emplace_back();
    for (const char letter : row) rows.back().push_back(Colour(letter));
  }
  return rows;
}
std::vector<std::vector<int>> Indices(const Rows& Picture,
                                      const std::vector<BgrPixel>& Entries = Table) {
  std::vector<std::vector<int>> rows;
  for (const std::string_view row : Picture) {
    rows.emplace_back();
    for (const char letter : row) {
      int i = 0;
      while (Entries[static_cast<std::size_t>(i)] != Colour(letter)) ++i;
      rows.back().push_back(i);
    }
  }
  return rows;
}

// Table padded with grey entries to Count.
std::vector<BgrPixel> FullTable(std::size_t Count) {
  std::vector<BgrPixel> entries = Table;
  while (entries.size() < Count) {
    const auto level = static_cast<std::uint8_t>(entries.size());
    entries.push_back({level, level, level});
  }
  return entries;
}

// The picture as the program's own 24-bit file gives it.
BitmapImage TrueColourPicture(const Rows& Picture) {
  const auto width = static_cast<std::int32_t>(Picture.front().size());
  const auto height = static_cast<std::int32_t>(Picture.size());
  std::vector<BgrPixel> grid;  // bottom row first
  for (auto row = Picture.rbegin(); row != Picture.rend(); ++row) {
    for (const char letter : *row) grid.push_back(Colour(letter));
  }
  BitmapImage image;
  ParseBitmapFile(test::MakeBitmapFile(test::FieldsFor(width, height), grid), "24.bmp", image);
  return image;
}

FormFields Form(std::int32_t InfoSize, const Rows& Picture, std::int16_t BitCount,
                std::int32_t Compression = CompressionRGB, bool TopDown = false) {
  FormFields fields;
  fields.InfoSize = InfoSize;
  fields.Width = static_cast<std::int32_t>(Picture.front().size());
  fields.Height = static_cast<std::int32_t>(Picture.size()) * (TopDown ? -1 : 1);
  fields.BitCount = BitCount;
  fields.Compression = Compression;
  return fields;
}

FormFields WithMasks(FormFields Fields, std::vector<std::uint32_t> Masks) {
  Fields.Masks = std::move(Masks);
  return Fields;
}

FormFields WithTable(FormFields Fields, std::vector<BgrPixel> Entries, std::int32_t ClrUsed) {
  Fields.Table = std::move(Entries);
  Fields.ClrUsed = ClrUsed;
  return Fields;
}

// File with bfSize set to Size.
Bytes WithFileSize(Bytes File, std::int32_t Size) {
  test::PutInt32(File, 2, Size);
  return File;
}

// The pixels of Picture as 32-bit numbers, each made by Pack of its colour.
template <typename PackFunction>
std::vector<std::vector<std::uint32_t>> Packed(const Rows& Picture, PackFunction Pack) {
  std::vector<std::vector<std::uint32_t>> rows;
  for (const std::vector<BgrPixel>& row : Colours(Picture)) {
    rows.emplace_back();
    for (const BgrPixel& cell : row) rows.back().push_back(Pack(cell));
  }
  return rows;
}

// A 5 x 3 picture with magenta, white, black and an ordinary colour, no two rows alike.
const Rows Five = {"MMCMM", "MWCKM", "CMMMW"};

// A 260 x 260 picture of the four colours, no two rows alike: more than 64 KiB in every
// form, so that the import reads its headers from its first bytes and its rows part by part
// (and, in 24 and 32 bits, shares its parts with the worker thread).
const Rows& Large() {
  static const std::vector<std::string> letters = [] {
    std::vector<std::string> rows;
    for (int y = 0; y < 260; ++y) {
      std::string row;
      for (int x = 0; x < 260; ++x) row += "MWCK"[(x * 7 + y * 3 + x * y / 5) % 4];
      rows.push_back(row);
    }
    return rows;
  }();
  static const Rows picture(letters.begin(), letters.end());
  return picture;
}

// File with bfOffBits set to Offset.
Bytes WithRowsAt(Bytes File, std::int32_t Offset) {
  test::PutInt32(File, 10, Offset);
  return File;
}

// BI_RLE8 of a 5 x 4 picture with every escape; table entry 0 is magenta.
const Rows RunLength8Picture = {"MMCMM", "MMMMC", "MWCKM", "CMMMM"};
const Bytes RunLength8Stream = {
    0x00, 0x03, 2, 0, 0, 0x00,  // bottom row: an absolute run C M M, padded to 16 bits
    0x00, 0x00,                 // end of line early: the last two M are skipped
    0x00, 0x02, 1, 0,           // delta right by 1: M skipped
    0x00, 0x03, 1, 2, 3, 0x00,  // absolute run W C K
    0x00, 0x02, 0, 1,           // delta up by 1: the last M of this row and four of the next
    0x01, 0x02,                 // an encoded run of one C
    0x00, 0x00,                 // end of line at the row's end
    0x02, 0x00,                 // top row: an encoded run of two M
    0x01, 0x02,                 // C
    0x00, 0x01,                 // end of bitmap: the last two M are skipped
};

// BI_RLE4 of a 5 x 2 picture: an absolute run and an encoded run of five, odd both.
const Rows RunLength4Picture = {"CWCWC", "KMMKW"};
const Bytes RunLength4Stream = {
    0x00, 0x05, 0x30, 0x03, 0x10, 0x00,  // bottom row: absolute K M M K W, padded to 16 bits
    0x00, 0x00,                          // end of line
    0x05, 0x21,                          // top row: five pixels alternating C and W
    0x00, 0x01,                          // end of bitmap
};

// An 11 x 2 mask in black and white: not a multiple of 8 wide, so each row holds 2 bytes
// and 2 pad bytes; the unused bits and the pad bytes are all ones.
const Rows Mask11 = {"KWWKKKKKWKW", "WKKKKKKKKWW"};
const std::vector<BgrPixel> MaskTable = {K, W};

struct FormCase {
  const char* Name;
  Bytes File;
  Rows Picture;
};

std::vector<FormCase> AcceptedForms() {
  const Bytes direct32 = DirectRows(Colours(Five), 32, false, 0xFF);
  const Bytes direct24 = DirectRows(Colours(Five), 24, false);
  const Bytes indexed8 = IndexedRows(Indices(Five), 8, false);
  const Bytes rgba =
      PackedRows(Packed(Five,
                        [](BgrPixel P) {
                          return std::uint32_t{P.Red} << 24 | P.Green << 16 | P.Blue << 8 | 0xFF;
                        }),
                 false);
  const Bytes xbgr = PackedRows(
      Packed(Five, [](BgrPixel P) { return 0x5A000000u | P.Blue << 16 | P.Green << 8 | P.Red; }),
      false);
  const FormFields table8 = WithTable(Form(40, Five, 8), Table, 4);
  return {
      {"32-bit CompressionRGB, 40-byte header (Pillow RGBA, ffmpeg bgra)",
       MakeFormFile(Form(40, Five, 32), direct32), Five},
      {"32-bit CompressionBitfields, 124-byte header, alpha 255 (ImageMagick)",
       MakeFormFile(WithMasks(Form(124, Five, 32, CompressionBitfields), UsualMasks), direct32),
       Five},
      {"32-bit CompressionBitfields, 124-byte header, fourth byte 0 (GIMP X8R8G8B8)",
       MakeFormFile(WithMasks(Form(124, Five, 32, CompressionBitfields), UsualMasks),
                    DirectRows(Colours(Five), 32, false, 0)),
       Five},
      {"32-bit CompressionBitfields, three masks behind a 40-byte header",
       MakeFormFile(WithMasks(Form(40, Five, 32, CompressionBitfields), {0xFF0000, 0xFF00, 0xFF}),
                    direct32),
       Five},
      {"32-bit CompressionAlphaBitfields, four masks behind a 40-byte header",
       MakeFormFile(WithMasks(Form(40, Five, 32, CompressionAlphaBitfields), UsualMasks), direct32),
       Five},
      {"32-bit CompressionBitfields, 52-byte header",
       MakeFormFile(WithMasks(Form(52, Five, 32, CompressionBitfields), UsualMasks), direct32),
       Five},
      {"32-bit CompressionAlphaBitfields, 56-byte header",
       MakeFormFile(WithMasks(Form(56, Five, 32, CompressionAlphaBitfields), UsualMasks), direct32),
       Five},
      {"32-bit CompressionBitfields, 108-byte header",
       MakeFormFile(WithMasks(Form(108, Five, 32, CompressionBitfields), UsualMasks), direct32),
       Five},
      {"8-bit, a table of 4 entries",
       MakeFormFile(WithTable(Form(40, Five, 8), Table, 4), indexed8), Five},
      {"8-bit, a full table behind a 108-byte header",
       MakeFormFile(WithTable(Form(108, Five, 8), FullTable(256), 0), indexed8), Five},
      {"8-bit, the 64-byte OS/2 2.x header",
       MakeFormFile(WithTable(Form(64, Five, 8), Table, 4), indexed8), Five},
      {"8-bit, top row first",
       MakeFormFile(WithTable(Form(40, Five, 8, CompressionRGB, true), Table, 4),
                    IndexedRows(Indices(Five), 8, true)),
       Five},
      {"4-bit, a full table of 16",
       MakeFormFile(WithTable(Form(40, Five, 4), FullTable(16), 0),
                    IndexedRows(Indices(Five), 4, false, 0xFF)),
       Five},
      {"1-bit, 11 wide, unused bits and pad bytes set",
       MakeFormFile(WithTable(Form(40, Mask11, 1), MaskTable, 0),
                    IndexedRows(Indices(Mask11, MaskTable), 1, false, 0xFF)),
       Mask11},
      {"8-bit CompressionRLE8 with every escape",
       MakeFormFile(WithTable(Form(40, RunLength8Picture, 8, CompressionRLE8), Table, 4),
                    RunLength8Stream),
       RunLength8Picture},
      {"4-bit CompressionRLE4 with odd runs",
       MakeFormFile(WithTable(Form(40, RunLength4Picture, 4, CompressionRLE4), Table, 4),
                    RunLength4Stream),
       RunLength4Picture},
      {"24-bit, top row first",
       MakeFormFile(Form(40, Five, 24, CompressionRGB, true), DirectRows(Colours(Five), 24, true)),
       Five},
      {"24-bit, OS/2 core header",
       MakeFormFile(Form(12, Five, 24), DirectRows(Colours(Five), 24, false)), Five},
      {"8-bit, OS/2 core header, 3-byte entries",
       MakeFormFile(WithTable(Form(12, Five, 8), FullTable(256), 0), indexed8), Five},
      {"1-bit, OS/2 core header, 40 bytes in all",
       MakeFormFile(WithTable(Form(12, Mask11, 1), MaskTable, 0),
                    IndexedRows(Indices(Mask11, MaskTable), 1, false)),
       Mask11},
      {"24-bit, the 64-byte OS/2 2.x header",
       MakeFormFile(Form(64, Five, 24), DirectRows(Colours(Five), 24, false)), Five},
      // The rows never start inside the header, wherever bfOffBits points.
      {"24-bit, 124-byte header, bfOffBits 54",
       WithRowsAt(MakeFormFile(Form(124, Five, 24), DirectRows(Colours(Five), 24, false)), 54),
       Five},
      {"24-bit, 108-byte header, bfOffBits 0",
       WithRowsAt(MakeFormFile(Form(108, Five, 24), DirectRows(Colours(Five), 24, false)), 0),
       Five},
      // Channel masks in other orders.
      {"32-bit CompressionBitfields, red, green, blue and alpha from the high byte down",
       MakeFormFile(WithMasks(Form(124, Five, 32, CompressionBitfields),
                              {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}),
                    rgba),
       Five},
      {"32-bit CompressionBitfields, red in the low byte, three masks behind a 40-byte header",
       MakeFormFile(WithMasks(Form(40, Five, 32, CompressionBitfields), {0xFF, 0xFF00, 0xFF0000}),
                    xbgr),
       Five},
      // OS/2 2.x headers of other lengths, the fields they leave out 0.
      {"24-bit, a 16-byte OS/2 2.x header", MakeFormFile(Form(16, Five, 24), direct24), Five},
      {"24-bit, a 39-byte header", MakeFormFile(Form(39, Five, 24), direct24), Five},
      {"32-bit, a 16-byte OS/2 2.x header", MakeFormFile(Form(16, Five, 32), direct32), Five},
      {"8-bit, a 16-byte OS/2 2.x header and a full table",
       MakeFormFile(WithTable(Form(16, Five, 8), FullTable(256), 0), indexed8), Five},
      {"8-bit, a 36-byte OS/2 2.x header with biClrUsed",
       MakeFormFile(WithTable(Form(36, Five, 8), Table, 4), indexed8), Five},
      {"1-bit, a 20-byte OS/2 2.x header",
       MakeFormFile(WithTable(Form(20, Mask11, 1), MaskTable, 0),
                    IndexedRows(Indices(Mask11, MaskTable), 1, false)),
       Mask11},
      // Colour tables of other lengths; bfOffBits decides where the pixels are.
      {"8-bit, a table of 300 entries",
       MakeFormFile(WithTable(Form(40, Five, 8), FullTable(300), 300), indexed8), Five},
      {"8-bit, biClrUsed 256, 4 entries in front of bfOffBits",
       MakeFormFile(WithTable(Form(40, Five, 8), Table, 256), indexed8), Five},
      {"8-bit, biClrUsed 0, 4 entries in front of bfOffBits",
       MakeFormFile(WithTable(Form(40, Five, 8), Table, 0), indexed8), Five},
      {"8-bit, biClrUsed 4294967295, 4 entries in front of bfOffBits",
       MakeFormFile(WithTable(Form(40, Five, 8), Table, -1), indexed8), Five},
      {"8-bit, OS/2 core header, 4 entries in front of bfOffBits",
       MakeFormFile(WithTable(Form(12, Five, 8), Table, 0), indexed8), Five},
      {"8-bit, a gap between the table and the pixels",
       test::WithGap(MakeFormFile(table8, indexed8), 10), Five},
      {"32-bit, a gap in front of the pixels",
       test::WithGap(MakeFormFile(Form(40, Five, 32), direct32), 6), Five},
      // bfSize is not looked at.
      {"8-bit CompressionRLE8, bfSize 0",
       WithFileSize(
           MakeFormFile(WithTable(Form(40, RunLength8Picture, 8, CompressionRLE8), Table, 4),
                        RunLength8Stream),
           0),
       RunLength8Picture},
      {"8-bit, OS/2 core header, bfSize the headers' size",
       WithFileSize(MakeFormFile(WithTable(Form(12, Five, 8), FullTable(256), 0), indexed8), 26),
       Five},
      {"24-bit, 124-byte header, bfSize one less",
       WithFileSize(MakeFormFile(Form(124, Five, 24), direct24), 138 + 3 * 16 - 1), Five},
  };
}

// Forms of more than 64 KiB: the import reads them in parts, or reads a bitmap with a
// colour table whole after its first bytes; the 24- and 32-bit ones share their parts with
// the worker thread.
std::vector<FormCase> LargeForms() {
  return {
      {"24-bit, 124-byte header, 260 x 260",
       MakeFormFile(Form(124, Large(), 24), DirectRows(Colours(Large()), 24, false)), Large()},
      {"32-bit top-down, 260 x 260",
       MakeFormFile(Form(40, Large(), 32, CompressionRGB, true),
                    DirectRows(Colours(Large()), 32, true, 0xFF)),
       Large()},
      {"8-bit, a table of 4 entries, 260 x 260",
       MakeFormFile(WithTable(Form(40, Large(), 8), Table, 4),
                    IndexedRows(Indices(Large()), 8, false)),
       Large()},
      {"32-bit, red in the low byte, 260 x 260",
       MakeFormFile(
           WithMasks(Form(40, Large(), 32, CompressionBitfields), {0xFF, 0xFF00, 0xFF0000}),
           PackedRows(Packed(Large(),
                             [](BgrPixel P) {
                               return std::uint32_t{P.Blue} << 16 | P.Green << 8 | P.Red;
                             }),
                      false)),
       Large()},
  };
}

// Small forms whose rows (or run-length stream) lie 64 KiB behind their headers, bfOffBits
// and bfSize saying so: the import reads their headers from the first bytes of a file it
// reads in parts, as it reads a large picture's.
constexpr std::size_t FarGap = 64 * 1024;
std::vector<FormCase> FarForms() {
  const auto far = [](Bytes File) { return test::WithGap(std::move(File), FarGap); };
  return {
      {"24-bit, 124-byte header, rows far behind",
       far(MakeFormFile(Form(124, Five, 24), DirectRows(Colours(Five), 24, false))), Five},
      {"24-bit top-down, rows far behind",
       far(MakeFormFile(Form(40, Five, 24, CompressionRGB, true),
                        DirectRows(Colours(Five), 24, true))),
       Five},
      {"32-bit CompressionBitfields, three masks behind a 40-byte header, rows far behind",
       far(MakeFormFile(
           WithMasks(Form(40, Five, 32, CompressionBitfields), {0xFF0000, 0xFF00, 0xFF}),
           DirectRows(Colours(Five), 32, false))),
       Five},
      {"8-bit, a table of 4 entries, rows far behind",
       far(MakeFormFile(WithTable(Form(40, Five, 8), Table, 4),
                        IndexedRows(Indices(Five), 8, false))),
       Five},
      {"8-bit CompressionRLE8, stream far behind",
       far(MakeFormFile(WithTable(Form(40, RunLength8Picture, 8, CompressionRLE8), Table, 4),
                        RunLength8Stream)),
       RunLength8Picture},
  };
}

// The frame that the import makes of Picture as a 24-bit image, with itself as the mask or
// without a mask.
Bytes FrameOf(const BitmapImage& Picture, bool WithMask) {
  return test::FrameBytes(EncodePictures(Picture, WithMask ? &Picture : nullptr));
}

TEST(BitmapReaderTest, ReadsEveryFormAsTheSameTwentyFourBitPicture) {
  BitmapImage image;  // reused, as the import reuses it: nothing of one case may stay
  PairFolder pair;
  std::vector<FormCase> forms = AcceptedForms();
  for (std::vector<FormCase> more : {LargeForms(), FarForms()}) {
    for (FormCase& form : more) forms.push_back(std::move(form));
  }
  for (const FormCase& c : forms) {
    SCOPED_TRACE(c.Name);
    const BitmapImage expected = TrueColourPicture(c.Picture);
    ParseBitmapFile(c.File, "form.bmp", image);
    EXPECT_EQ(image.Header.biWidth, expected.Header.biWidth);
    EXPECT_EQ(image.Header.biHeight, expected.Header.biHeight);
    EXPECT_EQ(image.Grid, expected.Grid);
    // The import makes of it the frame of the 24-bit picture, as the image alone and as
    // both the image and the mask.
    for (const bool withMask : {false, true}) {
      SCOPED_TRACE(withMask ? "as image and mask" : "as the image alone");
      pair.Put(c.File, withMask ? std::optional<Bytes>(c.File) : std::nullopt);
      const PairOutcome imported = pair.Imported();
      ASSERT_FALSE(imported.Failure) << imported.Failure->Description;
      EXPECT_EQ(imported.Frame, FrameOf(expected, withMask));
    }
  }
}

TEST(BitmapReaderTest, KeepsTheFieldsAsReadWithTheRowCountAsHeight) {
  BitmapImage image;
  ParseBitmapFile(
      MakeFormFile(Form(40, Five, 24, CompressionRGB, true), DirectRows(Colours(Five), 24, true)),
      "top-down.bmp", image);
  EXPECT_EQ(image.Header.biHeight, 3);  // -3 on file
  EXPECT_EQ(image.Header.biBitCount, 24);

  // A core header's 16-bit fields widened into the classic record, the rest 0.
  const Bytes core = MakeFormFile(WithTable(Form(12, Five, 8), FullTable(256), 0),
                                  IndexedRows(Indices(Five), 8, false));
  ParseBitmapFile(core, "core.bmp", image);
  EXPECT_EQ(image.Header.bfSize, static_cast<std::int32_t>(core.size()));
  EXPECT_EQ(image.Header.bfOffBits, 14 + 12 + 3 * 256);
  EXPECT_EQ(image.Header.biSize, 12);
  EXPECT_EQ(image.Header.biWidth, 5);
  EXPECT_EQ(image.Header.biHeight, 3);
  EXPECT_EQ(image.Header.biPlanes, 1);
  EXPECT_EQ(image.Header.biBitCount, 8);
  EXPECT_EQ(image.Header.biCompression, 0);
  EXPECT_EQ(image.Header.biClrUsed, 0);

  // A 24-bit file whose biSize says 12 but whose core height would be 0 reads as it always
  // did, as a classic header.
  test::BitmapFields fields = test::FieldsFor(5, 3);
  fields.biSize = 12;
  ParseBitmapFile(test::MakeBitmapFile(fields, TrueColourPicture(Five).Grid), "12.bmp", image);
  EXPECT_EQ(image.Header.biSize, 12);
  EXPECT_EQ(image.Grid, TrueColourPicture(Five).Grid);
}

TEST(BitmapReaderTest, RunLengthSkipsTakeEntryZeroAndRunsFillAReusedGrid) {
  // An end of bitmap at once leaves every pixel at entry 0, also in a grid that held
  // another picture of the same size before.
  BitmapImage image;
  ParseBitmapFile(MakeFormFile(Form(40, Five, 24), DirectRows(Colours(Five), 24, false)),
                  "before.bmp", image);
  FormFields fields = WithTable(Form(40, Five, 8, CompressionRLE8), {C, M}, 2);
  ParseBitmapFile(MakeFormFile(fields, {0x00, 0x01}), "empty.bmp", image);
  EXPECT_EQ(image.Grid, std::vector<BgrPixel>(15, C));
}

// The picture of Picture as a 24-bit file gives it, each letter of Letters that Replaced
// lists becoming By.
BitmapImage Replaced(const Rows& Picture, std::string_view Letters, char By) {
  std::vector<std::string> letters(Picture.begin(), Picture.end());
  for (std::string& row : letters) {
    for (char& letter : row) {
      if (Letters.find(letter) != std::string_view::npos) letter = By;
    }
  }
  return TrueColourPicture(Rows(letters.begin(), letters.end()));
}

// The whole-file reader gives Expected, and the import makes of File the frame of
// Expected, as the image alone and as both the image and the mask.
void ExpectReadAs(PairFolder& Pair, const Bytes& File, const BitmapImage& Expected) {
  BitmapImage image;
  ParseBitmapFile(File, "form.bmp", image);
  EXPECT_EQ(image.Grid, Expected.Grid);
  for (const bool withMask : {false, true}) {
    SCOPED_TRACE(withMask ? "as image and mask" : "as the image alone");
    Pair.Put(File, withMask ? std::optional<Bytes>(File) : std::nullopt);
    const PairOutcome imported = Pair.Imported();
    ASSERT_FALSE(imported.Failure) << imported.Failure->Description;
    EXPECT_EQ(imported.Frame, FrameOf(Expected, withMask));
  }
}

// Indices past the stored entries of a colour table read as entry 0, in rows and in runs.
TEST(BitmapReaderTest, IndicesPastTheColourTableReadAsEntryZero) {
  const Bytes rows8 = IndexedRows(Indices(Five), 8, false);  // indices 0 to 3 of M W C K
  Bytes pastFour = rows8;
  pastFour[0] = 200;  // the bottom row's first pixel
  const std::vector<BgrPixel> cw = {C, W};
  struct Case {
    const char* Name;
    Bytes File;
    BitmapImage Expected;
  };
  const Case cases[] = {
      {"8-bit, a table of 3 entries", MakeFormFile(WithTable(Form(40, Five, 8), Table, 3), rows8),
       Replaced(Five, "K", 'M')},
      {"8-bit, index 200 in a table of 4",
       MakeFormFile(WithTable(Form(40, Five, 8), Table, 4), pastFour),
       TrueColourPicture({"MMCMM", "MWCKM", "MMMMW"})},
      {"8-bit, OS/2 core header, 2 entries in front of bfOffBits",
       MakeFormFile(WithTable(Form(12, Five, 8), {M, W}, 0), rows8), Replaced(Five, "CK", 'M')},
      {"4-bit, 16-byte OS/2 2.x header, 2 entries in front of bfOffBits",
       MakeFormFile(WithTable(Form(16, Five, 4), {M, W}, 0), IndexedRows(Indices(Five), 4, false)),
       Replaced(Five, "CK", 'M')},
      // Entry 0 is C here: also the pixels that the runs skip.
      {"RLE8, index 5 in a table of 2",
       MakeFormFile(WithTable(Form(40, Five, 8, CompressionRLE8), cw, 2),
                    {0x01, 0x01, 0x01, 0x05, 0x00, 0x01}),
       TrueColourPicture({"CCCCC", "CCCCC", "WCCCC"})},
      {"RLE4, index 15 in a table of 2",
       MakeFormFile(WithTable(Form(40, Five, 4, CompressionRLE4), cw, 2), {0x03, 0x1F, 0x00, 0x01}),
       TrueColourPicture({"CCCCC", "CCCCC", "WCWCC"})},
  };
  PairFolder pair;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectReadAs(pair, c.File, c.Expected);
  }
}

// One channel of a 32-bit pixel: Bits bits from bit Shift on.
struct ChannelField {
  std::uint32_t Shift;
  std::uint32_t Bits;

  std::uint32_t Max() const { return (std::uint32_t{1} << Bits) - 1; }
  std::uint32_t Mask() const { return Max() << Shift; }
};

// Masks of every width from 1 to 16 bits, in every order, scale each channel to 8 bits by
// rounding, v x 255 / (2^bits - 1) to the nearest: the values at both ends and around the
// middle, where rounding decides, and a spread of others; read whole, and in parts by the
// import for the larger pictures.
TEST(BitmapReaderTest, ScalesChannelsOfOneToSixteenBitsToEightBitsByRounding) {
  struct Case {
    const char* Name;
    std::int32_t InfoSize;
    std::int32_t Compression;
    ChannelField Red, Green, Blue;
    std::uint32_t AlphaMask;  // set in every pixel
  };
  const Case cases[] = {
      {"A2R10G10B10, 124-byte header",
       124,
       CompressionBitfields,
       {20, 10},
       {10, 10},
       {0, 10},
       0xC0000000},
      {"R11G11B10, 40-byte header", 40, CompressionBitfields, {21, 11}, {10, 11}, {0, 10}, 0},
      {"B10G11R11, blue highest, 52-byte header",
       52,
       CompressionBitfields,
       {0, 11},
       {11, 11},
       {22, 10},
       0},
      {"R5G6B5 in the low 16 bits, 40-byte header",
       40,
       CompressionBitfields,
       {11, 5},
       {5, 6},
       {0, 5},
       0},
      {"one bit each", 108, CompressionBitfields, {2, 1}, {1, 1}, {0, 1}, 0},
      {"R16 G8 B8", 108, CompressionBitfields, {16, 16}, {8, 8}, {0, 8}, 0},
      {"G16 B7 R9, alpha bit fields", 40, CompressionAlphaBitfields, {0, 9}, {16, 16}, {9, 7}, 0},
      {"R4G4B4 with alpha between, alpha bit fields",
       56,
       CompressionAlphaBitfields,
       {12, 4},
       {8, 4},
       {0, 4},
       0xF0},
  };
  PairFolder pair;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& [width, height] : {std::pair{7, 3}, std::pair{260, 260}}) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
      // Channel values: 0, 1, the two around the middle, the two highest, then a spread.
      const auto value = [](const ChannelField& Field, std::int64_t k) {
        const std::uint32_t max = Field.Max();
        const std::uint32_t firsts[] = {0, 1, max / 2, max / 2 + 1, max - 1, max};
        if (k < 6) return std::min(firsts[k], max);
        return static_cast<std::uint32_t>(k * 2654435761u % (max + 1));
      };
      const auto level = [](const ChannelField& Field, std::uint32_t Value) {
        return static_cast<std::uint8_t>(std::lround(Value * 255.0 / Field.Max()));
      };
      std::vector<std::vector<std::uint32_t>> pixels(static_cast<std::size_t>(height));
      BitmapImage expected;
      expected.Header = MakeBitmapHeader(width, height);
      expected.Grid.resize(static_cast<std::size_t>(width * height));
      for (std::int32_t y = 0; y < height; ++y) {  // from the top
        for (std::int32_t x = 0; x < width; ++x) {
          const std::int64_t k = std::int64_t{y} * width + x;
          const std::uint32_t red = value(c.Red, k);
          const std::uint32_t green = value(c.Green, k + 1);
          const std::uint32_t blue = value(c.Blue, k + 2);
          pixels[static_cast<std::size_t>(y)].push_back(
              red << c.Red.Shift | green << c.Green.Shift | blue << c.Blue.Shift | c.AlphaMask);
          expected.At(height - 1 - y, x) =
              BgrPixel{level(c.Blue, blue), level(c.Green, green), level(c.Red, red)};
        }
      }
      FormFields fields;
      fields.InfoSize = c.InfoSize;
      fields.Width = width;
      fields.Height = height;
      fields.BitCount = 32;
      fields.Compression = c.Compression;
      fields.Masks = {c.Red.Mask(), c.Green.Mask(), c.Blue.Mask(), c.AlphaMask};
      ExpectReadAs(pair, MakeFormFile(fields, PackedRows(pixels, false)), expected);
    }
  }
}

// Alpha as the letters of a picture give it: '0' none, '1' the least, '8' half, 'F' all.
std::uint32_t AlphaLevel(char Letter, std::uint32_t Max) {
  switch (Letter) {
    case '0':
      return 0;
    case '1':
      return 1;
    case '8':
      return (Max + 1) / 2;
    default:
      return Max;
  }
}

// A position whose alpha is 0 reads as the key colour in an image (transparent unless the
// mask flags it) and as black in a mask, where the header declares an alpha mask and alpha
// is not 0 everywhere; any other alpha keeps the colour. Without a declared alpha mask the
// fourth byte is ignored, as it always was. The whole-file reader gives the stored colours
// and AlphaZero; the import, the frame of the pictures the alpha rule makes of them, also
// when the pair is encoded from pictures in memory with AlphaZero.
const Rows FiveAlpha = {"0F018", "F1FF0", "FF0FF"};  // over Five: C, M, W, K and M under '0'
const Rows FiveNoAlpha = {"00000", "00000", "00000"};

// A 32-bit file of Five whose pixels hold its colours and the alpha of Alpha as Masks (red,
// green, blue, alpha; none: the usual ones, written nowhere) place them; without an alpha
// mask the alpha goes into the fourth byte.
Bytes AlphaFile(std::int32_t InfoSize, std::int32_t Compression,
                const std::vector<std::uint32_t>& Masks, const Rows& Alpha) {
  const std::vector<std::uint32_t>& masks = Masks.empty() ? UsualMasks : Masks;
  const auto fieldOf = [](std::uint32_t Mask) {
    return ChannelField{static_cast<std::uint32_t>(std::countr_zero(Mask)),
                        static_cast<std::uint32_t>(std::popcount(Mask))};
  };
  const ChannelField red = fieldOf(masks[0]), green = fieldOf(masks[1]), blue = fieldOf(masks[2]),
                     alpha = fieldOf(masks.size() > 3 && masks[3] != 0 ? masks[3] : 0xFF000000);
  const auto scaled = [](const ChannelField& Field, std::uint8_t Level) {
    return (std::uint32_t{Level} * Field.Max() + 127) / 255 << Field.Shift;
  };
  std::vector<std::vector<std::uint32_t>> pixels;
  for (std::size_t y = 0; y < Five.size(); ++y) {
    pixels.emplace_back();
    for (std::size_t x = 0; x < Five[y].size(); ++x) {
      const BgrPixel colour = Colour(Five[y][x]);
      pixels.back().push_back(scaled(red, colour.Red) | scaled(green, colour.Green) |
                              scaled(blue, colour.Blue) |
                              AlphaLevel(Alpha[y][x], alpha.Max()) << alpha.Shift);
    }
  }
  return MakeFormFile(WithMasks(Form(InfoSize, Five, 32, Compression), Masks),
                      PackedRows(pixels, false));
}

// Files with alpha for the corruption sweep.
std::vector<FormCase> AlphaForms() {
  return {
      {"32-bit with alpha, 124-byte header",
       AlphaFile(124, CompressionBitfields, UsualMasks, FiveAlpha), Five},
      {"32-bit A2R10G10B10 with alpha",
       AlphaFile(124, CompressionBitfields, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
                 FiveAlpha),
       Five},
      {"32-bit, alpha bit fields, alpha lowest",
       AlphaFile(40, CompressionAlphaBitfields, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},
                 FiveAlpha),
       Five},
  };
}

TEST(BitmapReaderTest, AlphaZeroReadsAsTheKeyColourWhereTheHeaderDeclaresAlpha) {
  struct Case {
    const char* Name;
    std::int32_t InfoSize;
    std::int32_t Compression;
    std::vector<std::uint32_t> Masks;  // red, green, blue, alpha
    bool Counts;
    const Rows& Alpha = FiveAlpha;
  };
  const std::vector<std::uint32_t> usual = UsualMasks;
  const std::vector<std::uint32_t> rgba = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
  const std::vector<std::uint32_t> a2 = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
  const Case cases[] = {
      {"124-byte header, bit fields", 124, CompressionBitfields, usual, true},
      {"124-byte header, bit fields, A2R10G10B10", 124, CompressionBitfields, a2, true},
      {"124-byte header, bit fields, alpha in the low byte", 124, CompressionBitfields, rgba, true},
      {"108-byte header, BI_RGB with its alpha mask", 108, CompressionRGB, usual, true},
      {"40-byte header, alpha bit fields", 40, CompressionAlphaBitfields, usual, true},
      {"52-byte header, alpha bit fields", 52, CompressionAlphaBitfields, usual, true},
      {"56-byte header, bit fields", 56, CompressionBitfields, usual, true},
      // No alpha mask declared: the fourth byte is ignored.
      {"40-byte header, BI_RGB", 40, CompressionRGB, {}, false},
      {"40-byte header, three masks", 40, CompressionBitfields, {0xFF0000, 0xFF00, 0xFF}, false},
      {"52-byte header, bit fields", 52, CompressionBitfields, usual, false},
      {"56-byte header, BI_RGB", 56, CompressionRGB, usual, false},
      {"124-byte header, alpha mask 0",
       124,
       CompressionBitfields,
       {0xFF0000, 0xFF00, 0xFF, 0},
       false},
      {"a 16-byte OS/2 2.x header", 16, CompressionRGB, {}, false},
      // Declared, but 0 everywhere, as many writers leave it.
      {"124-byte header, alpha 0 everywhere", 124, CompressionBitfields, usual, false, FiveNoAlpha},
      {"40-byte header, alpha bit fields, alpha 0 everywhere", 40, CompressionAlphaBitfields, usual,
       false, FiveNoAlpha},
  };
  // A 24-bit mask that flags two positions, one of them under alpha 0.
  const Rows maskLetters = {"WKKKK", "KKKKW", "KKKKK"};
  const BitmapImage mask24 = TrueColourPicture(maskLetters);
  Bytes mask24File;
  SerializeBitmap(mask24, mask24File);
  PairFolder pair;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::uint8_t> zero;  // AlphaZero as the reader gives it, bottom row first
    for (auto row = c.Alpha.rbegin(); row != c.Alpha.rend(); ++row) {
      for (const char letter : *row) zero.push_back(c.Counts && letter == '0' ? 1 : 0);
    }
    if (!c.Counts) zero.clear();
    const Bytes file = AlphaFile(c.InfoSize, c.Compression, c.Masks, c.Alpha);

    BitmapImage image;
    ParseBitmapFile(file, "alpha.bmp", image);
    EXPECT_EQ(image.Grid, TrueColourPicture(Five).Grid);  // the colours as stored
    EXPECT_EQ(image.AlphaZero, zero);
    // The alpha rule: the key colour in the image, black in the mask.
    BitmapImage ruledImage = TrueColourPicture(Five);
    BitmapImage ruledMask = TrueColourPicture(Five);
    for (std::size_t i = 0; i < zero.size(); ++i) {
      if (zero[i] != 0) ruledImage.Grid[i] = M, ruledMask.Grid[i] = K;
    }
    const struct {
      const char* Name;
      std::optional<Bytes> MaskFile;
      const BitmapImage* Mask;
      const BitmapImage* Read;  // the mask as the reader gives it
    } pairs[] = {
        {"the image alone", std::nullopt, nullptr, nullptr},
        {"over a 24-bit mask", mask24File, &mask24, &mask24},
        {"as image and mask", file, &ruledMask, &image},
    };
    for (const auto& p : pairs) {
      SCOPED_TRACE(p.Name);
      pair.Put(file, p.MaskFile);
      const PairOutcome imported = pair.Imported();
      ASSERT_FALSE(imported.Failure) << imported.Failure->Description;
      EXPECT_EQ(imported.Frame, test::FrameBytes(EncodePictures(ruledImage, p.Mask)));
      EXPECT_EQ(imported.Frame, test::FrameBytes(EncodePictures(image, p.Read)));
    }
  }
}

// Pictures of more than 64 KiB, read in parts and shared with the worker: alpha counts when
// one pixel has alpha, found by a first pass over the rows that stops there, wherever in
// the file it is, and in no part when alpha is 0 everywhere.
TEST(BitmapReaderTest, AlphaCountsInPicturesReadInPartsByAFirstPassOverTheirRows) {
  const Rows& picture = Large();
  const auto alphaAt = [&](std::string_view Name, std::size_t y, std::size_t x) -> std::uint32_t {
    if (Name == "a band without alpha") return (x + y) % 97 < 20 ? 0 : 0xFF;
    if (Name == "alpha in the file's last pixel alone") return y == 0 && x == 259 ? 0x40 : 0;
    return 0;  // alpha 0 everywhere
  };
  PairFolder pair;
  for (const std::string_view name :
       {"a band without alpha", "alpha in the file's last pixel alone", "alpha 0 everywhere"}) {
    for (const bool far : {false, true}) {
      SCOPED_TRACE(std::string(name) + (far ? ", rows far behind" : ""));
      std::vector<std::vector<std::uint32_t>> pixels;
      for (std::size_t y = 0; y < picture.size(); ++y) {
        pixels.emplace_back();
        for (std::size_t x = 0; x < picture[y].size(); ++x) {
          const BgrPixel colour = Colour(picture[y][x]);
          pixels.back().push_back(alphaAt(name, y, x) << 24 | std::uint32_t{colour.Red} << 16 |
                                  colour.Green << 8 | colour.Blue);
        }
      }
      Bytes file = MakeFormFile(WithMasks(Form(124, picture, 32, CompressionBitfields), UsualMasks),
                                PackedRows(pixels, false));
      if (far) file = test::WithGap(std::move(file), FarGap);
      // The import gives what the whole-file reader and the yardstick give.
      pair.ImportedAsReadWhole(file, file);
      const PairOutcome alone = pair.ImportedAsReadWhole(file, std::nullopt);
      ASSERT_FALSE(alone.Failure.has_value());
      // Alpha counted or not, as the pictures say.
      BitmapImage ruled = TrueColourPicture(picture);
      const bool counts = name != "alpha 0 everywhere";
      for (std::size_t y = 0; y < picture.size() && counts; ++y) {
        for (std::size_t x = 0; x < picture[y].size(); ++x) {
          if (alphaAt(name, y, x) == 0) {
            ruled.At(static_cast<std::int32_t>(picture.size() - 1 - y),
                     static_cast<std::int32_t>(x)) = M;
          }
        }
      }
      EXPECT_EQ(alone.Frame, FrameOf(ruled, false));
    }
  }
}

const std::string NotTrueColour = "Not a true color bitmap: ";
const std::string SaveAgain = ". Save it as a 24-bit (or 32-bit) BMP and import again.";

std::string Invalid(const std::string& What) {
  return "Invalid bitmap file: " + What + ".";
}

std::string RefusedAs(std::string_view Format) {
  return "Invalid bitmap file: this is a " + std::string(Format) +
         " file, not a BMP. Save it as a 24-bit BMP under the same name.";
}

struct FailureCase {
  const char* Name;
  Bytes File;
  std::int32_t Number;
  std::string Description;  // empty: the number's standard text
};

// A BI_RLE8 file of the 5 x 3 picture with the given stream.
Bytes RunLength8(const Bytes& Stream, bool TopDown = false) {
  return MakeFormFile(WithTable(Form(40, Five, 8, CompressionRLE8, TopDown), Table, 4), Stream);
}

std::vector<FailureCase> RefusedForms() {
  const Bytes rows16(3 * 12, 0);
  const Bytes rows32 = DirectRows(Colours(Five), 32, false);
  const Bytes rows8 = IndexedRows(Indices(Five), 8, false);
  const Bytes rows24 = DirectRows(Colours(Five), 24, false);
  Bytes cutRows = rows32;
  cutRows.resize(rows32.size() - 1);
  Bytes coreTooTall = MakeFormFile(Form(12, Five, 24), DirectRows(Colours(Five), 24, false));
  coreTooTall[20] = 0x40, coreTooTall[21] = 0x9C;  // bcHeight 40000
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.resize(120, 0);
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  jpeg.resize(300, 0);
  const Bytes gif = {'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,    0, 0, 0xFF, 0xFF,
                     0xFF, ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1, 0, ';'};
  return {
      {"16 bits", MakeFormFile(Form(40, Five, 16), rows16), ErrNotTrueColour,
       NotTrueColour + "16 bits per pixel" + SaveAgain},
      {"16 bits with 5-6-5 masks",
       MakeFormFile(WithMasks(Form(40, Five, 16, CompressionBitfields), {0xF800, 0x07E0, 0x001F}),
                    rows16),
       ErrNotTrueColour, NotTrueColour + "16 bits per pixel" + SaveAgain},
      {"2 bits", MakeFormFile(Form(40, Five, 2), rows16), ErrNotTrueColour,
       NotTrueColour + "2 bits per pixel" + SaveAgain},
      {"32 bits with a red mask not side by side",
       MakeFormFile(WithMasks(Form(124, Five, 32, CompressionBitfields),
                              {0x00FF00F0, 0x0000FF00, 0x0000000F}),
                    rows32),
       ErrNotTrueColour,
       NotTrueColour +
           "32 bits per pixel with a red mask of 0x00FF00F0, not 1 to 16 bits side by side" +
           SaveAgain},
      {"32 bits with a green mask of 18 bits",
       MakeFormFile(WithMasks(Form(40, Five, 32, CompressionBitfields),
                              {0xFE000000, 0x01FFFF80, 0x0000007F}),
                    rows32),
       ErrNotTrueColour,
       NotTrueColour +
           "32 bits per pixel with a green mask of 0x01FFFF80, not 1 to 16 bits side by side" +
           SaveAgain},
      {"32 bits without a blue mask",
       MakeFormFile(WithMasks(Form(56, Five, 32, CompressionAlphaBitfields),
                              {0x00FF0000, 0x0000FF00, 0, 0xFF000000}),
                    rows32),
       ErrNotTrueColour,
       NotTrueColour +
           "32 bits per pixel with a blue mask of 0x00000000, not 1 to 16 bits side by side" +
           SaveAgain},
      {"JPEG inside the bitmap", MakeFormFile(Form(124, Five, 0, CompressionJPEG), rows16),
       ErrNotTrueColour, NotTrueColour + "a JPEG image inside the bitmap" + SaveAgain},
      {"PNG inside the bitmap", MakeFormFile(Form(124, Five, 0, CompressionPNG), rows16),
       ErrNotTrueColour, NotTrueColour + "a PNG image inside the bitmap" + SaveAgain},
      {"8 bits with RLE4",
       MakeFormFile(WithTable(Form(40, Five, 8, CompressionRLE4), Table, 4), rows8),
       ErrNotTrueColour, NotTrueColour + "8 bits per pixel with compression 2 (RLE4)" + SaveAgain},
      {"4 bits with RLE8",
       MakeFormFile(WithTable(Form(40, Five, 4, CompressionRLE8), Table, 4), rows8),
       ErrNotTrueColour, NotTrueColour + "4 bits per pixel with compression 1 (RLE8)" + SaveAgain},
      {"32 bits with RLE8", MakeFormFile(Form(40, Five, 32, CompressionRLE8), rows32),
       ErrNotTrueColour, NotTrueColour + "32 bits per pixel with compression 1 (RLE8)" + SaveAgain},
      {"32 bits with masks behind the OS/2 2.x header",
       MakeFormFile(WithMasks(Form(64, Five, 32, CompressionBitfields), UsualMasks), rows32),
       ErrNotTrueColour,
       NotTrueColour + "32 bits per pixel with compression 3 (Huffman 1D)" + SaveAgain},
      {"1 bit with Huffman 1D behind the OS/2 2.x header",
       MakeFormFile(WithTable(Form(64, Mask11, 1, CompressionBitfields), MaskTable, 0),
                    IndexedRows(Indices(Mask11, MaskTable), 1, false)),
       ErrNotTrueColour,
       NotTrueColour + "1 bits per pixel with compression 3 (Huffman 1D)" + SaveAgain},
      {"8 bits with RLE24 behind the OS/2 2.x header",
       MakeFormFile(WithTable(Form(64, Five, 8, CompressionJPEG), Table, 4), rows8),
       ErrNotTrueColour, NotTrueColour + "8 bits per pixel with compression 4 (RLE24)" + SaveAgain},
      {"1 bit with Huffman 1D behind a 20-byte OS/2 2.x header",
       MakeFormFile(WithTable(Form(20, Mask11, 1, CompressionBitfields), MaskTable, 0),
                    IndexedRows(Indices(Mask11, MaskTable), 1, false)),
       ErrNotTrueColour,
       NotTrueColour + "1 bits per pixel with compression 3 (Huffman 1D)" + SaveAgain},
      {"24 bits with RLE24 behind a 36-byte OS/2 2.x header",
       MakeFormFile(Form(36, Five, 24, CompressionJPEG), rows24), ErrNotTrueColour,
       NotTrueColour + "24 bits per pixel with compression 4 (RLE24)" + SaveAgain},
      // 24-bit files whose rows are there as plain rows, so that only the compression field
      // says that they are not.
      {"24 bits with RLE8", MakeFormFile(Form(40, Five, 24, CompressionRLE8), rows24),
       ErrNotTrueColour, NotTrueColour + "24 bits per pixel with compression 1 (RLE8)" + SaveAgain},
      {"24 bits with RLE4", MakeFormFile(Form(40, Five, 24, CompressionRLE4), rows24),
       ErrNotTrueColour, NotTrueColour + "24 bits per pixel with compression 2 (RLE4)" + SaveAgain},
      {"24 bits with RLE24 behind the OS/2 2.x header",
       MakeFormFile(Form(64, Five, 24, CompressionJPEG), rows24), ErrNotTrueColour,
       NotTrueColour + "24 bits per pixel with compression 4 (RLE24)" + SaveAgain},
      {"24 bits with RLE24 behind a 40-byte header",
       MakeFormFile(Form(40, Five, 24, CompressionJPEG), rows24), ErrNotTrueColour,
       NotTrueColour + "24 bits per pixel with compression 4 (RLE24)" + SaveAgain},
      {"24 bits with RLE8, read in parts",
       MakeFormFile(Form(40, Large(), 24, CompressionRLE8),
                    DirectRows(Colours(Large()), 24, false)),
       ErrNotTrueColour, NotTrueColour + "24 bits per pixel with compression 1 (RLE8)" + SaveAgain},
      {"24 bits with masks",
       MakeFormFile(WithMasks(Form(40, Five, 24, CompressionBitfields), {0xFF0000, 0xFF00, 0xFF}),
                    rows24),
       ErrNotTrueColour,
       NotTrueColour + "24 bits per pixel with compression 3 (bit fields)" + SaveAgain},
      {"24 bits with four masks",
       MakeFormFile(WithMasks(Form(124, Five, 24, CompressionAlphaBitfields), UsualMasks), rows24),
       ErrNotTrueColour,
       NotTrueColour + "24 bits per pixel with compression 6 (alpha bit fields)" + SaveAgain},
      {"24 bits with PNG inside", MakeFormFile(Form(40, Five, 24, CompressionPNG), rows24),
       ErrNotTrueColour, NotTrueColour + "a PNG image inside the bitmap" + SaveAgain},
      {"24 bits with compression 7", MakeFormFile(Form(40, Five, 24, 7), rows24), ErrNotTrueColour,
       NotTrueColour + "24 bits per pixel with compression 7" + SaveAgain},
      {"24 bits with compression -1", MakeFormFile(Form(40, Five, 24, -1), rows24),
       ErrNotTrueColour, NotTrueColour + "24 bits per pixel with compression -1" + SaveAgain},
      {"a 100-byte info header", MakeFormFile(Form(100, Five, 32), rows32), ErrNotTrueColour,
       NotTrueColour + "an info header of 100 bytes" + SaveAgain},
      {"a 200-byte info header", MakeFormFile(Form(200, Five, 32), rows32), ErrInvalidBitmap,
       Invalid("an info header of 200 bytes, a length no bitmap has")},
      {"a 12-byte info header with a height of 0",
       [&] {
         Bytes file = MakeFormFile(WithTable(Form(12, Five, 8), FullTable(256), 0), rows8);
         file[20] = file[21] = 0;
         return file;
       }(),
       ErrInvalidBitmap, Invalid("an OS/2 core header with a height of 0")},
      {"OS/2 core header, 16 bits", MakeFormFile(Form(12, Five, 16), rows16), ErrNotTrueColour,
       NotTrueColour + "16 bits per pixel" + SaveAgain},
      {"a colour table of 256 entries beyond the file, bfOffBits 0",
       WithRowsAt(MakeFormFile(WithTable(Form(40, Five, 8), Table, 256), rows8), 0),
       ErrInvalidBitmap, Invalid("the colour table ends after 40 of 1,024 bytes")},
      {"8 bits, bfOffBits right behind the headers",
       WithRowsAt(MakeFormFile(WithTable(Form(40, Five, 8), Table, 4), rows8), 54),
       ErrInvalidBitmap, Invalid("no colour table in front of the pixel data")},
      {"8-bit rows cut short", MakeFormFile(WithTable(Form(40, Five, 8), Table, 4), Bytes(20, 0)),
       ErrInvalidBitmap, Invalid("the pixel data ends after 20 of 24 bytes")},
      {"32-bit rows cut short", MakeFormFile(Form(40, Five, 32), cutRows), ErrInvalidBitmap,
       Invalid("the pixel data ends after 59 of 60 bytes")},
      {"32-bit, masks cut off",
       [] {
         Bytes file = MakeFormFile(
             WithMasks(Form(40, Five, 32, CompressionBitfields), {0xFF0000, 0xFF00, 0xFF}), {});
         file.resize(60);  // in the masks, which end at 66
         return file;
       }(),
       ErrInvalidBitmap, Invalid("the file ends after 60 bytes, inside its headers")},
      {"32-bit, width 0",
       [&] {
         FormFields fields = Form(40, Five, 32);
         fields.Width = 0;
         return MakeFormFile(fields, rows32);
       }(),
       ErrInvalidBitmap, Invalid("a width of 0 pixels")},
      {"OS/2 core header, height 40000", coreTooTall, ErrOverflow, ""},
      {"RLE8 run past the row", RunLength8({0x06, 0x00, 0x00, 0x01}), ErrInvalidBitmap,
       Invalid("a run of 6 pixels goes past the end of its row")},
      {"RLE8 absolute run past the row",
       RunLength8({0x03, 0x00, 0x00, 0x03, 1, 2, 3, 0x00, 0x00, 0x01}), ErrInvalidBitmap,
       Invalid("a run of 3 pixels goes past the end of its row")},
      {"RLE8 delta past the row", RunLength8({0x00, 0x02, 6, 0, 0x00, 0x01}), ErrInvalidBitmap,
       Invalid("a delta moves past the picture's edge")},
      {"RLE8 delta past the picture", RunLength8({0x00, 0x02, 0, 4, 0x00, 0x01}), ErrInvalidBitmap,
       Invalid("a delta moves past the picture's edge")},
      {"RLE8 run above the last row",
       RunLength8({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01}), ErrInvalidBitmap,
       Invalid("the run-length data goes on above the picture's top row")},
      {"RLE8 end of line past the picture",
       RunLength8({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}), ErrInvalidBitmap,
       Invalid("the run-length data goes on above the picture's top row")},
      {"RLE8 without end of bitmap", RunLength8({0x05, 0x00, 0x00, 0x00}), ErrInvalidBitmap,
       Invalid("the run-length data ends before its end-of-bitmap mark")},
      {"RLE8 absolute run cut by the end", RunLength8({0x00, 0x04, 1, 2}), ErrInvalidBitmap,
       Invalid("the run-length data ends before its end-of-bitmap mark")},
      {"RLE8 delta cut by the end", RunLength8({0x00, 0x02, 1}), ErrInvalidBitmap,
       Invalid("the run-length data ends before its end-of-bitmap mark")},
      {"RLE8 stream behind the file's end", WithRowsAt(RunLength8({0x00, 0x01}), 1000),
       ErrInvalidBitmap,
       Invalid("the pixel data starts at byte 1,000, behind the file's 72 bytes")},
      {"RLE8 top row first", RunLength8({0x00, 0x01}, true), ErrInvalidBitmap,
       Invalid("a run-length picture stored top row first (a negative height)")},
      {"RLE8 picture far larger than its stream",
       [] {
         FormFields fields = WithTable(Form(40, Five, 8, CompressionRLE8), Table, 4);
         fields.Width = fields.Height = 2000;
         return MakeFormFile(fields, {0x00, 0x01});
       }(),
       ErrInvalidBitmap, Invalid("a run-length stream of 2 bytes for 4,000,000 pixels")},
      {"24-bit, top row first, 32768 rows",
       [] {
         FormFields fields = Form(40, Five, 24, CompressionRGB, true);
         fields.Height = -32768;
         return MakeFormFile(fields, DirectRows(Colours(Five), 24, true));
       }(),
       ErrOverflow, ""},
      {"a PNG file under a .bmp name", png, ErrInvalidBitmap, RefusedAs("PNG")},
      {"a JPEG file under a .bmp name", jpeg, ErrInvalidBitmap, RefusedAs("JPEG")},
      {"a GIF file under a .bmp name, shorter than 54 bytes", gif, ErrInvalidBitmap,
       RefusedAs("GIF")},
  };
}

// The whole-file reader refuses each form, and so does the import, as the image and as the
// mask of a pair whose image it takes.
TEST(BitmapReaderTest, RefusesWithTheFilesPathAndATextSayingWhatToDo) {
  const std::string path = "C:\\Pics\\Units-003.img.bmp";
  const Bytes image24 = MakeFormFile(Form(40, Five, 24), DirectRows(Colours(Five), 24, false));
  PairFolder pair;
  for (const FailureCase& c : RefusedForms()) {
    SCOPED_TRACE(c.Name);
    const std::string description = c.Description.empty() ? StandardText(c.Number) : c.Description;
    BitmapImage image;
    const ConverterError error = FailureOf([&] { ParseBitmapFile(c.File, path, image); });
    EXPECT_EQ(error.Number, c.Number);
    EXPECT_EQ(error.Source, path);
    EXPECT_EQ(error.Description, description);
    for (const bool asMask : {false, true}) {
      SCOPED_TRACE(asMask ? "imported as the mask" : "imported as the image");
      pair.Put(asMask ? image24 : c.File, asMask ? std::optional<Bytes>(c.File) : std::nullopt);
      const PairOutcome imported = pair.Imported();
      ASSERT_TRUE(imported.Failure.has_value());
      EXPECT_EQ(imported.Failure->Number, c.Number);
      EXPECT_EQ(imported.Failure->Source, asMask ? pair.MaskPath() : pair.ImagePath());
      EXPECT_EQ(imported.Failure->Description, description);
    }
  }
}

// Every truncation and one-byte change of each form: the whole-file reader gives a picture
// of its header's size or fails with the file's path, and the import, as the command reads
// the file, gives the frame of that picture or the same failure. Of the forms whose rows lie
// far behind, every change and truncation in the headers and the table, and truncations in
// the gap and the rows.
TEST(BitmapReaderTest, EveryTruncationAndOneByteCorruptionOfEachFormLoadsOrFailsCleanly) {
  PairFolder pair;
  const auto check = [&](const Bytes& File, const std::string& What) {
    SCOPED_TRACE(What);
    BitmapImage image;
    if (const auto error = test::FailureIfAny([&] { ParseBitmapFile(File, "fuzz.bmp", image); })) {
      EXPECT_EQ(error->Source, "fuzz.bmp");
    } else {
      ASSERT_GT(image.Header.biHeight, 0);
      ASSERT_EQ(image.Grid.size(), static_cast<std::size_t>(image.Header.biWidth) *
                                       static_cast<std::size_t>(image.Header.biHeight));
    }
    pair.ImportedAsReadWhole(File, std::nullopt);
  };
  const auto sweep = [&](const FormCase& c, std::size_t Span, std::vector<std::size_t> Lengths) {
    SCOPED_TRACE(c.Name);
    for (std::size_t length = 0; length < Span; ++length) Lengths.push_back(length);
    for (const std::size_t length : Lengths) {
      check(Bytes(c.File.begin(), c.File.begin() + static_cast<std::ptrdiff_t>(length)),
            "cut to " + std::to_string(length) + " bytes");
    }
    for (std::size_t at = 0; at < Span; ++at) {
      for (const std::uint8_t value :
           {std::uint8_t{0}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(~c.File[at]),
            static_cast<std::uint8_t>(c.File[at] ^ 1),
            static_cast<std::uint8_t>(c.File[at] ^ 0x80)}) {
        Bytes file = c.File;
        file[at] = value;
        check(file, "byte " + std::to_string(at) + " = " + std::to_string(value));
      }
    }
  };
  for (const FormCase& c : AcceptedForms()) sweep(c, c.File.size(), {});
  for (const FormCase& c : AlphaForms()) sweep(c, c.File.size(), {});
  for (const FormCase& c : FarForms()) {
    const std::size_t size = c.File.size();
    // The headers and the table end where the gap begins, FarGap in front of bfOffBits.
    const std::size_t headers = (c.File[10] | c.File[11] << 8 | c.File[12] << 16) - FarGap;
    sweep(c, headers, {headers + FarGap / 2, headers + FarGap, size - 4, size - 1});
  }
}

}  // namespace
}  // namespace palimor
