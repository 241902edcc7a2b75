#include "picture/FrameDecoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <optional>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "common/WorkerThread.h"
#include "picture/ByteShuffle.h"
#include "sprite/SpriteWriter.h"

namespace palimor {

namespace {

constexpr BgrPixel NoPixelImage = KeyColourBgr;  // PixelToBgr(KeyColour)
constexpr BgrPixel NoPixelMask = BlackBgr;       // PixelToBgr(0)

// The frame's sides, and its stored rows within them: 9 for a side below 1, Top below 0,
// Bottom above Height or below Top; 6 for a side above 32767.
void CheckFrameBounds(std::int32_t Width, std::int32_t Height, std::int32_t Top,
                      std::int32_t Bottom) {
  CheckPictureSide(Width);
  CheckPictureSide(Height);
  if (Top < 0 || Bottom > Height || Bottom < Top) Raise(ErrSubscript);
}

// The pixel words of the row record at Record, checked against the picture's Width: 9 for
// stored pixels beyond Width - 1, or at a negative Offset.
std::int64_t CheckedRowPixels(const std::uint8_t* Record, std::int32_t Width) {
  const std::int32_t offset = LoadInt32(Record);
  const std::int32_t length = LoadInt32(Record + 4);
  const std::int64_t count = length > 0 ? length / 2 : 0;
  if (static_cast<std::int64_t>(offset / 2) + count > Width) Raise(ErrSubscript);
  if (count > 0 && offset < 0) Raise(ErrSubscript);
  return count;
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
  const std::int32_t offset = LoadInt32(Row);
  const std::int32_t length = LoadInt32(Row + 4);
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
      StoreUInt32(out, (word[1] & 0x80) != 0 ? 0xFFFFFFu : 0u);
    } else {
      StoreUInt32(out, ColourTable[(word[0] | (word[1] << 8)) & ColourBits]);
    }
  }
  const std::ptrdiff_t behind = out - Out;
  std::memcpy(out, Blank + behind, static_cast<std::size_t>(Stride - behind));
}

// The bytes of Frame as the reader finds them in a sprite file, whatever its DataSize: its
// header, Bottom - Top row records, each with Length / 2 pixels (none for a Length below 2),
// and its Trailer. Raises 9 where Frame holds fewer rows or pixel words than that, which no
// file's bytes can say.
std::vector<std::uint8_t> StoredBytesOf(const SpriteFrame& Frame) {
  const auto rows = static_cast<std::size_t>(Frame.Bottom - Frame.Top);
  if (Frame.Rows.size() < rows) Raise(ErrSubscript);
  std::vector<std::uint8_t> bytes;
  AppendBytes(bytes, FrameHeaderBytes(Frame));
  for (std::size_t k = 0; k < rows; ++k) {
    const FrameRow& row = Frame.Rows[k];
    const std::size_t stored = row.Length > 0 ? static_cast<std::size_t>(row.Length / 2) : 0;
    if (row.Pixels.size() < stored) Raise(ErrSubscript);
    AppendInt32(bytes, row.Offset);
    AppendInt32(bytes, row.Length);
    for (std::size_t i = 0; i < stored; ++i) AppendUInt16(bytes, row.Pixels[i]);
  }
  AppendBytes(bytes, Frame.Trailer);
  return bytes;
}

// Into as the bitmap file File shows it: its header, and its rows, bottom row first, as the
// grid's rows from 0 on.
void PictureOf(std::span<const std::uint8_t> File, std::int32_t Width, std::int32_t Height,
               BitmapImage& Into) {
  Into.Header = MakeBitmapHeader(Width, Height);
  Into.Grid.resize(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
  const std::int64_t stride = RowStride(Width);
  for (std::int32_t r = 0; r < Height; ++r) {
    const std::uint8_t* in = File.data() + BitmapHeaderSize + r * stride;
    BgrPixel* const out = Into.Row(r);
    for (std::int32_t x = 0; x < Width; ++x, in += 3) out[x] = BgrPixel{in[0], in[1], in[2]};
  }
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

constexpr auto PieceBytes = static_cast<std::int64_t>(BitmapPieceBytes);

// How far ahead of the row record being checked the check asks for the frame's bytes.
constexpr std::ptrdiff_t RecordPrefetchAhead = 4096;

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

// One step of the export: piece Index of the image or the mask bitmap of frame Frame.
struct PieceStep {
  std::size_t Frame = 0;
  bool IsMask = false;
  std::int32_t Index = 0;

  bool operator==(const PieceStep&) const = default;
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

// The ways of writing the two bitmaps of a frame, chosen by their size.
enum class FrameWay {
  // Below 64 KiB: each bitmap is one piece, decoded here. Handing so small a piece to
  // another processor, and fetching its bytes back from that processor's cache for the
  // write, costs more than decoding it here (bitmaps of 64 x 48 took up to 1.4 times as
  // long through the worker, while those of 256 x 192 gain).
  OnePiece,
  // From 64 KiB: each piece is decoded on the worker while the one before is written here
  // (PieceLookAhead).
  PiecesAhead,
  // From 1 MiB (BitmapsSideBySide): the image decoded and written here while the worker
  // decodes and writes the mask, so that the two files' copies into the system's cache run
  // at the same time, each on the processor that has just decoded its bytes.
  SideBySide,
};

constexpr std::int64_t PiecesAheadBytes = 64 * 1024;
constexpr std::int64_t SideBySideBytes = 1024 * 1024;

// The way of writing Frame, which has not been checked yet. A frame with a side that its
// check refuses (outside 1 to MaxCount) fails at its first piece whichever way it goes: it
// goes in one piece, checked here at once, and the bytes of its bitmap, which 64 bits may
// not hold, are not counted.
FrameWay WayOf(const SpriteFrameView& Frame) {
  const auto refused = [](std::int32_t Side) { return Side < 1 || Side > MaxCount; };
  if (refused(Frame.Width) || refused(Frame.Height)) return FrameWay::OnePiece;
  if (BitmapsSideBySide(Frame.Width, Frame.Height)) return FrameWay::SideBySide;
  return BitmapBytesOf(Frame) >= PiecesAheadBytes ? FrameWay::PiecesAhead : FrameWay::OnePiece;
}

// The look-ahead of the frames written in pieces ahead: the worker decodes the next piece
// into one of the two pieces of the buffers while this thread gives the piece before, from
// the other, to the output. It runs across bitmaps (the mask's first piece while the
// image's last is written) and across frames (a frame's check and first piece while the
// last piece of the frame before is written, unless that one was written side by side). A
// piece that nothing was ahead of is decoded here, into the buffer that the piece before it
// used, which this processor's cache still holds; only the worker needs the other.
class PieceLookAhead {
 public:
  PieceLookAhead(std::span<const SpriteFrameView> AllFrames, BitmapPieceBuffers& Buffers)
      : Frames(AllFrames) {
    for (std::size_t k = 0; k < Jobs.size(); ++k) {
      Jobs[k] = PieceJob{Frames, &Buffers.Table, &Buffers.Pieces[k], {}, {}};
    }
  }

  // Decodes the piece of Step here (with its frame's check at the image's first piece);
  // nothing may be ahead.
  std::span<const std::uint8_t> DecodeHere(const PieceStep& Step) {
    assert(!Ahead);
    PieceJob& job = Jobs[At];
    job.Step = Step;
    job();
    return job.Bytes;
  }

  // The piece of Step: waited for when the worker decodes it (raising what it raised, the
  // failure of the frame's check at its first piece), else decoded here.
  std::span<const std::uint8_t> Take(const PieceStep& Step) {
    if (!Ahead) return DecodeHere(Step);
    assert(Jobs[At].Step == Step);
    Ahead = false;
    Worker.Wait();
    return Jobs[At].Bytes;
  }

  // Gives the worker the piece after Step, whose frame has been checked, when that piece's
  // frame is written in pieces ahead.
  void StartAfter(const PieceStep& Step) {
    const SpriteFrameView& frame = Frames[Step.Frame];
    const std::optional<PieceStep> next =
        StepAfter(Step, BitmapPieceCount(frame.Width, frame.Height), Frames.size());
    if (!next || WayOf(Frames[next->Frame]) != FrameWay::PiecesAhead) return;
    At = 1 - At;
    Jobs[At].Step = *next;
    Worker.Start(Jobs[At]);
    Ahead = true;
  }

  // The worker, for a frame written side by side: idle, as no such frame is decoded ahead.
  WorkerThread& IdleWorker() {
    assert(!Ahead);
    return Worker;
  }

 private:
  std::span<const SpriteFrameView> Frames;
  std::array<PieceJob, 2> Jobs;  // Jobs[k] decodes into the buffers' Pieces[k]
  std::size_t At = 0;            // the job of the piece taken last, or of the one ahead
  bool Ahead = false;            // whether the worker has Jobs[At]
  // Declared behind the jobs, so that whichever way the export is left, the worker has
  // ended the job under way (dropping what it raised, which no longer matters) before they
  // and the buffers go.
  WorkerThread Worker;
};

// A frame of small bitmaps: each decoded here in one piece, the image's with the frame's
// check. The next frame's first piece may go to the worker while the mask is written.
void WriteInOnePiece(std::size_t Frame, PieceLookAhead& Ahead, BitmapOutput& Out) {
  const std::span<const std::uint8_t> image = Ahead.DecodeHere({Frame, false, 0});
  Out.Begin(false);
  Out.Append(false, image);
  Out.End(false);
  const PieceStep maskStep{Frame, true, 0};
  const std::span<const std::uint8_t> mask = Ahead.DecodeHere(maskStep);
  Ahead.StartAfter(maskStep);
  Out.Begin(true);
  Out.Append(true, mask);
  Out.End(true);
}

// A frame written in pieces ahead: the image, then the mask, each piece taken from the
// look-ahead (the image's first with the frame's check), and the one after it given to the
// worker before this one is written.
void WriteInPiecesAhead(const SpriteFrameView& Frame, std::size_t Index, PieceLookAhead& Ahead,
                        BitmapOutput& Out) {
  for (const bool isMask : {false, true}) {
    bool last = false;
    for (PieceStep step{Index, isMask, 0}; !last; ++step.Index) {
      const std::span<const std::uint8_t> bytes = Ahead.Take(step);
      // Counted only now that the frame has passed its check, with its first piece.
      last = step.Index + 1 == BitmapPieceCount(Frame.Width, Frame.Height);
      Ahead.StartAfter(step);
      if (step.Index == 0) Out.Begin(isMask);
      Out.Append(isMask, bytes);
    }
    Out.End(isMask);
  }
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

  // After a failure of the image: the worker stops behind the piece in hand, and what the
  // mask's output raised is dropped, as the image's failure comes first.
  void Abandon(WorkerThread& Worker) {
    Stop.store(true, std::memory_order_relaxed);
    try {
      Worker.Wait();
    } catch (...) {
    }
  }
};

// A frame of large bitmaps: checked here with its image's first piece, then both bitmaps
// begun, the image's pieces decoded into Pieces[0] and given here while the worker does the
// mask's in Pieces[1], the image ended, and the mask once the worker is done.
void WriteSideBySide(const SpriteFrameView& Frame, BitmapPieceBuffers& Buffers,
                     WorkerThread& Worker, BitmapOutput& Out) {
  const std::span<const std::uint8_t> first =
      CheckFrameAndDecodeFirstPiece(Frame, Buffers.Table, Buffers.Pieces[0]);
  const std::int32_t pieces = BitmapPieceCount(Frame.Width, Frame.Height);
  Out.Begin(false);
  Out.Begin(true);
  MaskJob mask{&Frame, &Buffers.Table, &Buffers.Pieces[1], &Out, pieces};
  Worker.Start(mask);
  try {
    Out.Append(false, first);
    for (std::int32_t i = 1; i < pieces; ++i) {
      Out.Append(false, DecodeBitmapPiece(Frame, Buffers.Table, false, i, Buffers.Pieces[0]));
    }
    Out.End(false);
  } catch (...) {
    mask.Abandon(Worker);
    throw;
  }
  Worker.Wait();
  Out.End(true);
}

}  // namespace

void DecodeFrame(const SpriteFrame& Frame, ImageMaskPair& Into) {
  CheckFrameBounds(Frame.Width, Frame.Height, Frame.Top, Frame.Bottom);
  const std::vector<std::uint8_t> bytes = StoredBytesOf(Frame);
  SpriteFrameView view;
  CopyFrameFields(Frame, view);
  view.Bytes = bytes;
  // Both bitmap files as the export gives them, then the pictures they show.
  FrameRowTable table;
  std::vector<std::uint8_t> piece;
  std::array<std::vector<std::uint8_t>, 2> files;  // [IsMask]
  const auto append = [&](bool IsMask, std::span<const std::uint8_t> Bytes) {
    OutOfMemoryAsError([&] { AppendBytes(files[IsMask], Bytes); });
  };
  append(false, CheckFrameAndDecodeFirstPiece(view, table, piece));
  const std::int32_t pieces = BitmapPieceCount(Frame.Width, Frame.Height);
  for (const bool isMask : {false, true}) {
    for (std::int32_t i = isMask ? 0 : 1; i < pieces; ++i) {
      append(isMask, DecodeBitmapPiece(view, table, isMask, i, piece));
    }
  }
  OutOfMemoryAsError([&] {
    PictureOf(files[0], Frame.Width, Frame.Height, Into.Image);
    PictureOf(files[1], Frame.Width, Frame.Height, Into.Mask);
  });
}

std::int64_t BitmapBytesOf(const SpriteFrameView& Frame) {
  return BitmapHeaderSize + RowStride(Frame.Width) * std::int64_t{Frame.Height};
}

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
  // The frame is checked whole, on the row records as they lie, before its piece is handed on.
  const std::int32_t width = Frame.Width;
  CheckFrameBounds(width, Frame.Height, Frame.Top, Frame.Bottom);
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
    const std::int64_t count = CheckedRowPixels(record, width);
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

void CheckFrame(const SpriteFrameView& Frame) {
  CheckFrameBounds(Frame.Width, Frame.Height, Frame.Top, Frame.Bottom);
  const std::uint8_t* record = Frame.Bytes.data() + FrameHeaderSize;
  for (std::int32_t k = Frame.Top; k < Frame.Bottom; ++k) {
    record += RowHeaderSize + 2 * CheckedRowPixels(record, Frame.Width);
  }
  MakeBitmapHeader(Frame.Width, Frame.Height);  // 6 for a picture too large for a bitmap file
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

bool BitmapsSideBySide(std::int32_t Width, std::int32_t Height) {
  return BitmapHeaderSize + RowStride(Width) * std::int64_t{Height} >= SideBySideBytes;
}

bool DecodeFramesToBitmaps(std::span<const SpriteFrameView> Frames, BitmapPieceBuffers& Buffers,
                           FramesOutput& Out) {
  PieceLookAhead ahead(Frames, Buffers);
  for (std::size_t f = 0; f < Frames.size(); ++f) {
    Out.FrameBegins(f);
    switch (WayOf(Frames[f])) {
      case FrameWay::OnePiece:
        WriteInOnePiece(f, ahead, Out);
        break;
      case FrameWay::PiecesAhead:
        WriteInPiecesAhead(Frames[f], f, ahead, Out);
        break;
      case FrameWay::SideBySide:
        WriteSideBySide(Frames[f], Buffers, ahead.IdleWorker(), Out);
        break;
    }
    if (Out.FrameEnds(f) == Continue::No) return false;
  }
  return true;
}

}  // namespace palimor
