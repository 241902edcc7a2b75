#include "picture/FrameEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "common/ConverterError.h"
#include "common/FileLayer.h"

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

// The first part of a bitmap read, before its headers are tested: more than the longest
// headers (the file header, a 124-byte info header and the colour masks behind a shorter
// one) in one read.
constexpr std::int64_t HeaderPart = 4096;

// About how many bytes of rows are read at a time from each bitmap: few enough that the
// image's and the mask's part are still in the processor's cache when they are converted
// right after their read.
constexpr std::int64_t RowPart = 256 * 1024;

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

void CloseBitmap(FileReader& File, const std::string& Path) {
  try {
    File.Close();
  } catch (ConverterError& error) {
    error.Source = Path;
    throw;
  }
}

// A picture's rows as EncodeFrameInto reads them: from the file's bytes where they can be
// taken as they lie, read a part at a time as the rows are reached (LoadRow), else from the
// grid that ParseBitmapFile made of the whole file.
struct RowSource {
  // As long as the file; until LoadRow has read a row, only the headers hold the file's bytes.
  std::span<std::uint8_t> Bytes;
  DirectRows Direct;
  const BitmapImage* Grid = nullptr;  // set when the rows come from a grid
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  FileReader* File = nullptr;  // set while rows are read as they are reached
  const std::string* Path = nullptr;
  std::int32_t LoadedFrom = 0;  // the picture rows read so far, From up to To
  std::int32_t LoadedTo = 0;

  // Makes sure that picture row R (row 0 the bottom one) is in Bytes: reads it together
  // with the rows below it up to about RowPart bytes, since the rows are encoded top first.
  void LoadRow(std::int32_t R) {
    if (File == nullptr || (R >= LoadedFrom && R < LoadedTo)) return;
    const std::int64_t perPart = std::max<std::int64_t>(1, RowPart / Direct.Stride);
    const auto from = static_cast<std::int32_t>(std::max<std::int64_t>(0, R + 1 - perPart));
    // The rows from..R lie together in the file, top-down or bottom-up.
    const std::int64_t firstStored = Direct.TopDown ? Direct.Rows - 1 - R : from;
    const std::int64_t start = Direct.Start + firstStored * Direct.Stride;
    const std::int64_t length = (R + 1 - std::int64_t{from}) * Direct.Stride;
    ReadPart(*File, *Path, start,
             Bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
    LoadedFrom = from;
    LoadedTo = R + 1;
  }
};

// Opens the bitmap at Path as File and tests its headers, as ReadBitmapFile does with the
// same failures; the rows of a bitmap without a colour table are left to LoadRow.
RowSource ReadRowSource(const std::string& Path, std::optional<FileReader>& File,
                        std::vector<std::uint8_t>& FileBytes, BitmapImage& Grid) {
  try {
    // bfSize is int32 and must equal the length: a longer file is refused unread.
    File.emplace(Path, std::numeric_limits<std::int32_t>::max(), ErrInvalidBitmap);
  } catch (ConverterError& error) {
    error.Source = Path;
    throw;
  }
  const std::int64_t length = File->Length();
  OutOfMemoryAsError([&] { FileBytes.resize(static_cast<std::size_t>(length)); });
  const std::int64_t head = std::min(length, HeaderPart);
  ReadPart(*File, Path, 0, {FileBytes.data(), static_cast<std::size_t>(head)});
  RowSource source;
  source.Bytes = FileBytes;
  BitmapHeader header;
  if (LocateDirectRows(FileBytes, Path, header, source.Direct)) {
    source.File = &*File;
    source.Path = &Path;
  } else {
    ReadPart(*File, Path, head, std::span(FileBytes).subspan(static_cast<std::size_t>(head)));
    ParseBitmapFile(FileBytes, Path, Grid);
    source.Grid = &Grid;
  }
  source.Width = header.biWidth;
  source.Height = header.biHeight;
  return source;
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

// Sprite pixels of picture row R (row 0 the bottom one): BgrToPixel of each image colour,
// with MaskToFlag(BgrToPixel) of the mask's colour when there is a mask. Whole rows at a
// time, each pixel by one load where the rows lie in the file as they are.
void RowWords(const RowSource& Image, const RowSource* Mask, std::int32_t R, std::uint16_t* Words) {
  const std::int32_t n = Image.Width;
  if (Image.Grid == nullptr && (Mask == nullptr || Mask->Grid == nullptr)) {
    const std::uint8_t* image = Image.Direct.Row(Image.Bytes, R);
    const std::int32_t imageStep = Image.Direct.Step;
    // The last pixel's fourth byte may lie behind the file's end: read by its three bytes.
    const std::int32_t last = n - 1;
    if (Mask == nullptr) {
      for (std::int32_t x = 0; x < last; ++x)
        Words[x] = BgrBitsToPixel(Load4(image + x * imageStep));
      Words[last] = BgrBitsToPixel(Load3(image + last * imageStep));
      return;
    }
    const std::uint8_t* mask = Mask->Direct.Row(Mask->Bytes, R);
    const std::int32_t maskStep = Mask->Direct.Step;
    for (std::int32_t x = 0; x < last; ++x) {
      Words[x] = static_cast<std::uint16_t>(BgrBitsToPixel(Load4(image + x * imageStep)) |
                                            MaskBitsToFlag(Load4(mask + x * maskStep)));
    }
    Words[last] = static_cast<std::uint16_t>(BgrBitsToPixel(Load3(image + last * imageStep)) |
                                             MaskBitsToFlag(Load3(mask + last * maskStep)));
    return;
  }
  // A picture with a colour table, read into its grid.
  const auto colour = [&](const RowSource& Source, std::int32_t X) {
    if (Source.Grid != nullptr) return Source.Grid->Row(R)[X];
    const std::uint8_t* p = Source.Direct.Row(Source.Bytes, R) + X * Source.Direct.Step;
    return BgrPixel{p[0], p[1], p[2]};
  };
  for (std::int32_t x = 0; x < n; ++x) {
    const SpritePixel flag =
        Mask != nullptr ? MaskToFlag(BgrToPixel(colour(*Mask, x))) : SpritePixel{0};
    Words[x] = static_cast<std::uint16_t>(BgrToPixel(colour(Image, x)) | flag);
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

// The frame's rows, top row first, as row records appended to Out; the rows without pixels
// above the first and below the last row with pixels are left out. Fills Left, Top, Right,
// Bottom and DataSize as EncodePictures does.
void EncodeRows(RowSource& Image, RowSource* Mask, FrameStreamBuffers& Buffers, SpriteFrame& Frame,
                FrameOutput& Out) {
  const std::int32_t n = Frame.Width;
  OutOfMemoryAsError([&] {
    if (Buffers.Words.size() < static_cast<std::size_t>(n)) Buffers.Words.resize(n);
    const std::size_t record = RowHeaderSize + 2 * static_cast<std::size_t>(n);
    if (Buffers.Record.size() < record) Buffers.Record.resize(record);
  });
  std::uint16_t* const words = Buffers.Words.data();
  std::uint8_t* const record = Buffers.Record.data();
  std::int32_t top = -1;          // the first row with pixels, once found
  std::int32_t pendingEmpty = 0;  // rows without pixels since the last one with pixels
  std::int32_t bottom = 0;
  std::int64_t dataSize = FrameTrailerSize;
  for (std::int32_t y = 0; y < Frame.Height; ++y) {
    const std::int32_t r = Frame.Height - 1 - y;
    Image.LoadRow(r);
    if (Mask != nullptr) Mask->LoadRow(r);
    RowWords(Image, Mask, r, words);
    // A position is transparent when its image colour is the key colour and its mask black:
    // exactly when its word, flag included, is the key colour. The transparent positions at
    // either end are skipped four words at a time while they last.
    std::int32_t first = 0;
    while (first + 4 <= n && FourKeyColours(words + first)) first += 4;
    while (first < n && words[first] == KeyColour) ++first;
    // More leading transparent positions than an Offset can count, also in a row of none.
    if (first > MaxLeadingTransparent) Raise(ErrOverflow);
    if (first == n) {
      ++pendingEmpty;
      continue;
    }
    std::int32_t end = n;
    while (end - 4 >= first && FourKeyColours(words + end - 4)) end -= 4;
    while (words[end - 1] == KeyColour) --end;
    if (first < Frame.Left) Frame.Left = first;
    if (end > Frame.Right) Frame.Right = end;
    if (top < 0) {
      top = y;
      pendingEmpty = 0;
    }
    // The rows without pixels between two with pixels: Offset twice the width, Length 0.
    PutInt32(record, 2 * n);
    PutInt32(record + 4, 0);
    for (; pendingEmpty > 0; --pendingEmpty) {
      Out.Append({record, RowHeaderSize});
      dataSize += RowHeaderSize;
    }
    PutInt32(record, 2 * first);
    PutInt32(record + 4, 2 * (end - first));
    std::uint8_t* out = record + RowHeaderSize;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out, words + first, 2 * static_cast<std::size_t>(end - first));
    } else {
      for (std::int32_t x = first; x < end; ++x, out += 2) {
        out[0] = static_cast<std::uint8_t>(words[x]);
        out[1] = static_cast<std::uint8_t>(words[x] >> 8);
      }
    }
    const auto size = static_cast<std::size_t>(RowHeaderSize + 2 * (end - first));
    Out.Append({record, size});
    dataSize += static_cast<std::int64_t>(size);
    bottom = y + 1;
  }
  if (top < 0) {
    // No row holds a pixel: Top and Bottom both stand at the picture's height.
    Frame.Top = Frame.Height;
    Frame.Bottom = Frame.Height;
  } else {
    Frame.Top = top;
    Frame.Bottom = bottom;
  }
  if (dataSize > std::numeric_limits<std::int32_t>::max()) Raise(ErrOverflow);
  Frame.DataSize = static_cast<std::int32_t>(dataSize);
}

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

std::int32_t EncodeFrameInto(const std::string& ImagePath, const std::string& MaskPath,
                             FrameStreamBuffers& Buffers, FrameOutput& Out) {
  try {
    return OutOfMemoryAsError(
        [&] {
          // As EncodeFrame: the mask is read when a plain file of that name exists.
          const bool maskExists = IsPlainFile(MaskPath);
          std::optional<FileReader> imageFile;
          std::optional<FileReader> maskFile;
          RowSource image = ReadRowSource(ImagePath, imageFile, Buffers.ImageBytes, Buffers.Image);
          RowSource mask;
          if (maskExists) {
            mask = ReadRowSource(MaskPath, maskFile, Buffers.MaskBytes, Buffers.Mask);
            if (mask.Width != image.Width || mask.Height != image.Height) Raise(ErrMaskMismatch);
          }
          SpriteFrame frame;  // LeadBytes and Trailer zero
          frame.Width = image.Width;
          frame.Height = image.Height;
          frame.Marker = EncodedFrameMarker;
          frame.Left = frame.Width;
          frame.Right = 0;
          const std::int64_t start = Out.Position();
          Out.Append(FrameHeaderBytes(frame));  // a placeholder until the rows are known
          EncodeRows(image, maskExists ? &mask : nullptr, Buffers, frame, Out);
          CloseBitmap(*imageFile, ImagePath);
          if (maskExists) CloseBitmap(*maskFile, MaskPath);
          Out.Append(frame.Trailer);
          Out.Overwrite(start, FrameHeaderBytes(frame));
          return frame.DataSize;
        },
        ImagePath);
  } catch (ConverterError& error) {
    // A failure that names no file concerns the image being imported.
    if (error.Source == AppTitle) error.Source = ImagePath;
    throw;
  }
}

}  // namespace palimor
