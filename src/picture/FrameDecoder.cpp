#include "picture/FrameDecoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>

#include "common/ConverterError.h"
#include "common/WorkerThread.h"
#include "picture/ByteShuffle.h"

namespace palimor {

namespace {

constexpr BgrPixel NoPixelImage = KeyColourBgr;  // PixelToBgr(KeyColour)
constexpr BgrPixel NoPixelMask = BlackBgr;       // PixelToBgr(0)

// Stored pixels of a row, Length / 2 of them; a negative Length stores none.
std::int64_t StoredCount(const FrameRow& Row) {
  return Row.Length > 0 ? Row.Length / 2 : 0;
}

// A row must keep its pixels within positions 0 to Width - 1 and hold as many pixel words
// as its Length promises.
void CheckRow(const FrameRow& Row, std::int32_t Width) {
  const std::int64_t count = StoredCount(Row);
  if (static_cast<std::int64_t>(Row.Offset / 2) + count > Width) Raise(ErrSubscript);
  if (count > 0 && Row.Offset < 0) Raise(ErrSubscript);
  if (static_cast<std::int64_t>(Row.Pixels.size()) < count) Raise(ErrSubscript);
}

// Decodes a checked row into Width cells of each picture. The pixels stand at Offset / 2 + k
// also for an odd Offset or Length, so that every position is written exactly once.
void DecodeRowInto(const FrameRow& Row, std::int32_t Width, BgrPixel* Image, BgrPixel* Mask) {
  const std::int32_t first = Row.Offset > 0 ? Row.Offset / 2 : 0;
  const std::int32_t count = static_cast<std::int32_t>(StoredCount(Row));
  std::fill(Image, Image + first, NoPixelImage);
  std::fill(Mask, Mask + first, NoPixelMask);
  const std::uint16_t* pixel = Row.Pixels.data();
  for (std::int32_t x = first; x < first + count; ++x, ++pixel) {
    Image[x] = PixelToBgr(*pixel);
    Mask[x] = PixelToBgr(FlagToMaskPixel(*pixel));
  }
  std::fill(Image + first + count, Image + Width, NoPixelImage);
  std::fill(Mask + first + count, Mask + Width, NoPixelMask);
}

std::int32_t Int32At(const std::uint8_t* At) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(At[0]) | (static_cast<std::uint32_t>(At[1]) << 8) |
      (static_cast<std::uint32_t>(At[2]) << 16) | (static_cast<std::uint32_t>(At[3]) << 24));
}

// PixelToBgr of every colour, as Blue | Green << 8 | Red << 16.
const std::array<std::uint32_t, 32768> ColourTable = [] {
  std::array<std::uint32_t, 32768> table{};
  for (unsigned p = 0; p < table.size(); ++p) {
    const BgrPixel bgr = PixelToBgr(static_cast<SpritePixel>(p));
    table[p] = bgr.Blue | (bgr.Green << 8) | (static_cast<std::uint32_t>(bgr.Red) << 16);
  }
  return table;
}();

// The 4 bytes of Bgr at Out, low byte first: on a little-endian machine one store.
void PutBgr4(std::uint8_t* Out, std::uint32_t Bgr) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(Out, &Bgr, 4);
  } else {
    Out[0] = static_cast<std::uint8_t>(Bgr);
    Out[1] = static_cast<std::uint8_t>(Bgr >> 8);
    Out[2] = static_cast<std::uint8_t>(Bgr >> 16);
    Out[3] = static_cast<std::uint8_t>(Bgr >> 24);
  }
}

#ifdef PALIMOR_BYTE_SHUFFLE
// PixelToBgr's 8-bit level of the 5-bit levels in each 16 bits: 8x, plus 7 for odd x.
__attribute__((target("ssse3"))) __m128i ExpandLevels(__m128i Levels) {
  return _mm_or_si128(_mm_slli_epi16(Levels, 3),
                      _mm_mullo_epi16(_mm_and_si128(Levels, _mm_set1_epi16(1)), _mm_set1_epi16(7)));
}

// The pixels of a row record from pixel K on, eight at a time, as PutRow's loop puts them,
// while at least two more follow each eight: each eight's 24 bytes are stored as two times
// 16, the last 4 of which the next pixels overwrite. Returns the first pixel not done.
template <bool IsMask>
__attribute__((target("ssse3"))) std::int32_t ShuffledPixels(const std::uint8_t* Words,
                                                             std::int32_t Count,
                                                             std::uint8_t* Out) {
  std::int32_t k = 0;
  for (; k + 10 <= Count; k += 8, Words += 16, Out += 24) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Words));
    __m128i low;
    __m128i high;
    if constexpr (IsMask) {
      // 0xFF for each pixel whose MaskFlag is set, 0 for the others, as eight bytes, each
      // spread over three.
      const __m128i flags = _mm_srai_epi16(words, 15);
      const __m128i bytes = _mm_packs_epi16(flags, flags);
      low = _mm_shuffle_epi8(bytes,
                             _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, -1, -1, -1, -1));
      high = _mm_shuffle_epi8(bytes,
                              _mm_setr_epi8(4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, -1, -1, -1, -1));
    } else {
      const __m128i five = _mm_set1_epi16(0x1F);
      const __m128i blue = ExpandLevels(_mm_and_si128(words, five));
      const __m128i green = ExpandLevels(_mm_and_si128(_mm_srli_epi16(words, 5), five));
      const __m128i red = ExpandLevels(_mm_and_si128(_mm_srli_epi16(words, 10), five));
      const __m128i blueGreen = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
      // Blue, green, red and a zero in each 32 bits; the zeros dropped.
      const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
      low = _mm_shuffle_epi8(_mm_unpacklo_epi16(blueGreen, red), drop);
      high = _mm_shuffle_epi8(_mm_unpackhi_epi16(blueGreen, red), drop);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 12), high);
  }
  return k;
}
#endif

// One stored row of a frame as bitmap bytes: Width pixels of 3 bytes, then the zero pad.
// Row is the row's record (Offset, Length, pixels), checked; null for a row without one.
// Blank is the row without pixels (the key colour in the image, black in the mask, and the
// pad). Each pixel is stored as 4 bytes, the fourth overwritten by the next pixel, so Out
// needs one byte of room behind the row.
template <bool IsMask>
void PutRow(const std::uint8_t* Row, const std::uint8_t* Blank, std::int64_t Stride,
            std::uint8_t* Out) {
  if (Row == nullptr) {
    std::memcpy(Out, Blank, static_cast<std::size_t>(Stride));
    return;
  }
  const std::int32_t offset = Int32At(Row);
  const std::int32_t length = Int32At(Row + 4);
  const std::int32_t first = offset > 0 ? offset / 2 : 0;
  const std::int32_t count = length > 0 ? length / 2 : 0;
  // The positions in front of the pixels, then the pixels, then the rest of the row from
  // Blank; every byte is written once, but for the fourth byte of the last pixel.
  const auto head = static_cast<std::size_t>(3 * first);
  std::memcpy(Out, Blank, head);
  const std::uint8_t* word = Row + RowHeaderSize;
  std::uint8_t* out = Out + head;
  std::int32_t k = 0;
#ifdef PALIMOR_BYTE_SHUFFLE
  if (HasByteShuffle()) {
    k = ShuffledPixels<IsMask>(word, count, out);
    word += 2 * k;
    out += 3 * k;
  }
#endif
  for (; k < count; ++k, out += 3, word += 2) {
    if constexpr (IsMask) {
      // White where MaskFlag, the top bit of a word's high byte, is set; black elsewhere.
      PutBgr4(out, (word[1] & 0x80) != 0 ? 0xFFFFFFu : 0u);
    } else {
      PutBgr4(out, ColourTable[(word[0] | (word[1] << 8)) & ColourBits]);
    }
  }
  const std::ptrdiff_t behind = out - Out;
  std::memcpy(out, Blank + behind, static_cast<std::size_t>(Stride - behind));
}

// Sizes Blank to a row of Width positions without pixels, Colour each, and the zero pad.
void MakeBlankRow(std::vector<std::uint8_t>& Blank, std::int32_t Width, BgrPixel Colour) {
  const auto stride = static_cast<std::size_t>(RowStride(Width));
  Blank.assign(stride, 0);
  for (std::size_t x = 0; x < static_cast<std::size_t>(Width); ++x) {
    Blank[3 * x] = Colour.Blue;
    Blank[3 * x + 1] = Colour.Green;
    Blank[3 * x + 2] = Colour.Red;
  }
}

}  // namespace

RowPair DecodeRow(const FrameRow& Row, std::int32_t Width) {
  CheckPictureSide(Width);
  CheckRow(Row, Width);
  RowPair pair;
  pair.Image.resize(static_cast<std::size_t>(Width));
  pair.Mask.resize(static_cast<std::size_t>(Width));
  DecodeRowInto(Row, Width, pair.Image.data(), pair.Mask.data());
  return pair;
}

void DecodeFrame(const SpriteFrame& Frame, ImageMaskPair& Into) {
  const std::int32_t width = Frame.Width;
  const std::int32_t height = Frame.Height;
  const std::int32_t top = Frame.Top;
  const std::int32_t bottom = Frame.Bottom;
  // The frame is checked whole before any cell is decoded.
  CheckPictureSide(width);
  CheckPictureSide(height);
  if (top < 0 || bottom > height || bottom < top) Raise(ErrSubscript);
  if (static_cast<std::int64_t>(Frame.Rows.size()) < bottom - top) Raise(ErrSubscript);
  for (std::int32_t k = 0; k < bottom - top; ++k) CheckRow(Frame.Rows[k], width);
  const BitmapHeader header = MakeBitmapHeader(width, height);

  const auto cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Into.Image.Header = header;
  Into.Mask.Header = header;
  OutOfMemoryAsError([&] {
    Into.Image.Grid.resize(cells);
    Into.Mask.Grid.resize(cells);
  });
  // Grid row 0 is the bottom of the picture: frame row y is Grid row height - 1 - y. Below
  // the stored rows (frame rows bottom to height - 1) and above them (0 to top - 1) no
  // position holds a pixel.
  const auto widthCells = static_cast<std::size_t>(width);
  const auto below = static_cast<std::size_t>(height - bottom) * widthCells;
  const auto aboveStart = static_cast<std::size_t>(height - top) * widthCells;
  std::fill(Into.Image.Grid.begin(), Into.Image.Grid.begin() + below, NoPixelImage);
  std::fill(Into.Mask.Grid.begin(), Into.Mask.Grid.begin() + below, NoPixelMask);
  for (std::int32_t y = top; y < bottom; ++y) {
    const std::int32_t gridRow = height - 1 - y;
    DecodeRowInto(Frame.Rows[y - top], width, Into.Image.Row(gridRow), Into.Mask.Row(gridRow));
  }
  std::fill(Into.Image.Grid.begin() + aboveStart, Into.Image.Grid.end(), NoPixelImage);
  std::fill(Into.Mask.Grid.begin() + aboveStart, Into.Mask.Grid.end(), NoPixelMask);
}

namespace {

constexpr auto PieceBytes = static_cast<std::int64_t>(BitmapPieceBytes);

// How far ahead of the row record being checked the check asks for the frame's bytes.
constexpr std::ptrdiff_t RecordPrefetchAhead = 4096;

std::int64_t BitmapBytesOf(const SpriteFrameView& Frame) {
  return BitmapHeaderSize + RowStride(Frame.Width) * std::int64_t{Frame.Height};
}

// The rows that piece Index of a bitmap of Height rows of Stride bytes holds: the rows on
// file (0 the bottom one) First to First + Count - 1.
struct PieceRows {
  std::int32_t First = 0;
  std::int32_t Count = 0;
};
PieceRows RowsOfPiece(std::int64_t Stride, std::int32_t Height, std::int32_t Index) {
  const auto inFirst = static_cast<std::int32_t>((PieceBytes - BitmapHeaderSize) / Stride);
  const auto inLater = static_cast<std::int32_t>(PieceBytes / Stride);
  const std::int32_t first = Index == 0 ? 0 : inFirst + (Index - 1) * inLater;
  return {first, std::min(Height - first, Index == 0 ? inFirst : inLater)};
}

// Sizes Piece for the pieces of a bitmap of BitmapBytes and returns where it starts: no
// larger than the bitmap, so that small frames do not touch (and make the system map) the
// pages of a whole piece, and one byte of room behind the last row, for PutRow.
std::uint8_t* PreparePiece(std::vector<std::uint8_t>& Piece, std::int64_t BitmapBytes) {
  const auto size = static_cast<std::size_t>(std::min(PieceBytes, BitmapBytes) + 1);
  if (Piece.size() < size) OutOfMemoryAsError([&] { Piece.resize(size); });
  return Piece.data();
}

void PutHeader(const SpriteFrameView& Frame, std::uint8_t* Out) {
  const auto header = BitmapHeaderBytes(MakeBitmapHeader(Frame.Width, Frame.Height));
  std::copy(header.begin(), header.end(), Out);
}

// Rows.Count rows of the image or the mask of a checked frame at Out, one behind the other.
template <bool IsMask>
void PutRows(const SpriteFrameView& Frame, const FrameRowTable& Table, PieceRows Rows,
             std::uint8_t* Out) {
  const std::int64_t stride = RowStride(Frame.Width);
  const std::uint8_t* const blank = (IsMask ? Table.BlankMask : Table.BlankImage).data();
  for (std::int32_t r = Rows.First; r < Rows.First + Rows.Count; ++r, Out += stride) {
    const std::int32_t y = Frame.Height - 1 - r;  // the frame row: frame rows go top first
    const std::uint8_t* const row = y >= Frame.Top && y < Frame.Bottom
                                        ? Table.Rows[static_cast<std::size_t>(y - Frame.Top)]
                                        : nullptr;
    PutRow<IsMask>(row, blank, stride, Out);
  }
}

}  // namespace

std::int32_t BitmapPieceCount(std::int32_t Width, std::int32_t Height) {
  const std::int64_t stride = RowStride(Width);
  const std::int32_t inFirst = RowsOfPiece(stride, Height, 0).Count;
  if (inFirst == Height) return 1;
  const auto inLater = static_cast<std::int32_t>(PieceBytes / stride);
  return 1 + (Height - inFirst + inLater - 1) / inLater;
}

std::span<const std::uint8_t> CheckFrameAndDecodeFirstPiece(const SpriteFrameView& Frame,
                                                            FrameRowTable& Table,
                                                            std::vector<std::uint8_t>& Piece) {
  // The checks of DecodeFrame, in its order, on the row records as they lie.
  const std::int32_t width = Frame.Width;
  CheckPictureSide(width);
  CheckPictureSide(Frame.Height);
  if (Frame.Top < 0 || Frame.Bottom > Frame.Height || Frame.Bottom < Frame.Top) {
    Raise(ErrSubscript);
  }
  const auto rows = static_cast<std::size_t>(Frame.Bottom - Frame.Top);
  std::uint8_t* piece = nullptr;
  OutOfMemoryAsError([&] {
    if (Table.Rows.size() < rows) Table.Rows.resize(rows);
    piece = PreparePiece(Piece, BitmapBytesOf(Frame));
    MakeBlankRow(Table.BlankImage, width, NoPixelImage);
    MakeBlankRow(Table.BlankMask, width, NoPixelMask);
  });
  const std::int64_t stride = RowStride(width);
  // Piece 0 holds the picture's bottom rows, frame rows lowest to Height - 1. Their stored
  // rows are decoded as the walk passes their records: the records lie one behind the
  // other, so the walk waits on each record's Length, and a row's pixel work is done
  // meanwhile. The piece is handed on only once every record has passed.
  const PieceRows first = RowsOfPiece(stride, Frame.Height, 0);
  const std::int32_t lowest = Frame.Height - first.Count;
  std::uint8_t* const firstRow = piece + BitmapHeaderSize;  // frame row Height - 1
  const std::uint8_t* const blankImage = Table.BlankImage.data();
  // The reader has made sure that every record and its pixels lie within the frame.
  const std::uint8_t* record = Frame.Bytes.data() + FrameHeaderSize;
  const std::uint8_t* const frameEnd = Frame.Bytes.data() + Frame.Bytes.size();
  for (std::size_t k = 0; k < rows; ++k) {
    // The bytes a few KiB ahead are the records to come, whatever their lengths: asked for
    // now, so that the walk does not wait on the memory at each of them (a hint, never a
    // read; near the end it names the frame's end).
    __builtin_prefetch(frameEnd - record > RecordPrefetchAhead ? record + RecordPrefetchAhead
                                                               : frameEnd);
    const std::int32_t offset = Int32At(record);
    const std::int32_t length = Int32At(record + 4);
    const std::int64_t count = length > 0 ? length / 2 : 0;
    if (static_cast<std::int64_t>(offset / 2) + count > width) Raise(ErrSubscript);
    if (count > 0 && offset < 0) Raise(ErrSubscript);
    Table.Rows[k] = record;
    if (const std::int32_t y = Frame.Top + static_cast<std::int32_t>(k); y >= lowest) {
      // Rows go bottom row first, so the byte behind this row is the start of the row above
      // it, already written (or the byte of room behind the piece): kept across PutRow's
      // one byte of room.
      std::uint8_t* const out = firstRow + (Frame.Height - 1 - y) * stride;
      const std::uint8_t behind = out[stride];
      PutRow<false>(record, blankImage, stride, out);
      out[stride] = behind;
    }
    record += RowHeaderSize + 2 * count;
  }
  PutHeader(Frame, piece);  // raises 6 for a picture too large for a bitmap file
  for (std::int32_t y = lowest; y < Frame.Height; ++y) {
    if (y >= Frame.Top && y < Frame.Bottom) continue;
    PutRow<false>(nullptr, blankImage, stride, firstRow + (Frame.Height - 1 - y) * stride);
  }
  return {piece, static_cast<std::size_t>(BitmapHeaderSize + first.Count * stride)};
}

std::span<const std::uint8_t> DecodeBitmapPiece(const SpriteFrameView& Frame,
                                                const FrameRowTable& Table, bool IsMask,
                                                std::int32_t Index,
                                                std::vector<std::uint8_t>& Piece) {
  const std::int64_t stride = RowStride(Frame.Width);
  const PieceRows rows = RowsOfPiece(stride, Frame.Height, Index);
  std::uint8_t* const piece = PreparePiece(Piece, BitmapBytesOf(Frame));
  const std::int64_t start = Index == 0 ? BitmapHeaderSize : 0;
  if (Index == 0) PutHeader(Frame, piece);
  if (IsMask) {
    PutRows<true>(Frame, Table, rows, piece + start);
  } else {
    PutRows<false>(Frame, Table, rows, piece + start);
  }
  return {piece, static_cast<std::size_t>(start + rows.Count * stride)};
}

namespace {

// One step of the export: piece Index of the image or the mask bitmap of frame Frame.
struct PieceStep {
  std::size_t Frame = 0;
  bool IsMask = false;
  std::int32_t Index = 0;
};

// The step after Step, in a frame whose bitmaps take Pieces pieces each; none after the
// last frame's mask.
std::optional<PieceStep> StepAfter(const PieceStep& Step, std::int32_t Pieces, std::size_t Frames) {
  if (Step.Index + 1 < Pieces) return PieceStep{Step.Frame, Step.IsMask, Step.Index + 1};
  if (!Step.IsMask) return PieceStep{Step.Frame, true, 0};
  if (Step.Frame + 1 < Frames) return PieceStep{Step.Frame + 1, false, 0};
  return std::nullopt;
}

// The decoding of one step into one of the two pieces, on the worker or on the caller's
// thread; the check of a frame comes with its first step.
struct PieceJob {
  std::span<const SpriteFrameView> Frames;
  FrameRowTable* Table = nullptr;
  std::vector<std::uint8_t>* Piece = nullptr;
  PieceStep Step;
  std::span<const std::uint8_t> Bytes;  // what it decoded

  void operator()() {
    const SpriteFrameView& frame = Frames[Step.Frame];
    Bytes = !Step.IsMask && Step.Index == 0
                ? CheckFrameAndDecodeFirstPiece(frame, *Table, *Piece)
                : DecodeBitmapPiece(frame, *Table, Step.IsMask, Step.Index, *Piece);
  }
};

// Whether the pieces of Frame are decoded on the worker, beside the writing of the piece
// before, rather than here: for bitmaps of 64 KiB and more. Below that, handing a piece to
// another processor and fetching its bytes back from that processor's cache for the write
// costs more than decoding it here (W1's frames of 64 x 48 became 1.07 to 1.44 times the
// floor through the worker), while W2's frames of 256 x 192 gain.
constexpr std::int64_t WorkerBitmapBytes = 64 * 1024;

// Whether the check accepts Frame's sides. The loop chooses a frame's way before its check,
// so a frame with other sides takes the plain way, where the check refuses it: its bitmap
// size, computed from such sides, could overflow even 64 bits.
bool SidesInRange(const SpriteFrameView& Frame) {
  return Frame.Width >= 1 && Frame.Width <= MaxCount && Frame.Height >= 1 &&
         Frame.Height <= MaxCount;
}

bool ThroughWorker(const SpriteFrameView& Frame) {
  return SidesInRange(Frame) && BitmapBytesOf(Frame) >= WorkerBitmapBytes;
}

constexpr std::int64_t SideBySideBytes = 1024 * 1024;

bool SideBySide(const SpriteFrameView& Frame) {
  return SidesInRange(Frame) && BitmapsSideBySide(Frame.Width, Frame.Height);
}

// The worker's part of a frame written side by side: every piece of the mask, decoded and
// given to Out in turn, until Stop is set.
struct MaskJob {
  const SpriteFrameView* Frame = nullptr;
  const FrameRowTable* Table = nullptr;
  std::vector<std::uint8_t>* Piece = nullptr;
  BitmapOutput* Out = nullptr;
  std::int32_t Pieces = 0;
  std::atomic<bool> Stop{false};

  void operator()() {
    for (std::int32_t i = 0; i < Pieces && !Stop.load(std::memory_order_relaxed); ++i) {
      Out->Append(true, DecodeBitmapPiece(*Frame, *Table, true, i, *Piece));
    }
  }
};

// A frame of large bitmaps, FrameBegins given: checked here with its image's first piece,
// then both bitmaps begun, the image's pieces decoded and given here while the worker does
// the mask's, so that the two files are written at the same time (their copies into the
// system's cache, each on its own processor, from bytes that processor has just decoded).
void DecodeSideBySide(const SpriteFrameView& Frame, BitmapPieceBuffers& Buffers,
                      WorkerThread& Worker, BitmapOutput& Out) {
  const std::span<const std::uint8_t> first =
      CheckFrameAndDecodeFirstPiece(Frame, Buffers.Table, Buffers.Pieces[0]);
  const std::int32_t pieces = BitmapPieceCount(Frame.Width, Frame.Height);
  Out.Begin(false);
  Out.Begin(true);
  MaskJob mask;
  mask.Frame = &Frame;
  mask.Table = &Buffers.Table;
  mask.Piece = &Buffers.Pieces[1];
  mask.Out = &Out;
  mask.Pieces = pieces;
  Worker.Start(mask);
  try {
    Out.Append(false, first);
    for (std::int32_t i = 1; i < pieces; ++i) {
      Out.Append(false, DecodeBitmapPiece(Frame, Buffers.Table, false, i, Buffers.Pieces[0]));
    }
    Out.End(false);
  } catch (...) {
    // The image's failure comes first; the mask's, if any, is dropped.
    mask.Stop.store(true, std::memory_order_relaxed);
    try {
      Worker.Wait();
    } catch (...) {
    }
    throw;
  }
  Worker.Wait();
  Out.End(true);
}

}  // namespace

bool BitmapsSideBySide(std::int32_t Width, std::int32_t Height) {
  return BitmapHeaderSize + RowStride(Width) * std::int64_t{Height} >= SideBySideBytes;
}

bool DecodeFramesToBitmaps(std::span<const SpriteFrameView> Frames, BitmapPieceBuffers& Buffers,
                           FramesOutput& Out) {
  if (Frames.empty()) return true;
  std::array<PieceJob, 2> jobs;  // jobs[k] decodes into Buffers.Pieces[k]
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    jobs[k] = PieceJob{Frames, &Buffers.Table, &Buffers.Pieces[k], {}, {}};
  }
  // Declared behind the jobs, so that whichever way the loop is left, the worker has ended
  // the job under way (dropping what it raised, which no longer matters) before they and
  // Buffers go.
  WorkerThread worker;
  PieceStep step;
  std::size_t at = 0;     // the job of step
  bool onWorker = false;  // whether that job was given to the worker
  for (;;) {
    const SpriteFrameView& frame = Frames[step.Frame];
    const bool frameBegins = !step.IsMask && step.Index == 0;
    if (frameBegins) Out.FrameBegins(step.Frame);
    if (frameBegins && SideBySide(frame)) {
      // Its first step was not given to the worker (below), which is free.
      DecodeSideBySide(frame, Buffers, worker, Out);
      if (Out.FrameEnds(step.Frame) == Continue::No) return false;
      if (step.Frame + 1 == Frames.size()) return true;
      step = PieceStep{step.Frame + 1, false, 0};
      onWorker = false;
      continue;
    }
    PieceJob& job = jobs[at];
    if (onWorker) {
      worker.Wait();  // raises the check's failure at the first step of a frame
    } else {
      job.Step = step;
      job();
    }
    const std::int32_t pieces = BitmapPieceCount(frame.Width, frame.Height);
    const std::optional<PieceStep> next = StepAfter(step, pieces, Frames.size());
    // A piece decoded here follows the one before in the same buffer, as the small frames
    // keep one piece in the processor's cache; only the worker needs the other.
    onWorker = next && ThroughWorker(Frames[next->Frame]) &&
               !(next->Frame != step.Frame && SideBySide(Frames[next->Frame]));
    const std::size_t nextAt = onWorker ? 1 - at : at;
    if (onWorker) {
      jobs[nextAt].Step = *next;
      worker.Start(jobs[nextAt]);
    }
    if (step.Index == 0) Out.Begin(step.IsMask);
    Out.Append(step.IsMask, job.Bytes);
    const bool bitmapDone = step.Index + 1 == pieces;
    if (bitmapDone) Out.End(step.IsMask);
    if (bitmapDone && step.IsMask && Out.FrameEnds(step.Frame) == Continue::No) return false;
    if (!next) return true;
    step = *next;
    at = nextAt;
  }
}

}  // namespace palimor
