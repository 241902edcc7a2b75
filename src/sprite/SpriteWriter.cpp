#include "sprite/SpriteWriter.h"

#include <limits>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace palimor {

namespace {

// Frames and the rows of a frame are counted with 16-bit signed counters.

// Rows are written only behind a DataSize above 10, whatever Rows holds.
bool WritesRows(const SpriteFrame& Frame) {
  return Frame.DataSize > FrameTrailerSize;
}

std::size_t SerializedSize(const SpriteFile& File) {
  const SpriteHeader& header = File.Header;
  std::size_t size =
      12 + 4 * (header.AuxOffsets.size() + header.AuxData.size() + header.FrameOffsets.size());
  for (const SpriteFrame& frame : File.Frames) {
    size += FrameHeaderSize + FrameTrailerSize;
    if (!WritesRows(frame)) continue;
    for (const FrameRow& row : frame.Rows) size += RowHeaderSize + 2 * row.Pixels.size();
  }
  return size;
}

void AppendInt32s(std::vector<std::uint8_t>& Out, const std::vector<std::int32_t>& Words) {
  for (const std::int32_t word : Words) AppendInt32(Out, word);
}

void AppendFrame(std::vector<std::uint8_t>& Out, const SpriteFrame& Frame) {
  AppendBytes(Out, Frame.LeadBytes);
  AppendInt32(Out, Frame.Width);
  AppendInt32(Out, Frame.Height);
  AppendInt32(Out, Frame.Left);
  AppendInt32(Out, Frame.Top);
  AppendInt32(Out, Frame.Right);
  AppendInt32(Out, Frame.Bottom);
  AppendUInt8(Out, Frame.Marker);
  AppendInt32(Out, Frame.DataSize);
  if (WritesRows(Frame)) {
    for (const FrameRow& row : Frame.Rows) {
      AppendInt32(Out, row.Offset);
      AppendInt32(Out, row.Length);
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
  if (DataSizes.size() >= static_cast<std::size_t>(MaxCount)) Raise(ErrOverflow);
  std::vector<std::int32_t> offsets;
  offsets.reserve(DataSizes.size() + 1);
  std::int64_t offset = 0;
  offsets.push_back(0);
  for (const std::int32_t dataSize : DataSizes) {
    offset += FrameHeaderSize + static_cast<std::int64_t>(dataSize);
    if (offset > std::numeric_limits<std::int32_t>::max() ||
        offset < std::numeric_limits<std::int32_t>::min()) {
      Raise(ErrOverflow);
    }
    offsets.push_back(static_cast<std::int32_t>(offset));
  }
  return offsets;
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

std::vector<std::uint8_t> SerializeSpriteFile(const SpriteFile& File) {
  if (File.Frames.size() > static_cast<std::size_t>(MaxCount)) Raise(ErrOverflow);
  for (const SpriteFrame& frame : File.Frames) {
    if (WritesRows(frame) && frame.Rows.size() > static_cast<std::size_t>(MaxCount))
      Raise(ErrOverflow);
  }
  const SpriteHeader& header = File.Header;
  std::vector<std::uint8_t> out;
  out.reserve(SerializedSize(File));
  AppendInt32(out, header.AuxStart);
  AppendInt32(out, header.FrameTableStart);
  AppendInt32(out, header.FrameDataStart);
  // The lists carry no counts; an empty one writes nothing.
  AppendInt32s(out, header.AuxOffsets);
  AppendInt32s(out, header.AuxData);
  AppendInt32s(out, header.FrameOffsets);
  for (const SpriteFrame& frame : File.Frames) AppendFrame(out, frame);
  return out;
}

void WriteSpriteFile(const std::string& Path, const SpriteFile& File,
                     const std::string& BackupPath) {
  SaveFileDurably(Path, SerializeSpriteFile(File), BackupPath);
}

}  // namespace palimor
