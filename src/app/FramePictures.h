// What the frames window shows of a sprite file: the file parsed as the export reads it, and
// each frame turned into pictures for the screen by the export's own decoder, from the bytes
// of the bitmaps that the export would write for it.
#pragma once

#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/FrameDecoder.h"
#include "sprite/SpriteReader.h"

namespace palimor {

// A frame of a sprite file as a read found it: its size, where its bytes lie in the file and
// a digest of them, by which a later read knows them again.
struct SnapshotFrame {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int64_t Position = 0;
  std::size_t Size = 0;
  std::size_t Digest = 0;
};

// A sprite file as one read found it, without its bytes: the window reads a frame's bytes
// again when it decodes the frame, so that what it holds does not grow with the file. Never
// changed once loaded, so that any thread may read it while it is shared.
struct SpriteSnapshot {
  std::string Path;
  std::vector<SnapshotFrame> Frames;
};

// Reads the sprite file at Path in parts and parses it as the export does
// (ReadSpriteFileInParts), with the export's failures for the same file.
std::shared_ptr<const SpriteSnapshot> LoadSpriteSnapshot(const std::string& Path);

// Frame's bytes read again from the file into Into, and the frame's view of them; nothing when
// the file no longer holds them (changed, shorter, gone or unreadable since it was loaded).
std::optional<SpriteFrameView> ReadSnapshotFrame(const SpriteSnapshot& File, std::size_t Frame,
                                                 std::vector<std::uint8_t>& Into);

// Frame as the sprite writer writes it and the reader finds it again, its bytes in Into: how
// the frame an import would write looks to the export.
SpriteFrameView ViewOfFrameRecord(const SpriteFrame& Frame, std::vector<std::uint8_t>& Into);

// Whether frame Frame holds the same bytes in both reads (by their size and digest).
bool SameFrameBytes(const SpriteSnapshot& A, const SpriteSnapshot& B, std::size_t Frame);

// How large a frame's pictures are made: its thumbnail, or the frame as the window shows it.
enum class PictureSize { Thumbnail, Shown };

// The side of the square that a thumbnail fits into, in the window's pixels.
inline constexpr int ThumbnailSide = 64;

// The largest frame the window shows whole: larger ones are shown as their thumbnail, so that
// no frame (a header may claim 32767 x 21845 positions without storing one) makes the window
// allocate more than this many pixels.
inline constexpr std::int64_t MaxShownPixels = 2048 * 2048;

// The size of a Width x Height frame's thumbnail: the frame's own up to ThumbnailSide, else
// scaled down to fit, keeping the proportions (at least 1 x 1). For sides of at least 1.
QSize ThumbnailSize(std::int32_t Width, std::int32_t Height);

// The size at which the window shows a Width x Height frame: the frame's own when it has at
// most MaxShownPixels positions, else the thumbnail's. For sides of at least 1.
QSize ShownSize(std::int32_t Width, std::int32_t Height);

// A frame's pictures at the size Size asks for, each position sampled from the nearest of the
// frame's (all of them at the frame's own size). Image (ARGB32, not premultiplied) holds the
// image bitmap's colours, opaque, but for the positions that the import takes as holding no
// pixel (IsTransparent: the key colour over a black mask), whose alpha is 0. Mask
// (Grayscale8), when asked for, is the mask bitmap: 255 where a pixel carries the flag, else 0.
struct FramePicture {
  QImage Image;
  QImage Mask;
};

enum class WithMask { Yes, No };

// What decoding reuses from frame to frame on one thread.
struct FrameDecodeBuffers {
  FrameRowTable Table;
  std::vector<std::uint8_t> Piece;
  std::vector<std::int32_t> Columns;  // the frame column of each picture column
  std::vector<std::int32_t> Rows;     // the picture row of each frame row, -1 for none
};

// Decodes Frame by the export's decoder: the image bitmap's pieces, then the mask bitmap's,
// each bitmap row read as the file would hold it. Raises what CheckFrameAndDecodeFirstPiece
// raises, before anything is allocated; 7 when the pictures cannot be allocated.
FramePicture DecodeFramePicture(const SpriteFrameView& Frame, PictureSize Size, WithMask Mask,
                                FrameDecodeBuffers& Buffers);

}  // namespace palimor
