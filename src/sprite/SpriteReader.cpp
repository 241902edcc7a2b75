#include "sprite/SpriteReader.h"

#include <algorithm>
#include <array>
#include <functional>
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

// The header words, the auxiliary section and the frame table, up to the first frame, of a
// file FileLength bytes long whose first bytes In holds (all of them, or a first part);
// returns the number of frames, which the bytes behind can hold.
std::int64_t ReadHeader(ByteReader& In, SpriteHeader& Header, std::int64_t FileLength,
                        const std::string& Path) {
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
  if (Header.FrameOffsets.back() + static_cast<std::int64_t>(Header.FrameDataStart) != FileLength) {
    RaiseInvalid(Path);
  }
  const std::int64_t frames = entries - 1;
  if (frames == 0) Raise(ErrSubscript);  // a table without frames
  // The frames lie back to back behind the table; their table entries are not used to find
  // them.
  if (frames > (FileLength - In.Position()) / MinFrameSize) In.Fail();
  return frames;
}

// A part of a sprite file read through the file layer into one buffer that is reused: the
// bytes from Start on, placed in the buffer at the same offset within a page as in the file
// (FileBytes.h).
class FileWindow {
 public:
  explicit FileWindow(FileReader& From) : File(From) {}

  std::int64_t FileLength() const { return File.Length(); }

  // The bytes from Position (within the file) to the window's end, at least Count of them or
  // up to the file's end. Where the window holds fewer, it is read again from Position: Count
  // bytes, or twice those it held from there, so that no byte is read more often than the
  // bytes newly read.
  std::span<const std::uint8_t> From(std::int64_t Position, std::int64_t Count) {
    const std::int64_t end = std::min(Position + Count, FileLength());
    if (Position < Start || end > Start + Size) {
      const std::int64_t held =
          Position >= Start ? std::max<std::int64_t>(Start + Size - Position, 0) : 0;
      Start = Position;
      Size = std::min(std::max(end - Position, 2 * held), FileLength() - Position);
      Offset = static_cast<std::size_t>(Position % static_cast<std::int64_t>(FilePageSize));
      if (Buffer.size() < Offset + static_cast<std::size_t>(Size)) {
        Buffer.clear();
        Buffer.resize(Offset + static_cast<std::size_t>(Size));
      }
      File.ReadAt(Start,
                  std::span<std::uint8_t>(Buffer.data() + Offset, static_cast<std::size_t>(Size)));
    }
    return std::span<const std::uint8_t>(Buffer.data() + Offset + (Position - Start),
                                         static_cast<std::size_t>(Start + Size - Position));
  }

 private:
  FileReader& File;
  FileBytes Buffer;
  std::size_t Offset = 0;  // where the window's first byte lies in Buffer
  std::int64_t Start = 0;
  std::int64_t Size = 0;
};

// Parse's result on the file's bytes from Position on, given only as many of them as it
// reads: first Guess bytes, then more each time it runs out short of the file's end. The
// parser reads forward within the bytes it is given and tests them against the file's
// length, never against their end; running out is its only failure that depends on where
// the bytes end, so a parse that reads within a part gives what it gives on the whole file,
// and one that runs out (516) where the part ends before the file is tried on more.
template <typename ParsePart>
auto ParseFrom(FileWindow& Window, std::int64_t Position, std::int64_t Guess, ParsePart Parse) {
  std::int64_t count = std::max<std::int64_t>(Guess, 1);
  for (;;) {
    const std::span<const std::uint8_t> bytes = Window.From(Position, count);
    try {
      return Parse(bytes);
    } catch (const ConverterError& error) {
      const bool toEnd = Position + static_cast<std::int64_t>(bytes.size()) >= Window.FileLength();
      if (error.Number != ErrInvalidSprite || toEnd) throw;
      count = 2 * static_cast<std::int64_t>(bytes.size());
    }
  }
}

// Positions in a sprite file are int32: a longer file cannot pass the length test, and is
// refused before it is read.
constexpr std::int64_t MaxSpriteFileLength = std::numeric_limits<std::int32_t>::max();

// The first bytes read for a sprite file's header and frame table: one page, which holds
// them for files of up to about a thousand frames.
constexpr std::int64_t HeaderGuess = 4096;

}  // namespace

void ReadSpriteFileBytes(const std::string& Path, FileBytes& Into) {
  ReadWholeFile(Path, Into, MaxSpriteFileLength, ErrInvalidSprite);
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
  const std::int64_t frames =
      ReadHeader(in, file.Header, static_cast<std::int64_t>(Bytes.size()), Path);
  file.Frames.reserve(static_cast<std::size_t>(frames));
  for (std::int64_t k = 0; k < frames; ++k) file.Frames.push_back(ReadFrameView(in, Bytes, Path));
  return file;
}

SpriteHeader ReadSpriteFileInParts(
    const std::string& Path,
    const std::function<void(const SpriteFrameView& Frame, std::int64_t Position)>& EachFrame) {
  FileReader reader(Path, MaxSpriteFileLength, ErrInvalidSprite);
  FileWindow window(reader);
  SpriteHeader header;
  std::int64_t position = 0;
  const std::int64_t frames =
      ParseFrom(window, 0, HeaderGuess, [&](std::span<const std::uint8_t> Bytes) {
        ByteReader in(Bytes, ErrInvalidSprite, Path);
        header = SpriteHeader{};
        const std::int64_t count = ReadHeader(in, header, window.FileLength(), Path);
        position = in.Position();
        return count;
      });
  for (std::int64_t k = 0; k < frames; ++k) {
    // Where the frame table places the frames, the bytes up to the next frame's entry are
    // the frame's; the parse does not depend on it, only how much is read at first.
    const std::int64_t guess = header.FrameDataStart +
                               std::int64_t{header.FrameOffsets[static_cast<std::size_t>(k) + 1]} -
                               position;
    const SpriteFrameView frame = ParseFrom(window, position, std::max(guess, MinFrameSize),
                                            [&](std::span<const std::uint8_t> Bytes) {
                                              ByteReader in(Bytes, ErrInvalidSprite, Path);
                                              return ReadFrameView(in, Bytes, Path);
                                            });
    EachFrame(frame, position);
    position += static_cast<std::int64_t>(frame.Bytes.size());
  }
  reader.Close();
  return header;
}

void ReadSpriteFileRange(const std::string& Path, std::int64_t Position,
                         std::span<std::uint8_t> Into) {
  FileReader reader(Path, MaxSpriteFileLength, ErrInvalidSprite);
  reader.ReadAt(Position, Into);
  reader.Close();
}

SpriteFrameView ParseSpriteFrameView(std::span<const std::uint8_t> Bytes, const std::string& Path) {
  ByteReader in(Bytes, ErrInvalidSprite, Path);
  return ReadFrameView(in, Bytes, Path);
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
