// What the fuzz targets of the export and the import share: a scratch folder in memory for
// the bitmap files that the import reads, outputs that collect what the export and the import
// give, and the bitmaps and frames that a picture of sprite words must give, built here byte
// by byte, independently of the program's decoder and encoder.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "picture/FrameDecoder.h"
#include "picture/FrameEncoder.h"
#include "picture/Pixels.h"
#include "sprite/SpriteFile.h"
#include "sprite/SpriteReader.h"
#include "support/BitmapEvents.h"

namespace palimor::fuzz {

using Bytes = std::vector<std::uint8_t>;

// A check of a fuzz target failed: the input is a finding. abort gives libFuzzer a crash
// with a stack and the input saved.
[[noreturn]] inline void Finding(const char* What) {
  std::fprintf(stderr, "finding: %s\n", What);
  std::abort();
}

inline void Expect(bool Holds, const char* What) {
  if (!Holds) Finding(What);
}

// Whether two failures are the same to the user: number, file and text.
inline bool SameFailure(const ConverterError& A, const ConverterError& B) {
  return A.Number == B.Number && A.Source == B.Source && A.Description == B.Description;
}

// A folder of this process for the files a target writes, ending in "/": in /dev/shm where
// there is one, so that an input costs no disk writes (PALIMOR_FUZZ_SCRATCH names another
// parent); removed when the process ends normally.
inline const std::string& ScratchFolder() {
  static std::filesystem::path folder;
  static const std::string path = [] {
    const char* chosen = std::getenv("PALIMOR_FUZZ_SCRATCH");
    std::error_code code;
    const std::filesystem::path parent = chosen != nullptr ? std::filesystem::path(chosen)
                                         : std::filesystem::is_directory("/dev/shm", code)
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
    folder = parent / ("palimor-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return folder.string() + "/";
  }();
  return path;
}

inline void WriteFile(const std::string& Path, std::span<const std::uint8_t> Content) {
  std::FILE* file = std::fopen(Path.c_str(), "wb");
  Expect(file != nullptr, "cannot create a scratch file");
  const bool written = std::fwrite(Content.data(), 1, Content.size(), file) == Content.size();
  Expect(std::fclose(file) == 0 && written, "cannot write a scratch file");
}

inline void RemoveFile(const std::string& Path) {
  std::remove(Path.c_str());
}

// A frame's picture as sprite words, top row first: Transparent where a position holds no
// pixel, else the pixel's word (its colour and MaskFlag).
inline constexpr std::int32_t Transparent = -1;

struct WordPicture {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::int32_t> Words;

  // A W x H picture without pixels, in the storage held (the targets reuse their pictures
  // from input to input: a fresh large allocation each time costs more than the checks).
  void Reset(std::int32_t W, std::int32_t H) {
    Width = W;
    Height = H;
    Words.assign(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), Transparent);
  }
  std::int32_t& At(std::int32_t Y, std::int32_t X) {
    return Words[static_cast<std::size_t>(Y) * Width + X];
  }
  std::int32_t At(std::int32_t Y, std::int32_t X) const {
    return Words[static_cast<std::size_t>(Y) * Width + X];
  }
};

// Bytes per bitmap row: 3 per position, padded to a multiple of 4.
inline std::int64_t StrideOf(std::int32_t Width) {
  return (3 * std::int64_t{Width} + 3) / 4 * 4;
}

inline std::int32_t Int32At(std::span<const std::uint8_t> In, std::size_t At) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(In[At]) |
                                   (static_cast<std::uint32_t>(In[At + 1]) << 8) |
                                   (static_cast<std::uint32_t>(In[At + 2]) << 16) |
                                   (static_cast<std::uint32_t>(In[At + 3]) << 24));
}

inline void PutInt32At(Bytes& Out, std::size_t At, std::int32_t Value) {
  const auto bits = static_cast<std::uint32_t>(Value);
  for (std::size_t i = 0; i < 4; ++i) Out[At + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The 54-byte header of the export's 24-bit bitmaps of a Width x Height frame.
inline Bytes BitmapHeaderFor(std::int32_t Width, std::int32_t Height) {
  const std::int64_t rows = StrideOf(Width) * Height;
  Bytes header;
  AppendUInt8(header, 'B');                                        // 0 bfType
  AppendUInt8(header, 'M');                                        //
  AppendInt32(header, static_cast<std::int32_t>(54 + rows));       // 2 bfSize
  AppendInt32(header, 0);                                          // 6 bfReserved
  AppendInt32(header, 54);                                         // 10 bfOffBits
  AppendInt32(header, 40);                                         // 14 biSize
  AppendInt32(header, Width);                                      // 18 biWidth
  AppendInt32(header, Height);                                     // 22 biHeight
  AppendInt16(header, 1);                                          // 26 biPlanes
  AppendInt16(header, 24);                                         // 28 biBitCount
  AppendInt32(header, 0);                                          // 30 biCompression
  AppendInt32(header, static_cast<std::int32_t>(rows));            // 34 biSizeImage
  for (int field = 0; field < 4; ++field) AppendInt32(header, 0);  // 38 to 53
  return header;
}

// The image and the mask bitmap that the export must write for Picture, into Files: the
// header, then the rows bottom row first, each padded with zero bytes; a pixel's colour over
// white (MaskFlag set) or black, the key colour over black where no pixel is. Its stores,
// six for each cell into buffers it has just sized, go unchecked by AddressSanitizer: checked,
// they took half the time of a large frame.
__attribute__((no_sanitize("address"))) inline void ExpectedBitmaps(const WordPicture& Picture,
                                                                    std::array<Bytes, 2>& Files) {
  const std::int64_t stride = StrideOf(Picture.Width);
  const std::int64_t rows = stride * Picture.Height;
  std::array<Bytes, 2>& files = Files;
  const Bytes header = BitmapHeaderFor(Picture.Width, Picture.Height);
  for (Bytes& file : files) {
    file.assign(header.begin(), header.end());  // in the storage held
    file.resize(static_cast<std::size_t>(54 + rows), 0);
  }
  for (std::int32_t r = 0; r < Picture.Height; ++r) {
    const std::int32_t* words =
        Picture.Words.data() + static_cast<std::size_t>(Picture.Height - 1 - r) * Picture.Width;
    std::uint8_t* image = files[0].data() + 54 + r * stride;
    std::uint8_t* mask = files[1].data() + 54 + r * stride;
    for (std::int32_t x = 0; x < Picture.Width; ++x, image += 3, mask += 3) {
      const std::int32_t word = words[x];
      const BgrPixel colour =
          word == Transparent ? KeyColourBgr : PixelToBgr(static_cast<SpritePixel>(word));
      const BgrPixel flag = word != Transparent && (word & MaskFlag) != 0 ? WhiteBgr : BlackBgr;
      image[0] = colour.Blue;
      image[1] = colour.Green;
      image[2] = colour.Red;
      mask[0] = flag.Blue;
      mask[1] = flag.Green;
      mask[2] = flag.Red;
    }
  }
}

// An Offset counts at most this many positions in front of a row's first pixel.
inline constexpr std::int32_t MostLeadingPositions = 16383;

// Whether a row of Picture has more positions without a pixel in front of its first pixel
// (or in all, for a row without one) than an Offset can count: the import refuses it (6).
inline bool RowTooLongForOffset(const WordPicture& Picture) {
  if (Picture.Width <= MostLeadingPositions) return false;
  for (std::int32_t y = 0; y < Picture.Height; ++y) {
    std::int32_t first = 0;
    while (first < Picture.Width && Picture.At(y, first) == Transparent) ++first;
    if (first > MostLeadingPositions) return true;
  }
  return false;
}

// The frame that the import must write for Picture, into Frame, as it lies in a sprite
// file: zero
// LeadBytes, the sides, the box of the positions with pixels (Left and Right, Top and
// Bottom; Width, 0, Height and Height when there is none), marker 253, DataSize, a row
// record for each frame row from Top to Bottom - 1 (Offset twice the positions in front of
// its first pixel and Length twice those from it to its last pixel, the positions between
// without a pixel stored as the key colour; or 2 x Width and 0 for a row without pixels), and
// a zero Trailer.
inline void CanonicalFrame(const WordPicture& Picture, Bytes& Frame) {
  const std::int32_t width = Picture.Width;
  static std::vector<std::int32_t> first, end;  // of each row's pixels
  first.assign(static_cast<std::size_t>(Picture.Height), width);
  end.assign(static_cast<std::size_t>(Picture.Height), 0);
  std::int32_t left = width, right = 0, top = Picture.Height, bottom = Picture.Height;
  for (std::int32_t y = 0; y < Picture.Height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      if (Picture.At(y, x) == Transparent) continue;
      first[y] = std::min(first[y], x);
      end[y] = x + 1;
    }
    if (end[y] == 0) continue;
    left = std::min(left, first[y]);
    right = std::max(right, end[y]);
    if (top == Picture.Height) top = y;
    bottom = y + 1;
  }
  Frame.assign(16, 0);                     // LeadBytes
  AppendInt32(Frame, width);               // Width
  AppendInt32(Frame, Picture.Height);      // Height
  AppendInt32(Frame, left);                // Left
  AppendInt32(Frame, top);                 // Top
  AppendInt32(Frame, right);               // Right
  AppendInt32(Frame, bottom);              // Bottom
  AppendUInt8(Frame, EncodedFrameMarker);  // Marker
  AppendInt32(Frame, 0);                   // DataSize, below
  for (std::int32_t y = top; y < bottom; ++y) {
    const std::int32_t stored = std::max(0, end[y] - first[y]);
    AppendInt32(Frame, 2 * first[y]);  // Offset
    AppendInt32(Frame, 2 * stored);    // Length
    for (std::int32_t x = first[y]; x < end[y]; ++x) {
      const std::int32_t word = Picture.At(y, x);
      AppendUInt16(Frame, word == Transparent ? KeyColour : static_cast<std::uint16_t>(word));
    }
  }
  Frame.resize(Frame.size() + FrameTrailerSize, 0);  // Trailer
  PutInt32At(Frame, 41, static_cast<std::int32_t>(Frame.size()) - FrameHeaderSize);
}

// A sprite file without an auxiliary section that holds Frame Copies times, into Out.
inline void SpriteFileOf(std::span<const std::uint8_t> Frame, int Copies, Bytes& Out) {
  Bytes& out = Out;
  out.clear();
  AppendInt32(out, 0);                      // AuxStart
  AppendInt32(out, 12);                     // FrameTableStart
  AppendInt32(out, 12 + 4 * (Copies + 1));  // FrameDataStart
  for (int k = 0; k <= Copies; ++k) {
    AppendInt32(out, k * static_cast<std::int32_t>(Frame.size()));  // FrameOffsets
  }
  for (int k = 0; k < Copies; ++k) out.insert(out.end(), Frame.begin(), Frame.end());
}

// The sizes of the pieces in which the export must give a bitmap of a Width x Height
// frame: as many whole rows as fit into BitmapPieceBytes, the 54-byte header in the first.
inline std::vector<std::size_t> ExpectedPieces(std::int32_t Width, std::int32_t Height) {
  const auto stride = static_cast<std::size_t>(StrideOf(Width));
  std::vector<std::size_t> pieces;
  std::size_t room = BitmapPieceBytes - 54;
  std::size_t header = 54;
  for (std::int32_t left = Height; left > 0;) {
    const auto rows = static_cast<std::int32_t>(std::min<std::size_t>(room / stride, left));
    pieces.push_back(header + rows * stride);
    left -= rows;
    room = BitmapPieceBytes;
    header = 0;
  }
  return pieces;
}

// The export's bitmap files collected in memory, with the calls as events: "frame K" and
// "frame K done" around each frame, "image", "image end", "mask" and "mask end" for the
// begin and end of each bitmap. The mask's pieces of a frame written side by side come from
// the worker while the image's come from the calling thread; each bitmap has its own file,
// begun before the worker takes it. With FailAt set, the Append of piece FailAt / 2 (counted
// from 1 over the export) of the images (FailAt even) or of the masks (odd) fails as a file
// that cannot be written fails: after it, only the other bitmap may go on, its pieces (from
// the worker, beside the image) or the image's End (the mask having failed on the worker).
// Reset empties it for the next export and keeps the storage.
class CollectedBitmaps final : public FramesOutput {
 public:
  void Reset() {
    Events.clear();
    Count = 0;
    StopAfter.reset();
    FailAt = 0;
    Appends = {};
    Failing = false;
    Open = {};
  }

  void FrameBegins(std::size_t Frame) override {
    Expect(!Failing, "a frame began after the output failed");
    Events.push_back("frame " + std::to_string(Frame));
  }
  Continue FrameEnds(std::size_t Frame) override {
    Expect(!Failing, "a frame ended after the output failed");
    Events.push_back("frame " + std::to_string(Frame) + " done");
    return StopAfter == Frame ? Continue::No : Continue::Yes;
  }
  void Begin(bool IsMask) override {
    Expect(!Failing, "a bitmap began after the output failed");
    Events.emplace_back(IsMask ? "mask" : "image");
    if (Count == Files.size()) {
      Files.emplace_back();
      Pieces.emplace_back();
    }
    Files[Count].clear();
    Pieces[Count].clear();
    Current[IsMask] = Count++;
    Open[IsMask] = true;
  }
  void Append(bool IsMask, std::span<const std::uint8_t> Piece) override {
    Expect(Open[IsMask], "a piece given to a bitmap not begun");
    Expect(!Failing || FailedMask != IsMask, "a piece given to a bitmap after it failed");
    // Each bitmap's count is its own, so that the failing piece does not depend on how the
    // two threads take turns.
    if (++Appends[IsMask] == FailAt / 2 && FailAt % 2 == (IsMask ? 1 : 0)) {
      FailedMask = IsMask;
      Failing = true;
      Raise(ErrDiskFull, FailedName(IsMask));
    }
    Bytes& file = Files[Current[IsMask]];
    file.insert(file.end(), Piece.begin(), Piece.end());
    Pieces[Current[IsMask]].push_back(Piece.size());
  }
  void End(bool IsMask) override {
    Expect(Open[IsMask], "a bitmap ended that was not begun");
    Expect(!Failing || (FailedMask && !IsMask), "a bitmap ended after the output failed");
    Open[IsMask] = false;
    Events.emplace_back(IsMask ? "mask end" : "image end");
  }

  std::vector<std::string> Events;
  std::size_t Count = 0;     // the files begun in this export, the first of Files
  std::vector<Bytes> Files;  // in the order begun
  std::vector<std::vector<std::size_t>> Pieces;
  std::optional<std::size_t> StopAfter;
  int FailAt = 0;
  // The Source of the failure of the image's or the mask's output.
  static std::string FailedName(bool IsMask) { return IsMask ? "fuzz.msk.bmp" : "fuzz.img.bmp"; }
  bool Failed() const { return Failing; }
  bool MaskFailed() const { return FailedMask; }

 private:
  std::array<std::size_t, 2> Current{};  // [IsMask]
  std::array<bool, 2> Open{};
  std::array<int, 2> Appends{};  // [IsMask], each from one thread at a time
  std::atomic<bool> Failing{false};
  std::atomic<bool> FailedMask{false};
};

// The events of CollectedBitmaps for Frames complete frames of Width x Height.
inline std::vector<std::string> CompleteFrameEvents(std::size_t Frames, std::int32_t Width,
                                                    std::int32_t Height) {
  std::vector<std::string> events;
  for (std::size_t k = 0; k < Frames; ++k)
    test::AppendCompleteFrameEvents(events, k, Width, Height);
  return events;
}

// Where the import's frame goes: appended in memory.
class CollectedFrame final : public FrameOutput {
 public:
  void Append(std::span<const std::uint8_t> Piece) override {
    Data.insert(Data.end(), Piece.begin(), Piece.end());
  }
  void Overwrite(std::int64_t Position, std::span<const std::uint8_t> Piece) override {
    Expect(Position >= 0 && Position + static_cast<std::int64_t>(Piece.size()) <=
                                static_cast<std::int64_t>(Data.size()),
           "an overwrite outside the bytes given");
    std::copy(Piece.begin(), Piece.end(), Data.begin() + Position);
  }
  std::int64_t Position() const override { return static_cast<std::int64_t>(Data.size()); }

  Bytes Data;
};

// One pair for the import: the paths of its image and mask bitmaps, and what the import
// must give for it, its frame's words or a failure. Reset readies it for the next input and
// keeps the storage.
struct PairRun {
  std::string ImagePath;
  std::string MaskPath;
  WordPicture Words;
  bool Taken = false;  // the import must give the frame of Words
  std::optional<ConverterError> ExpectedFailure;
  // What the import gave.
  CollectedFrame Out;
  std::int32_t DataSize = -1;
  std::optional<ConverterError> Failure;

  void Reset(const std::string& Image, const std::string& Mask) {
    ImagePath = Image;
    MaskPath = Mask;
    Taken = false;
    ExpectedFailure.reset();
    Out.Data.clear();
    DataSize = -1;
    Failure.reset();
  }
};

// The sprite words of a pair of pictures: a position holds no pixel when its image colour
// is the key colour and its mask colour black, both reduced to 5 bits a channel; else the
// image's reduced colour, with MaskFlag where the mask's reduced colour is not black. A
// position whose alpha is 0 has the key colour in the image and black in the mask.
inline void ReducedWords(const BitmapImage& Image, const BitmapImage* Mask, WordPicture& Words) {
  const std::int32_t width = Image.Header.biWidth;
  const std::int32_t height = Image.Header.biHeight;
  Expect(Image.Grid.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
         "a picture read with another count of cells than its sides");
  WordPicture& words = Words;
  words.Reset(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::int32_t row = height - 1 - y;  // grid row 0 is the bottom row
    for (std::int32_t x = 0; x < width; ++x) {
      const BgrPixel colour = Image.IsAlphaZero(row, x) ? KeyColourBgr : Image.At(row, x);
      const BgrPixel mask =
          Mask == nullptr || Mask->IsAlphaZero(row, x) ? BlackBgr : Mask->At(row, x);
      if (IsTransparent(colour, mask)) continue;
      words.At(y, x) = BgrToPixel(colour) | (BgrToPixel(mask) != 0 ? MaskFlag : 0);
    }
  }
}

// Runs Pairs through Encoder as the import runs the pairs it finds: each pair opened while
// the pair before waits for its Finish, which comes right after; a pair that fails is
// dropped and the next one goes on.
inline void EncodeAsTheImport(std::span<PairRun> Pairs, PairEncoder& Encoder) {
  PairRun* unfinished = nullptr;
  const auto finish = [&] {
    if (unfinished == nullptr) return;
    try {
      unfinished->DataSize = Encoder.Finish();
    } catch (const ConverterError& failure) {
      unfinished->Failure = failure;
    }
    unfinished = nullptr;
  };
  for (PairRun& pair : Pairs) {
    bool opened = false;
    try {
      Encoder.Open(pair.ImagePath, pair.MaskPath);
      opened = true;
    } catch (const ConverterError& failure) {
      pair.Failure = failure;
    }
    finish();
    if (!opened) continue;
    try {
      Encoder.Encode(pair.Out);
      unfinished = &pair;
    } catch (const ConverterError& failure) {
      pair.Failure = failure;
    }
  }
  finish();
}

// Whether CheckPair exports the frame back.
enum class ExportBack { No, Yes };

// The checks of one pair that the import ran: the failure expected, or the frame of its
// words; and (Back) that frame exported back, in a sprite file of its own, gives the
// bitmaps of those words.
inline void CheckPair(const PairRun& Pair, ExportBack Back, BitmapPieceBuffers& Buffers) {
  if (!Pair.Taken) {
    Expect(Pair.Failure.has_value(), "the import took a pair that it must refuse");
    Expect(SameFailure(*Pair.Failure, *Pair.ExpectedFailure),
           "the import refused a pair with another failure");
    return;
  }
  Expect(!Pair.Failure.has_value(), "the import refused a pair that it must take");
  const WordPicture& words = Pair.Words;
  static Bytes frame;
  CanonicalFrame(words, frame);
  if (Pair.Out.Data != frame) {
    const auto at =
        std::mismatch(frame.begin(), frame.end(), Pair.Out.Data.begin(), Pair.Out.Data.end());
    std::fprintf(stderr, "frame of %zu bytes, expected %zu; first difference at byte %zu\n",
                 Pair.Out.Data.size(), frame.size(),
                 static_cast<std::size_t>(at.first - frame.begin()));
    Finding("the import gave another frame than the pair's words");
  }
  Expect(Pair.DataSize == static_cast<std::int32_t>(frame.size()) - FrameHeaderSize,
         "the import returned another DataSize than its frame's");
  if (Back == ExportBack::No) return;
  static Bytes file;
  SpriteFileOf(Pair.Out.Data, 1, file);
  const SpriteFileView view = ParseSpriteFileView(file, "import.spr");
  static CollectedBitmaps out;
  out.Reset();
  Expect(DecodeFramesToBitmaps(view.Frames, Buffers, out), "the export stopped by itself");
  Expect(out.Events == CompleteFrameEvents(1, words.Width, words.Height),
         "the export of an imported frame made other calls");
  static std::array<Bytes, 2> bitmaps;
  ExpectedBitmaps(words, bitmaps);
  Expect(out.Count == 2 && out.Files[0] == bitmaps[0] && out.Files[1] == bitmaps[1],
         "an imported frame exported back gives other bitmaps than the pair's colours");
}

}  // namespace palimor::fuzz
