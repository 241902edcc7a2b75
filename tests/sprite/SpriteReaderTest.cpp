/*
 * Builds small sprite files in memory, damages some of them on purpose, and checks what the parser
 * makes of each. Most tests hand the bytes straight to ParseSpriteFile; those about file length,
 * missing files and reading in parts go through a temporary folder. Successful parses are compared
 * field by field or with the frames of a known two-frame file, and failures by error number and
 * source: 516 carries the file's path, 6 and 9 the application title. The last tests run every
 * truncation and a set of one-byte changes of three small files through the whole-file parser,
 * then hold the reader in parts to the same results.
 */
#include "sprite/SpriteReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "support/Failure.h"
#include "support/SpriteBytes.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using test::MakeAuxFile;
using test::MakeSpriteFile;
using test::MakeTwoFrameFile;
using test::PutInt32;

using Bytes = std::vector<std::uint8_t>;

// In the tests that parse from memory no file of this name is opened; it is the path that a 516
// error must carry as its Source.
const std::string SpritePath = "Units.spr";

// Positions in the two-frame file.
constexpr std::size_t Frame0 = 24;
// Frame 0 takes 67 bytes: 45 of header, 12 for its single row and 10 of trailer, so frame 1 starts
// at 24 + 67 = 91.
constexpr std::size_t Frame1 = 91;
constexpr std::size_t TopField = 28;
// Relative to the start of a frame, so it is added to Frame0 or Frame1. Bottom minus Top is the
// row count, which makes this the field to patch for a wrong number of rows.
constexpr std::size_t BottomField = 36;
// Rows start 45 bytes into a frame, and a row's 4-byte Offset comes before its Length, giving
// position 73.
constexpr std::size_t Row0Length = Frame0 + 45 + 4;

// A frame of the given rows: each row is (Offset, Length, pixel count); its pixels are 1, 2...
Bytes MakeFrame(std::int32_t Top, const std::vector<std::array<std::int32_t, 3>>& Rows) {
  // The rows are built first because the frame header, which precedes them in the file, needs
  // their total size. Length and pixel count are written independently, so a caller can pair a
  // zero or negative Length with no pixels; for a row that is to be read back, Length must be
  // twice the pixel count.
  Bytes rows;
  for (const auto& [offset, length, pixels] : Rows) {
    AppendInt32(rows, offset);
    AppendInt32(rows, length);
    for (int i = 0; i < pixels; ++i) AppendUInt16(rows, static_cast<std::uint16_t>(i + 1));
  }
  Bytes frame;
  // The data size covers the rows and the 10-byte trailer. A row of one pixel takes 4 + 4 + 2
  // bytes, giving 20; a frame without rows gives 10.
  const auto dataSize = static_cast<std::int32_t>(rows.size() + 10);
  test::AppendFrameHeader(frame, 0, 8, 8, 0, Top, 8, Top + static_cast<std::int32_t>(Rows.size()),
                          253, dataSize);
  AppendBytes(frame, rows);
  test::AppendTrailer(frame, 0);
  return frame;
}

// A one-frame file whose auxiliary section holds Entries AuxOffsets entries, each naming the
// word behind the list, and then one AuxData word, 7.
Bytes MakeAuxListFile(std::int32_t Entries) {
  // Position of the AuxData word, right behind the list. The first entry of AuxOffsets also tells
  // where the list ends: with 2 entries it is 20, and (20 - 12) / 4 gives the 2 back.
  const std::int32_t dataWord = 12 + 4 * Entries;
  Bytes file;
  AppendInt32(file, 12);                                                   // AuxStart
  AppendInt32(file, dataWord + 4);                                         // FrameTableStart
  AppendInt32(file, dataWord + 4 + 8);                                     // FrameDataStart
  for (std::int32_t i = 0; i < Entries; ++i) AppendInt32(file, dataWord);  // AuxOffsets
  AppendInt32(file, 7);                                                    // AuxData
  AppendInt32(file, 0);                                                    // FrameOffsets
  // The last table entry is the size of all frame data, here one frame without rows: 45 + 10
  // bytes. FrameDataStart plus this must equal the file size.
  AppendInt32(file, 55);
  AppendBytes(file, MakeFrame(0, {}));
  return file;
}

// The table holds one entry more than there are frames, and the last one closes the file: 24 + 122
// = 146. The later tests use this result as their reference, so it is checked here value by value.
TEST(SpriteReaderTest, ReadsTheTwoFrameFileFieldByField) {
  test::TempFolder folder;
  const std::string path = folder.Path("Units.spr");
  const Bytes bytes = MakeTwoFrameFile();
  ASSERT_EQ(bytes.size(), 146u);
  test::WriteBytes(path, bytes);

  const SpriteFile file = ReadSpriteFile(path);

  EXPECT_EQ(file.Header.AuxStart, 0);
  EXPECT_EQ(file.Header.FrameTableStart, 12);
  EXPECT_EQ(file.Header.FrameDataStart, 24);
  EXPECT_TRUE(file.Header.AuxOffsets.empty());
  EXPECT_TRUE(file.Header.AuxData.empty());
  EXPECT_EQ(file.Header.FrameOffsets, (std::vector<std::int32_t>{0, 67, 122}));
  ASSERT_EQ(file.Frames.size(), 2u);

  const SpriteFrame& f0 = file.Frames[0];
  EXPECT_EQ(f0.Width, 4);
  EXPECT_EQ(f0.Height, 3);
  EXPECT_EQ(f0.Left, 1);
  EXPECT_EQ(f0.Top, 1);
  EXPECT_EQ(f0.Right, 3);
  EXPECT_EQ(f0.Bottom, 2);
  EXPECT_EQ(f0.Marker, 253);
  // One row with two pixels is 8 + 4 bytes, and the trailer adds 10.
  EXPECT_EQ(f0.DataSize, 22);
  ASSERT_EQ(f0.Rows.size(), 1u);
  EXPECT_EQ(f0.Rows[0].Offset, 2);
  EXPECT_EQ(f0.Rows[0].Length, 4);
  EXPECT_EQ(f0.Rows[0].Pixels,
            (std::vector<std::uint16_t>{test::Frame0Pixel0, test::Frame0Pixel1}));

  const SpriteFrame& f1 = file.Frames[1];
  EXPECT_EQ(f1.Width, 2);
  EXPECT_EQ(f1.Height, 2);
  EXPECT_EQ(f1.Left, 2);
  EXPECT_EQ(f1.Top, 2);
  // Right lies below Left here and the frame still loads; with Top equal to Bottom it has no rows.
  EXPECT_EQ(f1.Right, 0);
  EXPECT_EQ(f1.Bottom, 2);
  EXPECT_EQ(f1.Marker, 253);
  EXPECT_EQ(f1.DataSize, 10);
  EXPECT_TRUE(f1.Rows.empty());

  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(file.Frames[k].LeadBytes[i], test::LeadByte(k, i));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(file.Frames[k].Trailer[i], test::TrailerByte(k, i));
  }
}

TEST(SpriteReaderTest, ReadsTheAuxiliarySectionFromPosition12WhateverAuxStartSays) {
  struct Case {
    const char* Name;
    std::int32_t AuxStart;
    std::vector<std::int32_t> AuxData;
  };
  // With AuxStart 8 the section is 6 words, and the last AuxData word is the first word of
  // the frame table, which is still read in full.
  const Case cases[] = {
      {"AuxStart 12: five words", 12, {test::AuxX, test::AuxY, test::AuxZ}},
      {"AuxStart 8: six words, the last one in the frame table",
       8,
       {test::AuxX, test::AuxY, test::AuxZ, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The section's size is the frame table's start less AuxStart, while reading begins at 12 in
    // either case. With the table at 32, AuxStart 12 gives 20 bytes or 5 words, and AuxStart 8
    // gives 24 bytes or 6 words.
    const SpriteFile file = ParseSpriteFile(MakeAuxFile(c.AuxStart), SpritePath);
    EXPECT_EQ(file.Header.AuxStart, c.AuxStart);
    // The first entry, 20, ends the list after (20 - 12) / 4 = 2 entries; the remaining words of
    // the section are AuxData.
    EXPECT_EQ(file.Header.AuxOffsets, (std::vector<std::int32_t>{20, 28}));
    EXPECT_EQ(file.Header.AuxData, c.AuxData);
    EXPECT_EQ(file.Header.FrameOffsets, (std::vector<std::int32_t>{0, 67, 122}));
    EXPECT_EQ(file.Frames, ParseSpriteFile(MakeTwoFrameFile(), SpritePath).Frames);
  }
}

TEST(SpriteReaderTest, FindsTheTableByItsStartAndTheFramesInSequence) {
  const SpriteFile plain = ParseSpriteFile(MakeTwoFrameFile(), SpritePath);

  // Without an auxiliary section, bytes between the header words and the table are skipped.
  Bytes gap = MakeTwoFrameFile();
  // Both starts have to move along with the 4 inserted bytes. The closing entry can stay at 122,
  // since it counts from the start of the frame data: 28 + 122 = 150, the new file size.
  gap.insert(gap.begin() + 12, {0xEE, 0xEE, 0xEE, 0xEE});
  PutInt32(gap, 4, 16);
  PutInt32(gap, 8, 28);
  const SpriteFile skipped = ParseSpriteFile(gap, SpritePath);
  EXPECT_EQ(skipped.Header.FrameOffsets, plain.Header.FrameOffsets);
  EXPECT_EQ(skipped.Frames, plain.Frames);

  // Inner table entries are not used to find frames.
  Bytes wrong = MakeTwoFrameFile();
  // Position 16 is the middle entry of the three, normally 67. It is kept as read in FrameOffsets,
  // but frame 1 is still found directly behind frame 0.
  PutInt32(wrong, 16, 1000);
  const SpriteFile sequential = ParseSpriteFile(wrong, SpritePath);
  EXPECT_EQ(sequential.Header.FrameOffsets, (std::vector<std::int32_t>{0, 1000, 122}));
  EXPECT_EQ(sequential.Frames, plain.Frames);
}

// The rows have Length 0, -2 and 2, and only the last has a pixel in the file. A negative even
// Length is kept as it stands and takes no bytes.
TEST(SpriteReaderTest, ReadsPixelsOnlyForAPositiveLength) {
  const Bytes bytes = MakeSpriteFile({MakeFrame(3, {{0, 0, 0}, {4, -2, 0}, {6, 2, 1}})});
  const SpriteFile file = ParseSpriteFile(bytes, SpritePath);
  ASSERT_EQ(file.Frames.size(), 1u);
  const std::vector<FrameRow>& rows = file.Frames[0].Rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (FrameRow{0, 0, {}}));
  EXPECT_EQ(rows[1], (FrameRow{4, -2, {}}));
  EXPECT_EQ(rows[2], (FrameRow{6, 2, {1}}));
  // If a row without pixels had consumed any bytes, the trailer would be read from the wrong
  // place.
  EXPECT_EQ(file.Frames[0].Trailer[0], test::TrailerByte(0, 0));
}

// 32767 is the largest count accepted for AuxOffsets entries, frames and rows alike; the cases
// with 32768 in the next test fail with error 6, so the two tests together fix the limit from both
// sides.
TEST(SpriteReaderTest, AcceptsEveryCounterUpTo32767) {
  const Bytes aux = MakeAuxListFile(32767);
  const SpriteFile withAux = ParseSpriteFile(aux, SpritePath);
  EXPECT_EQ(withAux.Header.AuxOffsets.size(), 32767u);
  EXPECT_EQ(withAux.Header.AuxData, (std::vector<std::int32_t>{7}));

  const SpriteFile frames =
      ParseSpriteFile(MakeSpriteFile(std::vector<Bytes>(32767, MakeFrame(0, {}))), SpritePath);
  EXPECT_EQ(frames.Frames.size(), 32767u);

  const SpriteFile rows = ParseSpriteFile(
      MakeSpriteFile({MakeFrame(0, std::vector<std::array<std::int32_t, 3>>(32767, {0, 0, 0}))}),
      SpritePath);
  EXPECT_EQ(rows.Frames[0].Rows.size(), 32767u);
}

TEST(SpriteReaderTest, RejectsMalformedFiles) {
  const std::string title = AppTitle;
  struct Case {
    const char* Name;
    // Called only when its case runs, so a large file such as the one with 32768 entries is not
    // built with the table.
    std::function<Bytes()> Make;
    std::int32_t Number;
    std::string Source;
  };
  // File is taken by value, so each call returns a changed copy and calls can be nested to patch
  // two fields.
  const auto patched = [](Bytes File, std::size_t Position, std::int32_t Value) {
    PutInt32(File, Position, Value);
    return File;
  };
  // Positions 0, 4 and 8 hold AuxStart, FrameTableStart and FrameDataStart, and 20 the closing
  // table entry. The auxiliary file's table starts at 32, so AuxStart 36 gives a size of -4, 28
  // leaves one word for two offsets, and 24 leaves two words and no AuxData. For frames, 12 + 4 *
  // 32769 means 32769 entries and thus 32768 frames: the 146-byte file lacks those bytes too, yet
  // error 6 must win over 516.
  const Case cases[] = {
      // Negative counts and lists that would be empty.
      {"negative auxiliary section size", [&] { return patched(MakeAuxFile(), 0, 36); }, 9, title},
      {"AuxOffsets running past the section", [&] { return patched(MakeAuxFile(), 0, 28); }, 9,
       title},
      {"empty AuxOffsets", [&] { return patched(MakeTwoFrameFile(), 0, 12); }, 9, title},
      {"AuxOffsets filling the section", [&] { return patched(MakeAuxFile(), 0, 24); }, 9, title},
      {"no frame table entry", [&] { return patched(MakeTwoFrameFile(), 8, 12); }, 9, title},
      {"frame table ending before it starts", [&] { return patched(MakeTwoFrameFile(), 8, 4); }, 9,
       title},
      {"frame table without frames",
       [] {
         // The table runs from 12 to 16, a single entry. As one entry is the closing one, that
         // leaves no frame.
         Bytes file;
         for (std::int32_t word : {0, 12, 16, 0}) AppendInt32(file, word);
         return file;
       },
       9, title},
      {"Bottom below Top", [&] { return patched(MakeTwoFrameFile(), Frame1 + BottomField, 1); }, 9,
       title},
      // Counter limits, tested before the bytes they would need.
      {"32768 frames", [&] { return patched(MakeTwoFrameFile(), 8, 12 + 4 * 32769); }, 6, title},
      {"32768 rows", [&] { return patched(MakeTwoFrameFile(), Frame1 + BottomField, 2 + 32768); },
       6, title},
      {"32768 AuxOffsets entries", [] { return MakeAuxListFile(32768); }, 6, title},
      // Parts that reach past the end of the file.
      {"shorter than the header words",
       [] {
         Bytes file = MakeTwoFrameFile();
         file.resize(11);
         return file;
       },
       516, SpritePath},
      {"AuxOffsets past the end",
       [] {
         // The first offset, 2000, asks for (2000 - 12) / 4 = 497 entries while the section has
         // room for 247 words. The file ends after 16 bytes, and that is what must be reported:
         // 516, not 9.
         Bytes file;
         for (std::int32_t word : {12, 1000, 1012, 2000}) AppendInt32(file, word);
         return file;
       },
       516, SpritePath},
      {"AuxData past the end", [&] { return patched(MakeAuxFile(), 0, -4000); }, 516, SpritePath},
      {"frame table before the file", [&] { return patched(MakeTwoFrameFile(), 4, -4); }, 516,
       SpritePath},
      {"frame table behind the end",
       [&] { return patched(patched(MakeTwoFrameFile(), 4, 1000), 8, 1012); }, 516, SpritePath},
      {"frame table reaching past the end",
       [&] { return patched(MakeTwoFrameFile(), 8, 12 + 4 * 1000); }, 516, SpritePath},
      {"length test", [&] { return patched(MakeTwoFrameFile(), 20, 121); }, 516, SpritePath},
      {"more frames than bytes",
       [] {
         // Four entries announce three frames, but only two follow. The closing entry fits, 28 +
         // 122 = 150 being the file size, so the length test passes and the failure has to come
         // from reading the third frame.
         Bytes file;
         for (std::int32_t word : {0, 12, 28, 0, 67, 122, 122}) AppendInt32(file, word);
         test::AppendTwoFrames(file);
         return file;
       },
       516, SpritePath},
      {"row records past the end",
       [&] { return patched(MakeTwoFrameFile(), Frame1 + BottomField, 2 + 100); }, 516, SpritePath},
      {"pixels past the end", [&] { return patched(MakeTwoFrameFile(), Row0Length, 1004); }, 516,
       SpritePath},
      {"last frame one byte short",
       [&] {
         // The closing entry is lowered together with the file size, 24 + 121 = 145. The length
         // test therefore passes, and the missing byte is noticed only in the last frame's
         // trailer.
         Bytes file = patched(MakeTwoFrameFile(), 20, 121);
         file.pop_back();
         return file;
       },
       516, SpritePath},
      {"odd Length", [&] { return patched(MakeTwoFrameFile(), Row0Length, 3); }, 516, SpritePath},
      {"odd negative Length", [&] { return patched(MakeTwoFrameFile(), Row0Length, -1); }, 516,
       SpritePath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ConverterError error = test::FailureOf([&] { ParseSpriteFile(c.Make(), SpritePath); });
    EXPECT_EQ(error.Number, c.Number);
    EXPECT_EQ(error.Source, c.Source);
    EXPECT_EQ(error.Description, StandardText(c.Number));
  }
}

// The table's closing entry demands exactly 146 bytes, so 147 and 145 are both refused. The path
// in the error is the one given to ReadSpriteFile, and it also opens the text shown to the user.
TEST(SpriteReaderTest, NamesTheFileWhenItsLengthIsWrong) {
  test::TempFolder folder;
  const std::string path = folder.Path("Units.spr");
  const Bytes valid = MakeTwoFrameFile();
  Bytes appended = valid;
  appended.push_back(0);
  const Bytes cut(valid.begin(), valid.end() - 1);
  const std::pair<const char*, Bytes> files[] = {{"one byte appended", appended},
                                                 {"one byte cut", cut}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    test::WriteBytes(path, bytes);
    const ConverterError error = test::FailureOf([&] { ReadSpriteFile(path); });
    EXPECT_EQ(error.Number, 516);
    EXPECT_EQ(error.Source, path);
    EXPECT_EQ(error.Description, "Invalid sprite file");
    EXPECT_EQ(ErrorReport(error), path + " caused an error (#516):\nInvalid sprite file");
  }
}

// A file that cannot be found is not reported as an invalid sprite file: the error keeps its own
// number, and its Source is the application title instead of the path.
TEST(SpriteReaderTest, ReportsAMissingFileAsTheFileLayerDoes) {
  test::TempFolder folder;
  const ConverterError error = test::FailureOf([&] { ReadSpriteFile(folder.Path("Missing.spr")); });
  EXPECT_EQ(error.Number, ErrFileNotFound);
  EXPECT_EQ(error.Source, AppTitle);
}

// Every truncation of Valid and every one-byte corruption (the byte inverted, 0, 0xFF, each
// bit flipped), each given to Check.
void ForEachDamagedForm(const Bytes& Valid, const std::function<void(const Bytes&)>& Check) {
  // Starts with the empty file and stops one byte short of the full one.
  for (std::size_t size = 0; size < Valid.size(); ++size) {
    Check(Bytes(Valid.begin(), Valid.begin() + static_cast<std::ptrdiff_t>(size)));
  }
  for (std::size_t at = 0; at < Valid.size(); ++at) {
    // Eleven values for each position, some of them equal to each other or to the byte already
    // there: a 0 replaced by 0 gives back the valid file. Check must therefore accept success as
    // well as failure.
    std::vector<std::uint8_t> values = {static_cast<std::uint8_t>(~Valid[at]), 0, 0xFF};
    for (int bit = 0; bit < 8; ++bit) {
      values.push_back(static_cast<std::uint8_t>(Valid[at] ^ (1 << bit)));
    }
    for (const std::uint8_t value : values) {
      Bytes corrupt = Valid;
      corrupt[at] = value;
      Check(corrupt);
    }
  }
}

// Shared by the two tests that go through every damaged form. Their work grows with the file size:
// 146 bytes alone make 146 truncations and 146 * 11 = 1606 changed copies.
const std::pair<const char*, Bytes> SmallFiles[] = {{"two frames", MakeTwoFrameFile()},
                                                    {"auxiliary section", MakeAuxFile(12)},
                                                    {"AuxStart 8", MakeAuxFile(8)}};

// Every truncation and every one-byte corruption of a valid file loads or fails with one of
// the reader's own errors; the sanitizer builds catch anything worse.
TEST(SpriteReaderTest, SurvivesEveryTruncationAndOneByteCorruption) {
  const auto check = [](const Bytes& bytes) {
    const auto error = test::FailureIfAny([&] { ParseSpriteFile(bytes, SpritePath); });
    // Many changes hit bytes that no rule restricts, such as pixels, so loading without an error
    // is a valid outcome.
    if (!error) return;
    // The number and the source are tested as a pair: 516 must name the file, 9 and 6 the
    // application.
    const bool known = (error->Number == 516 && error->Source == SpritePath) ||
                       ((error->Number == 9 || error->Number == 6) && error->Source == AppTitle);
    if (!known) ADD_FAILURE() << error->Number << " from " << error->Source;
  };
  for (const auto& [name, valid] : SmallFiles) {
    SCOPED_TRACE(name);
    ForEachDamagedForm(valid, check);
  }
}

// ReadSpriteFileInParts on a file written from Bytes gives what ParseSpriteFileView gives on
// Bytes: the same failure, or the same header and each frame's bytes at the same position;
// and each frame read again from there (ReadSpriteFileRange) and parsed alone
// (ParseSpriteFrameView), as the frames window reads it, is the same frame.
void ExpectPartsAsWhole(const std::string& Path, const Bytes& File) {
  test::WriteBytes(Path, File);
  // Position and copied bytes of each frame in the order of the callback. The copy keeps the
  // comparison below independent of how long the view handed to the callback stays valid.
  std::vector<std::pair<std::int64_t, Bytes>> frames;
  SpriteHeader header;
  const std::optional<ConverterError> failure = test::FailureIfAny([&] {
    header = ReadSpriteFileInParts(Path, [&](const SpriteFrameView& Frame, std::int64_t At) {
      frames.emplace_back(At, Bytes(Frame.Bytes.begin(), Frame.Bytes.end()));
    });
  });
  std::optional<SpriteFileView> view;
  // The whole-file parser gets the same path, so that the Source of a 516 error can match too.
  const std::optional<ConverterError> expected =
      test::FailureIfAny([&] { view = ParseSpriteFileView(File, Path); });
  ASSERT_EQ(failure.has_value(), expected.has_value());
  // Frames already handed to the callback before a failure are not compared; a caller may have
  // received some of them by the time the error arrives.
  if (failure) {
    test::ExpectSameFailure(*failure, *expected);
    return;
  }
  EXPECT_EQ(header, view->Header);
  ASSERT_EQ(frames.size(), view->Frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const SpriteFrameView& frame = view->Frames[k];
    // The views of the whole-file parser point into File, so the pointer difference is the frame's
    // position in the file.
    EXPECT_EQ(frames[k].first, frame.Bytes.data() - File.data()) << "frame " << k;
    EXPECT_EQ(frames[k].second, Bytes(frame.Bytes.begin(), frame.Bytes.end())) << "frame " << k;
    // The size of the buffer tells ReadSpriteFileRange how much to read. Position and size are all
    // that is needed to load one frame again without the header.
    Bytes again(frame.Bytes.size());
    ReadSpriteFileRange(Path, frames[k].first, again);
    const SpriteFrameView alone = ParseSpriteFrameView(again, Path);
    EXPECT_EQ(std::tie(alone.Width, alone.Height, alone.Left, alone.Top, alone.Right, alone.Bottom,
                       alone.DataSize),
              std::tie(frame.Width, frame.Height, frame.Left, frame.Top, frame.Right, frame.Bottom,
                       frame.DataSize))
        << "frame " << k;
    EXPECT_EQ(alone.Bytes.size(), frame.Bytes.size()) << "frame " << k;
  }
  if (!File.empty()) {
    // Past the end: the file is shorter than the frame list says, as after a change.
    Bytes beyond(8);
    // Only files that parsed get this far. The range starts 4 bytes before the end and asks for 8,
    // so half of it is missing, and the error must be 62 instead of a partly filled buffer.
    EXPECT_EQ(test::FailureOf([&] {
                ReadSpriteFileRange(Path, static_cast<std::int64_t>(File.size()) - 4, beyond);
              }).Number,
              62);
  }
}

// The reader in parts reads a first page for the header and a frame by the frame table's
// entries, and more where those were too few: headers and frames beyond a page, tables whose
// entries say nothing of the frames, and every damaged form of the small files.
TEST(SpriteReaderTest, ReadingInPartsGivesWhatTheWholeFileGives) {
  const test::TempFolder folder;
  const std::string path = folder.Path("Units.spr");
  // A frame of 6 KiB: one row of 3000 pixels.
  const Bytes wide = MakeFrame(0, {{0, 6000, 3000}});
  const Bytes small = MakeFrame(0, {{0, 2, 1}});
  // Frames of 65, 6063 and 65 bytes behind a table of four entries. The small frame after the wide
  // one shows that the position is still right once a large frame has been passed.
  const Bytes three = MakeSpriteFile({small, wide, small});
  const auto entries = [&](std::int32_t Inner) {
    Bytes file = three;
    // Positions 16 and 20 hold the two inner entries, which are only a hint for how much to read.
    // The closing entry at 24 is left alone, since a wrong one would make the file invalid.
    PutInt32(file, 16, Inner);
    PutInt32(file, 20, Inner);
    return file;
  };
  // 1500 frames need 1501 entries, a table of 6004 bytes. The cut copy must fail in the same way
  // as when it is parsed whole.
  Bytes manyCut = MakeSpriteFile(std::vector<Bytes>(1500, small));
  manyCut.pop_back();
  const std::pair<const char*, Bytes> files[] = {
      {"a frame beyond a page", three},
      {"inner entries 0", entries(0)},
      {"inner entries past the end", entries(0x7FFFFFFF)},
      {"inner entries negative", entries(-100000)},
      {"a frame table beyond a page", MakeSpriteFile(std::vector<Bytes>(1500, small))},
      {"the same, cut short by a byte", manyCut},
      {"an auxiliary section beyond a page", MakeAuxListFile(2000)},
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    ExpectPartsAsWhole(path, file);
  }
  for (const auto& [name, valid] : SmallFiles) {
    SCOPED_TRACE(name);
    // Each form is written to the same path and read back from disk, so every call replaces the
    // file of the one before.
    ForEachDamagedForm(valid, [&](const Bytes& File) { ExpectPartsAsWhole(path, File); });
  }
  // A sample of the truncations of the 6221-byte file, 65 sizes from 0 to 6208, with cuts in the
  // header, the table and the frames.
  for (std::size_t size = 0; size < three.size(); size += 97) {
    ExpectPartsAsWhole(path,
                       Bytes(three.begin(), three.begin() + static_cast<std::ptrdiff_t>(size)));
  }
}

}  // namespace
}  // namespace palimor
