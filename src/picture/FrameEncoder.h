// From an image bitmap and its optional mask bitmap to a new sprite frame.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture/BitmapFile.h"
#include "sprite/SpriteFile.h"

namespace palimor {

// One picture row as a stored run: Offset is twice the transparent positions in front of
// the first pixel (twice the row's length when it has none), Length twice the positions
// from the first to the last pixel. Raises 6 when more than 16383 transparent positions lie
// in front of the first pixel. ImageRow and MaskRow have the same length, at least 1 (else
// 9).
FrameRow EncodeRow(std::span<const BgrPixel> ImageRow, std::span<const BgrPixel> MaskRow);

// 10 + the sum over Rows of (8 + Length): the bytes behind a frame's 45-byte header; 6 when
// that does not fit 32 bits.
std::int32_t ComputeDataSize(std::span<const FrameRow> Rows);

// The frame of a picture in memory; Mask is null when there is no mask (all black then).
// Raises 515 when the mask's size differs from the image's, Source the program's title; 9
// or 6 for a picture whose grid disagrees with its header or whose side is out of range.
SpriteFrame EncodePictures(const BitmapImage& Image, const BitmapImage* Mask);

// Buffers that EncodeFrame reuses from call to call.
struct EncoderBuffers {
  std::vector<std::uint8_t> FileBytes;
  BitmapImage Image;
  BitmapImage Mask;
};

// Reads the image bitmap and, when a plain file of that name exists, the mask bitmap, and
// encodes them. A failure whose Source is the program's title gets ImagePath as Source:
// 515 "Image and mask dimensions don't match", 6 for a row too long, and the file layer's
// failure when it cannot tell whether the mask is there; ReadBitmapFile's failures keep the
// path of the file that failed.
SpriteFrame EncodeFrame(const std::string& ImagePath, const std::string& MaskPath,
                        EncoderBuffers& Buffers);

// Where EncodeFrameInto puts a frame's bytes: Append adds at the end, Overwrite replaces
// bytes already given, Position is the count given so far.
class FrameOutput {
 public:
  virtual void Append(std::span<const std::uint8_t> Bytes) = 0;
  virtual void Overwrite(std::int64_t Position, std::span<const std::uint8_t> Bytes) = 0;
  virtual std::int64_t Position() const = 0;

 protected:
  ~FrameOutput() = default;
};

// What EncodeFrameInto reuses from call to call.
struct FrameStreamBuffers {
  std::vector<std::uint8_t> ImageBytes;
  std::vector<std::uint8_t> MaskBytes;
  BitmapImage Image;  // only for bitmaps with a colour table
  BitmapImage Mask;
  std::vector<std::uint16_t> Words;  // one row of sprite pixels
  std::vector<std::uint8_t> Record;  // one row record on its way out
};

// The frame that EncodeFrame gives, as SerializeSpriteFile writes it, appended to Out: a
// placeholder header, each row record as it is encoded straight from the bitmaps' bytes,
// the Trailer, then the header in place. Returns its DataSize. Failures as EncodeFrame's;
// after one, Out holds a part of the frame.
std::int32_t EncodeFrameInto(const std::string& ImagePath, const std::string& MaskPath,
                             FrameStreamBuffers& Buffers, FrameOutput& Out);

}  // namespace palimor
