// From a sprite frame to its image and mask bitmaps. The export uses DecodeFramesToBitmaps,
// which runs CheckFrameAndDecodeFirstPiece and DecodeBitmapPiece; DecodeFrame gives one
// frame's pictures in memory through those two, for tests and tools.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/BitmapFile.h"
#include "sprite/SpriteFile.h"
#include "sprite/SpriteReader.h"

namespace palimor {

// Both pictures of Frame, Width x Height with identical headers, as the export's bitmaps show
// them; frame row y lands in Grid row Height - 1 - y. Positions without a stored pixel get the
// key colour over black; a stored pixel p gets PixelToBgr(p) over white (MaskFlag set) or
// black. The rows are taken as the reader would find them on file: Bottom - Top of them,
// each with Length / 2 pixel words, whatever DataSize says. Raises what
// CheckFrameAndDecodeFirstPiece raises, and 9 for fewer rows or pixel words than that. Source
// is the program's title. The pictures go into Into, whose grids are reused from frame to
// frame; a failure leaves Into as it was.
void DecodeFrame(const SpriteFrame& Frame, ImageMaskPair& Into);

// The export's bitmap files are decoded straight from a frame's bytes in pieces of at most
// BitmapPieceBytes: piece 0 holds the 54-byte header and as many rows as fit behind it, each
// later piece as many rows as fit, bottom row first as on file; a row never spans two
// pieces. A bitmap of at most BitmapPieceBytes is one piece.
inline constexpr std::size_t BitmapPieceBytes = 512 * 1024;

// The length of each bitmap file of Frame, for sides CheckPictureSide accepts.
std::int64_t BitmapBytesOf(const SpriteFrameView& Frame);

// The pieces that each bitmap of a Width x Height frame takes; for sides CheckPictureSide
// accepts.
std::int32_t BitmapPieceCount(std::int32_t Width, std::int32_t Height);

// What the pieces of a checked frame are decoded from, reused from frame to frame.
struct FrameRowTable {
  std::vector<const std::uint8_t*> Rows;  // each stored row's record, top row first
  std::vector<std::uint8_t> BlankImage;   // a bitmap row without pixels, in each picture
  std::vector<std::uint8_t> BlankMask;
};

// Checks Frame whole and fills Table for it; in the same walk over the row records decodes
// piece 0 of the image bitmap into Piece, which is sized as needed. Returns that piece's
// bytes. Raises 9 for a side below 1, Top below 0, Bottom above Height, Bottom below Top or a
// row outside the picture (stored pixels beyond Width - 1, or at a negative Offset); 6 for a
// side above 32767 or a picture too large for a bitmap file.
std::span<const std::uint8_t> CheckFrameAndDecodeFirstPiece(const SpriteFrameView& Frame,
                                                            FrameRowTable& Table,
                                                            std::vector<std::uint8_t>& Piece);

// The check of CheckFrameAndDecodeFirstPiece alone, with its failures in the same order,
// for a look at a frame that decodes nothing.
void CheckFrame(const SpriteFrameView& Frame);

// Decodes piece Index of the image bitmap (IsMask false) or the mask bitmap of Frame into
// Piece, which is sized as needed, and returns its bytes. Frame must have passed
// CheckFrameAndDecodeFirstPiece with Table, untouched since; Index below BitmapPieceCount.
// Reads only Frame's bytes and Table, so that it can run beside the writing of another piece.
std::span<const std::uint8_t> DecodeBitmapPiece(const SpriteFrameView& Frame,
                                                const FrameRowTable& Table, bool IsMask,
                                                std::int32_t Index,
                                                std::vector<std::uint8_t>& Piece);

// Where DecodeFramesToBitmaps puts the bitmap files' bytes: Begin starts the image bitmap
// (IsMask false) or the mask bitmap, Append gives that bitmap's next piece, End completes it.
// Begin and End come from the calling thread, in the order image then mask. For a frame
// whose bitmaps are written side by side (BitmapsSideBySide), both are begun before either
// is ended, and the mask's Append calls come from the worker thread while the image's come
// from the calling thread, at the same time; for any other frame every call comes from the
// calling thread, and each bitmap is ended before the next begins. An Append on the worker
// writes only: it leaves opening, naming, closing and removing files, also after its own
// failure, to the calling thread (WorkerThread.h).
class BitmapOutput {
 public:
  virtual void Begin(bool IsMask) = 0;
  virtual void Append(bool IsMask, std::span<const std::uint8_t> Bytes) = 0;
  virtual void End(bool IsMask) = 0;

 protected:
  ~BitmapOutput() = default;
};

// Whether the two bitmaps of a Width x Height frame are written side by side, one on each
// thread: for bitmaps of 1 MiB and more, whose writing costs far more than handing it over.
// For sides CheckPictureSide accepts.
bool BitmapsSideBySide(std::int32_t Width, std::int32_t Height);

// Whether the export goes on with the next frame.
enum class Continue { Yes, No };

// BitmapOutput with the frames around the bitmaps: FrameBegins before anything of frame
// Frame reaches the output, and before the failure of its check is raised (the check itself
// may be under way on the worker already, beside the last piece of the frame before);
// FrameEnds once both its bitmaps are complete. Both come from the calling thread.
class FramesOutput : public BitmapOutput {
 public:
  virtual void FrameBegins(std::size_t Frame) = 0;
  virtual Continue FrameEnds(std::size_t Frame) = 0;

 protected:
  ~FramesOutput() = default;
};

// What DecodeFramesToBitmaps reuses from frame to frame, so that it allocates nothing once
// the largest frame has been seen: the row table of the frame at hand and two pieces, one
// handed to the output while the next is decoded into the other.
struct BitmapPieceBuffers {
  FrameRowTable Table;
  std::array<std::vector<std::uint8_t>, 2> Pieces;
};

// For each frame in turn: FrameBegins, then the bytes of the two bitmap files that
// DecodeFrame and SerializeBitmap give for it, in the pieces described above, and FrameEnds.
// Each frame is checked whole before any of its bytes are given, and a frame that fails its
// check raises after its FrameBegins and before its Begin, so that the frames before it are
// complete and nothing of it has begun. A frame goes one of three ways, by the size of its
// bitmaps:
// - under 64 KiB, in one piece each: Begin, the piece and End of the image, then of the
//   mask, both decoded here;
// - from 64 KiB, in pieces ahead: the same order, each piece decoded on the worker while
//   Out takes the piece before it, across bitmaps and frames (the check and first piece of
//   such a frame while the last piece of the frame before is taken; here when there is no
//   frame before or it was written side by side);
// - from 1 MiB (BitmapsSideBySide), side by side: both begun, the image's pieces decoded
//   and given here while the worker decodes and gives the mask's, the image ended, and then
//   the mask once the worker is done (a failure of the image's output comes before one of
//   the mask's, and the mask is then left unended).
// Returns false when FrameEnds stopped the export. On every return, and on every failure,
// the second thread has ended its work on Buffers and on Out.
bool DecodeFramesToBitmaps(std::span<const SpriteFrameView> Frames, BitmapPieceBuffers& Buffers,
                           FramesOutput& Out);

}  // namespace palimor
