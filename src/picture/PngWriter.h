// The export's PNG files: each bitmap file that the frame decoder gives (MakeBitmapHeader's
// header, then the rows bottom row first) turned into a PNG file of the same picture, through
// libpng. BitmapToPng takes the bitmap in the decoder's pieces; PngOfBitmapFile gives the PNG
// of a whole bitmap file, for tests and tools.
//
// What the export writes: the PNG signature, IHDR, the compressed rows in IDAT chunks of
// 64 KiB, and IEND.
// - The image: 8-bit RGB (colour type 2), the bitmap's pixels with their Red, Green and Blue
//   as they are; no gamma, colour profile or other ancillary chunk, so that a reader shows
//   exactly the stored values.
// - The mask: 1-bit greyscale (colour type 0), 0 black and 1 white, eight positions a byte,
//   leftmost in the high bit: the smallest form that every PNG reader must take (a palette
//   would add a chunk to say the same two colours).
// - Rows top row first, as PNG stores them (the bitmap's come bottom row first), not
//   interlaced.
// - Compressed with zlib level 1, each row with filter type 0 (None), for speed. On the
//   export's pictures (wide runs of one colour: the key colour around a sprite, the black or
//   white mask) level 1 is zlib's fastest, and its files come out smaller unfiltered than with
//   the Sub or Up filter, whose work costs the writer and, undone, every reader. On the
//   benchmark's pictures, libpng's defaults (level 6, a filter chosen for each row) took 4 to
//   8 times as long for files 2 to 9 % smaller, and reading those back 1.1 to 1.7 times as
//   long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/FileBytes.h"

namespace palimor {

// Where a PNG file's bytes go, in order, in pieces of at most PngPieceBytes (the last one
// smaller).
class PngOutput {
 public:
  virtual void Write(std::span<const std::uint8_t> Bytes) = 0;

 protected:
  ~PngOutput() = default;
};

inline constexpr std::size_t PngPieceBytes = 256 * 1024;

// The memory that libpng and zlib take while a PNG is made, kept for the next one: a PNG of
// the same sides asks for blocks of the same sizes again. Given back to the system after each
// small file instead (which trims the top of its heap, and faults the pages in again for the
// next), the blocks cost more than the whole PNG's encoding. Holds at most MaxBlocks; a block
// beyond them comes from the system and goes back to it.
class PngBlocks {
 public:
  PngBlocks();
  PngBlocks(const PngBlocks&) = delete;
  PngBlocks& operator=(const PngBlocks&) = delete;
  ~PngBlocks();

  // A block of Size bytes, or null when there is no memory for it.
  void* Take(std::size_t Size) noexcept;
  // Gives back a block that Take gave.
  void Give(void* Data) noexcept;

 private:
  static constexpr std::size_t MaxBlocks = 32;
  struct Block {
    void* Data = nullptr;
    std::size_t Size = 0;
    bool Taken = false;
  };
  std::vector<Block> Blocks;  // room for MaxBlocks, so that a Take never allocates a record
};

// One bitmap file at a time, taken in pieces and written as a PNG once its last piece is in.
// Reused from bitmap to bitmap, so that it allocates nothing once the largest has been seen.
// One thread at a time may use it.
class BitmapToPng {
 public:
  // A bitmap begins: the image (IsMask false) or the mask.
  void Begin(bool IsMask);
  // Takes the next bytes of the bitmap file. The first piece must hold at least its 54-byte
  // header, which must be MakeBitmapHeader's for the picture's sides (else 5). The piece that
  // completes the file has its PNG made and given to Out, before Append returns; bytes beyond
  // the file's length are refused (5). Raises 7 when libpng runs out of memory, 5 for anything
  // else that libpng refuses, and whatever Out raises, passed on as it is. After a failure the
  // bitmap is abandoned: the next use is a Begin.
  void Append(std::span<const std::uint8_t> Bytes, PngOutput& Out);
  // Whether the bitmap's last byte is in, and so its PNG given.
  bool Complete() const { return Given; }

 private:
  void Encode(std::span<const std::uint8_t> File, PngOutput& Out);

  bool Mask = false;
  std::int64_t Expected = 0;  // the bitmap file's length, once its header is in
  std::int64_t Received = 0;
  bool Given = false;               // the PNG has gone to the output whole
  std::vector<std::uint8_t> Whole;  // a bitmap of several pieces, gathered
  std::vector<std::uint8_t> Row;    // one mask row, packed
  FileBytes Piece;                  // the PNG's bytes on their way to Out
  PngBlocks Blocks;
};

// The PNG file of a whole bitmap file of the export's form (the image's or, IsMask, the
// mask's), as the export writes it. Raises as BitmapToPng::Append does.
std::vector<std::uint8_t> PngOfBitmapFile(std::span<const std::uint8_t> File, bool IsMask);

}  // namespace palimor
