// The streaming paths of the export and the import against the yardsticks of Reference.h and
// the record forms of the sprite file: the ranges of ParseSpriteFileView against
// SerializeSpriteFile, DecodeFramesToBitmaps against ReferenceDecodeFrame and SerializeBitmap,
// EncodeFrameInto against ReferenceEncodeFiles and SerializeSpriteFile. Each must give the
// same bytes, or the same failure.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "common/WorkerThread.h"
#include "picture/BitmapFile.h"
#include "picture/FrameDecoder.h"
#include "picture/FrameEncoder.h"
#include "sprite/SpriteReader.h"
#include "sprite/SpriteWriter.h"
#include "support/BitmapEvents.h"
#include "support/BitmapSamples.h"
#include "support/Failure.h"
#include "support/PairImport.h"
#include "support/Pictures.h"
#include "support/Reference.h"
#include "support/SpriteBytes.h"
#include "support/Sprites.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// PALIMOR_TEST_NO_WORKER_THREADS in the environment runs these tests with every worker's jobs
// on the calling thread, as the commands of several files side by side run them
// (WorkerThread::AllowThreads).
const bool WorkerThreadsAsAsked = [] {
  if (std::getenv("PALIMOR_TEST_NO_WORKER_THREADS") != nullptr) WorkerThread::AllowThreads(false);
  return true;
}();
using test::CollectedFrame;
using test::FailureIfAny;
using test::FrameBytes;

// The bitmap files' bytes as DecodeFramesToBitmaps gives them, and how it gave them: its
// calls but Append as events, the size of each piece. It stops the export after frame
// StopAfter, and fails in the image's or the mask's Append numbered FailAt[IsMask] (from 1,
// counted over the export), when these are set. The mask's pieces of a frame written side
// by side come from the worker while the image's come from the calling thread: each
// bitmap's count is its own, and the files are kept under a lock.
class CollectedBitmaps final : public FramesOutput {
 public:
  void FrameBegins(std::size_t Frame) override {
    Events.push_back("frame " + std::to_string(Frame));
  }
  Continue FrameEnds(std::size_t Frame) override {
    Events.push_back("frame " + std::to_string(Frame) + " done");
    return StopAfter == Frame ? Continue::No : Continue::Yes;
  }
  void Begin(bool IsMask) override {
    Events.emplace_back(IsMask ? "mask" : "image");
    const std::lock_guard<std::mutex> lock(Guard);
    Current[IsMask] = Files.size();
    Files.emplace_back();
    Pieces.emplace_back();
  }
  void Append(bool IsMask, std::span<const std::uint8_t> Piece) override {
    if (++Appends[IsMask] == FailAt[IsMask]) {
      Raise(ErrPathFileAccess, IsMask ? "Units-001.msk.bmp" : "Units-001.img.bmp");
    }
    const std::lock_guard<std::mutex> lock(Guard);
    Bytes& file = Files[Current[IsMask]];
    file.insert(file.end(), Piece.begin(), Piece.end());
    Pieces[Current[IsMask]].push_back(Piece.size());
  }
  void End(bool IsMask) override { Events.emplace_back(IsMask ? "mask end" : "image end"); }

  std::vector<std::string> Events;
  std::vector<Bytes> Files;
  std::vector<std::vector<std::size_t>> Pieces;  // the sizes of each file's pieces
  std::optional<std::size_t> StopAfter;
  std::array<int, 2> FailAt{};  // [IsMask]

 private:
  std::mutex Guard;
  std::array<std::size_t, 2> Current{};
  std::array<int, 2> Appends{};
};

FrameRow Row(std::int32_t Offset, std::int32_t Length, std::vector<std::uint16_t> Pixels = {}) {
  return FrameRow{Offset, Length, std::move(Pixels)};
}

SpriteFrame HandFrame(std::int32_t Width, std::int32_t Height, std::int32_t Top,
                      std::int32_t Bottom, std::vector<FrameRow> Rows) {
  SpriteFrame frame;
  frame.Width = Width;
  frame.Height = Height;
  frame.Top = Top;
  frame.Bottom = Bottom;
  frame.Rows = std::move(Rows);
  // The bytes the rows take on file, so that the frame table fits them also for a negative
  // Length, which stores nothing.
  frame.DataSize = FrameTrailerSize;
  for (const FrameRow& row : frame.Rows) {
    frame.DataSize += RowHeaderSize + 2 * static_cast<std::int32_t>(row.Pixels.size());
  }
  return frame;
}

// Width x Height with stored rows Top to Bottom - 1 full of pixels: frame row y from
// position y % 5, every seventh row without pixels, every third reaching the right edge,
// every fourth pixel flagged.
SpriteFrame BandFrame(std::int32_t Width, std::int32_t Height, std::int32_t Top,
                      std::int32_t Bottom) {
  std::vector<FrameRow> rows;
  for (std::int32_t y = Top; y < Bottom; ++y) {
    const std::int32_t first = y % 5;
    const std::int32_t count = y % 7 == 0 ? 0 : y % 3 == 0 ? Width - first : (Width - first) / 2;
    std::vector<std::uint16_t> pixels;
    for (std::int32_t x = 0; x < count; ++x) {
      const auto colour = static_cast<std::uint16_t>((y * 31 + x * 7) & ColourBits);
      pixels.push_back((x + y) % 4 == 0 ? colour | MaskFlag : colour);
    }
    rows.push_back(Row(2 * first, 2 * count, std::move(pixels)));
  }
  return HandFrame(Width, Height, Top, Bottom, std::move(rows));
}

struct FrameCase {
  std::string Name;
  SpriteFrame Frame;
  std::size_t Pieces = 1;  // of each bitmap
};

// Frames of the sizes and row forms that matter to the decoder: widths 1 to 4 (each stride
// with its own pad), the test sprites' frames, a row with an odd Offset, a negative
// Length, rows above and below the stored ones, no stored row, and bitmaps at and around
// the piece boundaries: piece 0 holds the header and (BitmapPieceBytes - 54) / stride rows,
// the others BitmapPieceBytes / stride rows.
std::vector<FrameCase> DecoderCases() {
  std::vector<FrameCase> cases;
  for (std::int32_t width = 1; width <= 4; ++width) {
    for (std::int32_t height = 1; height <= 3; ++height) {
      const ImageMaskPair pictures = test::MakePictures(width, height, width + height);
      cases.push_back({std::to_string(width) + " x " + std::to_string(height),
                       EncodePictures(pictures.Image, &pictures.Mask)});
    }
  }
  for (int seed = 0; seed < 6; ++seed) {
    cases.push_back({"test sprite frame " + std::to_string(seed), test::MakeFrame(seed)});
  }
  cases.push_back({"an odd Offset, a negative Length",
                   HandFrame(5, 4, 1, 4, {Row(3, 4, {0x801F, 0x03E0}), Row(0, -4), Row(9, 0)})});
  cases.push_back({"no stored row", HandFrame(3, 2, 2, 2, {})});
  const ImageMaskPair large = test::MakePictures(301, 250, 7);  // 226 KiB a bitmap
  cases.push_back({"301 x 250, one piece", EncodePictures(large.Image, &large.Mask)});
  const ImageMaskPair larger = test::MakePictures(601, 500, 8);  // 881 KiB a bitmap
  cases.push_back({"601 x 500, in pieces", EncodePictures(larger.Image, &larger.Mask), 2});
  // Stride 3072, no pad, so a row reaching the right edge ends where the next row begins:
  // 170 rows in each piece.
  cases.push_back({"1024 x 170, the largest bitmap of one piece", BandFrame(1024, 170, 0, 170)});
  cases.push_back({"1024 x 171, a second piece of one row", BandFrame(1024, 171, 0, 171), 2});
  cases.push_back(
      {"1024 x 400, stored rows in all three pieces, from the middle of the first "
       "to the middle of the last",
       BandFrame(1024, 400, 30, 380), 3});
  // Stride 4096: 127 rows in piece 0, 128 in the others.
  cases.push_back(
      {"1365 x 300, stored rows in the middle piece only", BandFrame(1365, 300, 50, 170), 3});
  // Every colour, with and without the flag, in rows of 8 to 21 stored pixels at offsets
  // 0 to 2: the rows are decoded eight pixels at a time while two more follow, the rest
  // one by one.
  std::vector<FrameRow> rows;
  std::uint32_t colour = 0;
  for (std::int32_t y = 0; colour < 2 * 32768; ++y) {
    const std::int32_t first = y % 3;
    const std::int32_t count = 8 + y % 14;
    std::vector<std::uint16_t> pixels;
    for (std::int32_t x = 0; x < count; ++x, ++colour) {
      const bool flagged = (colour / 32768 + x) % 3 == 0;
      pixels.push_back(
          static_cast<std::uint16_t>((colour & ColourBits) | (flagged ? MaskFlag : 0)));
    }
    rows.push_back(Row(2 * first, 2 * count, std::move(pixels)));
  }
  const auto height = static_cast<std::int32_t>(rows.size());
  cases.push_back({"every colour in rows of 8 to 21 pixels",
                   HandFrame(24, height, 0, height, std::move(rows))});
  return cases;
}

// A sprite file of Frames, as the writer writes it.
Bytes SpriteFileOf(const std::vector<SpriteFrame>& Frames) {
  SpriteFile file;
  file.Frames = Frames;
  file.Header.FrameTableStart = 12;
  file.Header.FrameDataStart = 12 + 4 * static_cast<std::int32_t>(Frames.size() + 1);
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  return SerializeSpriteFile(file);
}

// The image and the mask bitmap of Frame as ReferenceDecodeFrame and SerializeBitmap give
// them.
std::vector<Bytes> ExpectedBitmaps(const SpriteFrame& Frame) {
  const ImageMaskPair pictures = test::ReferenceDecode(Frame);
  std::vector<Bytes> files(2);
  SerializeBitmap(pictures.Image, files[0]);
  SerializeBitmap(pictures.Mask, files[1]);
  return files;
}

// The events of CollectedBitmaps for Frames[First] to Frames[Last - 1], all complete.
std::vector<std::string> CompleteFrames(const std::vector<SpriteFrame>& Frames, std::size_t First,
                                        std::size_t Last) {
  std::vector<std::string> events;
  for (std::size_t i = First; i < Last; ++i) {
    test::AppendCompleteFrameEvents(events, i, Frames[i].Width, Frames[i].Height);
  }
  return events;
}

// Each piece holds as many rows as fit and ends at the end of a row: every piece but the
// last is too full for one row more.
void ExpectFullPieces(const std::vector<std::size_t>& Pieces, std::int32_t Width) {
  const auto stride = static_cast<std::size_t>(RowStride(Width));
  for (std::size_t k = 0; k < Pieces.size(); ++k) {
    SCOPED_TRACE("piece " + std::to_string(k));
    EXPECT_LE(Pieces[k], BitmapPieceBytes);
    const std::size_t header = k == 0 ? BitmapHeaderSize : 0;
    EXPECT_EQ((Pieces[k] - header) % stride, 0u);
    if (k + 1 < Pieces.size()) {
      EXPECT_GT(Pieces[k] + stride, BitmapPieceBytes);
    }
  }
}

// What the import writes of a sprite file it keeps whole: the header, then each frame's
// ranges of the view.
Bytes KeptAsRanges(const SpriteFileView& View) {
  Bytes written = SerializeSpriteHeader(View.Header);
  for (const SpriteFrameView& frame : View.Frames) {
    AppendBytes(written, FrameHeadAndRows(frame));
    AppendBytes(written, FrameTrailer(frame));
  }
  return written;
}

TEST(StreamingTest, TheViewsRangesAreWhatTheWriterWritesForTheRecords) {
  const std::vector<std::pair<const char*, Bytes>> files = {
      {"two frames", test::MakeTwoFrameFile()},
      {"an auxiliary section", test::MakeAuxFile()},
      {"an auxiliary section from 16", test::MakeAuxFile(16)},
      {"twelve encoded frames", test::MakeSpriteBytes(12)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const SpriteFileView view = ParseSpriteFileView(bytes, "view.spr");
    EXPECT_EQ(KeptAsRanges(view), SerializeSpriteFile(ParseSpriteFile(bytes, "view.spr")));
  }
}

TEST(StreamingTest, AFrameWithRowsButASmallDataSizeIsKeptWithoutItsRows) {
  // Frame 0 of the two-frame file, at 24, keeps its row but says DataSize 10: the writer
  // leaves the row out, and so must the ranges kept of it.
  Bytes bytes = test::MakeTwoFrameFile();
  test::PutInt32(bytes, 24 + 41, 10);
  const Bytes written = KeptAsRanges(ParseSpriteFileView(bytes, "small.spr"));
  const Bytes expected = SerializeSpriteFile(ParseSpriteFile(bytes, "small.spr"));
  EXPECT_EQ(written.size(), bytes.size() - 12);
  EXPECT_EQ(written, expected);
}

// Every truncation and one-byte change of a file: refused, or kept by the import as the
// writer writes the records of the same bytes.
TEST(StreamingTest, EveryTruncationAndCorruptionIsRefusedOrKeptAsTheWriterWritesIt) {
  for (const Bytes& file : {test::MakeTwoFrameFile(), test::MakeAuxFile()}) {
    const auto check = [&](const Bytes& Input, std::size_t At) {
      SCOPED_TRACE("byte " + std::to_string(At));
      std::optional<SpriteFileView> view;
      const std::optional<ConverterError> failure =
          FailureIfAny([&] { view = ParseSpriteFileView(Input, "cut.spr"); });
      if (failure) {
        EXPECT_TRUE(failure->Source == "cut.spr" || failure->Source == AppTitle);
        return;
      }
      EXPECT_EQ(KeptAsRanges(*view), SerializeSpriteFile(ParseSpriteFile(Input, "cut.spr")));
    };
    for (std::size_t length = 0; length < file.size(); ++length) {
      check(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)), length);
    }
    for (std::size_t at = 0; at < file.size(); ++at) {
      for (const std::uint8_t value :
           {std::uint8_t{0}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(file[at] ^ 1)}) {
        Bytes changed = file;
        changed[at] = value;
        check(changed, at);
      }
    }
  }
}

TEST(StreamingTest, ExportGivesTheBitmapsOfTheYardstick) {
  BitmapPieceBuffers buffers;  // reused, as the export reuses them
  for (const FrameCase& c : DecoderCases()) {
    SCOPED_TRACE(c.Name);
    const Bytes file = SpriteFileOf({c.Frame});
    const SpriteFileView view = ParseSpriteFileView(file, "frame.spr");
    CollectedBitmaps out;
    EXPECT_TRUE(DecodeFramesToBitmaps(view.Frames, buffers, out));
    EXPECT_EQ(out.Events, CompleteFrames({c.Frame}, 0, 1));
    ASSERT_EQ(out.Files.size(), 2u);
    const std::vector<Bytes> expected = ExpectedBitmaps(c.Frame);
    EXPECT_EQ(out.Files[0], expected[0]);
    EXPECT_EQ(out.Files[1], expected[1]);
    EXPECT_EQ(BitmapPieceCount(c.Frame.Width, c.Frame.Height), static_cast<int>(c.Pieces));
    for (const std::vector<std::size_t>& pieces : out.Pieces) {
      EXPECT_EQ(pieces.size(), c.Pieces);
      ExpectFullPieces(pieces, c.Frame.Width);
    }
  }
}

// Exports Frames as one sprite file and expects every frame's two bitmaps, whole, in order.
void ExpectEveryFramesBitmaps(const std::vector<SpriteFrame>& Frames) {
  const Bytes file = SpriteFileOf(Frames);
  const SpriteFileView view = ParseSpriteFileView(file, "frames.spr");
  BitmapPieceBuffers buffers;
  CollectedBitmaps out;
  EXPECT_TRUE(DecodeFramesToBitmaps(view.Frames, buffers, out));
  EXPECT_EQ(out.Events, CompleteFrames(Frames, 0, Frames.size()));
  ASSERT_EQ(out.Files.size(), 2 * Frames.size());
  for (std::size_t i = 0; i < Frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const std::vector<Bytes> expected = ExpectedBitmaps(Frames[i]);
    EXPECT_EQ(out.Files[2 * i], expected[0]);
    EXPECT_EQ(out.Files[2 * i + 1], expected[1]);
  }
}

// One file of every case, each followed by a frame of 1 x 1: the pipeline goes from small
// frames to large ones and back, and from the last piece of one frame to the check of the
// next.
TEST(StreamingTest, ExportOfFramesOfMixedSizesGivesEveryFramesBitmaps) {
  std::vector<SpriteFrame> frames;
  for (const FrameCase& c : DecoderCases()) {
    frames.push_back(c.Frame);
    frames.push_back(DecoderCases().front().Frame);
  }
  ExpectEveryFramesBitmaps(frames);
}

// The export writes a frame one of four ways by its size: small, decoded here; through the
// worker, in one piece or in several, each piece decoded while the one before is written
// (across frames too); side by side. Frames of each, all different, in an order in which
// every way directly follows every way: each frame must be whole whatever the one before
// left behind in the look-ahead and the buffers.
TEST(StreamingTest, ExportGivesEveryFramesBitmapsWhicheverWayTheFrameBeforeWasWritten) {
  enum Way { Small, AheadInOnePiece, AheadInPieces, SideBySide };
  // Frame K of each way, with its rows from K on.
  const auto frameOf = [](Way Kind, std::int32_t K) {
    if (Kind == Small) return BandFrame(64, 48, K, 48 - K);                       // 9 KiB a bitmap
    if (Kind == AheadInOnePiece) return BandFrame(301, 250, 3 * K, 250 - 2 * K);  // 226 KiB
    if (Kind == AheadInPieces) return BandFrame(1024, 171 + K, K, 171 + K);
    return BandFrame(1024, 400, 30 + K, 380 - K);
  };
  const std::int32_t pieces[] = {1, 1, 2, 3};  // [Way], of each bitmap
  // Every ordered pair of ways once.
  const Way order[] = {Small,           Small,      AheadInOnePiece, Small,           AheadInPieces,
                       Small,           SideBySide, AheadInOnePiece, AheadInOnePiece, AheadInPieces,
                       AheadInOnePiece, SideBySide, AheadInPieces,   AheadInPieces,   SideBySide,
                       SideBySide,      Small};
  std::vector<SpriteFrame> frames;
  std::array<std::int32_t, 4> seen{};
  for (const Way kind : order) {
    frames.push_back(frameOf(kind, seen[kind]++));
    const SpriteFrame& frame = frames.back();
    ASSERT_EQ(BitmapsSideBySide(frame.Width, frame.Height), kind == SideBySide);
    ASSERT_EQ(BitmapPieceCount(frame.Width, frame.Height), pieces[kind]);
  }
  ExpectEveryFramesBitmaps(frames);
}

TEST(StreamingTest, ExportRefusesWhatTheYardstickRefusesBeforeAnyFileOfTheFrameBegins) {
  const std::vector<FrameCase> refused = {
      {"a row past the width", HandFrame(3, 2, 0, 1, {Row(2, 6, {1, 2, 3})})},
      {"stored pixels at a negative Offset", HandFrame(3, 2, 0, 1, {Row(-2, 2, {1})})},
      {"Bottom below the height", HandFrame(3, 2, 1, 3, {Row(0, 0), Row(0, 0)})},
      {"a width of 40000", HandFrame(40000, 1, 0, 0, {})},
      // Sides whose bitmap size overflows 64 bits, when it is computed to choose the
      // frame's way before the check refuses them.
      {"a width and a height of 2054847098", HandFrame(0x7A7A7A7A, 0x7A7A7A7A, 0, 0, {})},
      {"a width of -2054847098 and a height of 2054847098",
       HandFrame(-0x7A7A7A7A, 0x7A7A7A7A, 0, 0, {})},
      {"a picture too large for a bitmap file", HandFrame(32767, 32767, 0, 0, {})},
      // Sides whose bitmap has a size that 64 bits cannot hold, either sign.
      {"sides of 2147483647", HandFrame(2147483647, 2147483647, 0, 0, {})},
      {"sides of -2147483648", HandFrame(-2147483647 - 1, -2147483647 - 1, 0, 0, {})},
      {"a row past the width in a frame of three pieces",
       [] {
         SpriteFrame frame = BandFrame(1024, 400, 30, 380);
         frame.Rows[200].Offset = 2 * 1024 - frame.Rows[200].Length + 2;
         return frame;
       }()},
  };
  // The frames before: a small one, then one of two pieces decoded beside the writing.
  const std::vector<SpriteFrame> before = {test::MakeFrame(1), BandFrame(1024, 171, 0, 171)};
  for (const FrameCase& c : refused) {
    for (const std::size_t first : {std::size_t{0}, before.size()}) {
      SCOPED_TRACE(c.Name + (first == 0 ? ", alone" : ", after two frames"));
      const std::optional<ConverterError> expected =
          FailureIfAny([&] { test::ReferenceDecode(c.Frame); });
      ASSERT_TRUE(expected.has_value());
      std::vector<SpriteFrame> frames(before.begin(), before.begin() + first);
      frames.push_back(c.Frame);
      // The writer would write the frame as it is; the frame table is not looked at here.
      const Bytes file = SpriteFileOf(frames);
      const SpriteFileView view = ParseSpriteFileView(file, "bad.spr");
      BitmapPieceBuffers buffers;
      CollectedBitmaps out;
      const std::optional<ConverterError> failure =
          FailureIfAny([&] { DecodeFramesToBitmaps(view.Frames, buffers, out); });
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->Number, expected->Number);
      EXPECT_EQ(failure->Source, expected->Source);
      std::vector<std::string> events = CompleteFrames(before, 0, first);
      events.push_back("frame " + std::to_string(first));
      EXPECT_EQ(out.Events, events);
      ASSERT_EQ(out.Files.size(), 2 * first);
      for (std::size_t i = 0; i < first; ++i) {
        EXPECT_EQ(out.Files[2 * i], ExpectedBitmaps(before[i])[0]);
        EXPECT_EQ(out.Files[2 * i + 1], ExpectedBitmaps(before[i])[1]);
      }
    }
  }
}

// Stopped after a frame, or failing in the output while the worker decodes the next piece
// or writes the mask beside the image, the export makes no call after that but those of the
// other bitmap under way, passes the first failure of the output on as it was raised, and
// leaves the buffers to the next export, which gives every bitmap whole.
TEST(StreamingTest, ExportStopsWhereTheOutputStopsOrFailsIt) {
  // Three pieces each, written side by side; a small frame; two pieces each, decoded ahead.
  const std::vector<SpriteFrame> frames = {BandFrame(1024, 400, 30, 380), test::MakeFrame(2),
                                           BandFrame(1024, 171, 0, 171)};
  ASSERT_TRUE(BitmapsSideBySide(1024, 400));
  ASSERT_FALSE(BitmapsSideBySide(1024, 171));
  const Bytes file = SpriteFileOf(frames);
  const SpriteFileView view = ParseSpriteFileView(file, "units.spr");
  const auto completeThen = [&](std::size_t Frames, std::vector<std::string> Then) {
    std::vector<std::string> events = CompleteFrames(frames, 0, Frames);
    events.insert(events.end(), Then.begin(), Then.end());
    return events;
  };
  const struct {
    const char* Name;
    std::optional<std::size_t> StopAfter;
    std::array<int, 2> FailAt;  // [IsMask]
    std::vector<std::string> Events;
  } rows[] = {
      {"stopped after frame 0", 0, {}, CompleteFrames(frames, 0, 1)},
      {"stopped after frame 1", 1, {}, CompleteFrames(frames, 0, 2)},
      {"stopped after the last frame", 2, {}, CompleteFrames(frames, 0, 3)},
      {"failing in the image's second piece, the mask beside it",
       std::nullopt,
       {2, 0},
       {"frame 0", "image", "mask"}},
      {"failing in the mask's first piece, beside the image",
       std::nullopt,
       {0, 1},
       {"frame 0", "image", "mask", "image end"}},
      {"failing in the mask's last piece",
       std::nullopt,
       {0, 3},
       {"frame 0", "image", "mask", "image end"}},
      {"failing in the image and the mask at once",
       std::nullopt,
       {3, 1},
       {"frame 0", "image", "mask"}},
      {"failing in the first piece of the frame after a large one",
       std::nullopt,
       {4, 0},
       completeThen(1, {"frame 1", "image"})},
      {"failing in a piece decoded ahead",
       std::nullopt,
       {6, 0},
       completeThen(2, {"frame 2", "image"})},
      {"failing in the last mask",
       std::nullopt,
       {0, 6},
       completeThen(2, {"frame 2", "image", "image end", "mask"})},
  };
  BitmapPieceBuffers buffers;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    CollectedBitmaps out;
    out.StopAfter = row.StopAfter;
    out.FailAt = row.FailAt;
    const bool fails = row.FailAt[0] != 0 || row.FailAt[1] != 0;
    const std::optional<ConverterError> failure =
        FailureIfAny([&] { EXPECT_FALSE(DecodeFramesToBitmaps(view.Frames, buffers, out)); });
    EXPECT_EQ(failure.has_value(), fails);
    if (failure) {
      EXPECT_EQ(failure->Number, ErrPathFileAccess);
      // The image's failure comes first when both fail.
      EXPECT_EQ(failure->Source, row.FailAt[0] != 0 ? "Units-001.img.bmp" : "Units-001.msk.bmp");
    }
    EXPECT_EQ(out.Events, row.Events);

    CollectedBitmaps again;
    EXPECT_TRUE(DecodeFramesToBitmaps(view.Frames, buffers, again));
    ASSERT_EQ(again.Files.size(), 6u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(again.Files[2 * i], ExpectedBitmaps(frames[i])[0]);
      EXPECT_EQ(again.Files[2 * i + 1], ExpectedBitmaps(frames[i])[1]);
    }
  }
}

// Picture as a 32-bit file (BI_RGB, the fourth byte 0x5A) or an 8-bit one whose table holds
// its colours, top row first when TopDown: forms that the import takes other ways than a
// 24-bit file.
Bytes OtherForm(const BitmapImage& Picture, std::int32_t Bits, bool TopDown) {
  const std::int32_t width = Picture.Header.biWidth;
  const std::int32_t height = Picture.Header.biHeight;
  std::vector<BgrPixel> table;
  if (Bits == 8) {
    for (const BgrPixel& cell : Picture.Grid) {
      if (std::find(table.begin(), table.end(), cell) == table.end()) table.push_back(cell);
    }
  }
  const std::int64_t stride = (std::int64_t{Bits} * width + 31) / 32 * 4;
  const std::int64_t rowsStart = 54 + 4 * static_cast<std::int64_t>(table.size());
  BitmapHeader header = Picture.Header;
  header.biBitCount = static_cast<std::int16_t>(Bits);
  header.biHeight = TopDown ? -height : height;
  header.biClrUsed = static_cast<std::int32_t>(table.size());
  header.bfOffBits = static_cast<std::int32_t>(rowsStart);
  header.biSizeImage = static_cast<std::int32_t>(stride * height);
  header.bfSize = static_cast<std::int32_t>(rowsStart + stride * height);
  const auto headerBytes = BitmapHeaderBytes(header);
  Bytes out(headerBytes.begin(), headerBytes.end());
  for (const BgrPixel& entry : table)
    AppendBytes(out, Bytes{entry.Blue, entry.Green, entry.Red, 0});
  for (std::int32_t r = 0; r < height; ++r) {
    const BgrPixel* row = Picture.Row(TopDown ? height - 1 - r : r);
    const std::size_t start = out.size();
    for (std::int32_t x = 0; x < width; ++x) {
      if (Bits == 8) {
        out.push_back(static_cast<std::uint8_t>(std::find(table.begin(), table.end(), row[x]) -
                                                table.begin()));
      } else {
        AppendBytes(out, Bytes{row[x].Blue, row[x].Green, row[x].Red, 0x5A});
      }
    }
    out.resize(start + static_cast<std::size_t>(stride), 0);
  }
  return out;
}

struct PairCase {
  std::string Name;
  Bytes Image;
  std::optional<Bytes> Mask;  // none: no mask file
};

std::vector<PairCase> EncoderCases() {
  const auto file = [](const BitmapImage& Picture) {
    Bytes bytes;
    SerializeBitmap(Picture, bytes);
    return bytes;
  };
  std::vector<PairCase> cases;
  for (std::int32_t width = 1; width <= 4; ++width) {
    for (std::int32_t height = 1; height <= 3; ++height) {
      const ImageMaskPair pictures = test::MakePictures(width, height, width * 3 + height);
      const std::string size = std::to_string(width) + " x " + std::to_string(height);
      cases.push_back({size, file(pictures.Image), file(pictures.Mask)});
      cases.push_back({size + " without a mask", file(pictures.Image), std::nullopt});
    }
  }
  // Rows without pixels above, between and below the others; a mask that alone makes a
  // position hold a pixel; colours whose low bits are not zero.
  ImageMaskPair gaps = test::MakePictures(6, 7, 2);
  for (std::int32_t x = 0; x < 6; ++x) {
    for (const std::int32_t r : {0, 3, 6}) {
      gaps.Image.At(r, x) = BgrPixel{0xFF, 0x07, 0xFC};  // the key colour after BgrToPixel
      gaps.Mask.At(r, x) = BgrPixel{0x07, 0x07, 0x07};   // black after BgrToPixel
    }
  }
  gaps.Mask.At(3, 5) = BgrPixel{0, 8, 0};
  cases.push_back({"empty rows and a pixel of the mask alone", file(gaps.Image), file(gaps.Mask)});
  ImageMaskPair empty = test::MakePictures(3, 2, 0);
  empty.Image.Grid.assign(6, KeyColourBgr);
  empty.Mask.Grid.assign(6, BlackBgr);
  cases.push_back({"no pixel at all", file(empty.Image), file(empty.Mask)});
  const ImageMaskPair forms = test::MakePictures(5, 4, 3);
  cases.push_back({"32-bit image and mask", OtherForm(forms.Image, 32, false),
                   OtherForm(forms.Mask, 32, false)});
  cases.push_back(
      {"8-bit top-down image, 24-bit mask", OtherForm(forms.Image, 8, true), file(forms.Mask)});
  cases.push_back({"24-bit image, 8-bit mask", file(forms.Image), OtherForm(forms.Mask, 8, false)});
  const ImageMaskPair large = test::MakePictures(700, 60, 5);
  cases.push_back({"700 x 60", file(large.Image), file(large.Mask)});
  // Bitmaps read in more than one part, the last one shorter; the image's and the mask's
  // parts of other sizes when their rows are.
  const ImageMaskPair parts = test::MakePictures(700, 200, 6);
  cases.push_back({"700 x 200", file(parts.Image), file(parts.Mask)});
  const ImageMaskPair tall = test::MakePictures(300, 400, 7);
  cases.push_back({"300 x 400, 32-bit top-down image, 24-bit mask", OtherForm(tall.Image, 32, true),
                   file(tall.Mask)});
  cases.push_back({"300 x 400, 24-bit image, 32-bit top-down mask", file(tall.Image),
                   OtherForm(tall.Mask, 32, true)});
  // An image small enough to be read whole when it is opened, beside a mask read in parts,
  // in a pair large enough to be shared with the worker: both threads take the image's
  // rows from the one buffer.
  const ImageMaskPair mixed = test::MakePictures(150, 140, 9);
  cases.push_back({"150 x 140, 24-bit image read whole, 32-bit mask in parts", file(mixed.Image),
                   OtherForm(mixed.Mask, 32, false)});
  // Every colour bit and every kind of mask colour (black, black after conversion, one top
  // bit of one channel) in rows around the widths where the conversion goes eight positions
  // at a time, in every form whose rows are taken as they lie.
  for (const std::int32_t width : {9, 10, 11, 12, 17, 18, 19, 33}) {
    ImageMaskPair noisy = test::MakePictures(width, 5, width);
    std::uint32_t seed = 0x9E3779B9u * static_cast<std::uint32_t>(width);
    const auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<std::uint8_t>(seed >> 24);
    };
    const BgrPixel maskColours[] = {BlackBgr,     {7, 7, 7},    {8, 0, 0},
                                    {0, 0x80, 0}, {0, 0, 0xF8}, WhiteBgr};
    for (std::size_t i = 0; i < noisy.Image.Grid.size(); ++i) {
      noisy.Image.Grid[i] = i % 7 == 0 ? KeyColourBgr : BgrPixel{next(), next(), next()};
      noisy.Mask.Grid[i] = maskColours[next() % 6];
    }
    const std::string size = std::to_string(width) + " x 5 of every colour";
    cases.push_back({size, file(noisy.Image), file(noisy.Mask)});
    cases.push_back({size + ", no mask", file(noisy.Image), std::nullopt});
    cases.push_back({size + ", 32-bit image", OtherForm(noisy.Image, 32, false), file(noisy.Mask)});
    cases.push_back(
        {size + ", 32-bit top-down mask", file(noisy.Image), OtherForm(noisy.Mask, 32, true)});
    cases.push_back({size + ", 32-bit, no mask", OtherForm(noisy.Image, 32, true), std::nullopt});
  }
  // Rows without pixels that run across the parts: the rows held back until a row with
  // pixels follows, and the empty rows in front, come from more than one part.
  ImageMaskPair sparse = test::MakePictures(700, 400, 8);
  for (std::int32_t r = 0; r < 400; ++r) {
    if (r == 10 || r == 390) continue;
    for (std::int32_t x = 0; x < 700; ++x) {
      sparse.Image.At(r, x) = KeyColourBgr;
      sparse.Mask.At(r, x) = BlackBgr;
    }
  }
  cases.push_back(
      {"700 x 400, two rows with pixels far apart", file(sparse.Image), file(sparse.Mask)});
  ImageMaskPair none = test::MakePictures(700, 400, 8);
  none.Image.Grid.assign(none.Image.Grid.size(), KeyColourBgr);
  none.Mask.Grid.assign(none.Mask.Grid.size(), BlackBgr);
  cases.push_back({"700 x 400 without a pixel", file(none.Image), file(none.Mask)});
  return cases;
}

TEST(StreamingTest, ImportGivesTheFrameOfTheYardstickAsTheWriterWritesIt) {
  test::TempFolder folder;
  const std::string image = folder.Path("Units-000.img.bmp");
  const std::string mask = folder.Path("Units-000.msk.bmp");
  PairEncoder encoder;  // reused, as the import reuses it
  for (const PairCase& c : EncoderCases()) {
    SCOPED_TRACE(c.Name);
    test::WriteBytes(image, c.Image);
    std::filesystem::remove(test::Utf8Path(mask));
    if (c.Mask) test::WriteBytes(mask, *c.Mask);
    const SpriteFrame expected = test::ReferenceEncodeFiles(image, mask);
    CollectedFrame out;
    out.Data = {1, 2, 3};  // a frame goes behind what is there
    const std::int32_t dataSize = EncodeFrameInto(image, mask, encoder, out);
    EXPECT_EQ(dataSize, expected.DataSize);
    EXPECT_EQ(Bytes(out.Data.begin() + 3, out.Data.end()), FrameBytes(expected));
  }
}

TEST(StreamingTest, ImportRefusesWhatTheYardstickRefuses) {
  test::TempFolder folder;
  const std::string image = folder.Path("Units-000.img.bmp");
  const std::string mask = folder.Path("Units-000.msk.bmp");
  const auto file = [](const BitmapImage& Picture) {
    Bytes bytes;
    SerializeBitmap(Picture, bytes);
    return bytes;
  };
  const ImageMaskPair small = test::MakePictures(3, 2, 1);
  const ImageMaskPair other = test::MakePictures(4, 2, 1);
  ImageMaskPair wide = test::MakePictures(16385, 1, 1);
  wide.Image.Grid.assign(16385, KeyColourBgr);
  wide.Mask.Grid.assign(16385, BlackBgr);
  Bytes cut = file(small.Image);
  cut.pop_back();
  const std::vector<PairCase> refused = {
      {"a mask of another size", file(small.Image), file(other.Mask)},
      {"16385 transparent positions in front of the first pixel", file(wide.Image),
       file(wide.Mask)},
      {"a cut image", cut, file(small.Mask)},
      {"a cut mask", file(small.Image), cut},
      {"an image that is not a bitmap", Bytes{'G', 'I', 'F', '8', '9', 'a'}, std::nullopt},
  };
  for (const PairCase& c : refused) {
    SCOPED_TRACE(c.Name);
    test::WriteBytes(image, c.Image);
    std::filesystem::remove(test::Utf8Path(mask));
    if (c.Mask) test::WriteBytes(mask, *c.Mask);
    const std::optional<ConverterError> expected =
        FailureIfAny([&] { test::ReferenceEncodeFiles(image, mask); });
    ASSERT_TRUE(expected.has_value());
    PairEncoder encoder;
    CollectedFrame out;
    const std::optional<ConverterError> failure =
        FailureIfAny([&] { EncodeFrameInto(image, mask, encoder, out); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->Number, expected->Number);
    EXPECT_EQ(failure->Source, expected->Source);
    EXPECT_EQ(failure->Description, expected->Description);
  }
}

// The import tests a bitmap's headers from its first bytes and its length, and reads its
// rows later; a bitmap cut anywhere, in its headers or in its rows, must fail as the whole
// file read at once fails, and a longer one be read as it is (bfSize is not looked at).
TEST(StreamingTest, ImportRefusesACutBitmapAsTheYardstickDoes) {
  test::TempFolder folder;
  const std::string image = folder.Path("Units-000.img.bmp");
  const std::string mask = folder.Path("Units-000.msk.bmp");
  const ImageMaskPair small = test::MakePictures(5, 4, 1);
  const ImageMaskPair large = test::MakePictures(700, 200, 2);
  Bytes smallImage;
  SerializeBitmap(small.Image, smallImage);
  Bytes largeImage;
  SerializeBitmap(large.Image, largeImage);
  const std::vector<std::pair<std::string, Bytes>> images = {
      {"24-bit, read whole", smallImage},
      {"32-bit with masks, read whole", OtherForm(small.Image, 32, false)},
      {"24-bit, read in parts", largeImage},
      {"32-bit top-down, read in parts", OtherForm(large.Image, 32, true)},
  };
  PairEncoder encoder;
  for (const auto& [name, bytes] : images) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n < 80 && n < bytes.size(); ++n) lengths.push_back(n);
    for (const std::size_t n : {bytes.size() / 2, bytes.size() - 4, bytes.size() - 1}) {
      lengths.push_back(n);
    }
    for (const std::size_t n : lengths) {
      SCOPED_TRACE(name + ", cut to " + std::to_string(n) + " bytes");
      test::WriteBytes(image, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
      const std::optional<ConverterError> expected =
          FailureIfAny([&] { test::ReferenceEncodeFiles(image, mask); });
      CollectedFrame out;
      const std::optional<ConverterError> failure =
          FailureIfAny([&] { EncodeFrameInto(image, mask, encoder, out); });
      ASSERT_TRUE(expected.has_value());
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->Number, expected->Number);
      EXPECT_EQ(failure->Source, expected->Source);
      EXPECT_EQ(failure->Description, expected->Description);
    }
    test::WriteBytes(image, bytes);
    CollectedFrame whole;
    EncodeFrameInto(image, mask, encoder, whole);
    Bytes longer = bytes;
    longer.push_back(0);
    test::WriteBytes(image, longer);
    CollectedFrame out;
    const std::optional<ConverterError> failure =
        FailureIfAny([&] { EncodeFrameInto(image, mask, encoder, out); });
    EXPECT_FALSE(failure.has_value()) << name << ", one byte longer";
    EXPECT_EQ(out.Data, whole.Data) << name << ", one byte longer";
  }
}

// The import reads a bitmap through its own path (its headers from its first bytes, its
// rows in parts or taken as they lie, a colour table through the reader): each truncation
// within the headers and each one-byte change in the first 100 bytes (the headers, the
// masks, the start of a table and the rows of the small pictures) of a bitmap of each form,
// as the image with the intact file as its mask, and each one-byte change of the 54 bytes
// that hold the headers as the mask, must give the frame or the failure that EncodeFrame
// gives for the same files.
TEST(StreamingTest, ImportTakesOrRefusesEveryChangedBitmapAsEncodeFrameDoes) {
  test::TempFolder folder;
  const std::string image = folder.Path("Units-000.img.bmp");
  const std::string mask = folder.Path("Units-000.msk.bmp");
  PairEncoder encoder;
  for (const test::SampleBitmap& sample : test::SampleBitmaps()) {
    const Bytes& intact = sample.File;
    // [IsMask]: the changed files and what was changed.
    std::array<std::vector<std::pair<std::string, Bytes>>, 2> changed;
    for (std::size_t n = 0; n < std::min<std::size_t>(intact.size(), 64); ++n) {
      changed[0].emplace_back(
          "cut to " + std::to_string(n) + " bytes",
          Bytes(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    for (std::size_t at = 0; at < std::min<std::size_t>(intact.size(), 100); ++at) {
      for (const std::uint8_t value :
           {std::uint8_t{0}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(intact[at] ^ 1),
            static_cast<std::uint8_t>(intact[at] ^ 0x80)}) {
        if (value == intact[at]) continue;
        Bytes bytes = intact;
        bytes[at] = value;
        const std::string what = "byte " + std::to_string(at) + " = " + std::to_string(value);
        if (at < BitmapHeaderSize) changed[1].emplace_back(what, bytes);
        changed[0].emplace_back(what, std::move(bytes));
      }
    }
    for (const bool asMask : {false, true}) {
      test::WriteBytes(asMask ? image : mask, intact);
      for (const auto& [what, bytes] : changed[asMask]) {
        SCOPED_TRACE(sample.Name + ", " + what + (asMask ? ", as the mask" : ", as the image"));
        test::WriteBytes(asMask ? mask : image, bytes);
        std::optional<SpriteFrame> expected;
        const std::optional<ConverterError> refused =
            FailureIfAny([&] { expected = test::EncodeFiles(image, mask); });
        CollectedFrame out;
        std::int32_t dataSize = 0;
        const std::optional<ConverterError> failure =
            FailureIfAny([&] { dataSize = EncodeFrameInto(image, mask, encoder, out); });
        ASSERT_EQ(failure.has_value(), refused.has_value());
        if (refused) {
          EXPECT_EQ(failure->Number, refused->Number);
          EXPECT_EQ(failure->Source, refused->Source);
          EXPECT_EQ(failure->Description, refused->Description);
          continue;
        }
        EXPECT_EQ(dataSize, expected->DataSize);
        EXPECT_EQ(out.Data, FrameBytes(*expected));
      }
    }
  }
}

// The import opens each pair while the pair before is still converted: Open of pair k + 1
// comes between Encode and Finish of pair k, as the command calls them. Every pair must
// give the frame or the failure that it gives alone, whatever comes before and after it:
// pairs converted on the command's thread and on the worker, in one part and in several,
// failing when opened, while encoded (a file cut short after its headers were read) and
// in their conversion.
TEST(StreamingTest, EachPairGivesItsOwnFrameOrFailureWhenOpenedDuringTheConversionBefore) {
  test::TempFolder folder;
  const auto file = [](const BitmapImage& Picture) {
    Bytes bytes;
    SerializeBitmap(Picture, bytes);
    return bytes;
  };
  struct Step {
    std::string Name;
    Bytes Image;
    std::optional<Bytes> Mask;
    bool CutAfterOpen = false;  // the image is cut after its headers between Open and Encode
  };
  const ImageMaskPair large = test::MakePictures(700, 200, 1);
  const ImageMaskPair small = test::MakePictures(3, 2, 2);
  const ImageMaskPair single = test::MakePictures(256, 192, 3);
  const ImageMaskPair other = test::MakePictures(701, 200, 4);
  ImageMaskPair wide = test::MakePictures(16385, 2, 5);
  wide.Image.Grid.assign(wide.Image.Grid.size(), KeyColourBgr);
  wide.Mask.Grid.assign(wide.Mask.Grid.size(), BlackBgr);
  // A row with too many transparent positions in front in only one of the two parts, the
  // worker's or the command thread's.
  std::array<ImageMaskPair, 2> oneWide = {wide, wide};
  oneWide[0].Image.At(0, 0) = BgrPixel{1, 2, 3};
  oneWide[1].Image.At(1, 0) = BgrPixel{1, 2, 3};
  Bytes cut = file(large.Image);
  cut.pop_back();
  const std::vector<Step> steps = {
      {"several parts", file(large.Image), file(large.Mask)},
      {"small", file(small.Image), file(small.Mask)},
      {"a row too long, on the worker", file(wide.Image), file(wide.Mask)},
      {"a row too long in one part", file(oneWide[0].Image), file(oneWide[0].Mask)},
      {"a row too long in the other part", file(oneWide[1].Image), file(oneWide[1].Mask)},
      {"several parts after a failed conversion", file(large.Image), std::nullopt},
      {"a mask of another size", file(large.Image), file(other.Mask)},
      {"cut short while encoded", file(large.Image), file(large.Mask), true},
      {"one part on the worker", file(single.Image), file(single.Mask)},
      {"cut short", cut, file(large.Mask)},
      {"several parts at the end", file(large.Image), file(large.Mask)},
  };
  const auto imagePath = [&](std::size_t K) {
    return folder.Path("Units-" + std::to_string(100 + K) + ".img.bmp");
  };
  const auto maskPath = [&](std::size_t K) {
    return folder.Path("Units-" + std::to_string(100 + K) + ".msk.bmp");
  };
  std::vector<std::optional<SpriteFrame>> frames(steps.size());
  std::vector<std::optional<ConverterError>> expected(steps.size());
  for (std::size_t k = 0; k < steps.size(); ++k) {
    test::WriteBytes(imagePath(k), steps[k].Image);
    if (steps[k].Mask) test::WriteBytes(maskPath(k), *steps[k].Mask);
    expected[k] =
        FailureIfAny([&] { frames[k] = test::ReferenceEncodeFiles(imagePath(k), maskPath(k)); });
  }
  // The first read of rows that finds the file shorter.
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (steps[k].CutAfterOpen) expected[k] = ConverterError(ErrInputPastEnd, imagePath(k), "");
  }

  PairEncoder encoder;
  std::vector<CollectedFrame> outs(steps.size());
  std::vector<std::optional<ConverterError>> failures(steps.size());
  std::vector<std::int32_t> dataSizes(steps.size(), -1);
  std::optional<std::size_t> unfinished;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    failures[k] = FailureIfAny([&] { encoder.Open(imagePath(k), maskPath(k)); });
    if (unfinished) {
      const std::size_t j = *unfinished;
      failures[j] = FailureIfAny([&] { dataSizes[j] = encoder.Finish(); });
      unfinished.reset();
    }
    if (failures[k]) continue;
    if (steps[k].CutAfterOpen) {
      std::filesystem::resize_file(test::Utf8Path(imagePath(k)), 100);
    }
    failures[k] = FailureIfAny([&] { encoder.Encode(outs[k]); });
    if (!failures[k]) unfinished = k;
  }
  if (unfinished)
    failures[*unfinished] = FailureIfAny([&] { dataSizes[*unfinished] = encoder.Finish(); });

  for (std::size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(steps[k].Name);
    ASSERT_EQ(failures[k].has_value(), expected[k].has_value());
    if (expected[k]) {
      EXPECT_EQ(failures[k]->Number, expected[k]->Number);
      EXPECT_EQ(failures[k]->Source, expected[k]->Source);
      continue;
    }
    EXPECT_EQ(dataSizes[k], frames[k]->DataSize);
    EXPECT_EQ(outs[k].Data, FrameBytes(*frames[k]));
  }
}

}  // namespace
}  // namespace palimor
