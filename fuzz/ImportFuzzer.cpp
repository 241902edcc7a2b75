// libFuzzer target: the import of image/mask pairs through what the import command runs,
// PairEncoder's Open, Encode and Finish (reading each bitmap through the file layer's
// FileReader, its headers by LocateDirectRows, a bitmap with a colour table by
// ParseBitmapFile), on bitmap files made from the input and written to a scratch folder in
// memory. The reference is ParseBitmapFile on the same bytes and the colour reduction of
// Pixels.h: a pair that it refuses must be refused with the same failure (number, file and
// text); a pair that it reads must give the frame of its colours reduced to sprite words, and
// that frame, exported back, the bitmaps of those words (for pairs of up to
// MostCellsExportedBack cells). A ConverterError anywhere else, any
// other exception, a crash or a sanitizer report is a finding.
//
// The input: a control byte, two bytes of the split, then the bitmap's bytes.
//   control bits 0-1  the mask: 0 none; 1 the image with every byte from 54 on XOR the
//                     flip (bits 5-7); 2 the bytes split at (byte 1 | byte 2 << 8) modulo
//                     their count plus one, the image in front; 3 the image's own bytes.
//           bits 2-3  0, or each bitmap lengthened to where its rows end, at most to 70 000,
//                     150 000 or 620 000 bytes, by repeating its bytes from bfOffBits on,
//                     bfSize set to match: the sizes at which the import reads a bitmap in
//                     parts and shares the pair's parts with the worker.
//           bit 4     a second pair, opened while the first is converted: the mask as the
//                     image and the image as the mask, or the image again without a mask.
//           bits 5-7  the flip: 0xFF, 0x80, 0x08, 0x07, 0x01, 0xF8, 0x7F or 0x10.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "common/ConverterError.h"
#include "picture/BitmapFile.h"
#include "picture/FrameDecoder.h"
#include "picture/FrameEncoder.h"
#include "picture/Pixels.h"

namespace palimor::fuzz {
namespace {

constexpr std::array<std::size_t, 4> GrownLengths = {0, 70000, 150000, 620000};
constexpr std::array<std::uint8_t, 8> Flips = {0xFF, 0x80, 0x08, 0x07, 0x01, 0xF8, 0x7F, 0x10};

// The most cells of a bitmap with a colour table (read whole into a grid, first by the
// reference and then by the import): a few bytes of run-length stream may claim a million
// cells, which the reader allows, and a 1-bit picture eight cells a byte. Larger ones are
// left out, so that no input takes long; a bitmap whose rows are taken from the file as
// they lie has no more cells than its bytes allow.
constexpr std::int64_t MostTableCells = std::int64_t{1} << 16;

// The most cells of a pair whose frame is exported back. The export of larger frames (in
// pieces, on the worker) is ExportFuzzer's; here it would take a large part of the time of
// every large pair, whose frame is checked byte by byte all the same.
constexpr std::int64_t MostCellsExportedBack = std::int64_t{1} << 16;

// Where the rows of a bitmap end by its headers, were they stored uncompressed: bfOffBits
// (at least 54) and the rows' bytes; 0 for headers that tell no sides.
std::int64_t RowsEnd(const Bytes& File) {
  if (File.size() < 30) return 0;
  const auto uint16At = [&](std::size_t At) { return File[At] | (File[At + 1] << 8); };
  const bool core = Int32At(File, 14) == 12;  // the OS/2 header's 16-bit fields
  const std::int64_t width = core ? uint16At(18) : Int32At(File, 18);
  const std::int64_t height = core ? uint16At(20) : std::abs(std::int64_t{Int32At(File, 22)});
  const std::int64_t bits = uint16At(core ? 24 : 28);
  if (width < 1 || width > MaxCount || height > MaxCount || bits < 1 || bits > 32) return 0;
  return std::max<std::int64_t>(Int32At(File, 10), 54) + (bits * width + 31) / 32 * 4 * height;
}

// Lengthens File to where its rows end, at most to Most bytes, by repeating its bytes from
// bfOffBits (or the last byte) on, and sets bfSize to the new length.
void Grow(Bytes& File, std::size_t Most) {
  const std::size_t original = File.size();
  const auto length = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(Most), RowsEnd(File)));
  if (original < 30 || original >= length) return;
  const auto from = static_cast<std::size_t>(
      std::clamp<std::int64_t>(Int32At(File, 10), 0, static_cast<std::int64_t>(original) - 1));
  File.resize(length);
  // The bytes from `from` on repeat with the period original - from: each copy doubles them.
  for (std::size_t at = original; at < length;) {
    const std::size_t count = std::min(at - from, length - at);
    std::memcpy(File.data() + at, File.data() + from, count);
    at += count;
  }
  PutInt32At(File, 2, static_cast<std::int32_t>(length));
}

// Whether the headers of File claim more cells than an input may take: a picture with a
// colour table of more than MostTableCells. False for headers that are refused, before
// any grid is sized.
bool TooManyCells(const Bytes& File) {
  BitmapHeader header;
  DirectRows rows;
  try {
    if (LocateDirectRows(File, static_cast<std::int64_t>(File.size()), "claim.bmp", header, rows)) {
      return false;
    }
  } catch (const ConverterError&) {
    return false;
  }
  return std::int64_t{header.biWidth} * header.biHeight > MostTableCells;
}

// What the import must give for the pair of Image and (when not null) Mask: the failure of
// the first of them that ParseBitmapFile refuses, 515 for sides that differ, 6 for a row
// with more positions without pixels in front than an Offset counts; else the words.
void Expectation(const Bytes& Image, const Bytes* Mask, PairRun& Pair) {
  static BitmapImage image;
  static BitmapImage mask;
  try {
    ParseBitmapFile(Image, Pair.ImagePath, image);
    if (Mask != nullptr) {
      ParseBitmapFile(*Mask, Pair.MaskPath, mask);
      Expect(mask.Grid.size() == static_cast<std::size_t>(mask.Header.biWidth) *
                                     static_cast<std::size_t>(mask.Header.biHeight),
             "a mask read with another count of cells than its sides");
    }
  } catch (const ConverterError& failure) {
    Pair.ExpectedFailure = failure;
    return;
  }
  if (Mask != nullptr && (mask.Header.biWidth != image.Header.biWidth ||
                          mask.Header.biHeight != image.Header.biHeight)) {
    Pair.ExpectedFailure =
        ConverterError(ErrMaskMismatch, Pair.ImagePath, StandardText(ErrMaskMismatch));
    return;
  }
  ReducedWords(image, Mask != nullptr ? &mask : nullptr, Pair.Words);
  if (RowTooLongForOffset(Pair.Words)) {
    Pair.ExpectedFailure = ConverterError(ErrOverflow, Pair.ImagePath, StandardText(ErrOverflow));
    return;
  }
  Pair.Taken = true;
}

}  // namespace
}  // namespace palimor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace palimor;
  using namespace palimor::fuzz;
  if (Size < 3) return 0;
  const std::uint8_t control = Data[0];
  const std::span<const std::uint8_t> rest(Data + 3, Size - 3);
  const int maskForm = control & 3;
  const std::size_t grown = GrownLengths[(control >> 2) & 3];
  Bytes image(rest.begin(), rest.end());
  std::optional<Bytes> mask;
  if (maskForm == 2) {
    const std::size_t split = (Data[1] | (Data[2] << 8)) % (rest.size() + 1);
    image.resize(split);
    mask.emplace(rest.begin() + static_cast<std::ptrdiff_t>(split), rest.end());
    Grow(*mask, grown);
  }
  Grow(image, grown);
  if (maskForm == 1) {
    mask = image;
    const std::uint8_t flip = Flips[control >> 5];
    for (std::size_t at = 54; at < mask->size(); ++at) (*mask)[at] ^= flip;
  } else if (maskForm == 3) {
    mask = image;
  }
  if (TooManyCells(image) || (mask && TooManyCells(*mask))) return 0;

  const std::string& folder = ScratchFolder();
  const std::string imagePath = folder + "Units-000.img.bmp";
  const std::string maskPath = folder + "Units-000.msk.bmp";
  const std::string noMaskPath = folder + "Units-001.msk.bmp";  // never written
  WriteFile(imagePath, image);
  if (mask) {
    WriteFile(maskPath, *mask);
  } else {
    RemoveFile(maskPath);
  }
  // Reused from input to input, as the import reuses them from pair to pair (and the
  // export its buffers from frame to frame).
  static PairEncoder encoder;
  static BitmapPieceBuffers buffers;
  static std::array<PairRun, 2> runs;
  const std::span<PairRun> pairs(runs.data(), control & 0x10 ? 2 : 1);
  pairs[0].Reset(imagePath, mask ? maskPath : noMaskPath);
  Expectation(image, mask ? &*mask : nullptr, pairs[0]);
  if (pairs.size() == 2 && mask) {
    pairs[1].Reset(maskPath, imagePath);
    Expectation(*mask, &image, pairs[1]);
  } else if (pairs.size() == 2) {
    pairs[1].Reset(imagePath, noMaskPath);
    Expectation(image, nullptr, pairs[1]);
  }
  EncodeAsTheImport(pairs, encoder);
  for (const PairRun& pair : pairs) {
    const bool small = std::int64_t{pair.Words.Width} * pair.Words.Height <= MostCellsExportedBack;
    CheckPair(pair, small ? ExportBack::Yes : ExportBack::No, buffers);
  }
  return 0;
}
