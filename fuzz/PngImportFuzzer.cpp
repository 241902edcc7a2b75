// libFuzzer target: the import of pairs with PNG pictures through what the import command
// runs, PairEncoder's Open, Encode and Finish (PngDecoder reading each PNG through the file
// layer's FileReader, its rows part by part, on the worker for pairs of 128 KiB of rows and
// more), on files made from the input and written to a scratch folder in memory. The
// reference is ReferenceReadPng (libpng's own transformations) and the colour reduction of
// Pixels.h: a pair must be refused when the reference refuses one of its files (with the
// number and the file of one such refusal, or 515 for sides that differ), else give the frame
// of its colours reduced to sprite words, and that frame, exported back, the bitmaps of those
// words (for pairs of up to 65 536 cells). A ConverterError anywhere else, any other
// exception, a crash or a sanitizer report is a finding.
//
// The input: a control byte, two bytes of the split, then the bytes.
//   control bits 0-1  the mask: 0 none; 1 the image's file again; 2 the bytes split at
//                     (byte 1 | byte 2 << 8) modulo their count plus one, the image in front;
//                     3 a BMP of the image's sides (white, its top row black).
//           bit 2     every chunk's CRC made right, so that a change reaches the chunk's
//                     reader.
//           bit 3     each PNG built here from the bytes: the 13 bytes of IHDR's data, a
//                     count byte and that many PLTE entries of 3 bytes, a count byte and that
//                     many tRNS bytes (none for 0), then the stored rows (filter bytes
//                     included), deflated into one IDAT: the changes reach the rows.
//           bit 4     a second pair, opened while the first is converted: the mask as the
//                     image and the image as the mask, or the image again without a mask.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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
#include "support/PngBytes.h"
#include "support/PngReference.h"

namespace palimor::fuzz {
namespace {

// The most cells of a picture an input may claim: a few bytes of deflated rows may hold a
// million of them, which the reader allows; larger ones are left out, so that no input
// takes long.
constexpr std::int64_t MostCells = std::int64_t{1} << 20;

// The most cells of a pair whose frame is exported back (see ImportFuzzer).
constexpr std::int64_t MostCellsExportedBack = std::int64_t{1} << 16;

// The PNG of bit 3: IHDR, PLTE and tRNS from the bytes, the rest deflated into one IDAT.
Bytes BuiltPng(std::span<const std::uint8_t> Input) {
  std::vector<test::PngChunk> chunks;
  std::size_t at = std::min<std::size_t>(13, Input.size());
  chunks.push_back({"IHDR", Bytes(Input.begin(), Input.begin() + at)});
  const auto counted = [&](const char* Type, std::size_t Unit) {
    if (at >= Input.size()) return;
    const std::size_t wanted = Input[at++] * Unit;
    const std::size_t count = std::min(wanted, Input.size() - at);
    if (count > 0) chunks.push_back({Type, Bytes(Input.begin() + at, Input.begin() + at + count)});
    at += count;
  };
  counted("PLTE", 3);
  counted("tRNS", 1);
  const std::span<const std::uint8_t> rows = Input.subspan(at);
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  Bytes idat(size);
  compress(idat.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
  idat.resize(size);
  chunks.push_back({"IDAT", std::move(idat)});
  chunks.push_back({"IEND", {}});
  return test::PngFileOf(chunks);
}

// The cells that the IHDR of File claims, 0 when it claims none that can be read (a side
// above 32767 is refused before any row).
std::int64_t ClaimedCells(const Bytes& File) {
  if (File.size() < 24) return 0;
  const std::int64_t width = test::BigEndian32(File.data() + 16);
  const std::int64_t height = test::BigEndian32(File.data() + 20);
  return width > MaxCount || height > MaxCount ? 0 : width * height;
}

// The BMP of control 3: white, its top row black, of the image's sides (1 x 1 when the image
// has none).
Bytes SidesBitmap(const BitmapImage& Image) {
  BitmapImage mask;
  const std::int32_t width = std::max(Image.Header.biWidth, 1);
  const std::int32_t height = std::max(Image.Header.biHeight, 1);
  mask.Header = MakeBitmapHeader(width, height);
  mask.Grid.assign(static_cast<std::size_t>(width) * height, WhiteBgr);
  std::fill_n(mask.Row(height - 1), width, BlackBgr);
  Bytes file;
  SerializeBitmap(mask, file);
  return file;
}

// What the reference gives for one picture.
struct Reading {
  BitmapImage Picture;
  std::optional<ConverterError> Failure;
};

void ReadAsReference(const Bytes& File, const std::string& Path, bool Mask, Reading& Into) {
  Into.Picture.Header = BitmapHeader{};
  if (Path.ends_with(".bmp")) {
    Into.Failure.reset();
    ParseBitmapFile(File, Path, Into.Picture);
    return;
  }
  Into.Failure = test::ReferenceReadPng(File, Path, Mask, Into.Picture);
}

// What a pair must give: taken with Run.Words (Run.Taken), or refused with one of Refusals:
// the refusal of either file (a PNG's rows are read part by part, the image's and the mask's
// in turns, so that either may fail first), or 515 when both tell their sides and these
// differ.
void Expectation(const Reading& Image, const Reading* Mask, PairRun& Run,
                 std::vector<ConverterError>& Refusals) {
  Refusals.clear();
  if (Image.Failure) Refusals.push_back(*Image.Failure);
  if (Mask != nullptr && Mask->Failure) Refusals.push_back(*Mask->Failure);
  const BitmapHeader& image = Image.Picture.Header;
  if (Mask != nullptr && image.biWidth > 0 && Mask->Picture.Header.biWidth > 0 &&
      (Mask->Picture.Header.biWidth != image.biWidth ||
       Mask->Picture.Header.biHeight != image.biHeight)) {
    Refusals.emplace_back(ErrMaskMismatch, Run.ImagePath, StandardText(ErrMaskMismatch));
  }
  if (!Refusals.empty()) return;
  ReducedWords(Image.Picture, Mask != nullptr ? &Mask->Picture : nullptr, Run.Words);
  if (RowTooLongForOffset(Run.Words)) {
    Refusals.emplace_back(ErrOverflow, Run.ImagePath, StandardText(ErrOverflow));
    return;
  }
  Run.Taken = true;
}

void Check(const PairRun& Run, const std::vector<ConverterError>& Refusals,
           BitmapPieceBuffers& Buffers) {
  const PairRun& run = Run;
  if (run.Taken) {
    const bool small = std::int64_t{run.Words.Width} * run.Words.Height <= MostCellsExportedBack;
    CheckPair(run, small ? ExportBack::Yes : ExportBack::No, Buffers);
    return;
  }
  Expect(run.Failure.has_value(), "the import took a pair that it must refuse");
  const bool expected =
      std::any_of(Refusals.begin(), Refusals.end(), [&](const ConverterError& refusal) {
        return refusal.Number == run.Failure->Number && refusal.Source == run.Failure->Source;
      });
  if (!expected) {
    std::fprintf(stderr, "refused with #%d %s: %s\n", run.Failure->Number,
                 run.Failure->Source.c_str(), run.Failure->Description.c_str());
    for (const ConverterError& refusal : Refusals) {
      std::fprintf(stderr, "expected #%d %s: %s\n", refusal.Number, refusal.Source.c_str(),
                   refusal.Description.c_str());
    }
    Finding("the import refused a pair with another failure");
  }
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
  const auto made = [&](std::span<const std::uint8_t> Bytes) {
    fuzz::Bytes file = control & 8 ? BuiltPng(Bytes) : fuzz::Bytes(Bytes.begin(), Bytes.end());
    if (control & 4) test::FixPngCrcs(file);
    return file;
  };
  Bytes image;
  std::optional<Bytes> mask;
  if (maskForm == 2) {
    const std::size_t split = (Data[1] | (Data[2] << 8)) % (rest.size() + 1);
    image = made(rest.first(split));
    mask = made(rest.subspan(split));
  } else {
    image = made(rest);
    if (maskForm == 1) mask = image;
  }
  if (ClaimedCells(image) > MostCells || (mask && ClaimedCells(*mask) > MostCells)) return 0;

  const std::string& folder = ScratchFolder();
  const std::string imagePath = folder + "Units-000.img.png";
  const std::string maskPath = folder + (maskForm == 3 ? "Units-000.msk.bmp" : "Units-000.msk.png");
  const std::string noMaskPath = folder + "Units-001.msk.png";  // never written
  static Reading imageRead;
  static Reading maskRead;
  ReadAsReference(image, imagePath, false, imageRead);
  if (maskForm == 3) mask = SidesBitmap(imageRead.Picture);
  RemoveFile(folder + "Units-000.msk.png");
  RemoveFile(folder + "Units-000.msk.bmp");
  WriteFile(imagePath, image);
  if (mask) {
    WriteFile(maskPath, *mask);
    ReadAsReference(*mask, maskPath, true, maskRead);
  }
  // Reused from input to input, as the import reuses them from pair to pair.
  static PairEncoder encoder;
  static BitmapPieceBuffers buffers;
  static std::array<PairRun, 2> runs;
  static std::array<std::vector<ConverterError>, 2> refusals;
  const std::span<PairRun> pairs(runs.data(), control & 0x10 ? 2 : 1);
  pairs[0].Reset(imagePath, mask ? maskPath : noMaskPath);
  Expectation(imageRead, mask ? &maskRead : nullptr, pairs[0], refusals[0]);
  if (pairs.size() == 2 && mask) {
    // The mask's file as the image and the image's as the mask: each read in the other role.
    static Reading asImage;
    static Reading asMask;
    ReadAsReference(*mask, maskPath, false, asImage);
    ReadAsReference(image, imagePath, true, asMask);
    pairs[1].Reset(maskPath, imagePath);
    Expectation(asImage, &asMask, pairs[1], refusals[1]);
  } else if (pairs.size() == 2) {
    pairs[1].Reset(imagePath, noMaskPath);
    Expectation(imageRead, nullptr, pairs[1], refusals[1]);
  }
  EncodeAsTheImport(pairs, encoder);
  for (std::size_t i = 0; i < pairs.size(); ++i) Check(pairs[i], refusals[i], buffers);
  return 0;
}
