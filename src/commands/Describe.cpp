#include "commands/Describe.h"

#include <algorithm>
#include <vector>

#include "common/ByteIO.h"
#include "picture/FrameDecoder.h"
#include "picture/FrameEncoder.h"
#include "picture/Pixels.h"

namespace palimor {

namespace {

// Where a frame's header holds Width, Height, Top and Bottom, and its DataSize.
constexpr std::size_t WidthPosition = 16;
constexpr std::size_t HeightPosition = 20;
constexpr std::size_t TopPosition = 28;
constexpr std::size_t BottomPosition = 36;
constexpr std::size_t DataSizePosition = 41;

// One frame row's run of stored pixels: positions First to First + Count - 1, the words at
// Words. No run for a row without a record.
struct RowRun {
  std::int64_t First = 0;
  std::int64_t Count = 0;
  const std::uint8_t* Words = nullptr;

  // What the export shows at position x, as a word: the stored one, or the key colour
  // without MaskFlag where the row stores none (magenta in the image, black in the mask).
  // Each colour has its own 24-bit colour, so two positions look alike in both bitmaps
  // exactly when their words are equal.
  std::uint16_t At(std::int64_t x) const {
    if (x < First || x >= First + Count) return KeyColour;
    return LoadUInt16(Words + 2 * (x - First));
  }
};

// The runs of frame rows 0 to Height - 1 of the frame in Frame, whose row records lie within
// its bytes (as the reader and the encoder give them). A record's run begins at Offset / 2,
// as the export decodes it; records of rows outside the picture are left out.
std::vector<RowRun> RowRunsOf(std::span<const std::uint8_t> Frame, std::int32_t Height) {
  std::vector<RowRun> runs(static_cast<std::size_t>(Height));
  const std::int32_t top = LoadInt32(Frame.data() + TopPosition);
  const std::int32_t bottom = LoadInt32(Frame.data() + BottomPosition);
  const std::uint8_t* record = Frame.data() + FrameHeaderSize;
  for (std::int64_t y = top; y < bottom; ++y) {
    const std::int32_t offset = LoadInt32(record);
    const std::int32_t length = LoadInt32(record + 4);
    const std::int64_t count = length > 0 ? length / 2 : 0;
    if (y >= 0 && y < Height) {
      runs[static_cast<std::size_t>(y)] = {offset > 0 ? offset / 2 : 0, count,
                                           record + RowHeaderSize};
    }
    record += RowHeaderSize + 2 * count;
  }
  return runs;
}

// The positions of a Width-wide row that the export shows otherwise in one run than in the
// other.
std::size_t ChangedInRow(const RowRun& Old, const RowRun& New, std::int32_t Width) {
  const auto first = [](const RowRun& Run) { return Run.Count > 0 ? Run.First : INT64_MAX; };
  const auto end = [](const RowRun& Run) { return Run.Count > 0 ? Run.First + Run.Count : 0; };
  const std::int64_t from = std::max<std::int64_t>(0, std::min(first(Old), first(New)));
  const std::int64_t to = std::min<std::int64_t>(Width, std::max(end(Old), end(New)));
  std::size_t changed = 0;
  for (std::int64_t x = from; x < to; ++x) changed += Old.At(x) != New.At(x) ? 1 : 0;
  return changed;
}

// The words of Count little-endian 16-bit words at Words that have MaskFlag set: four
// words at a time, their flag bits added together.
std::size_t FlaggedWords(const std::uint8_t* Words, std::size_t Count) {
  constexpr std::uint64_t flags = 0x8000800080008000;  // MaskFlag of each of four words
  std::size_t flagged = 0;
  std::size_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    const std::uint64_t four =
        LoadUInt32(Words + 2 * i) | std::uint64_t{LoadUInt32(Words + 2 * i + 4)} << 32;
    // The four flags moved to bits 0, 16, 32 and 48, summed into the top 16 bits.
    flagged += static_cast<std::size_t>((((four & flags) >> 15) * 0x0001000100010001) >> 48);
  }
  for (; i < Count; ++i) flagged += Words[2 * i + 1] >> 7;
  return flagged;
}

// The pixel words of the row records of Frame (checked by the reader), and those with
// MaskFlag set.
void CountPixels(const SpriteFrameView& Frame, FrameDescription& Into) {
  const std::uint8_t* record = Frame.Bytes.data() + FrameHeaderSize;
  for (std::int32_t y = Frame.Top; y < Frame.Bottom; ++y) {
    const std::int32_t length = LoadInt32(record + 4);
    const std::size_t count = length > 0 ? static_cast<std::size_t>(length / 2) : 0;
    Into.Pixels += count;
    Into.Flagged += FlaggedWords(record + RowHeaderSize, count);
    record += RowHeaderSize + 2 * count;
  }
}

FrameDescription Describe(const SpriteFrameView& Frame, std::size_t Number, std::int64_t Position) {
  FrameDescription frame;
  frame.Number = Number;
  CopyFrameFields(Frame, frame);
  frame.StoredRows = static_cast<std::size_t>(Frame.Bottom - Frame.Top);
  frame.DataOffset = Position;
  frame.StoredBytes = static_cast<std::int64_t>(Frame.Bytes.size());
  CountPixels(Frame, frame);
  try {
    CheckFrame(Frame);
  } catch (const ConverterError& error) {
    // Told with the frame: the description goes on where the export would stop.
    frame.Error = error;
  }
  return frame;
}

// The parts of the auxiliary section: each AuxOffsets entry up to the next higher one, or
// up to the frame table; the data begins behind the list.
std::vector<AuxSection> AuxSectionsOf(const SpriteHeader& Header) {
  const std::int64_t dataStart =
      SpriteHeaderSize + 4 * static_cast<std::int64_t>(Header.AuxOffsets.size());
  const std::int64_t dataEnd = Header.FrameTableStart;
  std::vector<std::int32_t> sorted = Header.AuxOffsets;
  std::sort(sorted.begin(), sorted.end());
  std::vector<AuxSection> sections;
  for (const std::int32_t offset : Header.AuxOffsets) {
    AuxSection section{offset, 0};
    if (offset >= dataStart && offset < dataEnd) {
      const auto next = std::upper_bound(sorted.begin(), sorted.end(), offset);
      section.Size =
          (next == sorted.end() ? dataEnd : std::min<std::int64_t>(*next, dataEnd)) - offset;
    }
    sections.push_back(section);
  }
  return sections;
}

// A frame's bytes as the encoder gives them, gathered in memory.
class FrameInMemory final : public FrameOutput {
 public:
  void Append(std::span<const std::uint8_t> Bytes) override {
    Data.insert(Data.end(), Bytes.begin(), Bytes.end());
  }
  void Overwrite(std::int64_t At, std::span<const std::uint8_t> Bytes) override {
    std::copy(Bytes.begin(), Bytes.end(), Data.begin() + At);
  }
  std::int64_t Position() const override { return static_cast<std::int64_t>(Data.size()); }

  std::vector<std::uint8_t> Data;
};

}  // namespace

SpriteDescription DescribeSprite(const std::string& SpritePath) {
  return OutOfMemoryAsError([&] {
    SpriteDescription sprite;
    // Each frame is described while it is in the reader's buffer, which the next one reuses.
    const SpriteHeader header =
        ReadSpriteFileInParts(SpritePath, [&](const SpriteFrameView& Frame, std::int64_t Position) {
          sprite.Frames.push_back(Describe(Frame, sprite.Frames.size(), Position));
        });
    // The reader's length test: the file ends where the frame table's last entry says.
    sprite.FileSize = header.FrameDataStart + std::int64_t{header.FrameOffsets.back()};
    sprite.AuxStart = header.AuxStart;
    sprite.FrameTableStart = header.FrameTableStart;
    sprite.FrameDataStart = header.FrameDataStart;
    sprite.AuxSections = AuxSectionsOf(header);
    sprite.AuxDataSize = 4 * static_cast<std::int64_t>(header.AuxData.size());
    return sprite;
  });
}

void CompareFrames(const SpriteFrameView& Old, std::span<const std::uint8_t> New, FramePlan& Into) {
  Into.Width = LoadInt32(New.data() + WidthPosition);
  Into.Height = LoadInt32(New.data() + HeightPosition);
  Into.DataSize = LoadInt32(New.data() + DataSizePosition);
  Into.ChangedPixels = 0;
  Into.NewSize = false;
  if (std::equal(Old.Bytes.begin(), Old.Bytes.end(), New.begin(), New.end())) {
    Into.Action = PlannedAction::Unchanged;
    return;
  }
  Into.Action = PlannedAction::Replace;
  if (Into.Width != Old.Width || Into.Height != Old.Height) {
    Into.NewSize = true;
    return;
  }
  const std::vector<RowRun> oldRuns = RowRunsOf(Old.Bytes, Into.Height);
  const std::vector<RowRun> newRuns = RowRunsOf(New, Into.Height);
  for (std::size_t y = 0; y < newRuns.size(); ++y) {
    Into.ChangedPixels += ChangedInRow(oldRuns[y], newRuns[y], Into.Width);
  }
}

SpriteFrame PlannedFrame(const FramePlan& Frame) {
  return OutOfMemoryAsError([&] {
    PairEncoder encoder;
    FrameInMemory out;
    EncodeFrameInto(Frame.ImageName, Frame.MaskName, encoder, out);
    return ParseSpriteFrame(out.Data, Frame.ImageName);
  });
}

}  // namespace palimor
