// From an image bitmap and its optional mask bitmap to a new sprite frame. The import uses
// PairEncoder; EncodeFrameInto is one pair through it, and EncodePictures the same encoding
// of pictures in memory, for tests and tools.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "picture/BitmapFile.h"
#include "sprite/SpriteFile.h"

namespace palimor {

// The frame of a picture in memory, as the import encodes the 24-bit bitmap files that hold
// Image and Mask (SerializeBitmap), or, for a picture with AlphaZero, a bitmap with alpha;
// Mask is null when there is no mask (all black then).
// Raises 515 when the mask's size differs from the image's, and 6 when more than 16383
// transparent positions lie in front of a row's first pixel, Source the program's title; 9
// or 6 for a picture whose grid disagrees with its header or whose side is out of range.
SpriteFrame EncodePictures(const BitmapImage& Image, const BitmapImage* Mask);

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

// Encodes image and mask bitmaps into frames, one pair after another, straight from the
// bitmaps' bytes into the bytes that SerializeSpriteFile writes for the frame. The rows are read at
// most 256 KiB of each bitmap at a time. A pair of 128 KiB of rows and more is cut into an even
// number of parts that the worker thread and the caller's thread take in turns, each reading its
// part and converting it into row records on its own; the caller's thread hands the records on in
// the order of the rows. Smaller pairs are read and converted on the caller's thread alone. Every
// file operation but those reads stays on the caller's thread. A picture whose name ends in
// ".png" (any letter case) is a PNG, decoded by PngDecoder into 3-byte pixels as its parts need
// them (PngReader.h, which gives its failures and its alpha rule); the parts of a large pair
// with a PNG go in order, the worker reading one picture's rows of a part while the caller's
// thread converts the part before and reads the other picture's rows. A pair goes through Open, Encode and
// Finish, in that order, and the next pair's Open may come between the Encode and the Finish of the
// one before: the worker then reads and converts the first part of the new pair while the caller's
// thread completes the one before.
class PairEncoder {
 public:
  PairEncoder();
  PairEncoder(const PairEncoder&) = delete;
  PairEncoder& operator=(const PairEncoder&) = delete;
  ~PairEncoder();  // waits for a part still being read or converted

  // Opens the image bitmap at ImagePath and, when a plain file of that name exists, the
  // mask bitmap at MaskPath, tests their headers (a bitmap with a colour table is read
  // whole then, and the rows of one whose header declares an alpha mask are read up to the
  // first alpha that is not 0, to find out whether alpha counts) and gives the worker its
  // first part, when the pair is shared with it.
  // A failure whose Source is the program's title gets ImagePath as Source: 515 "Image and
  // mask dimensions don't match", and the file layer's failure when it cannot tell whether
  // the mask is there; the failures of the bitmaps (ParseBitmapFile's, and the file layer's)
  // name the file that failed. The pair is dropped then. An earlier pair waiting for its
  // Finish keeps waiting, whatever happens here.
  void Open(const std::string& ImagePath, const std::string& MaskPath);

  // Encodes the pair opened last into Out, once the pair before has had its Finish: a
  // placeholder header, then the row records, top row first, as each part is converted; the
  // records of the last part may be left for Finish. The pair's files are closed when it
  // returns. Raises 6 for a row with more than 16383 transparent positions in front, Source
  // the image's path, and the file layer's failures of reading the rows, Source the bitmap's
  // path; Out then holds a part of the frame, and the pair is dropped.
  void Encode(FrameOutput& Out);

  // Completes the pair that Encode gave Out: its last row records, the Trailer, and the
  // header in place. Returns its DataSize; raises 6 when that exceeds an int32.
  std::int32_t Finish();

 private:
  struct Pipeline;
  std::unique_ptr<Pipeline> Self;
};

// One pair through Open, Encode and Finish: its frame appended to Out as SerializeSpriteFile
// writes it. Returns its DataSize. Failures as those of the three; after one, Out holds a
// part of the frame.
std::int32_t EncodeFrameInto(const std::string& ImagePath, const std::string& MaskPath,
                             PairEncoder& Encoder, FrameOutput& Out);

}  // namespace palimor
