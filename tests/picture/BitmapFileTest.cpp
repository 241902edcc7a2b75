/*
 * Checks that 24-bit bitmap files are written, read back and refused byte for byte as expected.
 * Pictures come from Gradient, files from SerializeBitmap or from the MakeBitmapFile helper, and
 * ParseBitmapFile turns the bytes back into a header and a grid. Damaged files are made by
 * patching a valid one at fixed header offsets, then the error's number, source and text are
 * compared. Several tests hand the same bytes to the image import through a PairFolder, which has
 * to agree with the whole-file reader. Nothing is shared between tests; within a test, buffers and
 * folders are reused on purpose so that leftovers from an earlier case would show.
 */
#include "picture/BitmapFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/ConverterError.h"
#include "support/BitmapBytes.h"
#include "support/Failure.h"
#include "support/PairImport.h"
#include "support/Pictures.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using test::FailureIfAny;
using test::FailureOf;
using test::ReadBitmap;

using test::BitmapFields;
using test::FieldsFor;
using test::MakeBitmapFile;
using test::PutInt32;
using test::TempFolder;
using test::WriteBytes;

// A picture whose every cell differs from its neighbours in all three bytes.
BitmapImage Gradient(std::int32_t Width, std::int32_t Height) {
  // Cells are appended row by row, row 0 first, which is also the order of the rows on file. The
  // casts wrap modulo 256 in larger pictures: at x = 46, y = 32 the blue value 262 is stored as 6.
  // That is harmless here, because the tests compare stored bytes only.
  BitmapImage image;
  image.Header = MakeBitmapHeader(Width, Height);
  for (std::int32_t y = 0; y < Height; ++y) {
    for (std::int32_t x = 0; x < Width; ++x) {
      image.Grid.push_back(BgrPixel{static_cast<std::uint8_t>(x * 5 + y),
                                    static_cast<std::uint8_t>(y * 7 + 3),
                                    static_cast<std::uint8_t>(255 - x - 2 * y)});
    }
  }
  return image;
}

// Serves the tests that build their files with MakeBitmapFile and therefore need the cells without
// a ready-made header.
std::vector<BgrPixel> GridOf(std::int32_t Width, std::int32_t Height) {
  return Gradient(Width, Height).Grid;
}

TEST(BitmapFileTest, WritesAFiveByTwoPictureAsEightySixExactBytes) {
  const BitmapImage image = Gradient(5, 2);

  // The header is spelled out as literal bytes, low byte first, rather than built by a helper, so
  // a mistake shared by writer and reader cannot hide here.
  std::vector<std::uint8_t> expected = {
      'B', 'M',        // bfType
      86,  0,   0, 0,  // bfSize: 54 + 32
      0,   0,   0, 0,  // bfReserved
      54,  0,   0, 0,  // bfOffBits
      40,  0,   0, 0,  // biSize
      5,   0,   0, 0,  // biWidth
      2,   0,   0, 0,  // biHeight
      1,   0,          // biPlanes
      24,  0,          // biBitCount
      0,   0,   0, 0,  // biCompression
      32,  0,   0, 0,  // biSizeImage: two rows of 16 bytes
      0,   0,   0, 0,  // biXPelsPerMeter
      0,   0,   0, 0,  // biYPelsPerMeter
      0,   0,   0, 0,  // biClrUsed
      0,   0,   0, 0,  // biClrImportant
  };
  // The padding step in the loop recognises row ends by total size, which only works if the
  // literal header is exactly 54 bytes long.
  ASSERT_EQ(expected.size(), 54u);
  for (const BgrPixel& cell : image.Grid) {
    expected.insert(expected.end(), {cell.Blue, cell.Green, cell.Red});
    // Five cells take 15 bytes, so each row needs one zero to reach 16. The first row ends at 69
    // and is padded to 70; the second ends at 85 and is padded to 86. No other cell ends at either
    // size.
    if (expected.size() == 54 + 15 || expected.size() == 54 + 16 + 15) expected.push_back(0);
  }
  ASSERT_EQ(expected.size(), 86u);
  std::vector<std::uint8_t> serialized;
  SerializeBitmap(image, serialized);
  EXPECT_EQ(serialized, expected);
}

// Widths 1 to 4 go through each possible amount of padding: 3, 6, 9 and 12 bytes of pixels need 1,
// 2, 3 and 0 pad bytes. Three rows are used so that padding between rows is tested as well as
// padding at the end.
TEST(BitmapFileTest, PadsEveryRowToFourBytesWithZeros) {
  struct Case {
    std::int32_t Width;
    std::size_t Stride;
  };
  const Case cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.Width));
    const BitmapImage image = Gradient(c.Width, 3);
    std::vector<std::uint8_t> bytes;
    SerializeBitmap(image, bytes);
    // Has to stop the test when it fails, since the loops below index into bytes on the strength
    // of this size.
    ASSERT_EQ(bytes.size(), 54 + 3 * c.Stride);
    EXPECT_EQ(image.Header.biSizeImage, static_cast<std::int32_t>(3 * c.Stride));
    for (std::size_t row = 0; row < 3; ++row) {
      // Starts at the first byte behind the row's pixels. For width 4 this equals the stride, so
      // the loop body does not run and the size check alone covers that case.
      for (std::size_t at = 3 * c.Width; at < c.Stride; ++at) {
        EXPECT_EQ(bytes[54 + row * c.Stride + at], 0) << "row " << row << " byte " << at;
      }
    }
    BitmapImage read;
    ParseBitmapFile(bytes, "padded.bmp", read);
    EXPECT_EQ(read.Header, image.Header);
    EXPECT_EQ(read.Grid, image.Grid);
  }
}

// A 47 x 33 picture has rows of 141 bytes padded to 144, 4,806 bytes with the headers, while the 3
// x 2 picture needs only 78. Going from large to small is what matters: a writer or reader that
// appended, or that never shrank its output, would pass in the opposite order.
TEST(BitmapFileTest, ReadsBackWhatItWroteAndReusesItsBuffers) {
  const BitmapImage large = Gradient(47, 33);
  const BitmapImage small = Gradient(3, 2);
  std::vector<std::uint8_t> bytes;
  BitmapImage read;

  SerializeBitmap(large, bytes);
  ParseBitmapFile(bytes, "gradient.bmp", read);
  EXPECT_EQ(read.Header, large.Header);
  EXPECT_EQ(read.Grid, large.Grid);

  // The same buffers for a smaller picture: nothing of the larger stays.
  SerializeBitmap(small, bytes);
  EXPECT_EQ(bytes.size(), 54u + 2 * 12);
  ParseBitmapFile(bytes, "gradient.bmp", read);
  // Compares the pictures as a whole instead of member by member, so anything else that takes part
  // in their equality must also have been reset by the second read.
  EXPECT_EQ(read, small);
}

TEST(BitmapFileTest, ReadsEveryHeaderFieldAsStoredAndTheRowsBottomFirst) {
  // A 2 x 2 picture with unusual values in the fields that the reader does not test.
  // (biCompression is tested: 0, BI_RGB, alone reads as rows.)
  BitmapFields fields = FieldsFor(2, 2);
  // The values differ from one another and from the usual ones, so a field that is swapped,
  // skipped or recomputed shows up. Two of them could also mislead a reader: 999 is not the 16
  // bytes that the rows really take, and 256 colours must not move the start of the rows.
  fields.bfReserved = 0x12345678;
  fields.biPlanes = 3;
  fields.biSizeImage = 999;
  fields.biXPelsPerMeter = -1;
  fields.biYPelsPerMeter = 11;
  fields.biClrUsed = 256;
  fields.biClrImportant = 5;
  const std::vector<BgrPixel> grid = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  const std::vector<std::uint8_t> bytes = MakeBitmapFile(fields, grid);
  ASSERT_EQ(bytes.size(), 54u + 2 * 8);

  BitmapImage image;
  ParseBitmapFile(bytes, "x.bmp", image);
  EXPECT_EQ(image.Header.bfType[0], 'B');
  EXPECT_EQ(image.Header.bfType[1], 'M');
  // Two rows of 6 pixel bytes and 2 pad bytes make 16, and 54 + 16 = 70.
  EXPECT_EQ(image.Header.bfSize, 70);
  EXPECT_EQ(image.Header.bfReserved, 0x12345678);
  EXPECT_EQ(image.Header.bfOffBits, 54);
  EXPECT_EQ(image.Header.biSize, 40);
  EXPECT_EQ(image.Header.biWidth, 2);
  EXPECT_EQ(image.Header.biHeight, 2);
  EXPECT_EQ(image.Header.biPlanes, 3);
  EXPECT_EQ(image.Header.biBitCount, 24);
  EXPECT_EQ(image.Header.biCompression, 0);
  EXPECT_EQ(image.Header.biSizeImage, 999);
  EXPECT_EQ(image.Header.biXPelsPerMeter, -1);
  EXPECT_EQ(image.Header.biYPelsPerMeter, 11);
  EXPECT_EQ(image.Header.biClrUsed, 256);
  EXPECT_EQ(image.Header.biClrImportant, 5);
  // Row 0 is the first row on file; the two pad bytes of each row are skipped.
  EXPECT_EQ(image.At(0, 0), (BgrPixel{1, 2, 3}));
  // At takes the row first and the column second, so this is the second cell of the first stored
  // row. The picture is square, so swapped arguments would stay in range and only the colours tell
  // them apart.
  EXPECT_EQ(image.At(0, 1), (BgrPixel{4, 5, 6}));
  EXPECT_EQ(image.At(1, 0), (BgrPixel{7, 8, 9}));
  EXPECT_EQ(image.At(1, 1), (BgrPixel{10, 11, 12}));
}

TEST(BitmapFileTest, FindsTheRowsBehindLongerInfoHeaders) {
  struct Case {
    const char* Name;
    std::int32_t biSize;
    std::int32_t bfOffBits;  // -1: right behind the info header
  };
  // The offsets follow from the header lengths: 14 + 124 = 138 and 14 + 108 = 122. With 40 bytes
  // the header ends at 54, so 66 leaves room for three masks of 4 bytes and 60 leaves a gap of 6
  // bytes.
  const Case cases[] = {
      {"version 5 info header, as GIMP 2.10 and ImageMagick 6 write", 124, -1},  // rows at 138
      {"version 4 info header", 108, -1},                                        // rows at 122
      {"version 3 info header with three colour masks", 40, 66},
      {"classic header with a gap before the rows", 40, 60},
  };
  const std::vector<BgrPixel> grid = GridOf(5, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BitmapFields fields = FieldsFor(5, 3);
    fields.biSize = c.biSize;
    fields.bfOffBits = c.bfOffBits;
    const std::vector<std::uint8_t> bytes = MakeBitmapFile(fields, grid);
    BitmapImage image;
    ParseBitmapFile(bytes, "long.bmp", image);
    EXPECT_EQ(image.Header.biSize, c.biSize);
    // A case with -1 expects the offset that was worked out for the file, not the -1 itself.
    EXPECT_EQ(image.Header.bfOffBits, c.bfOffBits >= 0 ? c.bfOffBits : 14 + c.biSize);
    EXPECT_EQ(image.Grid, grid);
  }
  // A bfOffBits of 54 or less (0, negative) leaves the rows at 54.
  for (const std::int32_t offBits : {0, -5, 20, 54}) {
    SCOPED_TRACE("bfOffBits " + std::to_string(offBits));
    std::vector<std::uint8_t> bytes = MakeBitmapFile(FieldsFor(5, 3), grid);
    // Patches the field at byte 10 after the file is complete, so the rows stay at 54 while the
    // field claims something else.
    PutInt32(bytes, 10, offBits);
    BitmapImage image;
    ParseBitmapFile(bytes, "short.bmp", image);
    EXPECT_EQ(image.Grid, grid);
  }
  // Bytes behind the rows are fine when bfSize counts them.
  std::vector<std::uint8_t> longer = MakeBitmapFile(FieldsFor(5, 3), grid);
  longer.insert(longer.end(), {1, 2, 3});
  // The file grows from 102 to 105 bytes, and the size field at byte 2 is brought into line with
  // it.
  PutInt32(longer, 2, static_cast<std::int32_t>(longer.size()));
  BitmapImage image;
  ParseBitmapFile(longer, "longer.bmp", image);
  EXPECT_EQ(image.Grid, grid);
}

TEST(BitmapFileTest, RefusesBadFilesWithTheirPathAsSource) {
  // The starting point of the damaged files: 3 x 2 pixels, rows of 9 + 3 bytes, 24 bytes of rows
  // and 78 bytes in all. The byte counts in the expected texts below follow from these numbers.
  const std::vector<std::uint8_t> valid = MakeBitmapFile(FieldsFor(3, 2), GridOf(3, 2));
  ASSERT_EQ(valid.size(), 54u + 2 * 12);
  // Applies the change to a fresh copy, so cases cannot affect one another and valid stays intact.
  const auto changed = [&](const std::function<void(std::vector<std::uint8_t>&)>& Change) {
    std::vector<std::uint8_t> bytes = valid;
    Change(bytes);
    return bytes;
  };
  // The bit count is a 16-bit field at bytes 28 and 29, low byte first; clearing the second byte
  // makes the value exactly Bits.
  const auto withBitCount = [](std::vector<std::uint8_t>& Bytes, std::uint8_t Bits) {
    Bytes[28] = Bits;
    Bytes[29] = 0;
  };
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::int32_t Number;
    std::string Description = "";  // empty: the number's standard text
  };
  const auto invalid = [](const std::string& What) { return "Invalid bitmap file: " + What + "."; };
  const std::string notBM = invalid("the file does not start with \"BM\"");
  const std::string cutRows = invalid("the pixel data ends after 24 of 36 bytes");
  // The patched offsets are 10 for bfOffBits, 18 for the width, 22 for the height and 30 for the
  // compression. Some cases break two rules to pin the order of the checks: "bm" with 8 bits must
  // be reported as a bad signature. A height of -3 counts as three rows, hence 24 of 36 bytes.
  // Width 5 needs rows of 16 bytes, hence 24 of 32, and an offset of 55 leaves 78 - 55 = 23 bytes.
  // The largest picture needs 98,304 x 32,767 bytes, more than a signed 32-bit number holds, yet
  // the text must give the exact figure.
  const Case cases[] = {
      {"empty file", {}, ErrInvalidBitmap, invalid("the file is empty")},
      {"53 bytes", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 53), ErrInvalidBitmap,
       invalid("the file ends after 53 bytes, inside its headers")},
      {"starts with bm", changed([](auto& b) { b[0] = 'b', b[1] = 'm'; }), ErrInvalidBitmap, notBM},
      {"starts with Bm", changed([](auto& b) { b[1] = 'm'; }), ErrInvalidBitmap, notBM},
      {"8-bit without its colour table", changed([&](auto& b) { withBitCount(b, 8); }),
       ErrInvalidBitmap, invalid("no colour table in front of the pixel data")},
      {"16-bit", changed([&](auto& b) { withBitCount(b, 16); }), ErrNotTrueColour,
       "Not a true color bitmap: 16 bits per pixel. Save it as a 24-bit (or 32-bit) BMP and "
       "import again."},
      {"2-bit", changed([&](auto& b) { withBitCount(b, 2); }), ErrNotTrueColour,
       "Not a true color bitmap: 2 bits per pixel. Save it as a 24-bit (or 32-bit) BMP and "
       "import again."},
      {"bm and 8-bit", changed([&](auto& b) { b[0] = 'b', b[1] = 'm', withBitCount(b, 8); }),
       ErrInvalidBitmap, notBM},
      {"width 0", changed([](auto& b) { PutInt32(b, 18, 0); }), ErrInvalidBitmap,
       invalid("a width of 0 pixels")},
      {"height 0", changed([](auto& b) { PutInt32(b, 22, 0); }), ErrInvalidBitmap,
       invalid("a height of 0 pixels")},
      {"negative height beyond the rows", changed([](auto& b) { PutInt32(b, 22, -3); }),
       ErrInvalidBitmap, cutRows},
      {"negative height beyond 32767", changed([](auto& b) { PutInt32(b, 22, -32768); }),
       ErrOverflow},
      {"negative width", changed([](auto& b) { PutInt32(b, 18, -3); }), ErrInvalidBitmap,
       invalid("a width of -3 pixels")},
      {"width 32768", changed([](auto& b) { PutInt32(b, 18, 32768); }), ErrOverflow},
      {"height 32768", changed([](auto& b) { PutInt32(b, 22, 32768); }), ErrOverflow},
      {"more rows than the file holds", changed([](auto& b) { PutInt32(b, 22, 3); }),
       ErrInvalidBitmap, cutRows},
      {"wider rows than the file holds", changed([](auto& b) { PutInt32(b, 18, 5); }),
       ErrInvalidBitmap, invalid("the pixel data ends after 24 of 32 bytes")},
      {"rows beyond the end", changed([](auto& b) { PutInt32(b, 10, 55); }), ErrInvalidBitmap,
       invalid("the pixel data ends after 23 of 24 bytes")},
      {"rows at the largest offset",
       changed([](auto& b) { PutInt32(b, 10, std::numeric_limits<std::int32_t>::max()); }),
       ErrInvalidBitmap,
       invalid("the pixel data starts at byte 2,147,483,647, behind the file's 78 bytes")},
      {"largest width and height",
       changed([](auto& b) { PutInt32(b, 18, 32767), PutInt32(b, 22, 32767); }), ErrInvalidBitmap,
       invalid("the pixel data ends after 24 of 3,221,127,168 bytes")},
      // The rows are all there; only the compression says that they are not rows.
      {"compression RLE8", changed([](auto& b) { PutInt32(b, 30, 1); }), ErrNotTrueColour,
       "Not a true color bitmap: 24 bits per pixel with compression 1 (RLE8). Save it as a "
       "24-bit (or 32-bit) BMP and import again."},
      {"compression 7", changed([](auto& b) { PutInt32(b, 30, 7); }), ErrNotTrueColour,
       "Not a true color bitmap: 24 bits per pixel with compression 7. Save it as a 24-bit (or "
       "32-bit) BMP and import again."},
  };
  TempFolder folder;
  test::PairFolder pair;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = folder.Path("bad.bmp");
    WriteBytes(path, c.Bytes);
    // Cases without a text of their own, the overflow ones, expect the standard text of their
    // error number.
    const std::string description = c.Description.empty() ? StandardText(c.Number) : c.Description;
    const ConverterError error = FailureOf([&] { ReadBitmap(path); });
    EXPECT_EQ(error.Number, c.Number);
    EXPECT_EQ(error.Source, path);
    EXPECT_EQ(error.Description, description);
    // The import refuses it alike.
    pair.Put(c.Bytes, std::nullopt);
    const test::PairOutcome imported = pair.Imported();
    // Stops the test here if the import succeeded, because the lines below dereference the
    // optional failure.
    ASSERT_TRUE(imported.Failure.has_value());
    EXPECT_EQ(imported.Failure->Number, c.Number);
    EXPECT_EQ(imported.Failure->Source, pair.ImagePath());
    EXPECT_EQ(imported.Failure->Description, description);
  }
}

// bfSize is not looked at: the rows behind bfOffBits decide, as in readers that take what
// OS/2 tools (which write the headers' size there) and careless writers save.
TEST(BitmapFileTest, ReadsAFileWhateverItsFileSizeFieldSays) {
  const std::vector<BgrPixel> grid = GridOf(3, 2);
  const std::vector<std::uint8_t> valid = MakeBitmapFile(FieldsFor(3, 2), grid);
  ASSERT_EQ(valid.size(), 78u);
  struct Case {
    const char* Name;
    std::int32_t bfSize;
    std::size_t Behind = 0;  // bytes behind the rows
  };
  const Case cases[] = {
      {"one more", 79},
      {"one less", 77},
      {"0", 0},
      {"the headers' size, as OS/2 tools write", 54},
      {"several GB", -1},  // 4,294,967,295 unsigned
      {"the largest", std::numeric_limits<std::int32_t>::max()},
      {"uncounted bytes behind the rows", 78, 3},
  };
  test::PairFolder pair;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::uint8_t> bytes = valid;
    PutInt32(bytes, 2, c.bfSize);
    // Behind is 0 in all cases but the last, which gets 3 extra bytes that its bfSize of 78 does
    // not count, in a file of 81 bytes.
    bytes.insert(bytes.end(), c.Behind, 0xEE);
    BitmapImage image;
    ParseBitmapFile(bytes, "size.bmp", image);
    // The field must come through as stored, even when wrong; the reader may not replace it with
    // the real length.
    EXPECT_EQ(image.Header.bfSize, c.bfSize);
    EXPECT_EQ(image.Grid, grid);
    // The same bytes serve as image and as mask, so both paths of the import meet the odd size
    // field.
    const test::PairOutcome imported = pair.ImportedAsReadWhole(bytes, bytes);
    EXPECT_FALSE(imported.Failure.has_value());
  }
}

// Rows of 4 pixels take 12 bytes without padding, so the whole file has 138 + 36 = 174 bytes.
// Cutting the last row leaves 162, of which 24 lie behind the headers. A reader that assumed rows
// at byte 54 would find plenty of data and accept the file.
TEST(BitmapFileTest, RefusesRowsThatDoNotFitBehindALongInfoHeader) {
  // A version 5 file whose last row was cut off, bfSize adjusted to the shorter length.
  BitmapFields fields = FieldsFor(4, 3);
  fields.biSize = 124;
  std::vector<std::uint8_t> bytes = MakeBitmapFile(fields, GridOf(4, 3));
  ASSERT_EQ(bytes.size(), 138u + 3 * 12);
  bytes.resize(bytes.size() - 12);
  // Keeps the size field in agreement with the shortened file, so the missing row is the only
  // thing wrong with it.
  PutInt32(bytes, 2, static_cast<std::int32_t>(bytes.size()));
  BitmapImage image;
  const ConverterError error = FailureOf([&] { ParseBitmapFile(bytes, "cut.bmp", image); });
  EXPECT_EQ(error.Number, ErrInvalidBitmap);
  EXPECT_EQ(error.Source, "cut.bmp");
  EXPECT_EQ(error.Description, "Invalid bitmap file: the pixel data ends after 24 of 36 bytes.");
}

TEST(BitmapFileTest, AMissingFileFailsWithItsPathAsSource) {
  test::PairFolder pair;  // without files
  const test::PairOutcome imported = pair.Imported();
  ASSERT_TRUE(imported.Failure.has_value());
  // The image is looked for first and is missing, so the failure names the image path.
  EXPECT_EQ(imported.Failure->Number, ErrFileNotFound);
  EXPECT_EQ(imported.Failure->Source, pair.ImagePath());
}

// Every truncation and one-byte change: the whole-file reader gives a picture of its
// header's size or fails with the file's path, and the import gives the frame of that
// picture or the same failure.
TEST(BitmapFileTest, EveryTruncationAndOneByteCorruptionLoadsOrFailsCleanly) {
  test::PairFolder pair;
  // Gives files of 78 and 162 bytes, so the sweep also covers the part of a long info header that
  // lies behind the first 40 bytes.
  for (const std::int32_t biSize : {40, 124}) {
    BitmapFields fields = FieldsFor(3, 2);
    fields.biSize = biSize;
    const std::vector<std::uint8_t> valid = MakeBitmapFile(fields, GridOf(3, 2));
    // Only requires a consistent outcome, not a particular one, since many one-byte changes still
    // leave a readable file. A failed ASSERT in here leaves just this lambda, and the sweep goes
    // on with the next input.
    const auto check = [&](const std::vector<std::uint8_t>& Bytes, const std::string& What) {
      SCOPED_TRACE(What);
      pair.ImportedAsReadWhole(Bytes, std::nullopt);
      BitmapImage image;
      if (const auto error = FailureIfAny([&] { ParseBitmapFile(Bytes, "fuzz.bmp", image); })) {
        EXPECT_EQ(error->Source, "fuzz.bmp");
        // After a failure the contents of image are not examined; the size check below applies to
        // successful reads only.
        return;
      }
      ASSERT_EQ(image.Grid.size(), static_cast<std::size_t>(image.Header.biWidth) *
                                       static_cast<std::size_t>(image.Header.biHeight));
    };
    // Runs from the empty file to one byte short of the whole. The full length is left out because
    // it would load, while each shorter one must be refused with the same error number.
    for (std::size_t length = 0; length < valid.size(); ++length) {
      BitmapImage image;
      const std::vector<std::uint8_t> cut(valid.begin(), valid.begin() + length);
      // The rows, or the headers, end early: always refused.
      const ConverterError error = FailureOf([&] { ParseBitmapFile(cut, "cut.bmp", image); });
      EXPECT_EQ(error.Number, ErrInvalidBitmap) << "length " << length;
      check(cut, "length " + std::to_string(length));
    }
    for (std::size_t at = 0; at < valid.size(); ++at) {
      const std::uint8_t original = valid[at];
      // Eleven values are tried per byte: the complement, the two extremes and eight single-bit
      // flips. Some may coincide or equal the original, as 0 does for a zero byte; the file is
      // then simply checked unchanged.
      std::vector<std::uint8_t> values = {static_cast<std::uint8_t>(~original), 0, 0xFF};
      for (int bit = 0; bit < 8; ++bit) values.push_back(original ^ (1u << bit));
      for (const std::uint8_t value : values) {
        // Starts from the valid file again each time, so no two changes ever add up.
        std::vector<std::uint8_t> bytes = valid;
        bytes[at] = value;
        check(bytes, "byte " + std::to_string(at) + " = " + std::to_string(value));
      }
    }
  }
}

TEST(BitmapFileTest, APictureWhoseGridDisagreesWithItsHeaderIsNotWritten) {
  BitmapImage image = Gradient(4, 4);
  // Leaves 15 cells under a header that announces 4 x 4 = 16. The writer must refuse this rather
  // than read past the grid or write a short file.
  image.Grid.pop_back();
  std::vector<std::uint8_t> bytes;
  const ConverterError error = FailureOf([&] { SerializeBitmap(image, bytes); });
  EXPECT_EQ(error.Number, ErrSubscript);
  // No file path is involved when a picture is serialized into memory, so the error names the
  // application as its source.
  EXPECT_EQ(error.Source, AppTitle);
}

TEST(BitmapFileTest, MakeBitmapHeaderRefusesFilesBeyondThirtyTwoBits) {
  // 32767 x 32767 needs 98304 x 32767 bytes of rows, more than bfSize can hold.
  const ConverterError error = FailureOf([] { MakeBitmapHeader(32767, 32767); });
  EXPECT_EQ(error.Number, ErrOverflow);
  EXPECT_EQ(error.Source, AppTitle);
  // The widest picture on its own is fine: 32,767 x 3 = 98,301 bytes are padded to 98,304. It is
  // the product with the height that goes too far, not either dimension.
  EXPECT_EQ(MakeBitmapHeader(32767, 1).bfSize, 54 + 98304);
}

}  // namespace
}  // namespace palimor
