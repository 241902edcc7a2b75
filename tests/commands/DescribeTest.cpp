// DescribeSprite and PlanImport against the export and the import run on the same files.
#include "commands/Describe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "common/FileBytes.h"
#include "common/FileLayer.h"
#include "common/Paths.h"
#include "picture/FrameDecoder.h"
#include "sprite/SpriteReader.h"
#include "sprite/SpriteWriter.h"
#include "support/Failure.h"
#include "support/FolderSnapshot.h"
#include "support/Pictures.h"
#include "support/PngPictures.h"
#include "support/RecordingFrontEnd.h"
#include "support/SpriteBytes.h"
#include "support/Sprites.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using test::Decode;
using test::FailureIfAny;
using test::FailureOf;
using test::MakePictures;
using test::MakeSprite;
using test::ReadBitmap;
using test::ReadBytes;
using test::RecordingFrontEnd;
using test::Snapshot;
using test::TempFolder;
using test::WriteBitmap;
using test::WriteBytes;
using test::WritePng;

// Number, Source and Description are compared with EXPECT, so a mismatch in one still lets the
// other two be reported. The arguments are references: callers that hold optionals must know that
// both have a value before they dereference them here.
void ExpectSameError(const ConverterError& Actual, const ConverterError& Expected) {
  EXPECT_EQ(Actual.Number, Expected.Number);
  EXPECT_EQ(Actual.Source, Expected.Source);
  EXPECT_EQ(Actual.Description, Expected.Description);
}

// ---- DescribeSprite ----

TEST(DescribeSpriteTest, EveryFieldAsTheRecordsHoldItAndTheFlagsAsTheExportedMasksShowThem) {
  const TempFolder temp;
  const std::string sprite = temp.Path("Units.spr");
  const std::string folder = temp.Path("pics");
  // The same SpriteFile object gives the bytes on disk and the expected values below, so the
  // description is compared with records that never passed through the reader.
  const SpriteFile file = MakeSprite(5);
  const std::vector<std::uint8_t> bytes = SerializeSpriteFile(file);
  WriteBytes(sprite, bytes);
  std::filesystem::create_directory(test::Utf8Path(folder));
  RecordingFrontEnd frontEnd;
  // The masks read back in the loop come from this export, so a failed export has to end the test
  // here.
  ASSERT_EQ(RunExport(sprite, folder, frontEnd), CommandOutcome::Succeeded);

  const SpriteDescription description = DescribeSprite(sprite);
  EXPECT_EQ(description.FileSize, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(description.AuxStart, 0);
  // The frame table follows the 12 bytes at the start directly, because this file has no auxiliary
  // sections. Its 24 bytes for 5 frames, and the 12 bytes for 2 frames in the next test, fit one
  // 4-byte entry per frame and one more: 12 + 6 * 4 = 36.
  EXPECT_EQ(description.FrameTableStart, 12);
  EXPECT_EQ(description.FrameDataStart, 36);
  EXPECT_TRUE(description.AuxSections.empty());
  EXPECT_EQ(description.AuxDataSize, 0);
  ASSERT_EQ(description.Frames.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const SpriteFrame& record = file.Frames[k];
    const FrameDescription& frame = description.Frames[k];
    // Both counts come from the records' own pixel words: pixels adds up the stored pixels of
    // every row, flagged those with MaskFlag set. Positions that no row stores are in neither
    // count.
    std::size_t pixels = 0, flagged = 0;
    for (const FrameRow& row : record.Rows) {
      pixels += row.Pixels.size();
      for (const std::uint16_t word : row.Pixels) flagged += (word & MaskFlag) != 0 ? 1 : 0;
    }
    // Every stored pixel with the flag is white in the exported mask, and nothing else is.
    const BitmapImage mask = ReadBitmap(folder + "/Units-00" + std::to_string(k) + ".msk.bmp");
    // A second count of the flagged pixels, taken from the exported mask. It checks Flagged by
    // another route than the words counted above, so a description that read the flag differently
    // from the export would show here.
    const auto white =
        static_cast<std::size_t>(std::count(mask.Grid.begin(), mask.Grid.end(), WhiteBgr));
    EXPECT_EQ(frame.Number, k);
    EXPECT_EQ(frame.Width, record.Width);
    EXPECT_EQ(frame.Height, record.Height);
    EXPECT_EQ(frame.Left, record.Left);
    EXPECT_EQ(frame.Top, record.Top);
    EXPECT_EQ(frame.Right, record.Right);
    EXPECT_EQ(frame.Bottom, record.Bottom);
    EXPECT_EQ(frame.StoredRows, record.Rows.size());
    EXPECT_EQ(frame.Pixels, pixels);
    EXPECT_EQ(frame.Flagged, flagged);
    EXPECT_EQ(frame.Flagged, white);
    // Without this, a frame with no flagged pixel would pass the two comparisons above as 0 == 0
    // and prove nothing about the flag.
    EXPECT_GT(frame.Flagged, 0u);
    // FrameOffsets count from the start of the frame data, while DataOffset is a position in the
    // file; hence the 36, which is FrameDataStart for this file.
    EXPECT_EQ(frame.DataOffset, 36 + file.Header.FrameOffsets[k]);
    EXPECT_EQ(frame.DataSize, record.DataSize);
    EXPECT_EQ(frame.StoredBytes, FrameHeaderSize + record.DataSize);
    EXPECT_FALSE(frame.Error.has_value());
  }
}

// The numbers here are written out rather than computed, so this test also pins the layout itself.
// They join without a gap: auxiliary part from 12 to 32, frame table from 32 to 44, first frame
// from 44 to 111, second frame from 111 to 166, the end of the file.
TEST(DescribeSpriteTest, TheAuxiliarySectionInPartsAndTheSmallFileByteForByte) {
  const TempFolder temp;
  const std::string sprite = temp.Path("Section.spr");  // "Aux" names a device on Windows
  WriteBytes(sprite, test::MakeAuxFile());
  const SpriteDescription description = DescribeSprite(sprite);
  EXPECT_EQ(description.FileSize, 166);
  EXPECT_EQ(description.AuxStart, 12);
  // The auxiliary part takes 20 bytes: two 4-byte entries from 12 to 20, then 12 bytes of data up
  // to 32. The table for two frames then ends at 32 + 3 * 4 = 44.
  EXPECT_EQ(description.FrameTableStart, 32);
  EXPECT_EQ(description.FrameDataStart, 44);
  // AuxOffsets 20 and 28; the data lies from 20 (behind the two entries) to 32.
  ASSERT_EQ(description.AuxSections.size(), 2u);
  EXPECT_EQ(description.AuxSections[0].Offset, 20);
  // A section's size is the distance to the next section's offset, 28 - 20 = 8. The last section
  // has no successor and runs to the frame table, 32 - 28 = 4. Together they make the AuxDataSize
  // of 12, which leaves out the 8 bytes of entries.
  EXPECT_EQ(description.AuxSections[0].Size, 8);
  EXPECT_EQ(description.AuxSections[1].Offset, 28);
  EXPECT_EQ(description.AuxSections[1].Size, 4);
  EXPECT_EQ(description.AuxDataSize, 12);
  ASSERT_EQ(description.Frames.size(), 2u);
  const FrameDescription& first = description.Frames[0];
  EXPECT_EQ(first.Width, 4);
  EXPECT_EQ(first.Height, 3);
  EXPECT_EQ(first.StoredRows, 1u);
  EXPECT_EQ(first.Pixels, 2u);
  EXPECT_EQ(first.Flagged, 1u);  // Frame0Pixel0 carries the flag
  EXPECT_EQ(first.DataOffset, 44);
  // One row takes 8 bytes for Offset and Length and 4 for its two pixel words; the other 10 bytes
  // are what the rowless second frame has as well. StoredBytes adds the 45 bytes of the frame
  // header: 22 + 45 = 67, and 10 + 45 = 55 for the second frame.
  EXPECT_EQ(first.DataSize, 22);
  EXPECT_EQ(first.StoredBytes, 67);
  const FrameDescription& second = description.Frames[1];
  EXPECT_EQ(second.StoredRows, 0u);
  EXPECT_EQ(second.Pixels, 0u);
  EXPECT_EQ(second.DataOffset, 44 + 67);
  EXPECT_EQ(second.StoredBytes, 55);
}

// A frame's bytes from its header fields and its rows (Offset, Length, pixel words), with
// the DataSize they take.
std::vector<std::uint8_t> FrameOf(std::int32_t Width, std::int32_t Height, std::int32_t Top,
                                  std::int32_t Bottom,
                                  const std::vector<std::pair<std::int32_t, std::int32_t>>& Rows) {
  // The rows are built first because the header, which precedes them in the frame, has to state
  // their size. Four empty rows, for example, give 4 * 8 = 32 bytes, and DataSize becomes 32 +
  // FrameTrailerSize.
  std::vector<std::uint8_t> rows;
  for (const auto& [offset, length] : Rows) {
    AppendInt32(rows, offset);  // Offset
    AppendInt32(rows, length);  // Length
    // Length counts bytes and a pixel word takes two, so a Length of 4 appends two words. Pass
    // even lengths: an odd one would append one byte fewer than the row declares.
    for (std::int32_t i = 0; i < length / 2; ++i) AppendUInt16(rows, 0x801F);
  }
  std::vector<std::uint8_t> frame;
  // Left is fixed at 0 and Right at Width, so a case can put just the size, the vertical bounds
  // and the rows out of range. DataSize matches the bytes that follow, which keeps the damage to
  // the field a case is about.
  test::AppendFrameHeader(frame, 0, Width, Height, 0, Top, Width, Bottom, EncodedFrameMarker,
                          static_cast<std::int32_t>(rows.size()) + FrameTrailerSize);
  AppendBytes(frame, rows);
  test::AppendTrailer(frame, 0);
  return frame;
}

// Each case puts one bad frame between two good ones. The export as a whole fails with one report,
// whereas DescribeSprite returns all three frames and keeps the failure in the bad one, so the
// frame after it must still be described without an error.
TEST(DescribeSpriteTest, AFrameTheExportRefusesCarriesTheExportsFailure) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Frame;
    std::int32_t Number;
  };
  // Four rows without pixels. In each case the number of rows equals Bottom - Top, so the rows
  // agree with the bounds: 4 - 0 = 4 here and 1 - (-1) = 2 in the second case. That leaves the
  // bounds against the Height as the thing being refused.
  const std::vector<std::pair<std::int32_t, std::int32_t>> four(4, {0, 0});
  const Case cases[] = {
      {"Bottom above Height", FrameOf(4, 3, 0, 4, four), ErrSubscript},
      {"Top below 0", FrameOf(4, 3, -1, 1, {{0, 0}, {0, 0}}), ErrSubscript},
      {"pixels beyond the width", FrameOf(2, 1, 0, 1, {{2, 4}}), ErrSubscript},
      {"pixels at a negative Offset", FrameOf(2, 1, 0, 1, {{-2, 2}}), ErrSubscript},
      {"width 0", FrameOf(0, 1, 0, 0, {}), ErrSubscript},
      {"height beyond 32767", FrameOf(1, 40000, 0, 0, {}), ErrOverflow},
      {"bitmaps beyond 2 GiB", FrameOf(32767, 32767, 0, 0, {}), ErrOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TempFolder temp;
    const std::string sprite = temp.Path("Units.spr");
    const std::string folder = temp.Path("pics");
    std::filesystem::create_directory(test::Utf8Path(folder));
    const std::vector<std::uint8_t> good = test::FrameBytes(test::MakeFrame(0));
    WriteBytes(sprite, test::MakeSpriteFile({good, c.Frame, good}));

    RecordingFrontEnd frontEnd;
    ASSERT_EQ(RunExport(sprite, folder, frontEnd), CommandOutcome::Failed);
    const SpriteDescription description = DescribeSprite(sprite);
    // The size is asserted, not just expected, because the frames are indexed below; the same goes
    // for the error, which is dereferenced.
    ASSERT_EQ(description.Frames.size(), 3u);
    EXPECT_FALSE(description.Frames[0].Error.has_value());
    EXPECT_FALSE(description.Frames[2].Error.has_value());
    ASSERT_TRUE(description.Frames[1].Error.has_value());
    EXPECT_EQ(description.Frames[1].Error->Number, c.Number);
    ASSERT_EQ(frontEnd.Reports.size(), 1u);
    // The text of the stored error has to equal what the export showed its user, so the comparison
    // covers the wording as well as the number.
    EXPECT_EQ(ErrorReport(*description.Frames[1].Error), frontEnd.Reports[0]);
  }
}

// Every truncation and many one-byte changes of a small file: DescribeSprite fails as the
// export's reading fails, or describes each frame with the failure of the export's check.
TEST(DescribeSpriteTest, DamagedFilesFailOrAreDescribedAsTheExportReadsThem) {
  const TempFolder temp;
  const std::string sprite = temp.Path("Units.spr");
  const std::vector<std::uint8_t> valid = test::MakeAuxFile();
  std::vector<std::vector<std::uint8_t>> damaged;
  // Sizes run from 0, an empty file, up to one byte less than the whole, which gives 166
  // truncations of the 166-byte file. The undamaged file is not among them.
  for (std::size_t size = 0; size < valid.size(); ++size) {
    damaged.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size));
  }
  // Up to four variants per byte: 0, 0xFF, one more, and the top bit flipped. The cast wraps 0xFF
  // + 1 to 0. A byte that is already 0 yields 0xFF, 1 and 0x80, as the variant equal to the
  // original is skipped.
  for (std::size_t i = 0; i < valid.size(); ++i) {
    for (const std::uint8_t value :
         {std::uint8_t{0}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(valid[i] + 1),
          static_cast<std::uint8_t>(valid[i] ^ 0x80)}) {
      if (value == valid[i]) continue;
      damaged.push_back(valid);
      damaged.back()[i] = value;
    }
  }
  std::size_t described = 0, refusedFrames = 0;
  for (const std::vector<std::uint8_t>& bytes : damaged) {
    WriteBytes(sprite, bytes);
    std::optional<SpriteDescription> description;
    // DescribeSprite reads the file from disk, while the reference below parses the same bytes
    // from memory. Both get the path of the sprite, since ExpectSameError also compares Source.
    const std::optional<ConverterError> failure =
        FailureIfAny([&] { description = DescribeSprite(sprite); });
    std::optional<SpriteFileView> view;
    const std::optional<ConverterError> expected =
        FailureIfAny([&] { view = ParseSpriteFileView(bytes, sprite); });
    // This has to stop the test on a mismatch: the code below dereferences both errors when
    // failure is set, and both description and view when it is not.
    ASSERT_EQ(failure.has_value(), expected.has_value());
    if (failure) {
      ExpectSameError(*failure, *expected);
      continue;
    }
    ++described;
    ASSERT_EQ(description->Frames.size(), view->Frames.size());
    for (std::size_t k = 0; k < view->Frames.size(); ++k) {
      FrameRowTable table;
      std::vector<std::uint8_t> piece;
      // A file that parses can still hold frames the export refuses. The check is run on each
      // frame by itself, with a new row table and buffer, so the outcome of one frame cannot carry
      // over into the next.
      const std::optional<ConverterError> check =
          FailureIfAny([&] { CheckFrameAndDecodeFirstPiece(view->Frames[k], table, piece); });
      const std::optional<ConverterError>& error = description->Frames[k].Error;
      ASSERT_EQ(error.has_value(), check.has_value()) << "frame " << k;
      if (check) {
        ExpectSameError(*error, *check);
        ++refusedFrames;
      }
    }
  }
  // The sweep reaches both kinds of outcome.
  EXPECT_GT(described, 10u);
  // Guards the sweep against becoming empty: if the small file changed so that nearly all damage
  // stopped the parsing, the comparisons of the frames would hardly run, and the test would pass
  // without them.
  EXPECT_GT(refusedFrames, 10u);
}

// ---- PlanImport ----

// The frames' exported pictures, compared position by position: those where the image or
// the mask differs. Both frames must have one size.
std::size_t ExportedPixelsThatDiffer(const SpriteFrame& Old, const SpriteFrame& New) {
  // Both frames are decoded to full pictures and compared by grid index, which is why they need
  // one size: with another width, the same index would be another position. A position where image
  // and mask both differ counts once.
  const ImageMaskPair a = Decode(Old);
  const ImageMaskPair b = Decode(New);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < a.Image.Grid.size(); ++i) {
    if (a.Image.Grid[i] != b.Image.Grid[i] || a.Mask.Grid[i] != b.Mask.Grid[i]) ++changed;
  }
  return changed;
}

// A sprite file and its bitmap folder in a fresh temporary folder.
struct PlanFiles {
  // Runs after the member initializers below, so Folder already has its path here. The folder has
  // to exist before WriteAndExport or a case writes into it.
  PlanFiles() { std::filesystem::create_directory(test::Utf8Path(Folder)); }

  // Writes File as the sprite file and exports it into the folder.
  void WriteAndExport(const SpriteFile& File) const {
    // The ASSERT below returns from this method alone. A failed export marks the test as failed,
    // but the caller carries on with its next statement.
    WriteBytes(Sprite, SerializeSpriteFile(File));
    RecordingFrontEnd frontEnd;
    ASSERT_EQ(RunExport(Sprite, Folder, frontEnd), CommandOutcome::Succeeded);
  }
  std::string Stem(int Frame) const {
    // The full path up to the extension, such as "Units-003" in the folder for frame 3. The two
    // zeros are fixed, so the three-digit number comes out right for frames 0 to 9.
    return WithTrailingSeparator(Folder) + "Units-00" + std::to_string(Frame);
  }

  // The plan, which must leave every file and folder under Temp as it was.
  ImportPlan Plan() const {
    // Every plan made through this method is also a test that planning leaves no trace, so tests
    // should call it rather than PlanImport directly.
    const auto before = Snapshot(Temp.Path());
    ImportPlan plan = PlanImport(Sprite, Folder);
    EXPECT_EQ(Snapshot(Temp.Path()), before);
    return plan;
  }

  // The order of these members matters: Sprite and Folder are initialized from Temp, and members
  // are initialized in the order of their declaration.
  TempFolder Temp;
  std::string Sprite = Temp.Path("Units.spr");
  std::string Folder = Temp.Path("pics");
};

// The seven frames are each changed in another way, then planned, then really imported. The plan
// is checked twice: against the actions written out here, and against the difference between the
// imported sprite file and the original records.
TEST(PlanTest, TheFramesPlannedAsReplacedAreThoseWhoseBytesTheImportChanges) {
  const PlanFiles files;
  const std::string& Sprite = files.Sprite;
  const std::string& Folder = files.Folder;
  const auto Stem = [&](int Frame) { return files.Stem(Frame); };
  const SpriteFile file = MakeSprite(7);
  files.WriteAndExport(file);
  // Frame 0: one stored pixel recoloured and a transparent position painted.
  ImageMaskPair zero = Decode(file.Frames[0]);
  // The first cell that does not have the key colour belongs to a stored pixel, since the key
  // colour marks the transparent positions. The break keeps the change to that single pixel.
  for (BgrPixel& cell : zero.Image.Grid) {
    if (cell != KeyColourBgr) {
      cell = BgrPixel{0, 0, 248};
      break;
    }
  }
  zero.Image.Grid.back() = BgrPixel{248, 0, 0};
  WriteBitmap(zero.Image, Stem(0) + ".img.bmp");
  // Frame 1: the flag taken from one pixel of the mask.
  ImageMaskPair one = Decode(file.Frames[1]);
  *std::find(one.Mask.Grid.begin(), one.Mask.Grid.end(), WhiteBgr) = BlackBgr;
  WriteBitmap(one.Mask, Stem(1) + ".msk.bmp");
  // Frame 2: a pair of another size.
  const ImageMaskPair larger = MakePictures(9, 5, 2);
  WriteBitmap(larger.Image, Stem(2) + ".img.bmp");
  WriteBitmap(larger.Mask, Stem(2) + ".msk.bmp");
  // Frame 3 stays as exported. Frame 4's pair goes, a JPEG in its place; frame 5's mask goes.
  std::filesystem::remove(test::Utf8Path(Stem(4) + ".img.bmp"));
  // With both bitmaps gone, the JPEG is all that is left for frame 4. It does not count as a
  // picture to import: the frame is expected as NotFound and the name turns up in OtherFormats.
  std::filesystem::remove(test::Utf8Path(Stem(4) + ".msk.bmp"));
  WriteBytes(Stem(4) + ".img.jpg", {1, 2, 3});
  std::filesystem::remove(test::Utf8Path(Stem(5) + ".msk.bmp"));
  // Frame 6: its pair saved as PNG in place of the bitmaps, one pixel of the image changed.
  ImageMaskPair six = Decode(file.Frames[6]);
  six.Image.Grid[0] = BgrPixel{16, 32, 64};
  std::filesystem::remove(test::Utf8Path(Stem(6) + ".img.bmp"));
  std::filesystem::remove(test::Utf8Path(Stem(6) + ".msk.bmp"));
  WritePng(six.Image, Stem(6) + ".img.png");
  WritePng(six.Mask, Stem(6) + ".msk.png");
  // A name the filter skips, and a scratch file of a killed import, which only the import
  // removes.
  WriteBytes(Folder + "/Units-1a2.img.bmp", {});
  const std::string scratch = Sprite + ".~0123456789ab.tmp";
  WriteBytes(scratch, {7});
  // Dated two minutes back so that the file is not a fresh one when the import meets it. Plan()
  // checks that planning leaves it alone; that the import removes it is checked after RunImport.
  std::filesystem::last_write_time(
      test::Utf8Path(scratch),
      std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));

  const ImportPlan plan = files.Plan();
  EXPECT_EQ(plan.Outcome, PlanOutcome::Import);
  EXPECT_TRUE(plan.Errors.empty());
  // The lists differ in form: OtherFormats holds full paths, Skipped the bare file names.
  EXPECT_EQ(plan.OtherFormats, std::vector<std::string>{Stem(4) + ".img.jpg"});
  EXPECT_EQ(plan.Skipped, std::vector<std::string>{"Units-1a2.img.bmp"});
  EXPECT_TRUE(plan.BeyondLastFrame.empty());
  ASSERT_EQ(plan.Frames.size(), 7u);
  const PlannedAction expected[] = {PlannedAction::Replace,  PlannedAction::Replace,
                                    PlannedAction::Replace,  PlannedAction::Unchanged,
                                    PlannedAction::NotFound, PlannedAction::Replace,
                                    PlannedAction::Replace};
  for (std::size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(plan.Frames[k].Number, k);
    EXPECT_EQ(plan.Frames[k].Action, expected[k]) << "frame " << k;
  }
  EXPECT_EQ(plan.Frames[2].Width, 9);
  EXPECT_EQ(plan.Frames[2].Height, 5);
  EXPECT_EQ(plan.Frames[3].ImageName, Stem(3) + ".img.bmp");
  EXPECT_EQ(plan.Frames[3].MaskName, Stem(3) + ".msk.bmp");
  EXPECT_TRUE(plan.Frames[3].HasMask);
  EXPECT_FALSE(plan.Frames[5].HasMask);
  EXPECT_TRUE(plan.Frames[4].ImageName.empty());
  EXPECT_EQ(plan.Frames[6].ImageName, Stem(6) + ".img.png");
  EXPECT_EQ(plan.Frames[6].MaskName, Stem(6) + ".msk.png");
  EXPECT_TRUE(plan.Frames[6].HasMask);
  // Encoded before the import runs, so that what is compared afterwards is a prediction made from
  // the files as they were. Frame 4 is left out, as it has no pictures to encode, and its default
  // entry is never compared.
  std::vector<SpriteFrame> planned(7);
  for (std::size_t k : {0u, 1u, 2u, 3u, 5u, 6u}) planned[k] = PlannedFrame(plan.Frames[k]);

  RecordingFrontEnd frontEnd;
  // Warned rather than Succeeded because of the JPEG of frame 4; the import still replaces the
  // other frames.
  EXPECT_EQ(RunImport(Sprite, Folder, frontEnd), CommandOutcome::Warned);
  EXPECT_FALSE(std::filesystem::exists(test::Utf8Path(scratch)));
  const SpriteFile imported = ReadSpriteFile(Sprite);
  ASSERT_EQ(imported.Frames.size(), 7u);
  for (std::size_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    const FramePlan& frame = plan.Frames[k];
    const bool changed = imported.Frames[k] != file.Frames[k];
    // Checked in both directions: a frame planned as Replace must differ from its old record, and
    // a frame with any other action must be equal to it. This runs before the NotFound frame is
    // skipped, so frame 4 is covered too.
    EXPECT_EQ(frame.Action == PlannedAction::Replace, changed);
    if (frame.Action == PlannedAction::NotFound) continue;
    EXPECT_EQ(planned[k], imported.Frames[k]);
    EXPECT_EQ(frame.Width, imported.Frames[k].Width);
    EXPECT_EQ(frame.Height, imported.Frames[k].Height);
    EXPECT_EQ(frame.DataSize, imported.Frames[k].DataSize);
    const bool newSize = imported.Frames[k].Width != file.Frames[k].Width ||
                         imported.Frames[k].Height != file.Frames[k].Height;
    EXPECT_EQ(frame.NewSize, newSize);
    // Frame 2 gets a new size, so its old and new pictures cannot be compared position by
    // position, and ChangedPixels is checked just for the frames that keep their size.
    if (changed && !newSize) {
      EXPECT_EQ(frame.ChangedPixels, ExportedPixelsThatDiffer(file.Frames[k], imported.Frames[k]));
      EXPECT_GT(frame.ChangedPixels, 0u);
    }
  }
  // In frame 1 the image is as exported and one mask pixel went from white to black; in frame 6
  // one image pixel changed and the mask did not. Either kind of difference makes one changed
  // pixel.
  EXPECT_EQ(plan.Frames[1].ChangedPixels, 1u);
  EXPECT_EQ(plan.Frames[6].ChangedPixels, 1u);
}

// Five of the seven frames are refused for different reasons, one is changed and one is untouched.
// The plan must go on past the first refusal and collect all five errors, and the import must then
// fail with exactly that list and write nothing, not even the accepted frame 2.
TEST(PlanTest, ARefusalInThePlanIsTheImportsFailure) {
  const PlanFiles files;
  const std::string& Sprite = files.Sprite;
  const std::string& Folder = files.Folder;
  const auto Stem = [&](int Frame) { return files.Stem(Frame); };
  const SpriteFile file = MakeSprite(7);
  files.WriteAndExport(file);
  WriteBytes(Stem(0) + ".img.bmp", {'B', 'M', 0});  // not a bitmap
  const ImageMaskPair other = MakePictures(2, 2, 1);
  WriteBitmap(other.Mask, Stem(1) + ".msk.bmp");  // a mask of another size
  ImageMaskPair two = Decode(file.Frames[2]);
  two.Image.Grid[0] = BgrPixel{8, 8, 8};
  WriteBitmap(two.Image, Stem(2) + ".img.bmp");  // accepted, changed
  std::vector<std::uint8_t> cut = ReadBytes(Stem(3) + ".img.bmp");
  cut.resize(cut.size() - 5);
  WriteBytes(Stem(3) + ".img.bmp", cut);  // its rows cut short
  // Frame 4 stays as exported. Frame 5's image is there as a PNG too, frame 6's mask.
  WritePng(Decode(file.Frames[5]).Image, Stem(5) + ".img.png");
  // The PNG holds the same mask as the bitmap beside it. The frame is refused nevertheless: two
  // formats for one picture are an error whether or not their pixels agree.
  WritePng(Decode(file.Frames[6]).Mask, Stem(6) + ".msk.png");

  const ImportPlan plan = files.Plan();
  EXPECT_EQ(plan.Outcome, PlanOutcome::Error);
  ASSERT_EQ(plan.Frames.size(), 7u);
  const PlannedAction expected[] = {PlannedAction::Refused,   PlannedAction::Refused,
                                    PlannedAction::Replace,   PlannedAction::Refused,
                                    PlannedAction::Unchanged, PlannedAction::Refused,
                                    PlannedAction::Refused};
  for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(plan.Frames[k].Action, expected[k]) << k;
  // Errors holds the refused frames in ascending order, so its index is not the frame number:
  // entries 0 to 4 belong to frames 0, 1, 3, 5 and 6.
  ASSERT_EQ(plan.Errors.size(), 5u);
  EXPECT_EQ(plan.Errors[0].Number, ErrInvalidBitmap);
  EXPECT_EQ(plan.Errors[1].Number, ErrMaskMismatch);
  EXPECT_EQ(plan.Errors[1].Source, Stem(1) + ".img.bmp");
  // Each refused frame holds its error, the list's in turn.
  ExpectSameError(*plan.Frames[0].Error, plan.Errors[0]);
  ExpectSameError(*plan.Frames[1].Error, plan.Errors[1]);
  ExpectSameError(*plan.Frames[3].Error, plan.Errors[2]);
  ExpectSameError(*plan.Frames[5].Error, plan.Errors[3]);
  ExpectSameError(*plan.Frames[6].Error, plan.Errors[4]);
  // A frame in both formats is refused with 58, its first listed image as the source, and
  // named by that image.
  for (const std::size_t k : {5u, 6u}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(plan.Frames[k].Error->Number, ErrFileExists);
    EXPECT_EQ(plan.Frames[k].Error->Source, Stem(static_cast<int>(k)) + ".img.bmp");
    EXPECT_EQ(plan.Frames[k].ImageName, Stem(static_cast<int>(k)) + ".img.bmp");
  }
  EXPECT_NE(plan.Frames[5].Error->Description.find("an image in both formats"), std::string::npos);
  EXPECT_NE(plan.Frames[6].Error->Description.find("a mask in both formats"), std::string::npos);
  EXPECT_EQ(plan.Frames[5].MaskName, Stem(5) + ".msk.bmp");
  // The context line belongs to failures such as a sprite file that cannot be loaded. Errors of
  // single frames carry their own source and leave it empty.
  EXPECT_TRUE(plan.ErrorContext.empty());

  // The import writes nothing either, but makes and removes its scratch file.
  const auto before = Snapshot(files.Temp.Path(), test::SnapshotTimes::Left);
  RecordingFrontEnd frontEnd;
  EXPECT_EQ(RunImport(Sprite, Folder, frontEnd), CommandOutcome::Failed);
  EXPECT_EQ(frontEnd.Reports, std::vector<std::string>{ErrorListReport(plan.Errors)});
  EXPECT_EQ(Snapshot(files.Temp.Path(), test::SnapshotTimes::Left), before);
}

// Plans whose import ends without encoding a pair or fails before it, each next to that
// import: the same outcome, report, context line and warning.
TEST(PlanTest, EveryEndOfTheImportIsPlannedAsTheImportEnds) {
  struct Case {
    const char* Name;
    std::function<void(const PlanFiles&)> Prepare;
    PlanOutcome Outcome;
    // Kept apart from Outcome because the two do not map one to one: a plan of Nothing stands
    // beside NothingDone in the first two cases, but beside Warned when a JPEG is present.
    CommandOutcome Imported;
  };
  const auto exported = [](const PlanFiles& Files) { Files.WriteAndExport(MakeSprite(3)); };
  const Case cases[] = {
      {"an empty folder",
       [](const PlanFiles& Files) { WriteBytes(Files.Sprite, test::MakeSpriteBytes(3)); },
       PlanOutcome::Nothing, CommandOutcome::NothingDone},
      {"another sprite file's bitmaps",
       [](const PlanFiles& Files) {
         WriteBytes(Files.Sprite, test::MakeSpriteBytes(3));
         WriteBitmap(MakePictures(2, 2, 0).Image, Files.Folder + "/Other-000.img.bmp");
       },
       PlanOutcome::Nothing, CommandOutcome::NothingDone},
      {"a frame saved as JPEG alone",
       [](const PlanFiles& Files) {
         WriteBytes(Files.Sprite, test::MakeSpriteBytes(3));
         WriteBytes(Files.Folder + "/Units-001.img.jpg", {0});
       },
       PlanOutcome::Nothing, CommandOutcome::Warned},
      {"no sprite file", [](const PlanFiles&) {}, PlanOutcome::Error, CommandOutcome::Failed},
      {"a byte appended to the sprite file",
       [](const PlanFiles& Files) {
         std::vector<std::uint8_t> bytes = test::MakeSpriteBytes(3);
         bytes.push_back(0);
         WriteBytes(Files.Sprite, bytes);
       },
       PlanOutcome::Error, CommandOutcome::Failed},
      {"names the filter skips alone",
       [](const PlanFiles& Files) {
         WriteBytes(Files.Sprite, test::MakeSpriteBytes(3));
         WriteBytes(Files.Folder + "/Units-12a.img.bmp", {});
         // Case matters in the ending: ".IMG.BMP" is skipped here, while the last case shows that
         // "units" in small letters is still taken for this sprite file.
         WriteBytes(Files.Folder + "/Units-001.IMG.BMP", {});
       },
       PlanOutcome::Import, CommandOutcome::Succeeded},
      {"a number beyond the last frame ends the list",
       [&](const PlanFiles& Files) {
         exported(Files);
         // Sorted by their bytes, "U" before "u": the edited frame 1 comes after 099.
         WriteBitmap(MakePictures(2, 2, 0).Image, Files.Folder + "/Units-099.img.bmp");
         // The old pair has to go before the file in small letters is written. On a file system
         // that ignores case the two names are one file, which would keep its old spelling and its
         // old place in the order.
         std::filesystem::remove(test::Utf8Path(Files.Stem(1) + ".img.bmp"));
         std::filesystem::remove(test::Utf8Path(Files.Stem(1) + ".msk.bmp"));
         // The list is then 000, 002, 099 with "U", followed by "units-001". Number 99 is beyond
         // the last frame, 2, and ends the list, so this picture is never reached although frame 1
         // exists; the frame is expected as NotFound.
         WriteBitmap(MakePictures(3, 3, 7).Image, Files.Folder + "/units-001.img.bmp");
       },
       PlanOutcome::Import, CommandOutcome::Succeeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // New files for each case, as the import that follows the plan may change them. The plan is
    // made first, on the state that the import will find.
    const PlanFiles test;
    c.Prepare(test);
    const ImportPlan plan = test.Plan();
    EXPECT_EQ(plan.Outcome, c.Outcome);
    RecordingFrontEnd frontEnd;
    EXPECT_EQ(RunImport(test.Sprite, test.Folder, frontEnd), c.Imported);
    if (plan.Outcome == PlanOutcome::Error) {
      // An error before any pair is looked at leaves no frames in the plan, unlike refused
      // pictures, where the plan has the Outcome Error as well but lists every frame.
      EXPECT_TRUE(plan.Frames.empty());
      ASSERT_EQ(frontEnd.Reports.size(), 1u);
      EXPECT_EQ(ErrorListReport(plan.Errors), frontEnd.Reports[0]);
      EXPECT_EQ(plan.ErrorContext, frontEnd.Contexts[0]);
    } else {
      EXPECT_TRUE(frontEnd.Reports.empty());
      // The plan has an entry for each frame of the sprite file even when the folder offers
      // nothing for it.
      EXPECT_EQ(plan.Frames.size(), 3u);
      for (const FramePlan& frame : plan.Frames) {
        EXPECT_NE(frame.Action, PlannedAction::Replace);
        EXPECT_NE(frame.Action, PlannedAction::Refused);
      }
    }
    // The two negations turn both sides into bool, so this demands a warning exactly when the plan
    // lists pictures in other formats, in the failing cases too.
    EXPECT_EQ(!plan.OtherFormats.empty(), !frontEnd.Warnings.empty());
  }
  // The two rows whose context and lists say more, again.
  {
    // The case without a sprite file: nothing is prepared, so loading fails and the context names
    // the path.
    const PlanFiles test;
    const ImportPlan plan = test.Plan();
    EXPECT_EQ(plan.ErrorContext, "while loading " + test.Sprite);
  }
  {
    const PlanFiles test;
    // Index 6 is the last row, the number beyond the last frame. Adding or moving rows above it
    // means changing this index as well.
    cases[6].Prepare(test);
    const ImportPlan plan = test.Plan();
    EXPECT_EQ(plan.BeyondLastFrame,
              (std::vector<std::string>{"Units-099.img.bmp", "units-001.img.bmp"}));
    EXPECT_EQ(plan.Frames[1].Action, PlannedAction::NotFound);
    EXPECT_EQ(plan.Frames[0].Action, PlannedAction::Unchanged);
  }
}

}  // namespace
}  // namespace palimor
