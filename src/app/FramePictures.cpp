#include "app/FramePictures.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>

#include "common/ConverterError.h"
#include "picture/Pixels.h"
#include "sprite/SpriteWriter.h"

namespace palimor {

namespace {

// The one of Side positions that sample T of Count takes (Count at most Side).
std::int32_t Sampled(std::int32_t T, std::int32_t Count, std::int32_t Side) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(T) * Side / Count);
}

QImage NewPicture(QSize Size, QImage::Format Format) {
  QImage picture(Size, Format);
  if (picture.isNull()) Raise(ErrOutOfMemory);  // QImage gives a null image when out of memory
  return picture;
}

// Gives Take each row of one bitmap of Frame, as its file holds it (bottom row first, Width x 3
// bytes of Blue, Green, Red), with the frame row it shows. First is piece 0 of the image
// bitmap, already decoded with the frame's check; every other piece is decoded here.
template <typename RowWork>
void ForEachBitmapRow(const SpriteFrameView& Frame, FrameDecodeBuffers& Buffers, bool IsMask,
                      std::span<const std::uint8_t> First, RowWork&& Take) {
  const auto stride = static_cast<std::size_t>(RowStride(Frame.Width));
  const std::int32_t pieces = BitmapPieceCount(Frame.Width, Frame.Height);
  std::int32_t y = Frame.Height;
  for (std::int32_t i = 0; i < pieces; ++i) {
    const std::span<const std::uint8_t> piece =
        i == 0 && !IsMask ? First
                          : DecodeBitmapPiece(Frame, Buffers.Table, IsMask, i, Buffers.Piece);
    // Piece 0 starts with the bitmap's header; a row never spans two pieces.
    for (std::size_t at = i == 0 ? BitmapHeaderSize : 0; at + stride <= piece.size();
         at += stride) {
      Take(--y, piece.data() + at);
    }
  }
}

BgrPixel BgrAt(const std::uint8_t* Row, std::int32_t Column) {
  const std::uint8_t* p = Row + 3 * static_cast<std::size_t>(Column);
  return BgrPixel{p[0], p[1], p[2]};
}

// Which frame column each picture column samples, and which picture row each frame row
// fills (-1 where none).
void MapSamples(const SpriteFrameView& Frame, QSize Size, FrameDecodeBuffers& Buffers) {
  Buffers.Columns.resize(static_cast<std::size_t>(Size.width()));
  for (std::int32_t x = 0; x < Size.width(); ++x) {
    Buffers.Columns[static_cast<std::size_t>(x)] = Sampled(x, Size.width(), Frame.Width);
  }
  Buffers.Rows.assign(static_cast<std::size_t>(Frame.Height), -1);
  for (std::int32_t y = 0; y < Size.height(); ++y) {
    Buffers.Rows[static_cast<std::size_t>(Sampled(y, Size.height(), Frame.Height))] = y;
  }
}

// The digest of a frame's bytes: the library's hash of byte strings, kept only while the
// program runs.
std::size_t DigestOf(const SpriteFrameView& Frame) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(Frame.Bytes.data()), Frame.Bytes.size()));
}

}  // namespace

std::shared_ptr<const SpriteSnapshot> LoadSpriteSnapshot(const std::string& Path) {
  auto snapshot = std::make_shared<SpriteSnapshot>();
  snapshot->Path = Path;
  ReadSpriteFileInParts(Path, [&](const SpriteFrameView& Frame, std::int64_t Position) {
    snapshot->Frames.push_back(
        SnapshotFrame{Frame.Width, Frame.Height, Position, Frame.Bytes.size(), DigestOf(Frame)});
  });
  return snapshot;
}

std::optional<SpriteFrameView> ReadSnapshotFrame(const SpriteSnapshot& File, std::size_t Frame,
                                                 std::vector<std::uint8_t>& Into) {
  const SnapshotFrame& frame = File.Frames.at(Frame);
  Into.resize(frame.Size);
  try {
    ReadSpriteFileRange(File.Path, frame.Position, Into);
    const SpriteFrameView view = ParseSpriteFrameView(Into, File.Path);
    if (view.Bytes.size() == frame.Size && DigestOf(view) == frame.Digest) return view;
  } catch (const ConverterError&) {
    // The file has changed since (or cannot be read now): the same as other bytes.
  }
  return std::nullopt;
}

SpriteFrameView ViewOfFrameRecord(const SpriteFrame& Frame, std::vector<std::uint8_t>& Into) {
  SpriteFile file;
  file.Frames.push_back(Frame);
  file.Header.FrameTableStart = SpriteHeaderSize;
  file.Header.FrameDataStart = SpriteHeaderSize + 2 * 4;  // the table's two entries
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  Into = SerializeSpriteFile(file);
  return ParseSpriteFileView(Into, AppTitle).Frames.front();
}

bool SameFrameBytes(const SpriteSnapshot& A, const SpriteSnapshot& B, std::size_t Frame) {
  if (Frame >= A.Frames.size() || Frame >= B.Frames.size()) return false;
  const SnapshotFrame& a = A.Frames[Frame];
  const SnapshotFrame& b = B.Frames[Frame];
  return a.Size == b.Size && a.Digest == b.Digest;
}

QSize ThumbnailSize(std::int32_t Width, std::int32_t Height) {
  if (Width <= ThumbnailSide && Height <= ThumbnailSide) return QSize(Width, Height);
  const std::int32_t longer = std::max(Width, Height);
  const auto scaled = [&](std::int32_t Side) {
    return std::max<std::int32_t>(1, Sampled(Side, longer, ThumbnailSide));
  };
  return QSize(scaled(Width), scaled(Height));
}

QSize ShownSize(std::int32_t Width, std::int32_t Height) {
  if (static_cast<std::int64_t>(Width) * Height <= MaxShownPixels) return QSize(Width, Height);
  return ThumbnailSize(Width, Height);
}

FramePicture DecodeFramePicture(const SpriteFrameView& Frame, PictureSize Size, WithMask Mask,
                                FrameDecodeBuffers& Buffers) {
  const std::span<const std::uint8_t> first =
      CheckFrameAndDecodeFirstPiece(Frame, Buffers.Table, Buffers.Piece);
  const QSize size = Size == PictureSize::Thumbnail ? ThumbnailSize(Frame.Width, Frame.Height)
                                                    : ShownSize(Frame.Width, Frame.Height);
  FramePicture picture;
  OutOfMemoryAsError([&] {
    MapSamples(Frame, size, Buffers);
    picture.Image = NewPicture(size, QImage::Format_ARGB32);
    if (Mask == WithMask::Yes) picture.Mask = NewPicture(size, QImage::Format_Grayscale8);
  });
  const auto columns = std::span<const std::int32_t>(Buffers.Columns);
  ForEachBitmapRow(Frame, Buffers, false, first, [&](std::int32_t Y, const std::uint8_t* Row) {
    const std::int32_t into = Buffers.Rows[static_cast<std::size_t>(Y)];
    if (into < 0) return;
    auto* out = reinterpret_cast<QRgb*>(picture.Image.scanLine(into));
    for (std::size_t x = 0; x < columns.size(); ++x) {
      const BgrPixel colour = BgrAt(Row, columns[x]);
      out[x] = qRgb(colour.Red, colour.Green, colour.Blue);
    }
  });
  // The mask's pass: the flag, and the positions without a pixel, which need both bitmaps.
  ForEachBitmapRow(Frame, Buffers, true, {}, [&](std::int32_t Y, const std::uint8_t* Row) {
    const std::int32_t into = Buffers.Rows[static_cast<std::size_t>(Y)];
    if (into < 0) return;
    auto* image = reinterpret_cast<QRgb*>(picture.Image.scanLine(into));
    std::uint8_t* mask = Mask == WithMask::Yes ? picture.Mask.scanLine(into) : nullptr;
    for (std::size_t x = 0; x < columns.size(); ++x) {
      const BgrPixel maskColour = BgrAt(Row, columns[x]);
      const QRgb colour = image[x];
      const BgrPixel imageColour{static_cast<std::uint8_t>(qBlue(colour)),
                                 static_cast<std::uint8_t>(qGreen(colour)),
                                 static_cast<std::uint8_t>(qRed(colour))};
      if (IsTransparent(imageColour, maskColour)) image[x] = colour & RGB_MASK;
      if (mask != nullptr) mask[x] = BgrToPixel(maskColour) != 0 ? 255 : 0;
    }
  });
  return picture;
}

}  // namespace palimor
