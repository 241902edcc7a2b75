// What the frames window shows of a sprite file: the file read whole and parsed as the export
// reads it, and each frame turned into pictures for the screen by the export's own decoder,
// from the bytes of the bitmaps that the export would write for it.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/FileBytes.h"
#include "picture/FrameDecoder.h"
#include "sprite/SpriteReader.h"

namespace palimor {

// A sprite file as one read found it: its bytes and its frames as views of them. Never
// changed once loaded, so that any thread may read it while it is shared.
struct SpriteSnapshot {
  std::string Path;
  FileBytes Bytes;
  SpriteFileView File;  // views into Bytes
};

// Reads and parses the sprite file at Path as the export does (ReadSpriteFileBytes, then
// ParseSpriteFileView), with their failures.
std::shared_ptr<const SpriteSnapshot> LoadSpriteSnapshot(const std::string& Path);

// A file of Frame alone, as the sprite writer writes it and the reader finds it again: how the
// frame an import would write looks to the export.
std::shared_ptr<const SpriteSnapshot> SnapshotOfFrame(const SpriteFrame& Frame);

// Whether frame Frame holds the same bytes in both files.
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
