// Small sprite files built byte by byte for the tests: the two-frame file without an
// auxiliary section, the same frames behind an auxiliary section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/ByteIO.h"
#include "support/Bytes.h"

namespace palimor::test {

// LeadBytes and Trailer of frame k hold LeadByte(k, i) and TrailerByte(k, i), so that a test
// sees them carried through unchanged.
inline std::uint8_t LeadByte(int Frame, int i) {
  return static_cast<std::uint8_t>(16 * Frame + i);
}
inline std::uint8_t TrailerByte(int Frame, int i) {
  return static_cast<std::uint8_t>(0xA0 + 16 * Frame + i);
}

// The two pixels of frame 0's one row.
inline constexpr std::uint16_t Frame0Pixel0 = 0x801F;
inline constexpr std::uint16_t Frame0Pixel1 = 0x03E0;

// The 45-byte frame header.
inline void AppendFrameHeader(std::vector<std::uint8_t>& Out, int Frame, std::int32_t Width,
                              std::int32_t Height, std::int32_t Left, std::int32_t Top,
                              std::int32_t Right, std::int32_t Bottom, std::uint8_t Marker,
                              std::int32_t DataSize) {
  for (int i = 0; i < 16; ++i) AppendUInt8(Out, LeadByte(Frame, i));  // LeadBytes
  AppendInt32(Out, Width);                                            // Width
  AppendInt32(Out, Height);                                           // Height
  AppendInt32(Out, Left);                                             // Left
  AppendInt32(Out, Top);                                              // Top
  AppendInt32(Out, Right);                                            // Right
  AppendInt32(Out, Bottom);                                           // Bottom
  AppendUInt8(Out, Marker);                                           // Marker
  AppendInt32(Out, DataSize);                                         // DataSize
}

inline void AppendTrailer(std::vector<std::uint8_t>& Out, int Frame) {
  for (int i = 0; i < 10; ++i) AppendUInt8(Out, TrailerByte(Frame, i));
}

// The frames of the two-frame file, 122 bytes: frame 0 (4 x 3, one stored row, 67 bytes)
// and frame 1 (2 x 2, no rows, 55 bytes).
inline void AppendTwoFrames(std::vector<std::uint8_t>& Out) {
  AppendFrameHeader(Out, 0, 4, 3, 1, 1, 3, 2, 253, 22);
  AppendInt32(Out, 2);              // row 0: Offset, one transparent pixel
  AppendInt32(Out, 4);              //        Length, two stored pixels
  AppendUInt16(Out, Frame0Pixel0);  //        Pixels
  AppendUInt16(Out, Frame0Pixel1);
  AppendTrailer(Out, 0);
  AppendFrameHeader(Out, 1, 2, 2, 2, 2, 0, 2, 253, 10);  // Bottom = Top: no rows
  AppendTrailer(Out, 1);
}

// The 146-byte two-frame file without an auxiliary section: header words at 0 to 11, the
// frame table at 12 to 23, frame 0 at 24 to 90, frame 1 at 91 to 145.
inline std::vector<std::uint8_t> MakeTwoFrameFile() {
  std::vector<std::uint8_t> out;
  AppendInt32(out, 0);    // AuxStart: no auxiliary section
  AppendInt32(out, 12);   // FrameTableStart
  AppendInt32(out, 24);   // FrameDataStart
  AppendInt32(out, 0);    // FrameOffsets: frame 0
  AppendInt32(out, 67);   //               frame 1
  AppendInt32(out, 122);  //               end of the frames
  AppendTwoFrames(out);
  return out;
}

// A file without an auxiliary section around the given frames, each given as its bytes;
// the frame table is built from their sizes.
inline std::vector<std::uint8_t> MakeSpriteFile(
    const std::vector<std::vector<std::uint8_t>>& Frames) {
  const auto entries = static_cast<std::int32_t>(Frames.size() + 1);
  std::vector<std::uint8_t> out;
  AppendInt32(out, 0);                 // AuxStart
  AppendInt32(out, 12);                // FrameTableStart
  AppendInt32(out, 12 + 4 * entries);  // FrameDataStart
  std::int32_t offset = 0;
  AppendInt32(out, offset);  // FrameOffsets
  for (const auto& frame : Frames) {
    offset += static_cast<std::int32_t>(frame.size());
    AppendInt32(out, offset);
  }
  for (const auto& frame : Frames) AppendBytes(out, frame);
  return out;
}

// The words at positions 20, 24 and 28 of MakeAuxFile.
inline constexpr std::int32_t AuxX = 0x11111111;
inline constexpr std::int32_t AuxY = 0x22222222;
inline constexpr std::int32_t AuxZ = -3;

// The same two frames behind an auxiliary section, 166 bytes. The section lies at 12 to 31:
// AuxOffsets 20 and 28 (the list ends at position 20, the smallest entry), then AuxData X, Y,
// Z. AuxStart gives only the section's size, (32 - AuxStart) / 4 words.
inline std::vector<std::uint8_t> MakeAuxFile(std::int32_t AuxStart = 12) {
  std::vector<std::uint8_t> out;
  AppendInt32(out, AuxStart);  // AuxStart
  AppendInt32(out, 32);        // FrameTableStart
  AppendInt32(out, 44);        // FrameDataStart
  AppendInt32(out, 20);        // AuxOffsets
  AppendInt32(out, 28);
  AppendInt32(out, AuxX);  // AuxData
  AppendInt32(out, AuxY);
  AppendInt32(out, AuxZ);
  AppendInt32(out, 0);  // FrameOffsets
  AppendInt32(out, 67);
  AppendInt32(out, 122);
  AppendTwoFrames(out);
  return out;
}

}  // namespace palimor::test
