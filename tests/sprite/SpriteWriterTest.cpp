/*
 * Checks that the sprite writer turns a SpriteFile back into the expected bytes and refuses counts
 * and offsets it cannot hold. Files are parsed or built in memory, changed, given a new table by
 * ComputeFrameOffsets and passed to SerializeSpriteFile. That order matters, because the
 * serializer writes the table held in the header and does not rebuild it from the frames. Results
 * are compared as raw bytes at known positions or by parsing them again.
 */
#include "sprite/SpriteWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "sprite/SpriteReader.h"
#include "support/Failure.h"
#include "support/SpriteBytes.h"

namespace palimor {
namespace {

using test::MakeAuxFile;
using test::MakeTwoFrameFile;

using Bytes = std::vector<std::uint8_t>;

const std::string SpritePath = "Units.spr";

std::int32_t Int32At(const Bytes& File, std::size_t Position) {
  ByteReader in(File, ErrInvalidSprite, SpritePath);
  in.Seek(static_cast<std::int64_t>(Position));
  return in.ReadInt32();
}

// Both ends are inclusive, so Slice(File, 0, 11) gives 12 bytes. To must be a position inside
// File.
Bytes Slice(const Bytes& File, std::size_t From, std::size_t To) {
  return Bytes(File.begin() + static_cast<std::ptrdiff_t>(From),
               File.begin() + static_cast<std::ptrdiff_t>(To) + 1);
}

// The encoder's kind of frame: one stored row of three pixels in a 3 x 1 picture.
SpriteFrame OneRowFrame() {
  SpriteFrame frame;
  frame.Width = 3;
  frame.Height = 1;
  frame.Right = 3;
  frame.Bottom = 1;
  frame.Marker = EncodedFrameMarker;
  // The trailer's 10 bytes, the row record's 8 and three pixels of 2 bytes each. Nothing here
  // computes DataSize, so it must be kept in step with Rows by hand.
  frame.DataSize = 10 + 8 + 6;
  frame.Rows = {FrameRow{0, 6, {0x7FFF, 0x8000, 0x001F}}};
  return frame;
}

// A file of Count frames of DataSize 10 each.
SpriteFile EmptyFrames(std::size_t Count) {
  SpriteFile file;
  SpriteFrame frame;
  frame.DataSize = 10;
  file.Frames.assign(Count, frame);
  return file;
}

TEST(SpriteWriterTest, WritesAWellFormedFileBackByteForByte) {
  const std::pair<const char*, Bytes> files[] = {{"two frames", MakeTwoFrameFile()},
                                                 {"auxiliary section", MakeAuxFile(12)}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    SpriteFile file = ParseSpriteFile(bytes, SpritePath);
    // The table as read is kept before it is overwritten, so the computed one can be compared with
    // it.
    const std::vector<std::int32_t> read = file.Header.FrameOffsets;
    file.Header.FrameOffsets = ComputeFrameOffsets(file);
    EXPECT_EQ(file.Header.FrameOffsets, read);
    EXPECT_EQ(SerializeSpriteFile(file), bytes);
  }
}

TEST(SpriteWriterTest, WritesAReplacedFrameAndRebuildsTheTable) {
  const Bytes original = MakeTwoFrameFile();
  SpriteFile file = ParseSpriteFile(original, SpritePath);
  // A full copy taken before the edit; serializing it at the end shows that changing file left it
  // alone.
  const SpriteFile unchanged = file;
  file.Frames[1] = OneRowFrame();
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  // The new frame takes 45 + 24 = 69 bytes, so the closing total is 67 + 69 = 136 and the file
  // grows to 24 + 136 = 160 bytes.
  EXPECT_EQ(file.Header.FrameOffsets, (std::vector<std::int32_t>{0, 67, 136}));

  const Bytes written = SerializeSpriteFile(file);
  ASSERT_EQ(written.size(), 160u);
  EXPECT_EQ(Slice(written, 0, 11), Slice(original, 0, 11));  // header words 0, 12, 24
  EXPECT_EQ(Int32At(written, 12), 0);
  EXPECT_EQ(Int32At(written, 16), 67);
  EXPECT_EQ(Int32At(written, 20), 136);
  EXPECT_EQ(Slice(written, 24, 90), Slice(original, 24, 90));  // frame 0 as it was
  EXPECT_EQ(Int32At(written, 91 + 28), 0);                     // Top
  EXPECT_EQ(Int32At(written, 91 + 36), 1);                     // Bottom
  EXPECT_EQ(written[91 + 40], 253);                            // Marker
  EXPECT_EQ(Int32At(written, 91 + 41), 24);                    // DataSize
  // 136 is the file position 91 + 45, where the row records of frame 1 begin. That it equals the
  // last table entry is a coincidence.
  EXPECT_EQ(Int32At(written, 136), 0);                         // row: Offset
  EXPECT_EQ(Int32At(written, 140), 6);                         //      Length
  // Each pixel is stored low byte first, so 0x7FFF becomes FF 7F.
  EXPECT_EQ(Slice(written, 144, 149), (Bytes{0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00}));
  EXPECT_EQ(Slice(written, 150, 159), Bytes(10, 0));  // Trailer
  EXPECT_EQ(ParseSpriteFile(written, SpritePath), file);
  EXPECT_EQ(SerializeSpriteFile(unchanged), original);
}

TEST(SpriteWriterTest, WritesRowsOnlyBehindADataSizeAboveTenAndPixelsAsHeld) {
  struct Case {
    const char* Name;
    std::int32_t DataSize;
    std::size_t FrameBytes;
  };
  // Every case holds one row of Length 2 with three pixel words.
  const Case cases[] = {
      {"DataSize 10", 10, 55},
      {"DataSize 0", 0, 55},
      {"DataSize 11", 11, 55 + 8 + 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SpriteFile file;
    SpriteFrame frame = OneRowFrame();
    frame.DataSize = c.DataSize;
    // Length now claims one pixel while three are held. The 6 pixel bytes expected below show that
    // the writer goes by the held pixels.
    frame.Rows[0].Length = 2;
    frame.Trailer.fill(0xAB);
    file.Frames = {frame};
    const Bytes bytes = SerializeSpriteFile(file);
    // No table was computed, so none is written and the frame starts right after the 12 header
    // bytes. With DataSize 11 the frame takes 69 bytes, not 45 + 11, because DataSize only decides
    // whether rows are written.
    ASSERT_EQ(bytes.size(), 12 + c.FrameBytes);
    EXPECT_EQ(Int32At(bytes, 12 + 41), c.DataSize);
    // The trailer is located from the end of the file, since its start depends on whether the row
    // was written.
    EXPECT_EQ(Slice(bytes, bytes.size() - 10, bytes.size() - 1), Bytes(10, 0xAB));
    if (c.FrameBytes > 55) {
      EXPECT_EQ(Int32At(bytes, 12 + 49), 2);
      EXPECT_EQ(Slice(bytes, 12 + 53, 12 + 58), (Bytes{0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00}));
    }
  }
}

TEST(SpriteWriterTest, RefusesCountsBeyondItsCounters) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
    bool Fails;
  };
  const auto oneFrameOfRows = [](std::int32_t DataSize) {
    SpriteFile file = EmptyFrames(1);
    file.Frames[0].DataSize = DataSize;
    file.Frames[0].Rows.resize(32768);
    return file;
  };
  const auto twoFrames = [](std::int32_t DataSize) {
    SpriteFile file = EmptyFrames(2);
    for (SpriteFrame& frame : file.Frames) frame.DataSize = DataSize;
    return file;
  };
  // Each frame advances the offset by 45 + DataSize. With big = 1073741823, DataSize big - 45 ends
  // at 2147483646, which fits, and big - 44 ends at 2147483648, one too many. At the other end,
  // low - 46 ends at -2147483650, below the smallest int32.
  const std::int32_t big = std::numeric_limits<std::int32_t>::max() / 2;
  const std::int32_t low = std::numeric_limits<std::int32_t>::min() / 2;
  // ComputeFrameOffsets counts table entries, one more than the frames, so it stops at 32766
  // frames while SerializeSpriteFile still accepts 32767. The row limit applies only when rows are
  // written: DataSize 10 leaves them out and 32768 of them do no harm.
  const Case cases[] = {
      {"offsets of 32766 frames", [] { ComputeFrameOffsets(EmptyFrames(32766)); }, false},
      {"offsets of 32767 frames", [] { ComputeFrameOffsets(EmptyFrames(32767)); }, true},
      {"offsets up to the largest int32", [&] { ComputeFrameOffsets(twoFrames(big - 45)); }, false},
      {"offsets beyond the largest int32", [&] { ComputeFrameOffsets(twoFrames(big - 44)); }, true},
      {"offsets below the smallest int32", [&] { ComputeFrameOffsets(twoFrames(low - 46)); }, true},
      {"32767 frames written", [] { SerializeSpriteFile(EmptyFrames(32767)); }, false},
      {"32768 frames written", [] { SerializeSpriteFile(EmptyFrames(32768)); }, true},
      {"32768 rows written", [&] { SerializeSpriteFile(oneFrameOfRows(11)); }, true},
      {"32768 rows left out", [&] { SerializeSpriteFile(oneFrameOfRows(10)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<ConverterError> error = test::FailureIfAny(c.Run);
    ASSERT_EQ(error.has_value(), c.Fails);
    if (error) {
      EXPECT_EQ(error->Number, ErrOverflow);
      EXPECT_EQ(error->Source, AppTitle);
    }
  }
}

}  // namespace
}  // namespace palimor
