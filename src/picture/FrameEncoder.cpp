#include "picture/FrameEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "common/WorkerThread.h"
#include "picture/ByteShuffle.h"
#include "picture/PngReader.h"
#include "sprite/SpriteReader.h"
#include "sprite/SpriteWriter.h"

namespace palimor {

namespace {

// Offset is a 16-bit signed count of bytes, two per position.
constexpr std::int32_t MaxLeadingTransparent = 16383;

// The most bytes of rows read at a time from each bitmap: few enough that a part of the
// image and of the mask is still in the processor's cache when it is converted, right after
// its read on the same processor. (64, 128 and 512 KiB were no faster.)
constexpr std::int64_t RowPart = 256 * 1024;

// A bitmap no longer than this is read whole, with one read, when it is opened.
constexpr std::int64_t SmallBitmap = 64 * 1024;

// The least bytes of rows (image and mask) of a pair whose parts are shared with the
// worker; a smaller pair is read and converted on the command's thread alone, since handing
// a part of a few KiB to the worker costs more than converting it here (pairs of 64 x 48
// were slower through the worker).
constexpr std::int64_t WorkerPairBytes = 128 * 1024;

// Reads Into.size() bytes of File from Position; a failure names Path.
void ReadPart(FileReader& File, const std::string& Path, std::int64_t Position,
              std::span<std::uint8_t> Into) {
  try {
    File.ReadAt(Position, Into);
  } catch (ConverterError& error) {
    error.Source = Path;
    throw;
  }
}

// Opens the bitmap at Path into File; a failure names Path. The format's sizes and offsets
// are 32-bit: a file longer than 2 GiB is refused unread, 513.
void OpenBitmapFile(std::optional<FileReader>& File, const std::string& Path) {
  File.reset();
  try {
    File.emplace(Path, std::numeric_limits<std::int32_t>::max(), ErrInvalidBitmap);
  } catch (ConverterError& error) {
    error.Source = Path;
    if (error.Number == ErrInvalidBitmap) {
      error.Description =
          StandardText(ErrInvalidBitmap) + ": the file is longer than 2,147,483,647 bytes.";
    }
    throw;
  }
}

// BgrToPixel of Blue | Green << 8 | Red << 16 (higher bits ignored): the top five bits of
// each byte moved into place.
std::uint16_t BgrBitsToPixel(std::uint32_t Bgr) {
  return static_cast<std::uint16_t>(((Bgr >> 9) & 0x7C00) | ((Bgr >> 6) & 0x03E0) |
                                    ((Bgr >> 3) & 0x001F));
}

// MaskToFlag(BgrToPixel(mask colour)): set when a top five bits of any byte is not zero.
std::uint16_t MaskBitsToFlag(std::uint32_t Bgr) {
  return (Bgr & 0xF8F8F8) != 0 ? MaskFlag : std::uint16_t{0};
}

#ifdef PALIMOR_BYTE_SHUFFLE
// Eight positions at a time with the byte shuffle, where the processor has it; the rest of
// the row, and every row elsewhere, by the loop in RowWords.

// The sprite words of the four pixels of Step (3 or 4) bytes at At, one in each 32 bits,
// the flag of the mask's four pixels at MaskAt added when MaskAt is not null. Each load
// takes 16 bytes: with 3-byte pixels, 4 behind the four pixels' 12.
__attribute__((target("ssse3"))) __m128i FourWords(const std::uint8_t* At, __m128i Spread,
                                                   const std::uint8_t* MaskAt, __m128i MaskSpread) {
  // Blue | Green << 8 | Red << 16 in each 32 bits.
  const __m128i bgr =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At)), Spread);
  __m128i words =
      _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(bgr, 9), _mm_set1_epi32(0x7C00)),
                                _mm_and_si128(_mm_srli_epi32(bgr, 6), _mm_set1_epi32(0x03E0))),
                   _mm_and_si128(_mm_srli_epi32(bgr, 3), _mm_set1_epi32(0x001F)));
  if (MaskAt != nullptr) {
    const __m128i mask =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(MaskAt)), MaskSpread);
    const __m128i black =
        _mm_cmpeq_epi32(_mm_and_si128(mask, _mm_set1_epi32(0xF8F8F8)), _mm_setzero_si128());
    words = _mm_or_si128(words, _mm_andnot_si128(black, _mm_set1_epi32(MaskFlag)));
  }
  // Each word sign-extended, so that the signed packing of two groups keeps its 16 bits.
  return _mm_srai_epi32(_mm_slli_epi32(words, 16), 16);
}

// Words[X] as RowWords gives them, for X from 0 on while the loads stay within the N
// pixels of each row; returns the first X not done.
__attribute__((target("ssse3"))) std::int32_t ShuffledRowWords(
    const std::uint8_t* Image, std::int32_t ImageStep, const std::uint8_t* Mask,
    std::int32_t MaskStep, std::int32_t N, std::uint16_t* Words) {
  const __m128i three = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i four = _mm_setr_epi8(0, 1, 2, -1, 4, 5, 6, -1, 8, 9, 10, -1, 12, 13, 14, -1);
  const __m128i imageSpread = ImageStep == 3 ? three : four;
  const __m128i maskSpread = MaskStep == 3 ? three : four;
  std::int32_t x = 0;
  // The second group's load ends 16 bytes behind position x + 4: within the row while
  // x + 10 <= N for 3-byte pixels, x + 8 <= N for 4-byte ones.
  for (; x + 10 <= N; x += 8) {
    const __m128i low = FourWords(Image + x * ImageStep, imageSpread,
                                  Mask != nullptr ? Mask + x * MaskStep : nullptr, maskSpread);
    const __m128i high =
        FourWords(Image + (x + 4) * ImageStep, imageSpread,
                  Mask != nullptr ? Mask + (x + 4) * MaskStep : nullptr, maskSpread);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Words + x), _mm_packs_epi32(low, high));
  }
  return x;
}
#endif

// Where a part's conversion finds the rows of one picture, frame rows From to To - 1
// (top row first): in the part's bytes as read from the file, or in the grid of a bitmap
// read whole (one with a colour table, or a picture in memory with alpha).
struct PartRows {
  const std::uint8_t* Bytes = nullptr;
  std::int64_t Stride = 0;
  std::int32_t Step = 3;
  bool TopDown = false;
  ChannelMasks Masks;  // of 32-bit pixels
  const BitmapImage* Grid = nullptr;
  std::int32_t From = 0;
  std::int32_t To = 0;

  // Pixels in the bytes whose first three are Blue, Green and Red, and no alpha: what the
  // conversion of whole rows takes.
  bool IsPlain() const {
    return Grid == nullptr && (Step == 3 || (Masks.HasBgrChannels() && Masks.Alpha == 0));
  }
  // The bytes of frame row Y; the part holds its rows in file order.
  const std::uint8_t* Row(std::int32_t Y) const {
    return Bytes + (TopDown ? Y - From : To - 1 - Y) * Stride;
  }
  BgrPixel At(std::int32_t Y, std::int32_t X) const {
    if (Grid != nullptr) return Grid->Row(Grid->Header.biHeight - 1 - Y)[X];
    const std::uint8_t* p = Row(Y) + X * Step;
    if (Step == 3 || Masks.HasBgrChannels()) return BgrPixel{p[0], p[1], p[2]};
    return Masks.Colour(LoadUInt32(p));
  }
  bool IsAlphaZero(std::int32_t Y, std::int32_t X) const {
    if (Grid != nullptr) return Grid->IsAlphaZero(Grid->Header.biHeight - 1 - Y, X);
    return Step == 4 && Masks.IsAlphaZero(LoadUInt32(Row(Y) + X * 4));
  }
};

// Sprite pixels of frame row Y, N positions: BgrToPixel of each image colour, with
// MaskToFlag(BgrToPixel) of the mask's colour when there is a mask, and a position whose
// alpha is 0 by the alpha rule (ImagePixel, MaskPixelFlag). Whole rows at a time, each
// pixel by one load, where the rows lie in the file as they are in 24-bit form.
void RowWords(const PartRows& Image, const PartRows* Mask, std::int32_t Y, std::int32_t N,
              std::uint16_t* Words) {
  if (Image.IsPlain() && (Mask == nullptr || Mask->IsPlain())) {
    const std::uint8_t* image = Image.Row(Y);
    const std::int32_t imageStep = Image.Step;
    const std::uint8_t* mask = Mask != nullptr ? Mask->Row(Y) : nullptr;
    const std::int32_t maskStep = Mask != nullptr ? Mask->Step : 3;
    std::int32_t x = 0;
#ifdef PALIMOR_BYTE_SHUFFLE
    if (HasByteShuffle()) x = ShuffledRowWords(image, imageStep, mask, maskStep, N, Words);
#endif
    // The last pixel's fourth byte may lie behind the row's end: read by its three bytes.
    const std::int32_t last = N - 1;
    if (Mask == nullptr) {
      for (; x < last; ++x) Words[x] = BgrBitsToPixel(LoadUInt32(image + x * imageStep));
      Words[last] = BgrBitsToPixel(LoadUInt24(image + last * imageStep));
      return;
    }
    for (; x < last; ++x) {
      Words[x] = static_cast<std::uint16_t>(BgrBitsToPixel(LoadUInt32(image + x * imageStep)) |
                                            MaskBitsToFlag(LoadUInt32(mask + x * maskStep)));
    }
    Words[last] = static_cast<std::uint16_t>(BgrBitsToPixel(LoadUInt24(image + last * imageStep)) |
                                             MaskBitsToFlag(LoadUInt24(mask + last * maskStep)));
    return;
  }
  // A picture read into its grid, other channel masks or alpha: pixel by pixel.
  for (std::int32_t x = 0; x < N; ++x) {
    const SpritePixel flag =
        Mask != nullptr ? MaskPixelFlag(Mask->At(Y, x), Mask->IsAlphaZero(Y, x)) : SpritePixel{0};
    Words[x] =
        static_cast<std::uint16_t>(ImagePixel(Image.At(Y, x), Image.IsAlphaZero(Y, x)) | flag);
  }
}

// True when the four words at Words are all the key colour.
bool FourKeyColours(const std::uint16_t* Words) {
  return ((Words[0] ^ KeyColour) | (Words[1] ^ KeyColour) | (Words[2] ^ KeyColour) |
          (Words[3] ^ KeyColour)) == 0;
}

// A frame as its parts are handed on, one after another.
struct FrameRows {
  SpriteFrame Frame;              // Width, Height, Left and Right as found so far
  std::int32_t Top = -1;          // the first row with pixels, once found
  std::int32_t PendingEmpty = 0;  // rows without pixels since the last one with pixels
  std::int32_t Bottom = 0;        // one behind the last row with pixels
  std::int64_t DataSize = FrameTrailerSize;
};

// The buffers of one part and what its conversion found. A part is converted on its own,
// whatever the parts before it hold: its row records run from its first row with pixels to
// its last, and the rows without pixels in front of and behind them are only counted, for
// the hand-on to place or drop.
struct PartSlot {
  std::int32_t From = 0;  // its frame rows, From to To - 1
  std::int32_t To = 0;
  // The rows as read; a part read from position P starts at P % FilePageSize (FileBytes.h).
  FileBytes Image;
  FileBytes Mask;
  std::vector<std::uint16_t> Words;  // one row of sprite pixels
  std::vector<std::uint8_t> Records;
  std::size_t RecordBytes = 0;
  bool HasPixels = false;
  std::int32_t Leading = 0;   // rows without pixels in front of the first with pixels
  std::int32_t Trailing = 0;  // and behind the last one
  std::int32_t Left = 0;      // as SpriteFrame's, over this part's rows
  std::int32_t Right = 0;
};

// A row record of N positions without pixels: Offset twice the width, Length 0.
void PutEmptyRecord(std::uint8_t* Out, std::int32_t N) {
  StoreInt32(Out, 2 * N);
  StoreInt32(Out + 4, 0);
}

// The rows of one part, N positions each, as row records in Slot.Records.
void ConvertPart(const PartRows& Image, const PartRows* Mask, std::int32_t N, PartSlot& Slot) {
  const std::size_t recordMost = RowHeaderSize + 2 * static_cast<std::size_t>(N);
  const std::size_t most = static_cast<std::size_t>(Image.To - Image.From) * recordMost;
  if (Slot.Records.size() < most) Slot.Records.resize(most);
  if (Slot.Words.size() < static_cast<std::size_t>(N)) {
    Slot.Words.resize(static_cast<std::size_t>(N));
  }
  std::uint16_t* const words = Slot.Words.data();
  std::uint8_t* out = Slot.Records.data();
  std::int32_t left = N;
  std::int32_t right = 0;
  std::int32_t pending = 0;  // rows without pixels since the last one with pixels
  bool any = false;
  for (std::int32_t y = Image.From; y < Image.To; ++y) {
    RowWords(Image, Mask, y, N, words);
    // A position is transparent when its image colour is the key colour and its mask black:
    // exactly when its word, flag included, is the key colour. The transparent positions at
    // either end are skipped four words at a time while they last.
    std::int32_t first = 0;
    while (first + 4 <= N && FourKeyColours(words + first)) first += 4;
    while (first < N && words[first] == KeyColour) ++first;
    // More leading transparent positions than an Offset can count, also in a row of none.
    if (first > MaxLeadingTransparent) Raise(ErrOverflow);
    if (first == N) {
      ++pending;
      continue;
    }
    std::int32_t end = N;
    while (end - 4 >= first && FourKeyColours(words + end - 4)) end -= 4;
    while (words[end - 1] == KeyColour) --end;
    left = std::min(left, first);
    right = std::max(right, end);
    if (!any) {
      Slot.Leading = pending;
      pending = 0;
      any = true;
    }
    for (; pending > 0; --pending, out += RowHeaderSize) PutEmptyRecord(out, N);
    StoreInt32(out, 2 * first);
    StoreInt32(out + 4, 2 * (end - first));
    std::uint8_t* pixels = out + RowHeaderSize;
    const auto count = static_cast<std::size_t>(end - first);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(pixels, words + first, 2 * count);
    } else {
      for (std::int32_t x = first; x < end; ++x, pixels += 2) {
        pixels[0] = static_cast<std::uint8_t>(words[x]);
        pixels[1] = static_cast<std::uint8_t>(words[x] >> 8);
      }
    }
    out += RowHeaderSize + 2 * count;
  }
  Slot.HasPixels = any;
  if (!any) Slot.Leading = pending;
  Slot.Trailing = any ? pending : 0;
  Slot.Left = left;
  Slot.Right = right;
  Slot.RecordBytes = static_cast<std::size_t>(out - Slot.Records.data());
}

// Hands the records of the part in Slot on to Out, behind the parts before it: the rows
// without pixels above the frame's first row with pixels are left out, and those below its
// last one so far are held back until a row with pixels follows.
void HandOn(const PartSlot& Slot, FrameRows& Rows, FrameOutput& Out) {
  SpriteFrame& frame = Rows.Frame;
  if (!Slot.HasPixels) {
    if (Rows.Top >= 0) Rows.PendingEmpty += Slot.To - Slot.From;
    return;
  }
  if (Rows.Top < 0) {
    Rows.Top = Slot.From + Slot.Leading;
  } else {
    constexpr std::int64_t batch = 64;
    std::array<std::uint8_t, batch * RowHeaderSize> empty{};
    for (std::int64_t k = 0; k < batch; ++k) {
      PutEmptyRecord(empty.data() + k * RowHeaderSize, frame.Width);
    }
    std::int64_t rows = std::int64_t{Rows.PendingEmpty} + Slot.Leading;
    Rows.DataSize += rows * RowHeaderSize;
    for (; rows > 0; rows -= batch) {
      const std::int64_t now = std::min(rows, batch);
      Out.Append({empty.data(), static_cast<std::size_t>(now * RowHeaderSize)});
    }
  }
  Out.Append({Slot.Records.data(), Slot.RecordBytes});
  Rows.DataSize += static_cast<std::int64_t>(Slot.RecordBytes);
  Rows.PendingEmpty = Slot.Trailing;
  Rows.Bottom = Slot.To - Slot.Trailing;
  frame.Left = std::min(frame.Left, Slot.Left);
  frame.Right = std::max(frame.Right, Slot.Right);
}

// A frame of a Width x Height picture before any of its rows is known: its header as it
// stands then is what goes into the output until the header is complete.
FrameRows BeginFrame(std::int32_t Width, std::int32_t Height) {
  FrameRows rows;
  SpriteFrame& frame = rows.Frame;  // LeadBytes and Trailer zero
  frame.Width = Width;
  frame.Height = Height;
  frame.Marker = EncodedFrameMarker;
  frame.Left = Width;
  frame.Right = 0;
  return rows;
}

// Completes the frame whose parts have all been handed on to Out, its header at Start: the
// Trailer behind its rows, and the header in place. Returns its DataSize; raises 6 when that
// exceeds an int32.
std::int32_t CompleteFrame(FrameRows& Rows, FrameOutput& Out, std::int64_t Start) {
  SpriteFrame& frame = Rows.Frame;
  if (Rows.Top < 0) {
    // No row holds a pixel: Top and Bottom both stand at the picture's height.
    frame.Top = frame.Height;
    frame.Bottom = frame.Height;
  } else {
    frame.Top = Rows.Top;
    frame.Bottom = Rows.Bottom;
  }
  if (Rows.DataSize > std::numeric_limits<std::int32_t>::max()) Raise(ErrOverflow);
  frame.DataSize = static_cast<std::int32_t>(Rows.DataSize);
  Out.Append(frame.Trailer);
  Out.Overwrite(Start, FrameHeaderBytes(frame));
  return frame.DataSize;
}

// A frame's bytes in memory.
class FrameInMemory final : public FrameOutput {
 public:
  void Append(std::span<const std::uint8_t> Piece) override { AppendBytes(Bytes, Piece); }
  void Overwrite(std::int64_t Position, std::span<const std::uint8_t> Piece) override {
    std::copy(Piece.begin(), Piece.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(Position));
  }
  std::int64_t Position() const override { return static_cast<std::int64_t>(Bytes.size()); }

  std::vector<std::uint8_t> Bytes;
};

// True for a name that ends in ".png", in any mix of cases: a PNG file, which the import
// decodes. Every other name is a BMP's.
bool IsPngName(const std::string& Path) {
  constexpr std::string_view extension = ".png";
  return Path.size() >= extension.size() &&
         std::equal(
             extension.begin(), extension.end(), Path.end() - extension.size(),
             [](char e, char c) { return e == (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
}

// One bitmap of the pair being opened or encoded.
struct BitmapSource {
  std::string Path;
  std::optional<FileReader> File;
  // A bitmap no longer than SmallBitmap is read whole, with one read, into Head; a longer
  // one has its first BitmapHeadBytes read there, and its rows later, part by part.
  bool ReadWhole = false;
  FileBytes Head;
  FileBytes Whole;   // a longer bitmap with a colour table, read whole; or its alpha's first pass
  BitmapImage Grid;  // the picture of a bitmap with a colour table
  bool FromGrid = false;
  // A PNG's rows come out of its decoder one after another, as 3-byte pixels top row first
  // (Direct says so), each part's into the part's buffer. Its file is read from Head's end
  // on, in order.
  bool IsPng = false;
  PngDecoder Png;
  DirectRows Direct;
  std::int32_t Width = 0;
  std::int32_t Height = 0;

  // Closes the file and raises what fails, with the file's path.
  void Close() {
    try {
      File->Close();
    } catch (ConverterError& error) {
      error.Source = Path;
      throw;
    }
    File.reset();
  }

  // Where in the file frame rows From to To - 1 begin; they lie together there, top-down
  // or bottom-up.
  std::int64_t PositionOf(std::int32_t From, std::int32_t To) const {
    const std::int64_t firstStored = Direct.TopDown ? From : Direct.Rows - To;
    return Direct.Start + firstStored * Direct.Stride;
  }

  // Reads frame rows From to To - 1 into Part, unless they are in memory already. A PNG's
  // parts must come in the order of their rows.
  void ReadRows(FileBytes& Part, std::int32_t From, std::int32_t To) {
    if (IsPng) {
      const auto length = static_cast<std::size_t>((To - From) * Direct.Stride);
      if (Part.size() < length) Part.resize(length);
      return Png.ReadRows(Part.data(), Direct.Stride, To - From);
    }
    if (FromGrid || ReadWhole) return;
    const std::int64_t position = PositionOf(From, To);
    const auto lead = static_cast<std::size_t>(position % FilePageSize);
    const auto length = static_cast<std::size_t>((To - From) * Direct.Stride);
    if (Part.size() < lead + length) Part.resize(lead + length);
    // FileReader::ReadAt reads at a position and keeps none: the worker and the command's
    // thread may read parts of one file at the same time.
    ReadPart(*File, Path, position, {Part.data() + lead, length});
  }

  // Where frame rows From to To - 1 are for their conversion: in Part, as ReadRows put
  // them there, in the whole file, or in the grid.
  PartRows RowsOf(const FileBytes& Part, std::int32_t From, std::int32_t To) const {
    PartRows rows;
    rows.From = From;
    rows.To = To;
    if (FromGrid) {
      rows.Grid = &Grid;
      return rows;
    }
    const std::int64_t position = PositionOf(From, To);
    if (IsPng) {
      rows.Bytes = Part.data();
    } else {
      rows.Bytes = ReadWhole ? Head.data() + position : Part.data() + position % FilePageSize;
    }
    rows.Stride = Direct.Stride;
    rows.Step = Direct.Step;
    rows.TopDown = Direct.TopDown;
    rows.Masks = Direct.Masks;
    return rows;
  }

  // Whether a pixel's alpha is not 0, in the rows of a bitmap whose header declares an alpha
  // mask: a first pass over them, from the bytes read whole or RowPart bytes at a time into
  // Whole, which stops at the first such pixel. Alpha counts in the parts only then.
  bool AlphaSomewhere() {
    const std::int64_t size = Direct.Stride * Direct.Rows;
    const std::uint32_t alpha = Direct.Masks.Alpha;
    if (ReadWhole) {
      return AnyAlpha({Head.data() + Direct.Start, static_cast<std::size_t>(size)}, alpha);
    }
    for (std::int64_t done = 0; done < size; done += RowPart) {
      const auto now = static_cast<std::size_t>(std::min(RowPart, size - done));
      if (Whole.size() < now) Whole.resize(now);
      ReadPart(*File, Path, Direct.Start + done, {Whole.data(), now});
      if (AnyAlpha({Whole.data(), now}, alpha)) return true;
    }
    return false;
  }
};

// What a part's job does: everything, or for a pair with a PNG (whose parts are read in the
// order of their rows, EncodePartsInOrder) the reading of one picture's rows, or the
// conversion.
enum class PartWork { Everything, ImageRows, MaskRows, Conversion };

// The reading and the conversion of one part of the pair, into its slot: on the worker or
// on the command's thread.
struct PartJob {
  BitmapSource* Image = nullptr;
  BitmapSource* Mask = nullptr;  // none without a mask
  PartSlot* Slot = nullptr;
  PartWork Work = PartWork::Everything;

  void operator()() const {
    PartSlot& slot = *Slot;
    if (Work == PartWork::Everything || Work == PartWork::ImageRows) {
      Image->ReadRows(slot.Image, slot.From, slot.To);
    }
    if (Mask != nullptr && (Work == PartWork::Everything || Work == PartWork::MaskRows)) {
      Mask->ReadRows(slot.Mask, slot.From, slot.To);
    }
    if (Work == PartWork::ImageRows || Work == PartWork::MaskRows) return;
    const PartRows image = Image->RowsOf(slot.Image, slot.From, slot.To);
    if (Mask == nullptr) {
      ConvertPart(image, nullptr, Image->Width, slot);
      return;
    }
    const PartRows mask = Mask->RowsOf(slot.Mask, slot.From, slot.To);
    ConvertPart(image, &mask, Image->Width, slot);
  }
};

// A pair from its Open to its Finish.
struct PairState {
  std::string ImagePath;
  FrameRows Rows;
  // Its header as it stands before any row is known: what goes into Out until the header
  // is complete.
  std::array<std::uint8_t, FrameHeaderSize> Placeholder{};
  FrameOutput* Out = nullptr;
  std::int64_t Start = 0;    // where its header goes in Out
  bool OwnPartLeft = false;  // its last part's records still wait in the command thread's slot
};

// A failure that names no file concerns the image being imported; running out of memory is
// error 7.
template <typename Work>
decltype(auto) ForImage(const std::string& ImagePath, Work&& Body) {
  try {
    return OutOfMemoryAsError(Body, ImagePath);
  } catch (ConverterError& error) {
    if (error.Source == AppTitle) error.Source = ImagePath;
    throw;
  }
}

}  // namespace

SpriteFrame EncodePictures(const BitmapImage& Image, const BitmapImage* Mask) {
  CheckPictures(Image, Mask);
  const std::int32_t width = Image.Header.biWidth;
  const std::int32_t height = Image.Header.biHeight;
  // The pictures' bitmap files, converted in one part as the import converts such files.
  std::array<std::vector<std::uint8_t>, 2> files;  // [IsMask]
  SerializeBitmap(Image, files[0]);
  if (Mask != nullptr) SerializeBitmap(*Mask, files[1]);
  // A picture with alpha, which no 24-bit file holds, is converted from its grid.
  const auto rowsOf = [&](const BitmapImage* Picture, const std::vector<std::uint8_t>& File) {
    PartRows rows;
    rows.To = height;
    if (Picture != nullptr && !Picture->AlphaZero.empty()) {
      rows.Grid = Picture;
      return rows;
    }
    rows.Bytes = File.data() + BitmapHeaderSize;
    rows.Stride = RowStride(width);
    return rows;
  };
  const PartRows image = rowsOf(&Image, files[0]);
  const PartRows mask = rowsOf(Mask, files[1]);
  PartSlot slot;
  slot.To = height;
  ConvertPart(image, Mask != nullptr ? &mask : nullptr, width, slot);
  FrameRows rows = BeginFrame(width, height);
  FrameInMemory out;
  out.Append(FrameHeaderBytes(rows.Frame));
  HandOn(slot, rows, out);
  CompleteFrame(rows, out, 0);
  return ParseSpriteFrame(out.Bytes, AppTitle);
}

struct PairEncoder::Pipeline {
  BitmapSource Image;
  BitmapSource Mask;
  bool HasMask = false;
  bool Opened = false;    // Open succeeded and Encode has not come yet
  bool OnWorker = false;  // the pair's parts are shared with the worker
  bool InOrder = false;   // a PNG's parts: read in the order of their rows
  // For such a pair shared with the worker: the picture whose rows the worker reads, the
  // image when it is a PNG or the only picture, else the mask.
  PartWork Ahead = PartWork::ImageRows;
  std::int32_t Parts = 1;
  // Slots[0] holds the parts given to the worker (which Wait may take back), Slots[1] this
  // thread's own.
  std::array<PartSlot, 2> Slots;
  std::array<PartJob, 2> Jobs;
  std::array<PairState, 2> Pairs;
  std::size_t Current = 0;         // the pair of Open and Encode
  PairState* Finishing = nullptr;  // the pair waiting for its Finish
  WorkerThread Worker;             // last, so that it ends before the buffers go

  // Part Index of the pair, read and converted into Slots[Slot] by job Jobs[Slot] (or only
  // read, Work); the parts share the rows evenly.
  PartJob& JobFor(std::int32_t Index, std::size_t Slot, PartWork Work = PartWork::Everything) {
    PartSlot& slot = Slots[Slot];
    const std::int64_t height = Image.Height;
    slot.From = static_cast<std::int32_t>(Index * height / Parts);
    slot.To = static_cast<std::int32_t>((Index + 1) * height / Parts);
    Jobs[Slot] = PartJob{&Image, HasMask ? &Mask : nullptr, &slot, Work};
    return Jobs[Slot];
  }

  // Waits for a job of a pair that was opened but never encoded, dropping what it raised,
  // and closes that pair's files.
  void Drop() {
    if (Worker.HasJob()) {
      try {
        Worker.Wait();
      } catch (...) {
      }
    }
    Image.Png.Reset();
    Mask.Png.Reset();
    Image.File.reset();
    Mask.File.reset();
  }

  // Opens Path as Source and tests its headers; a bitmap with a colour table is read whole.
  // A PNG's chunks are read up to its pixels.
  void OpenSource(BitmapSource& Source, const std::string& Path, PngRole Role) {
    Source.Path = Path;
    Source.Png.Reset();
    OpenBitmapFile(Source.File, Path);
    const std::int64_t length = Source.File->Length();
    Source.ReadWhole = length <= SmallBitmap;
    const auto first =
        static_cast<std::size_t>(Source.ReadWhole ? length : std::min(length, BitmapHeadBytes));
    if (Source.Head.size() < first) Source.Head.resize(first);
    const std::span<std::uint8_t> read(Source.Head.data(), first);
    ReadPart(*Source.File, Path, 0, read);
    Source.IsPng = IsPngName(Path);
    if (Source.IsPng) return OpenPng(Source, read, Role);
    BitmapHeader header;
    Source.FromGrid = !LocateDirectRows(read, length, Path, header, Source.Direct);
    if (!Source.FromGrid && Source.Direct.Masks.Alpha != 0 && !Source.AlphaSomewhere()) {
      Source.Direct.Masks.Alpha = 0;  // many writers leave alpha 0 everywhere
    }
    if (Source.FromGrid) {
      if (Source.ReadWhole) {
        ParseBitmapFile(read, Path, Source.Grid);
      } else {
        Source.Whole.resize(static_cast<std::size_t>(length));
        std::copy(read.begin(), read.end(), Source.Whole.begin());
        ReadPart(*Source.File, Path, static_cast<std::int64_t>(first),
                 std::span(Source.Whole).subspan(first));
        ParseBitmapFile(Source.Whole, Path, Source.Grid);
      }
    }
    Source.Width = header.biWidth;
    Source.Height = header.biHeight;
  }

  void OpenPng(BitmapSource& Source, std::span<const std::uint8_t> Head, PngRole Role) {
    Source.FromGrid = false;
    Source.Png.Begin(Head, Source.ReadWhole ? nullptr : &*Source.File, Source.File->Length(),
                     Source.Path, Role);
    Source.Width = Source.Png.Width();
    Source.Height = Source.Png.Height();
    Source.Direct = DirectRows{};
    Source.Direct.Stride = 3 * std::int64_t{Source.Width};
    Source.Direct.Rows = Source.Height;
    Source.Direct.TopDown = true;
  }

  void Open(const std::string& ImagePath, const std::string& MaskPath) {
    Opened = false;
    Drop();
    try {
      OpenPair(ImagePath, MaskPath);
    } catch (...) {
      Drop();
      throw;
    }
    Opened = true;
  }

  void OpenPair(const std::string& ImagePath, const std::string& MaskPath) {
    // The mask is read when a plain file of that name exists. A mask that cannot be checked
    // fails the frame rather than leave its flags out.
    HasMask = IsPlainFile(MaskPath);
    OpenSource(Image, ImagePath, PngRole::Image);
    if (HasMask) {
      OpenSource(Mask, MaskPath, PngRole::Mask);
      if (Mask.Width != Image.Width || Mask.Height != Image.Height) Raise(ErrMaskMismatch);
    }
    // Parts of whole rows, the same rows from both bitmaps, at most RowPart bytes of each
    // bitmap that is read part by part (a PNG's decoded rows).
    std::int64_t readStride = 0;  // of the bitmaps read part by part
    std::int64_t rowBytes = 0;    // of the bitmaps converted from their bytes
    InOrder = false;
    for (const BitmapSource* source : {&Image, HasMask ? &Mask : nullptr}) {
      if (source == nullptr || source->FromGrid) continue;
      rowBytes += source->Direct.Stride;
      if (source->IsPng || !source->ReadWhole) {
        readStride = std::max(readStride, source->Direct.Stride);
      }
      InOrder = InOrder || source->IsPng;
    }
    const std::int64_t height = Image.Height;
    const std::int64_t mostRows =
        readStride == 0 ? height : std::clamp<std::int64_t>(RowPart / readStride, 1, height);
    std::int64_t parts = (height + mostRows - 1) / mostRows;
    OnWorker = height >= 2 && rowBytes * height >= WorkerPairBytes;
    if (OnWorker) parts = std::min(height, std::max<std::int64_t>(2, parts + parts % 2));
    Parts = static_cast<std::int32_t>(parts);
    PairState& pair = Pairs[Current];
    pair.ImagePath = ImagePath;
    pair.Out = nullptr;
    pair.OwnPartLeft = false;
    pair.Rows = BeginFrame(Image.Width, Image.Height);
    pair.Placeholder = FrameHeaderBytes(pair.Rows.Frame);
    Ahead = Image.IsPng || !HasMask ? PartWork::ImageRows : PartWork::MaskRows;
    // The worker reads and converts the first part meanwhile (for a PNG only reads one
    // picture's rows of it).
    if (OnWorker) Worker.Start(JobFor(0, 0, InOrder ? Ahead : PartWork::Everything));
  }

  // The job of Jobs[Slot]'s part doing Work alone.
  void RunPart(std::size_t Slot, PartWork Work) {
    PartJob job = Jobs[Slot];
    job.Work = Work;
    job();
  }

  // The parts of a pair with a PNG, whose rows come out of its decoder in order: the worker
  // reads (decodes) the rows of one picture of each part (Ahead), while this thread converts
  // the part before and hands its records on, then reads the other picture's rows of the
  // worker's part, if there is a mask. Every record is handed on before Encode returns.
  void EncodePartsInOrder(PairState& Pair, FrameOutput& Out) {
    const PartWork beside = Ahead == PartWork::ImageRows ? PartWork::MaskRows : PartWork::ImageRows;
    if (HasMask) RunPart(0, beside);
    for (std::int32_t k = 0; k < Parts; ++k) {
      const std::size_t slot = static_cast<std::size_t>(k % 2);
      Worker.Wait();
      const bool next = k + 1 < Parts;
      if (next) Worker.Start(JobFor(k + 1, slot ^ 1, Ahead));
      RunPart(slot, PartWork::Conversion);
      HandOn(Slots[slot], Pair.Rows, Out);
      if (next && HasMask) RunPart(slot ^ 1, beside);
    }
  }

  // Parts go in turns: the worker's, then this thread's, each read and converted on its own
  // processor, so that its bytes are converted where the system copied them; their records
  // are handed on here, in the order of their rows.
  void EncodeParts(PairState& Pair, FrameOutput& Out) {
    if (OnWorker && InOrder) return EncodePartsInOrder(Pair, Out);
    if (!OnWorker) {
      for (std::int32_t k = 0; k < Parts; ++k) {
        JobFor(k, 1)();
        HandOn(Slots[1], Pair.Rows, Out);
      }
      return;
    }
    for (std::int32_t k = 0; k < Parts; k += 2) {
      // The worker has part k; this thread takes part k + 1. A failure of the worker's part
      // comes first: its rows are above.
      const bool own = k + 1 < Parts;
      std::exception_ptr failure;
      if (own) {
        try {
          JobFor(k + 1, 1)();
        } catch (...) {
          failure = std::current_exception();
        }
      }
      Worker.Wait();
      if (failure) std::rethrow_exception(failure);
      HandOn(Slots[0], Pair.Rows, Out);
      if (k + 2 < Parts) Worker.Start(JobFor(k + 2, 0));
      // The records of this thread's last part wait in its slot for Finish, which comes
      // once the next pair is opened and its first part given to the worker.
      if (own && k + 2 >= Parts) {
        Pair.OwnPartLeft = true;
      } else if (own) {
        HandOn(Slots[1], Pair.Rows, Out);
      }
    }
  }

  void Encode(FrameOutput& Out) {
    assert(Opened && Finishing == nullptr);
    PairState& pair = Pairs[Current];
    Opened = false;
    try {
      pair.Out = &Out;
      pair.Start = Out.Position();
      Out.Append(pair.Placeholder);
      EncodeParts(pair, Out);
      Image.Close();
      if (HasMask) Mask.Close();
    } catch (...) {
      Drop();
      throw;
    }
    Finishing = &pair;
    Current ^= 1;
  }

  std::int32_t Finish() {
    assert(Finishing != nullptr);
    PairState& pair = *Finishing;
    Finishing = nullptr;
    if (std::exchange(pair.OwnPartLeft, false)) HandOn(Slots[1], pair.Rows, *pair.Out);
    return CompleteFrame(pair.Rows, *pair.Out, pair.Start);
  }
};

PairEncoder::PairEncoder() : Self(std::make_unique<Pipeline>()) {}

PairEncoder::~PairEncoder() = default;

void PairEncoder::Open(const std::string& ImagePath, const std::string& MaskPath) {
  ForImage(ImagePath, [&] { Self->Open(ImagePath, MaskPath); });
}

void PairEncoder::Encode(FrameOutput& Out) {
  ForImage(Self->Pairs[Self->Current].ImagePath, [&] { Self->Encode(Out); });
}

std::int32_t PairEncoder::Finish() {
  return ForImage(Self->Finishing->ImagePath, [&] { return Self->Finish(); });
}

std::int32_t EncodeFrameInto(const std::string& ImagePath, const std::string& MaskPath,
                             PairEncoder& Encoder, FrameOutput& Out) {
  Encoder.Open(ImagePath, MaskPath);
  Encoder.Encode(Out);
  return Encoder.Finish();
}

}  // namespace palimor
