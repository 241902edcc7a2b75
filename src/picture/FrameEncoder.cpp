#include "picture/FrameEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "common/WorkerThread.h"

namespace palimor {

namespace {

// Offset is a 16-bit signed count of bytes, two per position.
constexpr std::int32_t MaxLeadingTransparent = 16383;

// Encodes N positions; Mask is null when there is no mask, which counts as all black.
FrameRow EncodeRowOf(const BgrPixel* Image, const BgrPixel* Mask, std::int32_t N) {
  const auto holdsPixel = [&](std::int32_t x) {
    return !IsTransparent(Image[x], Mask != nullptr ? Mask[x] : BlackBgr);
  };
  std::int32_t first = 0;
  while (first < N && !holdsPixel(first)) {
    ++first;
    if (first > MaxLeadingTransparent) Raise(ErrOverflow);
  }
  FrameRow row;
  row.Offset = 2 * first;
  if (first == N) return row;  // no pixel: Length 0, no Pixels
  std::int32_t end = N;        // one behind the last position that holds a pixel
  while (!holdsPixel(end - 1)) --end;
  row.Length = 2 * (end - first);
  row.Pixels.resize(static_cast<std::size_t>(end - first));
  std::uint16_t* word = row.Pixels.data();
  for (std::int32_t x = first; x < end; ++x) {
    const SpritePixel flag = Mask != nullptr ? MaskToFlag(BgrToPixel(Mask[x])) : SpritePixel{0};
    *word++ = static_cast<std::uint16_t>(BgrToPixel(Image[x]) | flag);
  }
  return row;
}

// About how many bytes of rows are read at a time from each bitmap: few enough that the
// image's and the mask's parts are still in the processors' caches when they are converted,
// right after their read; a bitmap no longer than this is read whole. (64, 128 and 512 KiB
// were no faster; 128 KiB made W2's bitmaps of 144 KiB take two parts, and slower.)
constexpr std::int64_t RowPart = 256 * 1024;

// The least bytes of rows (image and mask) in a part that the worker converts; smaller
// parts are converted on the command's thread.
constexpr std::int64_t WorkerPartBytes = 64 * 1024;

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

// The 4 bytes at At, low byte first: on a little-endian machine one load.
std::uint32_t Load4(const std::uint8_t* At) {
  std::uint32_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, At, 4);
  } else {
    value = At[0] | (At[1] << 8) | (At[2] << 16) | (static_cast<std::uint32_t>(At[3]) << 24);
  }
  return value;
}

std::uint32_t Load3(const std::uint8_t* At) {
  return At[0] | (At[1] << 8) | (static_cast<std::uint32_t>(At[2]) << 16);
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

// Where the worker finds the rows of one picture for one part, frame rows From to To - 1
// (top row first): in the part's bytes as read from the file, or in the grid of a bitmap
// with a colour table, read whole.
struct PartRows {
  const std::uint8_t* Bytes = nullptr;
  std::int64_t Stride = 0;
  std::int32_t Step = 3;
  bool TopDown = false;
  const BitmapImage* Grid = nullptr;
  std::int32_t From = 0;
  std::int32_t To = 0;

  // The bytes of frame row Y; the part holds its rows in file order.
  const std::uint8_t* Row(std::int32_t Y) const {
    return Bytes + (TopDown ? Y - From : To - 1 - Y) * Stride;
  }
  BgrPixel At(std::int32_t Y, std::int32_t X) const {
    if (Grid != nullptr) return Grid->Row(Grid->Header.biHeight - 1 - Y)[X];
    const std::uint8_t* p = Row(Y) + X * Step;
    return BgrPixel{p[0], p[1], p[2]};
  }
};

// Sprite pixels of frame row Y, N positions: BgrToPixel of each image colour, with
// MaskToFlag(BgrToPixel) of the mask's colour when there is a mask. Whole rows at a time,
// each pixel by one load where the rows lie in the file as they are.
void RowWords(const PartRows& Image, const PartRows* Mask, std::int32_t Y, std::int32_t N,
              std::uint16_t* Words) {
  if (Image.Grid == nullptr && (Mask == nullptr || Mask->Grid == nullptr)) {
    const std::uint8_t* image = Image.Row(Y);
    const std::int32_t imageStep = Image.Step;
    // The last pixel's fourth byte may lie behind the row's end: read by its three bytes.
    const std::int32_t last = N - 1;
    if (Mask == nullptr) {
      for (std::int32_t x = 0; x < last; ++x)
        Words[x] = BgrBitsToPixel(Load4(image + x * imageStep));
      Words[last] = BgrBitsToPixel(Load3(image + last * imageStep));
      return;
    }
    const std::uint8_t* mask = Mask->Row(Y);
    const std::int32_t maskStep = Mask->Step;
    for (std::int32_t x = 0; x < last; ++x) {
      Words[x] = static_cast<std::uint16_t>(BgrBitsToPixel(Load4(image + x * imageStep)) |
                                            MaskBitsToFlag(Load4(mask + x * maskStep)));
    }
    Words[last] = static_cast<std::uint16_t>(BgrBitsToPixel(Load3(image + last * imageStep)) |
                                             MaskBitsToFlag(Load3(mask + last * maskStep)));
    return;
  }
  // A picture with a colour table, read into its grid.
  for (std::int32_t x = 0; x < N; ++x) {
    const SpritePixel flag =
        Mask != nullptr ? MaskToFlag(BgrToPixel(Mask->At(Y, x))) : SpritePixel{0};
    Words[x] = static_cast<std::uint16_t>(BgrToPixel(Image.At(Y, x)) | flag);
  }
}

// True when the four words at Words are all the key colour.
bool FourKeyColours(const std::uint16_t* Words) {
  return ((Words[0] ^ KeyColour) | (Words[1] ^ KeyColour) | (Words[2] ^ KeyColour) |
          (Words[3] ^ KeyColour)) == 0;
}

void PutInt32(std::uint8_t* Out, std::int32_t Value) {
  const auto bits = static_cast<std::uint32_t>(Value);
  Out[0] = static_cast<std::uint8_t>(bits);
  Out[1] = static_cast<std::uint8_t>(bits >> 8);
  Out[2] = static_cast<std::uint8_t>(bits >> 16);
  Out[3] = static_cast<std::uint8_t>(bits >> 24);
}

// A frame as its rows are converted, part after part.
struct FrameRows {
  SpriteFrame Frame;              // Width, Height, Left and Right as found so far
  std::int32_t Top = -1;          // the first row with pixels, once found
  std::int32_t PendingEmpty = 0;  // rows without pixels since the last one with pixels
  std::int32_t Bottom = 0;        // one behind the last row with pixels
  std::int64_t DataSize = FrameTrailerSize;
};

// The buffers of one part: the rows of each bitmap as read, and their row records.
struct PartSlot {
  std::int32_t From = 0;  // its frame rows, From to To - 1
  std::int32_t To = 0;
  // The rows as read; a part read from position P starts at P % FilePageSize (FileBytes.h).
  FileBytes Image;
  FileBytes Mask;
  std::vector<std::uint8_t> Records;
  std::size_t RecordBytes = 0;
};

// The rows of one part as row records in Slot.Records, the rows without pixels above the
// first row with pixels left out, and those below the last one held back until a row with
// pixels follows. Words holds one row of sprite pixels. This is what the worker does.
void ConvertPart(const PartRows& Image, const PartRows* Mask, FrameRows& Rows, PartSlot& Slot,
                 std::vector<std::uint16_t>& Words) {
  const std::int32_t n = Rows.Frame.Width;
  const std::size_t recordMost = RowHeaderSize + 2 * static_cast<std::size_t>(n);
  const std::size_t most = static_cast<std::size_t>(Image.To - Image.From) * recordMost +
                           static_cast<std::size_t>(Rows.PendingEmpty) * RowHeaderSize;
  if (Slot.Records.size() < most) Slot.Records.resize(most);
  if (Words.size() < static_cast<std::size_t>(n)) Words.resize(static_cast<std::size_t>(n));
  std::uint16_t* const words = Words.data();
  std::uint8_t* out = Slot.Records.data();
  SpriteFrame& frame = Rows.Frame;
  for (std::int32_t y = Image.From; y < Image.To; ++y) {
    RowWords(Image, Mask, y, n, words);
    // A position is transparent when its image colour is the key colour and its mask black:
    // exactly when its word, flag included, is the key colour. The transparent positions at
    // either end are skipped four words at a time while they last.
    std::int32_t first = 0;
    while (first + 4 <= n && FourKeyColours(words + first)) first += 4;
    while (first < n && words[first] == KeyColour) ++first;
    // More leading transparent positions than an Offset can count, also in a row of none.
    if (first > MaxLeadingTransparent) Raise(ErrOverflow);
    if (first == n) {
      ++Rows.PendingEmpty;
      continue;
    }
    std::int32_t end = n;
    while (end - 4 >= first && FourKeyColours(words + end - 4)) end -= 4;
    while (words[end - 1] == KeyColour) --end;
    if (first < frame.Left) frame.Left = first;
    if (end > frame.Right) frame.Right = end;
    if (Rows.Top < 0) {
      Rows.Top = y;
      Rows.PendingEmpty = 0;
    }
    // The rows without pixels between two with pixels: Offset twice the width, Length 0.
    for (; Rows.PendingEmpty > 0; --Rows.PendingEmpty, out += RowHeaderSize) {
      PutInt32(out, 2 * n);
      PutInt32(out + 4, 0);
      Rows.DataSize += RowHeaderSize;
    }
    PutInt32(out, 2 * first);
    PutInt32(out + 4, 2 * (end - first));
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
    Rows.DataSize += static_cast<std::int64_t>(RowHeaderSize + 2 * count);
    Rows.Bottom = y + 1;
  }
  Slot.RecordBytes = static_cast<std::size_t>(out - Slot.Records.data());
}

// The worker's job: one part of one pair.
struct PartJob {
  PartRows Image;
  PartRows Mask;
  bool HasMask = false;
  FrameRows* Rows = nullptr;
  PartSlot* Slot = nullptr;
  std::vector<std::uint16_t>* Words = nullptr;

  void operator()() const { ConvertPart(Image, HasMask ? &Mask : nullptr, *Rows, *Slot, *Words); }
};

std::array<std::uint8_t, FrameHeaderSize> FrameHeaderBytes(const SpriteFrame& Frame) {
  std::array<std::uint8_t, FrameHeaderSize> bytes{};
  std::copy(Frame.LeadBytes.begin(), Frame.LeadBytes.end(), bytes.begin());
  PutInt32(bytes.data() + 16, Frame.Width);
  PutInt32(bytes.data() + 20, Frame.Height);
  PutInt32(bytes.data() + 24, Frame.Left);
  PutInt32(bytes.data() + 28, Frame.Top);
  PutInt32(bytes.data() + 32, Frame.Right);
  PutInt32(bytes.data() + 36, Frame.Bottom);
  bytes[40] = Frame.Marker;
  PutInt32(bytes.data() + 41, Frame.DataSize);
  return bytes;
}

}  // namespace

FrameRow EncodeRow(std::span<const BgrPixel> ImageRow, std::span<const BgrPixel> MaskRow) {
  if (ImageRow.empty() || MaskRow.size() != ImageRow.size()) Raise(ErrSubscript);
  if (ImageRow.size() > static_cast<std::size_t>(MaxCount)) Raise(ErrOverflow);
  return EncodeRowOf(ImageRow.data(), MaskRow.data(), static_cast<std::int32_t>(ImageRow.size()));
}

std::int32_t ComputeDataSize(std::span<const FrameRow> Rows) {
  std::int64_t size = FrameTrailerSize;
  for (const FrameRow& row : Rows) size += RowHeaderSize + static_cast<std::int64_t>(row.Length);
  if (size > std::numeric_limits<std::int32_t>::max() ||
      size < std::numeric_limits<std::int32_t>::min()) {
    Raise(ErrOverflow);
  }
  return static_cast<std::int32_t>(size);
}

SpriteFrame EncodePictures(const BitmapImage& Image, const BitmapImage* Mask) {
  CheckPicture(Image);
  if (Mask != nullptr) {
    CheckPicture(*Mask);
    if (Mask->Header.biWidth != Image.Header.biWidth ||
        Mask->Header.biHeight != Image.Header.biHeight) {
      Raise(ErrMaskMismatch);
    }
  }
  SpriteFrame frame;  // LeadBytes and Trailer zero
  frame.Width = Image.Header.biWidth;
  frame.Height = Image.Header.biHeight;
  frame.Marker = EncodedFrameMarker;
  frame.Left = frame.Width;
  frame.Right = 0;

  // Every frame row is encoded, counted from the top (Grid row 0 is the bottom row); the
  // rows without pixels above the first and below the last row with pixels are then dropped.
  std::vector<FrameRow>& rows = frame.Rows;
  rows.reserve(static_cast<std::size_t>(frame.Height));
  for (std::int32_t y = 0; y < frame.Height; ++y) {
    const std::int32_t gridRow = frame.Height - 1 - y;
    const FrameRow& row = rows.emplace_back(EncodeRowOf(
        Image.Row(gridRow), Mask != nullptr ? Mask->Row(gridRow) : nullptr, frame.Width));
    // A row without pixels has Offset / 2 = Width and so never lowers Left.
    if (row.Offset / 2 < frame.Left) frame.Left = row.Offset / 2;
    if (row.Length != 0 && (row.Offset + row.Length) / 2 > frame.Right) {
      frame.Right = (row.Offset + row.Length) / 2;
    }
  }
  std::int32_t top = 0;
  while (top < frame.Height && rows[static_cast<std::size_t>(top)].Length == 0) ++top;
  std::int32_t bottom = frame.Height;
  if (top < frame.Height) {
    while (rows[static_cast<std::size_t>(bottom - 1)].Length == 0) --bottom;
  }
  frame.Top = top;
  frame.Bottom = bottom;
  rows.erase(rows.begin() + bottom, rows.end());
  rows.erase(rows.begin(), rows.begin() + top);
  frame.DataSize = rows.empty() ? FrameTrailerSize : ComputeDataSize(rows);
  return frame;
}

SpriteFrame EncodeFrame(const std::string& ImagePath, const std::string& MaskPath,
                        EncoderBuffers& Buffers) {
  try {
    return OutOfMemoryAsError(
        [&] {
          // The mask is optional: it is read when a plain file of that name exists. A mask
          // that cannot be checked fails the frame rather than leave its flags out.
          const bool maskExists = IsPlainFile(MaskPath);
          ReadBitmapFile(ImagePath, Buffers.Image, Buffers.FileBytes);
          if (maskExists) ReadBitmapFile(MaskPath, Buffers.Mask, Buffers.FileBytes);
          return EncodePictures(Buffers.Image, maskExists ? &Buffers.Mask : nullptr);
        },
        ImagePath);
  } catch (ConverterError& error) {
    // A failure that names no file concerns the image being imported.
    if (error.Source == AppTitle) error.Source = ImagePath;
    throw;
  }
}

}  // namespace palimor

namespace palimor {

namespace {

// One bitmap of the pair being opened or encoded.
struct BitmapSource {
  std::string Path;
  std::optional<FileReader> File;
  // A bitmap no longer than one part is read whole, with one read, into the slot of its
  // rows; a longer one has its first BitmapHeadBytes read there, and its rows later.
  bool ReadWhole = false;
  FileBytes Whole;   // a longer bitmap with a colour table, read whole
  BitmapImage Grid;  // the picture of a bitmap with a colour table
  bool FromGrid = false;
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

  // Where this bitmap's frame rows From to To - 1 are for the worker: in Part, which holds
  // them alone, or the whole file.
  PartRows RowsOf(const FileBytes& Part, std::int32_t From, std::int32_t To) const {
    PartRows rows;
    rows.From = From;
    rows.To = To;
    if (FromGrid) {
      rows.Grid = &Grid;
      return rows;
    }
    const std::int64_t position = PositionOf(From, To);
    rows.Bytes = Part.data() + (ReadWhole ? position : position % FilePageSize);
    rows.Stride = Direct.Stride;
    rows.Step = Direct.Step;
    rows.TopDown = Direct.TopDown;
    return rows;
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
  std::int64_t Start = 0;  // where its header goes in Out
  std::size_t LastSlot = 0;
  std::exception_ptr Failure;  // its conversion's failure, when another step waited for it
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

struct PairEncoder::Pipeline {
  BitmapSource Image;
  BitmapSource Mask;
  bool HasMask = false;
  bool Opened = false;  // Open succeeded and Encode has not come yet
  std::int32_t RowsPerPart = 1;
  std::int32_t NextRow = 0;  // the first frame row not yet read
  // Parts alternate between two slots: the part given to the worker last, whose records
  // wait to be handed on, and the one being read.
  std::array<PartSlot, 2> Slots;
  std::size_t GivenSlot = 1;
  std::array<PairState, 2> Pairs;
  std::size_t Current = 0;          // the pair of Open and Encode
  PairState* Finishing = nullptr;   // the pair waiting for its Finish
  PairState* Converting = nullptr;  // the pair whose part the worker has
  PartJob Job;
  std::vector<std::uint16_t> Words;  // the worker's row of sprite pixels
  WorkerThread Worker;               // last, so that it ends before the buffers go

  // Waits for the worker's part; its failure is kept for its pair.
  void AwaitConversion() {
    if (!Worker.HasJob()) return;
    try {
      Worker.Wait();
    } catch (...) {
      Converting->Failure = std::current_exception();
    }
    Converting = nullptr;
  }

  // Reads the next part's rows of both bitmaps into the slot that is not the worker's;
  // returns that slot.
  std::size_t ReadNextPart() {
    const std::size_t slot = GivenSlot ^ 1;
    const std::int32_t from = NextRow;
    const std::int32_t to = std::min(Image.Height, from + RowsPerPart);
    Slots[slot].From = from;
    Slots[slot].To = to;
    for (BitmapSource* source : {&Image, HasMask ? &Mask : nullptr}) {
      if (source == nullptr || source->FromGrid || source->ReadWhole) continue;
      const std::int64_t position = source->PositionOf(from, to);
      const auto lead = static_cast<std::size_t>(position % FilePageSize);
      const auto length = static_cast<std::size_t>((to - from) * source->Direct.Stride);
      FileBytes& part = source == &Image ? Slots[slot].Image : Slots[slot].Mask;
      if (part.size() < lead + length) part.resize(lead + length);
      ReadPart(*source->File, source->Path, position, {part.data() + lead, length});
    }
    NextRow = to;
    return slot;
  }

  // Gives the worker the part in Slot, of the pair Pair; the worker must be free.
  void Convert(PairState& Pair, std::size_t Slot) {
    PartSlot& part = Slots[Slot];
    Job.Image = Image.RowsOf(part.Image, part.From, part.To);
    Job.HasMask = HasMask;
    if (HasMask) Job.Mask = Mask.RowsOf(part.Mask, part.From, part.To);
    Job.Rows = &Pair.Rows;
    Job.Slot = &part;
    Job.Words = &Words;
    Converting = &Pair;
    GivenSlot = Slot;
    Pair.LastSlot = Slot;
    // A small part is converted here: moving its bytes to the worker's processor and its
    // records back costs more than the conversion.
    const std::int64_t bytes = static_cast<std::int64_t>(part.To - part.From) *
                               (Job.Image.Stride + (HasMask ? Job.Mask.Stride : 0));
    if (bytes < WorkerPartBytes) {
      Worker.StartHere(Job);
    } else {
      Worker.Start(Job);
    }
  }

  // Opens Path as Source and tests its headers; a bitmap with a colour table is read whole.
  void OpenSource(BitmapSource& Source, const std::string& Path) {
    Source.Path = Path;
    Source.File.reset();
    try {
      // bfSize is int32 and must equal the length: a longer file is refused unread.
      Source.File.emplace(Path, std::numeric_limits<std::int32_t>::max(), ErrInvalidBitmap);
    } catch (ConverterError& error) {
      error.Source = Path;
      throw;
    }
    const std::int64_t length = Source.File->Length();
    Source.ReadWhole = length <= RowPart;
    const auto first =
        static_cast<std::size_t>(Source.ReadWhole ? length : std::min(length, BitmapHeadBytes));
    // Into the slot of the first part, which the worker does not have.
    PartSlot& slot = Slots[GivenSlot ^ 1];
    FileBytes& bytes = &Source == &Image ? slot.Image : slot.Mask;
    if (bytes.size() < first) bytes.resize(first);
    const std::span<std::uint8_t> read(bytes.data(), first);
    ReadPart(*Source.File, Path, 0, read);
    BitmapHeader header;
    Source.FromGrid = !LocateDirectRows(read, length, Path, header, Source.Direct);
    if (Source.FromGrid) {
      // The grid may still be the worker's, for the pair before.
      AwaitConversion();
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

  void CloseSilently() {
    Image.File.reset();
    Mask.File.reset();
  }

  void Open(const std::string& ImagePath, const std::string& MaskPath) {
    Opened = false;
    CloseSilently();
    try {
      OpenPair(ImagePath, MaskPath);
    } catch (...) {
      CloseSilently();
      throw;
    }
    Opened = true;
  }

  void OpenPair(const std::string& ImagePath, const std::string& MaskPath) {
    // As EncodeFrame: the mask is read when a plain file of that name exists. A mask that
    // cannot be checked fails the frame rather than leave its flags out.
    HasMask = IsPlainFile(MaskPath);
    OpenSource(Image, ImagePath);
    if (HasMask) {
      OpenSource(Mask, MaskPath);
      if (Mask.Width != Image.Width || Mask.Height != Image.Height) Raise(ErrMaskMismatch);
    }
    // Parts of whole rows, the same rows from both bitmaps.
    const std::int64_t stride =
        std::max(Image.FromGrid ? 0 : Image.Direct.Stride,
                 HasMask && !Mask.FromGrid ? Mask.Direct.Stride : std::int64_t{0});
    RowsPerPart = stride == 0 ? Image.Height
                              : static_cast<std::int32_t>(
                                    std::clamp<std::int64_t>(RowPart / stride, 1, Image.Height));
    // A bitmap read whole has its rows in the first part's slot only.
    if (Image.ReadWhole || (HasMask && Mask.ReadWhole)) RowsPerPart = Image.Height;
    NextRow = 0;
    const std::size_t slot = ReadNextPart();
    // The pair before has had all its parts; once its last one is converted, this pair's
    // first part goes to the worker while that pair is completed.
    AwaitConversion();
    PairState& pair = Pairs[Current];
    pair.ImagePath = ImagePath;
    pair.Failure = nullptr;
    pair.Out = nullptr;
    pair.Rows = FrameRows();
    SpriteFrame& frame = pair.Rows.Frame;  // LeadBytes and Trailer zero
    frame.Width = Image.Width;
    frame.Height = Image.Height;
    frame.Marker = EncodedFrameMarker;
    frame.Left = frame.Width;
    frame.Right = 0;
    pair.Placeholder = FrameHeaderBytes(frame);
    Convert(pair, slot);
  }

  void Encode(FrameOutput& Out) {
    assert(Opened && Finishing == nullptr);
    PairState& pair = Pairs[Current];
    Opened = false;
    try {
      pair.Out = &Out;
      pair.Start = Out.Position();
      Out.Append(pair.Placeholder);  // the worker has its rows meanwhile
      while (NextRow < Image.Height) {
        const std::size_t slot = ReadNextPart();
        const std::size_t done = GivenSlot;
        Worker.Wait();
        Convert(pair, slot);
        Out.Append({Slots[done].Records.data(), Slots[done].RecordBytes});
      }
      Image.Close();
      if (HasMask) Mask.Close();
    } catch (...) {
      // A failure of the rows above, still being converted, came first.
      CloseSilently();
      if (Worker.HasJob()) {
        Converting = nullptr;
        Worker.Wait();
      }
      throw;
    }
    Finishing = &pair;
    Current ^= 1;
  }

  std::int32_t Finish() {
    assert(Finishing != nullptr);
    PairState& pair = *Finishing;
    Finishing = nullptr;
    if (Converting == &pair) AwaitConversion();
    if (pair.Failure) std::rethrow_exception(std::exchange(pair.Failure, nullptr));
    FrameOutput& out = *pair.Out;
    const PartSlot& last = Slots[pair.LastSlot];
    out.Append({last.Records.data(), last.RecordBytes});
    FrameRows& rows = pair.Rows;
    SpriteFrame& frame = rows.Frame;
    if (rows.Top < 0) {
      // No row holds a pixel: Top and Bottom both stand at the picture's height.
      frame.Top = frame.Height;
      frame.Bottom = frame.Height;
    } else {
      frame.Top = rows.Top;
      frame.Bottom = rows.Bottom;
    }
    if (rows.DataSize > std::numeric_limits<std::int32_t>::max()) Raise(ErrOverflow);
    frame.DataSize = static_cast<std::int32_t>(rows.DataSize);
    out.Append(frame.Trailer);
    out.Overwrite(pair.Start, FrameHeaderBytes(frame));
    return frame.DataSize;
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
