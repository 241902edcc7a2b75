// The sprite file (*.spr) in memory: plain value records that own their lists.
//
// Layout on file, all integers little-endian int32 unless said otherwise, no gaps:
//   0   AuxStart         0 when there is no auxiliary section
//   4   FrameTableStart  position of the frame offset table
//   8   FrameDataStart   position of frame 0
//   12  auxiliary section (only when AuxStart is not 0), up to FrameTableStart:
//       (FrameTableStart - AuxStart) / 4 words: AuxOffsets, a list without a count that ends
//       at the first word whose own position is not below the smallest of FrameTableStart
//       and the entries before it, then AuxData, the rest of the words.
//   FrameTableStart  FrameOffsets: (FrameDataStart - FrameTableStart) / 4 entries, N + 1
//       for N frames; entry k is frame k's position behind FrameDataStart, entry N the total
//       size of all frames, so that the file is FrameDataStart + FrameOffsets[N] bytes long.
//   then the N frames back to back, each a 45-byte header and DataSize bytes:
//     0  LeadBytes (16 bytes)  16 Width  20 Height  24 Left  28 Top  32 Right  36 Bottom
//     40 Marker (1 byte)       41 DataSize: the bytes behind the header, rows and Trailer
//     45 Bottom - Top row records, one for each frame row Top to Bottom - 1:
//        0 Offset, 4 Length (bytes, two per pixel: Offset / 2 transparent positions, then
//        Length / 2 stored pixels), 8 the pixels, Length / 2 words of 16 bits
//     45 + DataSize - 10  Trailer (10 bytes)
// LeadBytes, Marker, Trailer and the auxiliary section are never interpreted; they go back
// to the file as read.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace palimor {

inline constexpr std::int32_t SpriteHeaderSize = 12;  // the three header words
inline constexpr std::int32_t FrameHeaderSize = 45;
inline constexpr std::int32_t FrameTrailerSize = 10;
inline constexpr std::int32_t RowHeaderSize = 8;
inline constexpr std::uint8_t EncodedFrameMarker = 253;

// Whether a frame's row records go to the file: only behind a DataSize above 10, the
// Trailer's length, whatever the frame holds. The reader reads Bottom - Top records in any
// case; what the writer leaves out, the import leaves out of a frame it keeps.
constexpr bool FrameRowsWritten(std::int32_t DataSize) {
  return DataSize > FrameTrailerSize;
}

struct FrameRow {
  std::int32_t Offset = 0;
  std::int32_t Length = 0;
  std::vector<std::uint16_t> Pixels;  // SpritePixel words; Length / 2 of them when Length > 0

  bool operator==(const FrameRow&) const = default;
};

struct SpriteFrame {
  std::array<std::uint8_t, 16> LeadBytes{};
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  std::uint8_t Marker = 0;
  std::int32_t DataSize = 0;
  std::vector<FrameRow> Rows;  // Bottom - Top entries; entry i is frame row Top + i
  std::array<std::uint8_t, 10> Trailer{};

  bool operator==(const SpriteFrame&) const = default;
};

struct SpriteHeader {
  std::int32_t AuxStart = 0;
  std::int32_t FrameTableStart = 0;
  std::int32_t FrameDataStart = 0;
  std::vector<std::int32_t> AuxOffsets;
  std::vector<std::int32_t> AuxData;
  std::vector<std::int32_t> FrameOffsets;  // one entry more than there are frames

  bool operator==(const SpriteHeader&) const = default;
};

struct SpriteFile {
  SpriteHeader Header;
  std::vector<SpriteFrame> Frames;

  bool operator==(const SpriteFile&) const = default;
};

}  // namespace palimor
