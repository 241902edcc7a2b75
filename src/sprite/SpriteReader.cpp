#include "sprite/SpriteReader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <vector>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace palimor {

namespace {

// Frames, rows of a frame and AuxOffsets entries are counted with 16-bit signed counters.
// The fewest bytes a frame can take: its header and its Trailer.
constexpr std::int64_t MinFrameSize = FrameHeaderSize + FrameTrailerSize;
// Where a frame's Marker lies in its header.
constexpr std::int64_t FrameMarkerPosition = 40;

// Every failure of the file's content names the file.
[[noreturn]] void RaiseInvalid(const std::string& Path) {
  Raise(ErrInvalidSprite, Path);
}

std::vector<std::int32_t> ReadInt32s(ByteReader& In, std::int64_t Count) {
  if (Count > In.Remaining() / 4) In.Fail();
  std::vector<std::int32_t> words(static_cast<std::size_t>(Count));
  for (std::int32_t& word : words) word = In.ReadInt32();
  return words;
}

template <std::size_t Size>
void ReadFixed(ByteReader& In, std::array<std::uint8_t, Size>& Into) {
  const std::span<const std::uint8_t> bytes = In.ReadBytes(Size);
  std::copy(bytes.begin(), bytes.end(), Into.begin());
}

// The auxiliary section, always from position 12. AuxOffsets has no count: it ends at the
// first word whose own position is not below the smallest of FrameTableStart and the
// entries read so far. AuxData is the rest of the section's (FrameTableStart - AuxStart) / 4
// words, taken from behind the last entry even where AuxStart is not 12.
void ReadAuxSection(ByteReader& In, SpriteHeader& Header) {
  const std::int64_t size =
      (static_cast<std::int64_t>(Header.FrameTableStart) - Header.AuxStart) / 4;
  if (size < 0) Raise(ErrSubscript);  // negative section size
  std::int64_t bound = Header.FrameTableStart;
  while (In.Position() < bound) {
    const auto i = static_cast<std::int64_t>(Header.AuxOffsets.size());
    if (i >= size) Raise(ErrSubscript);     // the list runs past the section
    if (i >= MaxCount) Raise(ErrOverflow);  // a 32768th entry
    const std::int32_t entry = In.ReadInt32();
    bound = std::min<std::int64_t>(bound, entry);
    Header.AuxOffsets.push_back(entry);
  }
  const auto count = static_cast<std::int64_t>(Header.AuxOffsets.size());
  // Each list of a well-formed section holds at least one word; a section that leaves
  // either list empty is refused.
  if (count == 0 || count == size) Raise(ErrSubscript);
  Header.AuxData = ReadInt32s(In, size - count);
}

// The row records of a frame, checked, without keeping them.
// How far ahead of the row record being read SkipRows asks the processor for the file's
// bytes. Each record's place depends on the one before, so the walk would otherwise wait on
// the memory at every record; the records lie in order, so the bytes a few KiB ahead are
// the next records, whatever their lengths.
constexpr std::int64_t PrefetchAhead = 4096;

void SkipRows(ByteReader& In, std::span<const std::uint8_t> Bytes, std::int64_t Rows,
              const std::string& Path) {
  for (std::int64_t i = 0; i < Rows; ++i) {
    // A hint only, never a read: near the end it names the end.
    __builtin_prefetch(Bytes.data() + std::min(In.Position() + PrefetchAhead, In.Size()));
    In.ReadInt32();  // Offset
    const std::int32_t length = In.ReadInt32();
    if (length % 2 != 0) RaiseInvalid(Path);
    if (length > 0) In.ReadBytes(length);
  }
}

SpriteFrameView ReadFrameView(ByteReader& In, std::span<const std::uint8_t> Bytes,
                              const std::string& Path) {
  const std::int64_t start = In.Position();
  SpriteFrameView frame;
  In.ReadBytes(16);  // LeadBytes
  frame.Width = In.ReadInt32();
  frame.Height = In.ReadInt32();
  frame.Left = In.ReadInt32();
  frame.Top = In.ReadInt32();
  frame.Right = In.ReadInt32();
  frame.Bottom = In.ReadInt32();
  In.ReadUInt8();  // Marker
  frame.DataSize = In.ReadInt32();
  const std::int64_t rows = static_cast<std::int64_t>(frame.Bottom) - frame.Top;
  if (rows < 0) Raise(ErrSubscript);        // Bottom below Top
  if (rows > MaxCount) Raise(ErrOverflow);  // more than 32767 rows
  if (rows * RowHeaderSize + FrameTrailerSize > In.Remaining()) In.Fail();
  SkipRows(In, Bytes, rows, Path);
  In.ReadBytes(FrameTrailerSize);
  frame.Bytes = Bytes.subspan(static_cast<std::size_t>(start),
                              static_cast<std::size_t>(In.Position() - start));
  return frame;
}

// The record of a frame that ReadFrameView has checked: its fields as the view holds them,
// the rest from its bytes.
SpriteFrame FrameRecordOf(const SpriteFrameView& View, const std::string& Path) {
  SpriteFrame frame;
  CopyFrameFields(View, frame);
  ByteReader in(View.Bytes, ErrInvalidSprite, Path);
  ReadFixed(in, frame.LeadBytes);
  in.Seek(FrameMarkerPosition);
  frame.Marker = in.ReadUInt8();
  in.Seek(FrameHeaderSize);
  frame.Rows.resize(static_cast<std::size_t>(frame.Bottom - frame.Top));
  for (FrameRow& row : frame.Rows) {
    row.Offset = in.ReadInt32();
    row.Length = in.ReadInt32();
    if (row.Length <= 0) continue;
    row.Pixels.resize(static_cast<std::size_t>(row.Length / 2));
    for (std::uint16_t& pixel : row.Pixels) pixel = in.ReadUInt16();
  }
  ReadFixed(in, frame.Trailer);
  return frame;
}

// The header words, the auxiliary section and the frame table, up to the first frame;
// returns the number of frames, which the bytes behind can hold.
std::int64_t ReadHeader(ByteReader& In, SpriteHeader& Header, const std::string& Path) {
  Header.AuxStart = In.ReadInt32();
  Header.FrameTableStart = In.ReadInt32();
  Header.FrameDataStart = In.ReadInt32();
  if (Header.AuxStart != 0) ReadAuxSection(In, Header);

  const std::int64_t entries =
      (static_cast<std::int64_t>(Header.FrameDataStart) - Header.FrameTableStart) / 4;
  if (entries < 1) Raise(ErrSubscript);            // no frame table
  if (entries - 1 > MaxCount) Raise(ErrOverflow);  // more than 32767 frames
  // The table is read where FrameTableStart says, wherever the section above ended.
  In.Seek(Header.FrameTableStart);
  Header.FrameOffsets = ReadInt32s(In, entries);

  // The file's only consistency test: it ends where the last table entry says.
  if (Header.FrameOffsets.back() + static_cast<std::int64_t>(Header.FrameDataStart) != In.Size()) {
    RaiseInvalid(Path);
  }
  const std::int64_t frames = entries - 1;
  if (frames == 0) Raise(ErrSubscript);  // a table without frames
  // The frames lie back to back behind the table; their table entries are not used to find
  // them.
  if (frames > In.Remaining() / MinFrameSize) In.Fail();
  return frames;
}

}  // namespace

void ReadSpriteFileBytes(const std::string& Path, FileBytes& Into) {
  // Positions in a sprite file are int32: a longer file cannot pass the length test, and
  // is refused before it is read into memory.
  ReadWholeFile(Path, Into, std::numeric_limits<std::int32_t>::max(), ErrInvalidSprite);
}

SpriteFile ReadSpriteFile(const std::string& Path) {
  FileBytes bytes;
  ReadSpriteFileBytes(Path, bytes);
  return ParseSpriteFile(bytes, Path);
}

SpriteFile ParseSpriteFile(std::span<const std::uint8_t> Bytes, const std::string& Path) {
  SpriteFileView view = ParseSpriteFileView(Bytes, Path);
  SpriteFile file;
  file.Header = std::move(view.Header);
  file.Frames.reserve(view.Frames.size());
  for (const SpriteFrameView& frame : view.Frames) {
    file.Frames.push_back(FrameRecordOf(frame, Path));
  }
  return file;
}

SpriteFileView ParseSpriteFileView(std::span<const std::uint8_t> Bytes, const std::string& Path) {
  ByteReader in(Bytes, ErrInvalidSprite, Path);
  SpriteFileView file;
  const std::int64_t frames = ReadHeader(in, file.Header, Path);
  file.Frames.reserve(static_cast<std::size_t>(frames));
  for (std::int64_t k = 0; k < frames; ++k) file.Frames.push_back(ReadFrameView(in, Bytes, Path));
  return file;
}

SpriteFrame ParseSpriteFrame(std::span<const std::uint8_t> Bytes, const std::string& Path) {
  ByteReader in(Bytes, ErrInvalidSprite, Path);
  return FrameRecordOf(ReadFrameView(in, Bytes, Path), Path);
}

std::span<const std::uint8_t> FrameHeadAndRows(const SpriteFrameView& Frame) {
  if (FrameRowsWritten(Frame.DataSize)) {
    return Frame.Bytes.first(Frame.Bytes.size() - FrameTrailerSize);
  }
  return Frame.Bytes.first(FrameHeaderSize);
}

std::span<const std::uint8_t> FrameTrailer(const SpriteFrameView& Frame) {
  return Frame.Bytes.last(FrameTrailerSize);
}

}  // namespace palimor
