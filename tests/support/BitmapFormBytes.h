// Builds bitmap files of the other forms that paint programs write (32-bit, colour tables,
// run-length streams, top-down rows, OS/2 core headers), byte by byte and independently of
// the program's reader, for the reader's tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ByteIO.h"
#include "picture/Pixels.h"

namespace palimor::test {

// biCompression values: BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_JPEG, BI_PNG and
// BI_ALPHABITFIELDS, whose own names Windows headers take as macros.
inline constexpr std::int32_t CompressionRGB = 0;
inline constexpr std::int32_t CompressionRLE8 = 1;
inline constexpr std::int32_t CompressionRLE4 = 2;
inline constexpr std::int32_t CompressionBitfields = 3;
inline constexpr std::int32_t CompressionJPEG = 4;
inline constexpr std::int32_t CompressionPNG = 5;
inline constexpr std::int32_t CompressionAlphaBitfields = 6;

// The usual channel masks of a 32-bit picture: red, green, blue, alpha.
inline const std::vector<std::uint32_t> UsualMasks = {0x00FF0000, 0x0000FF00, 0x000000FF,
                                                      0xFF000000};

// The headers of one file. Rows (or the run-length stream) are given to MakeFormFile as
// bytes; the builder puts them at bfOffBits, right behind the colour table.
struct FormFields {
  std::int32_t InfoSize = 40;  // 12 writes an OS/2 core header, 16 to 39 a short OS/2 2.x one
  std::int32_t Width = 1;
  std::int32_t Height = 1;  // negative: rows top row first
  std::int16_t BitCount = 24;
  std::int32_t Compression = CompressionRGB;
  std::int32_t ClrUsed = 0;
  // Written behind a 40-byte header, or into a longer one (as many as it has room for).
  std::vector<std::uint32_t> Masks;
  // The colour table: 4 bytes an entry, 3 behind a core header.
  std::vector<BgrPixel> Table;
};

// The file: 14-byte file header, info header, masks, colour table, Data.
inline std::vector<std::uint8_t> MakeFormFile(const FormFields& Fields,
                                              const std::vector<std::uint8_t>& Data) {
  std::vector<std::uint8_t> info;
  if (Fields.InfoSize == 12) {
    AppendInt32(info, 12);                                          // 14 bcSize
    AppendUInt16(info, static_cast<std::uint16_t>(Fields.Width));   // 18 bcWidth
    AppendUInt16(info, static_cast<std::uint16_t>(Fields.Height));  // 20 bcHeight
    AppendUInt16(info, 1);                                          // 22 bcPlanes
    AppendInt16(info, Fields.BitCount);                             // 24 bcBitCount
  } else {
    AppendInt32(info, Fields.InfoSize);                         // 14 biSize
    AppendInt32(info, Fields.Width);                            // 18 biWidth
    AppendInt32(info, Fields.Height);                           // 22 biHeight
    AppendInt16(info, 1);                                       // 26 biPlanes
    AppendInt16(info, Fields.BitCount);                         // 28 biBitCount
    AppendInt32(info, Fields.Compression);                      // 30 biCompression
    AppendInt32(info, static_cast<std::int32_t>(Data.size()));  // 34 biSizeImage
    AppendInt32(info, 2835);                                    // 38 biXPelsPerMeter
    AppendInt32(info, 2835);                                    // 42 biYPelsPerMeter
    AppendInt32(info, Fields.ClrUsed);                          // 46 biClrUsed
    AppendInt32(info, 0);                                       // 50 biClrImportant
    // An OS/2 2.x header of fewer than 40 bytes ends inside the classic fields.
    if (Fields.InfoSize < 40) info.resize(static_cast<std::size_t>(Fields.InfoSize));
    std::size_t mask = 0;  // 54 masks, if it has room
    for (;
         mask < Fields.Masks.size() && info.size() + 4 <= static_cast<std::size_t>(Fields.InfoSize);
         ++mask) {
      AppendInt32(info, static_cast<std::int32_t>(Fields.Masks[mask]));
    }
    while (info.size() < static_cast<std::size_t>(Fields.InfoSize)) AppendUInt8(info, 0);
    for (; mask < Fields.Masks.size(); ++mask) {  // behind a 40-byte header
      AppendInt32(info, static_cast<std::int32_t>(Fields.Masks[mask]));
    }
  }
  for (const BgrPixel& entry : Fields.Table) {
    info.insert(info.end(), {entry.Blue, entry.Green, entry.Red});
    if (Fields.InfoSize != 12) AppendUInt8(info, 0);  // reserved
  }
  const auto rowsStart = static_cast<std::int32_t>(14 + info.size());
  std::vector<std::uint8_t> out;
  AppendUInt8(out, 'B');                                                 // 0 bfType
  AppendUInt8(out, 'M');                                                 //
  AppendInt32(out, rowsStart + static_cast<std::int32_t>(Data.size()));  // 2 bfSize
  AppendInt32(out, 0);                                                   // 6 bfReserved
  AppendInt32(out, rowsStart);                                           // 10 bfOffBits
  AppendBytes(out, info);
  AppendBytes(out, Data);
  return out;
}

// Pads Row with Pad to a multiple of 4 bytes and appends it to Out.
inline void AppendPaddedRow(std::vector<std::uint8_t>& Out, std::vector<std::uint8_t> Row,
                            std::uint8_t Pad = 0) {
  while (Row.size() % 4 != 0) Row.push_back(Pad);
  AppendBytes(Out, Row);
}

// The rows of a picture given top row first, in file order: bottom row first, or top row
// first for TopDown. Bytes gives the stored bytes of one row; Pad fills it to the stride.
template <typename Row, typename RowBytes>
std::vector<std::uint8_t> StoredRows(const std::vector<Row>& RowsFromTop, bool TopDown,
                                     RowBytes Bytes, std::uint8_t Pad = 0) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < RowsFromTop.size(); ++i) {
    AppendPaddedRow(out, Bytes(RowsFromTop[TopDown ? i : RowsFromTop.size() - 1 - i]), Pad);
  }
  return out;
}

// 24- or 32-bit rows: Blue, Green, Red, and for 32 bits Fourth.
inline std::vector<std::uint8_t> DirectRows(const std::vector<std::vector<BgrPixel>>& RowsFromTop,
                                            int BitCount, bool TopDown, std::uint8_t Fourth = 0) {
  return StoredRows(RowsFromTop, TopDown, [&](const std::vector<BgrPixel>& Row) {
    std::vector<std::uint8_t> bytes;
    for (const BgrPixel& cell : Row) {
      bytes.insert(bytes.end(), {cell.Blue, cell.Green, cell.Red});
      if (BitCount == 32) bytes.push_back(Fourth);
    }
    return bytes;
  });
}

// 32-bit rows of pixels given as the 32-bit numbers that the channel masks split.
inline std::vector<std::uint8_t> PackedRows(
    const std::vector<std::vector<std::uint32_t>>& RowsFromTop, bool TopDown) {
  return StoredRows(RowsFromTop, TopDown, [&](const std::vector<std::uint32_t>& Row) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t pixel : Row) AppendInt32(bytes, static_cast<std::int32_t>(pixel));
    return bytes;
  });
}

// File, built by MakeFormFile, with Count zero bytes in front of its pixels, bfOffBits and
// bfSize saying so.
inline std::vector<std::uint8_t> WithGap(std::vector<std::uint8_t> File, std::size_t Count) {
  const std::size_t rowsStart = LoadUInt32(File.data() + 10);
  File.insert(File.begin() + static_cast<std::ptrdiff_t>(rowsStart), Count, 0);
  StoreInt32(File.data() + 2, static_cast<std::int32_t>(File.size()));
  StoreInt32(File.data() + 10, static_cast<std::int32_t>(rowsStart + Count));
  return File;
}

// 1-, 4- or 8-bit rows of table indices, leftmost pixel in the high bits; the unused low
// bits of a row's last byte and the pad bytes are set from Pad.
inline std::vector<std::uint8_t> IndexedRows(const std::vector<std::vector<int>>& RowsFromTop,
                                             int BitCount, bool TopDown, std::uint8_t Pad = 0) {
  return StoredRows(
      RowsFromTop, TopDown,
      [&](const std::vector<int>& Row) {
        std::vector<std::uint8_t> bytes;
        const std::size_t perByte = 8 / static_cast<std::size_t>(BitCount);
        for (std::size_t x = 0; x < Row.size(); ++x) {
          if (x % perByte == 0) bytes.push_back(0);
          const unsigned shift = 8 - static_cast<unsigned>(BitCount) * (x % perByte + 1);
          bytes.back() = static_cast<std::uint8_t>(bytes.back() | (Row[x] << shift));
        }
        const std::size_t used = Row.size() % perByte;
        if (used != 0) {
          bytes.back() =
              static_cast<std::uint8_t>(bytes.back() | (Pad & ((1u << (8 - BitCount * used)) - 1)));
        }
        return bytes;
      },
      Pad);
}

}  // namespace palimor::test
