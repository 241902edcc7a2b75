/*
 * Turns sprite records back into file bytes, either a whole SpriteFile at once or in pieces:
 * header, frame header and frame table. Header words, lists and frame fields go out as held.
 * ComputeFrameOffsets derives the table from DataSize values alone, and SerializeSpriteFile does
 * not call it, so a caller that changes frames must renew Header.FrameOffsets first.
 */
#include "sprite/SpriteWriter.h"

#include <limits>

#include "common/ByteIO.h"
#include "common/ConverterError.h"

namespace palimor {

namespace {

// Frames and the rows of a frame are counted with 16-bit signed counters.

// Where the frame table starts in the bytes of SerializeSpriteHeader.
std::int64_t FrameTablePosition(const SpriteHeader& Header) {
  // Counted from the lists rather than taken from FrameTableStart, because SerializeSpriteHeader
  // writes them without gaps: 3 AuxOffsets and 5 AuxData words put the table at 12 + 4 * 8 = 44.
  return SpriteHeaderSize +
         4 * static_cast<std::int64_t>(Header.AuxOffsets.size() + Header.AuxData.size());
}

// Serves only to reserve memory, and has to follow the same row rule as AppendFrame to match what
// is written.
std::size_t SerializedSize(const SpriteFile& File) {
  auto size = static_cast<std::size_t>(FrameTablePosition(File.Header)) +
              4 * File.Header.FrameOffsets.size();
  for (const SpriteFrame& frame : File.Frames) {
    size += FrameHeaderSize + FrameTrailerSize;
    if (!FrameRowsWritten(frame.DataSize)) continue;
    for (const FrameRow& row : frame.Rows) size += RowHeaderSize + 2 * row.Pixels.size();
  }
  return size;
}

void AppendInt32s(std::vector<std::uint8_t>& Out, std::span<const std::int32_t> Words) {
  for (const std::int32_t word : Words) AppendInt32(Out, word);
}

void AppendFrame(std::vector<std::uint8_t>& Out, const SpriteFrame& Frame) {
  AppendBytes(Out, FrameHeaderBytes(Frame));
  if (FrameRowsWritten(Frame.DataSize)) {
    for (const FrameRow& row : Frame.Rows) {
      AppendInt32(Out, row.Offset);
      AppendInt32(Out, row.Length);
      // The count of words comes from Pixels, not Length, so the two must agree for the reader to
      // find the next record.
      for (const std::uint16_t pixel : row.Pixels) AppendUInt16(Out, pixel);
    }
  }
  AppendBytes(Out, Frame.Trailer);
}

}  // namespace

std::vector<std::int32_t> ComputeFrameOffsets(const SpriteFile& File) {
  if (File.Frames.size() >= static_cast<std::size_t>(MaxCount)) Raise(ErrOverflow);
  std::vector<std::int32_t> sizes;
  sizes.reserve(File.Frames.size());
  for (const SpriteFrame& frame : File.Frames) sizes.push_back(frame.DataSize);
  return ComputeFrameOffsets(sizes);
}

std::vector<std::int32_t> ComputeFrameOffsets(std::span<const std::int32_t> DataSizes) {
  // The table has one entry more than there are frames, so 32767 frames would already need 32768
  // entries.
  if (DataSizes.size() >= static_cast<std::size_t>(MaxCount)) Raise(ErrOverflow);
  std::vector<std::int32_t> offsets;
  offsets.reserve(DataSizes.size() + 1);
  std::int64_t offset = 0;
  offsets.push_back(0);
  for (const std::int32_t dataSize : DataSizes) {
    // DataSizes 10 and 30 give the entries 0, 55 and 130.
    offset += FrameHeaderSize + static_cast<std::int64_t>(dataSize);
    // Summed in 64 bits and tested at each step, before the cast could lose bits; a negative
    // DataSize can lower the sum, hence the lower bound.
    if (offset > std::numeric_limits<std::int32_t>::max() ||
        offset < std::numeric_limits<std::int32_t>::min()) {
      Raise(ErrOverflow);
    }
    offsets.push_back(static_cast<std::int32_t>(offset));
  }
  return offsets;
}

std::array<std::uint8_t, FrameHeaderSize> FrameHeaderBytes(const SpriteFrame& Frame) {
  std::array<std::uint8_t, FrameHeaderSize> bytes{};
  // The writes below follow the file's field order and fill the array exactly: 16 + 6 * 4 + 1 + 4
  // = 45.
  ByteWriter out(bytes);
  out.WriteBytes(Frame.LeadBytes);
  out.WriteInt32(Frame.Width);
  out.WriteInt32(Frame.Height);
  out.WriteInt32(Frame.Left);
  out.WriteInt32(Frame.Top);
  out.WriteInt32(Frame.Right);
  out.WriteInt32(Frame.Bottom);
  out.WriteUInt8(Frame.Marker);
  out.WriteInt32(Frame.DataSize);
  return bytes;
}

std::vector<std::uint8_t> SerializeSpriteHeader(const SpriteHeader& Header) {
  std::vector<std::uint8_t> out;
  AppendInt32(out, Header.AuxStart);
  AppendInt32(out, Header.FrameTableStart);
  AppendInt32(out, Header.FrameDataStart);
  // The lists carry no counts; an empty one writes nothing.
  AppendInt32s(out, Header.AuxOffsets);
  AppendInt32s(out, Header.AuxData);
  AppendInt32s(out, Header.FrameOffsets);
  return out;
}

FrameTableBytes SerializeFrameTable(const SpriteHeader& Header,
                                    std::span<const std::int32_t> DataSizes) {
  FrameTableBytes table;
  table.Position = FrameTablePosition(Header);
  AppendInt32s(table.Bytes, ComputeFrameOffsets(DataSizes));
  return table;
}

std::vector<std::uint8_t> SerializeSpriteFile(const SpriteFile& File) {
  if (File.Frames.size() > static_cast<std::size_t>(MaxCount)) Raise(ErrOverflow);
  for (const SpriteFrame& frame : File.Frames) {
    // Rows that will not be written do not count towards the limit.
    if (FrameRowsWritten(frame.DataSize) && frame.Rows.size() > static_cast<std::size_t>(MaxCount))
      Raise(ErrOverflow);
  }
  std::vector<std::uint8_t> out;
  out.reserve(SerializedSize(File));
  AppendBytes(out, SerializeSpriteHeader(File.Header));
  for (const SpriteFrame& frame : File.Frames) AppendFrame(out, frame);
  return out;
}

}  // namespace palimor
