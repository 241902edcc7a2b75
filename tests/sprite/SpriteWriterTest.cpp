#include "sprite/SpriteWriter.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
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
#include "support/TempFolder.h"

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
  test::TempFolder folder;
  const std::pair<const char*, Bytes> files[] = {{"two frames", MakeTwoFrameFile()},
                                                 {"auxiliary section", MakeAuxFile(12)}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    SpriteFile file = ParseSpriteFile(bytes, SpritePath);
    const std::vector<std::int32_t> read = file.Header.FrameOffsets;
    file.Header.FrameOffsets = ComputeFrameOffsets(file);
    EXPECT_EQ(file.Header.FrameOffsets, read);
    EXPECT_EQ(SerializeSpriteFile(file), bytes);

    const std::string path = folder.Path(std::to_string(bytes.size()) + ".spr");
    WriteSpriteFile(path, file);
    EXPECT_EQ(test::ReadBytes(path), bytes);
  }
}

TEST(SpriteWriterTest, WritesAReplacedFrameAndRebuildsTheTable) {
  test::TempFolder folder;
  const std::string path = folder.Path("Units.spr");
  const Bytes original = MakeTwoFrameFile();
  test::WriteBytes(path, original);

  SpriteFile file = ReadSpriteFile(path);
  const SpriteFile unchanged = file;
  file.Frames[1] = OneRowFrame();
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  EXPECT_EQ(file.Header.FrameOffsets, (std::vector<std::int32_t>{0, 67, 136}));
  WriteSpriteFile(path, file);

  const Bytes written = test::ReadBytes(path);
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
  EXPECT_EQ(Int32At(written, 136), 0);                         // row: Offset
  EXPECT_EQ(Int32At(written, 140), 6);                         //      Length
  EXPECT_EQ(Slice(written, 144, 149), (Bytes{0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00}));
  EXPECT_EQ(Slice(written, 150, 159), Bytes(10, 0));  // Trailer
  EXPECT_EQ(ReadSpriteFile(path), file);

  // The shorter file written over the longer one leaves nothing of it behind.
  WriteSpriteFile(path, unchanged);
  EXPECT_EQ(test::ReadBytes(path), original);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Units.spr"}));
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
    frame.Rows[0].Length = 2;
    frame.Trailer.fill(0xAB);
    file.Frames = {frame};
    const Bytes bytes = SerializeSpriteFile(file);
    ASSERT_EQ(bytes.size(), 12 + c.FrameBytes);
    EXPECT_EQ(Int32At(bytes, 12 + 41), c.DataSize);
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
  const std::int32_t big = std::numeric_limits<std::int32_t>::max() / 2;
  const std::int32_t low = std::numeric_limits<std::int32_t>::min() / 2;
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

TEST(SpriteWriterTest, ReportsAPathThatCannotBeWritten) {
  test::TempFolder folder;
  test::WriteBytes(folder.Path("File.spr"), MakeTwoFrameFile());
  const std::string paths[] = {folder.Path("Missing") + "/Units.spr",
                               folder.Path("File.spr") + "/Units.spr"};
  const SpriteFile file = ParseSpriteFile(MakeTwoFrameFile(), SpritePath);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const ConverterError error = test::FailureOf([&] { WriteSpriteFile(path, file); });
    EXPECT_EQ(error.Number, ErrPathNotFound);
    EXPECT_EQ(error.Source, AppTitle);
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"File.spr"}));
  EXPECT_EQ(test::ReadBytes(folder.Path("File.spr")), MakeTwoFrameFile());
}

#ifndef _WIN32
// Limits the size of files this process may write (which holds for root too) and ignores
// the signal that passing it sends, for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t Largest) {
    getrlimit(RLIMIT_FSIZE, &Saved);
    SavedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = Saved;
    limit.rlim_cur = Largest;
    Active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Saved);
    std::signal(SIGXFSZ, SavedHandler);
  }
  bool Active = false;

 private:
  rlimit Saved{};
  void (*SavedHandler)(int);
};
#endif

TEST(SpriteWriterTest, AFailedWriteLeavesTheOldFileWhole) {
  test::TempFolder folder;
  const std::string path = folder.Path("Units.spr");
  SpriteFile longer = ParseSpriteFile(MakeTwoFrameFile(), SpritePath);
  longer.Frames[1] = OneRowFrame();
  longer.Header.FrameOffsets = ComputeFrameOffsets(longer);
  const Bytes old = SerializeSpriteFile(longer);
  ASSERT_EQ(old.size(), 160u);
  test::WriteBytes(path, old);

#ifndef _WIN32
  // A disk that fills up while the new content is written (Windows has no limit of a
  // process's file size to stand for one).
  {
    const SpriteFile file = ParseSpriteFile(MakeTwoFrameFile(), SpritePath);
    FileSizeLimit limit(100);
    ASSERT_TRUE(limit.Active);
    const ConverterError error = test::FailureOf([&] { WriteSpriteFile(path, file); });
    EXPECT_EQ(error.Number, ErrDiskFull);
    EXPECT_EQ(error.Source, AppTitle);
  }
  EXPECT_EQ(test::ReadBytes(path), old);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Units.spr"}));
#endif

  // A model that cannot be written at all.
  EXPECT_THROW(WriteSpriteFile(path, EmptyFrames(32768)), ConverterError);
  EXPECT_EQ(test::ReadBytes(path), old);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Units.spr"}));
}

}  // namespace
}  // namespace palimor
