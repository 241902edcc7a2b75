#include "picture/FrameEncoder.h"

#include <limits>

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
          // The mask is optional: it is read when a plain file of that name exists.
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
