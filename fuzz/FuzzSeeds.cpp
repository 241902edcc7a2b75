// Writes the seed corpora of the fuzz targets into ROOT/<target>: small valid sprite files
// for SpriteReaderFuzzer; a control byte, two split bytes and bitmap files of every form
// the import reads for ImportFuzzer (see its header for the control byte), some of them
// lengthened to the sizes read in parts, 32-bit ones with alpha and other masks among them; frames
// of the sizes that matter to the export for ExportFuzzer (one piece, pieces decoded on the worker,
// bitmaps side by side, rows wider than an Offset counts, a frame too large for the whole round
// trip); and for PngImportFuzzer PNG files of every form, interlaced or not, alone and in pairs,
// the pieces of which it builds a PNG, and pictures large enough to be read in parts.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "picture/FrameEncoder.h"
#include "sprite/SpriteFile.h"
#include "sprite/SpriteWriter.h"
#include "support/BitmapBytes.h"
#include "support/BitmapFormBytes.h"
#include "support/BitmapSamples.h"
#include "support/PngBytes.h"
#include "support/SpriteBytes.h"
#include "support/Sprites.h"

namespace {

namespace test = palimor::test;
using palimor::BgrPixel;
using Bytes = std::vector<std::uint8_t>;

bool Write(const std::filesystem::path& Path, const Bytes& Content) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Content.data()),
            static_cast<std::streamsize>(Content.size()));
  return static_cast<bool>(out);
}

// An input of ImportFuzzer: Control, the split at Split, then the bitmap bytes.
Bytes ImportInput(std::uint8_t Control, std::size_t Split, const Bytes& File) {
  Bytes input = {Control, static_cast<std::uint8_t>(Split), static_cast<std::uint8_t>(Split >> 8)};
  input.insert(input.end(), File.begin(), File.end());
  return input;
}

// Control bits of ImportFuzzer.
constexpr std::uint8_t NoMask = 0, FlippedMask = 1, SplitMask = 2, SameMask = 3;
constexpr std::uint8_t Grown70K = 1 << 2, Grown150K = 2 << 2, Grown620K = 3 << 2;
constexpr std::uint8_t SecondPair = 0x10;

// The headers of a Width x Height picture of BitCount bits and a few rows of pixels, which
// ImportFuzzer lengthens to the whole picture; Masks, when given, in a 124-byte header with
// BI_BITFIELDS (their alpha in the pixels 0 at some, not at others).
Bytes LargeBitmapStart(std::int32_t Width, std::int32_t Height, std::int16_t BitCount,
                       const std::vector<std::uint32_t>& Masks = {}) {
  test::FormFields fields =
      Masks.empty() ? test::SampleForm(40, Width, Height, BitCount)
                    : test::SampleForm(124, Width, Height, BitCount, test::CompressionBitfields);
  fields.Masks = Masks;
  if (BitCount == 8) {
    for (int i = 0; i < 256; ++i) {
      fields.Table.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                              static_cast<std::uint8_t>(i * 7)});
    }
  }
  Bytes rows;
  for (int i = 0; i < 1000; ++i) {
    rows.push_back(static_cast<std::uint8_t>(i % 5 == 0 ? 0xFF : i * 37));
  }
  return test::MakeFormFile(fields, rows);
}

// The headers of a 24-bit Width x Height picture and its first five rows: one with a few
// colours, four of the key colour alone, which ImportFuzzer repeats to the whole picture
// (rows without pixels at the ends of the parts that the import converts one by one).
Bytes SparseBitmapStart(std::int32_t Width, std::int32_t Height) {
  std::vector<std::vector<BgrPixel>> rows(5, std::vector<BgrPixel>(Width, {255, 0, 255}));
  for (std::int32_t x = 5; x < 9; ++x) rows[4][x] = {10, static_cast<std::uint8_t>(40 * x), 200};
  return test::MakeFormFile(test::SampleForm(40, Width, Height, 24),
                            test::DirectRows(rows, 24, false));
}

bool WriteImportSeeds(const std::filesystem::path& Folder) {
  bool ok = true;
  std::vector<test::SampleBitmap> forms = test::SampleBitmaps();
  for (test::SampleBitmap& form : forms) {
    // A file name of the form's name: "24-bit, OS/2 core header" as "24-bit-OS-2-core-header".
    std::string name;
    for (const char c : form.Name) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
        name += c;
      } else if (c != ',') {
        name += '-';
      }
    }
    form.Name = name;
    ok = ok && Write(Folder / (name + "-no-mask"), ImportInput(NoMask, 0, form.File)) &&
         Write(Folder / (name + "-flipped"), ImportInput(FlippedMask | 0x20, 0, form.File)) &&
         Write(Folder / (name + "-same"), ImportInput(SameMask | SecondPair, 0, form.File));
  }
  // Image and mask of other forms, the same sides.
  for (std::size_t k = 0; k + 1 < forms.size(); ++k) {
    Bytes pair = forms[k].File;
    pair.insert(pair.end(), forms[k + 1].File.begin(), forms[k + 1].File.end());
    ok = ok && Write(Folder / (forms[k].Name + "-and-" + forms[k + 1].Name),
                     ImportInput(SplitMask | SecondPair, forms[k].File.size(), pair));
  }
  // Read in parts; shared with the worker in two parts; in four parts of 256 KiB; a bitmap
  // with a colour table too long to be read with its headers.
  ok = ok &&
       Write(Folder / "200x110-grown",
             ImportInput(FlippedMask | Grown70K, 0, LargeBitmapStart(200, 110, 24))) &&
       Write(Folder / "230x200-grown", ImportInput(FlippedMask | Grown150K | SecondPair, 0,
                                                   LargeBitmapStart(230, 200, 24))) &&
       Write(Folder / "300x-500-32-grown",
             ImportInput(FlippedMask | Grown620K | 0x40, 0, LargeBitmapStart(300, -500, 32))) &&
       Write(Folder / "256x256-8-grown",
             ImportInput(SameMask | Grown70K, 0, LargeBitmapStart(256, 256, 8))) &&
       Write(Folder / "230x200-sparse-grown",
             ImportInput(NoMask | Grown150K, 0, SparseBitmapStart(230, 200))) &&
       Write(Folder / "16400x2-grown",
             ImportInput(NoMask | Grown150K, 0, LargeBitmapStart(16400, 2, 24))) &&
       Write(Folder / "300x200-32-alpha-grown",
             ImportInput(FlippedMask | Grown620K | 0x20, 0,
                         LargeBitmapStart(300, 200, 32, test::UsualMasks))) &&
       Write(Folder / "230x200-32-A2R10G10B10-grown",
             ImportInput(
                 SameMask | Grown150K, 0,
                 LargeBitmapStart(230, 200, 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000})));
  return ok;
}

// The bytes of Frame as the writer writes it in a sprite file.
Bytes FrameBytes(const palimor::SpriteFrame& Frame) {
  palimor::SpriteFile file;
  file.Frames.push_back(Frame);
  file.Header.FrameTableStart = 12;
  file.Header.FrameDataStart = 20;
  file.Header.FrameOffsets = palimor::ComputeFrameOffsets(file);
  const Bytes bytes = palimor::SerializeSpriteFile(file);
  return Bytes(bytes.begin() + 20, bytes.end());
}

// A Width x Height frame with stored rows Top to Bottom - 1, each of a few pixels from
// position First (some of them flagged, one the key colour), and LeadBytes[0] = Lead,
// LeadBytes[1] = Fail (ExportFuzzer's choices).
palimor::SpriteFrame BandFrame(std::int32_t Width, std::int32_t Height, std::int32_t Top,
                               std::int32_t Bottom, std::int32_t First, std::uint8_t Lead,
                               std::uint8_t Fail = 0) {
  palimor::SpriteFrame frame;
  frame.LeadBytes[0] = Lead;
  frame.LeadBytes[1] = Fail;
  frame.Width = Width;
  frame.Height = Height;
  frame.Top = Top;
  frame.Bottom = Bottom;
  frame.Marker = palimor::EncodedFrameMarker;
  frame.DataSize = palimor::FrameTrailerSize;
  for (std::int32_t y = Top; y < Bottom; ++y) {
    palimor::FrameRow row;
    row.Offset = 2 * (First + y % 3);
    const std::uint16_t pixels[] = {static_cast<std::uint16_t>(0x8000 | (y * 97)), 0x7C1F,
                                    static_cast<std::uint16_t>(y * 31), 0xFC1F};
    for (std::size_t k = 0; k < (y % 4 == 0 ? 1 : 4); ++k) row.Pixels.push_back(pixels[k]);
    row.Length = 2 * static_cast<std::int32_t>(row.Pixels.size());
    frame.DataSize += palimor::RowHeaderSize + row.Length;
    frame.Rows.push_back(row);
  }
  frame.Left = First;
  frame.Right = First + 6;
  return frame;
}

bool WriteExportSeeds(const std::filesystem::path& Folder) {
  bool ok = true;
  for (int seed = 0; seed < 6; ++seed) {
    palimor::SpriteFrame frame = test::MakeFrame(seed);
    frame.LeadBytes[0] = static_cast<std::uint8_t>(seed % 4);  // once, twice, stopped
    ok = ok && Write(Folder / ("frame-" + std::to_string(seed)), FrameBytes(frame));
  }
  Bytes two;
  test::AppendTwoFrames(two);
  ok = ok && Write(Folder / "two-frames-0", Bytes(two.begin(), two.begin() + 67)) &&
       Write(Folder / "two-frames-1", Bytes(two.begin() + 67, two.end()));
  const struct {
    const char* Name;
    palimor::SpriteFrame Frame;
  } large[] = {
      {"300x250-one-piece", BandFrame(300, 250, 100, 110, 7, 1)},
      {"1024x171-two-pieces", BandFrame(1024, 171, 0, 20, 1000, 1)},
      {"1024x400-side-by-side", BandFrame(1024, 400, 30, 36, 3, 0)},
      {"1024x400-side-by-side-twice", BandFrame(1024, 400, 160, 180, 500, 3)},
      // Writing fails: the image's second piece beside the mask, the mask's first and last
      // pieces on the worker, a piece while the worker decodes the next one.
      {"1024x400-image-fails", BandFrame(1024, 400, 30, 36, 3, 0, 2 * 2)},
      {"1024x400-mask-fails-first", BandFrame(1024, 400, 30, 36, 3, 0, 2 * 1 + 1)},
      {"1024x400-mask-fails-last", BandFrame(1024, 400, 30, 36, 3, 0, 2 * 3 + 1)},
      {"1024x171-fails-ahead", BandFrame(1024, 171, 0, 20, 1000, 1, 2 * 1)},
      {"16384x1-without-pixels-past-an-offset", BandFrame(16384, 1, 0, 0, 0, 0)},
      {"16384x1-within-an-offset", BandFrame(16384, 1, 0, 1, 100, 0)},
      {"2000x2000-too-large-to-round-trip", BandFrame(2000, 2000, 0, 10, 2, 0)},
  };
  for (const auto& c : large) ok = ok && Write(Folder / c.Name, FrameBytes(c.Frame));
  return ok;
}

// Control bits of PngImportFuzzer.
constexpr std::uint8_t PngSameMask = 1, PngSplitMask = 2, PngBitmapMask = 3;
constexpr std::uint8_t FixCrcs = 1 << 2, BuiltPng = 1 << 3;

// The pieces of which PngImportFuzzer builds a PNG: IHDR's data, PLTE and tRNS with their
// counts, then the stored rows, each behind its filter byte (0).
Bytes PngPieces(const test::PngPicture& Picture) {
  Bytes pieces;
  const auto put32 = [&](std::uint32_t Value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      pieces.push_back(static_cast<std::uint8_t>(Value >> shift));
  };
  put32(static_cast<std::uint32_t>(Picture.Width));
  put32(static_cast<std::uint32_t>(Picture.Height));
  pieces.insert(pieces.end(), {static_cast<std::uint8_t>(Picture.BitDepth),
                               static_cast<std::uint8_t>(Picture.ColourType), 0, 0, 0});
  pieces.push_back(static_cast<std::uint8_t>(Picture.Palette.size()));
  for (const BgrPixel& entry : Picture.Palette)
    pieces.insert(pieces.end(), {entry.Red, entry.Green, entry.Blue});
  pieces.push_back(static_cast<std::uint8_t>(Picture.PaletteAlpha.size()));
  pieces.insert(pieces.end(), Picture.PaletteAlpha.begin(), Picture.PaletteAlpha.end());
  for (const std::vector<std::uint8_t>& row : test::PngStoredRows(Picture)) {
    pieces.push_back(0);
    pieces.insert(pieces.end(), row.begin(), row.end());
  }
  return pieces;
}

bool WritePngSeeds(const std::filesystem::path& Folder) {
  struct Form {
    const char* Name;
    int ColourType;
    int BitDepth;
  };
  constexpr Form forms[] = {
      {"grey-1", 0, 1},         {"grey-2", 0, 2},    {"grey-4", 0, 4},    {"grey-8", 0, 8},
      {"grey-16", 0, 16},       {"rgb-8", 2, 8},     {"rgb-16", 2, 16},   {"palette-1", 3, 1},
      {"palette-2", 3, 2},      {"palette-4", 3, 4}, {"palette-8", 3, 8}, {"grey-alpha-8", 4, 8},
      {"grey-alpha-16", 4, 16}, {"rgba-8", 6, 8},    {"rgba-16", 6, 16},
  };
  bool ok = true;
  const Bytes mask = test::MakePngFile(test::SamplePngPicture(0, 1, 7, 5, 99));
  for (const Form& form : forms) {
    for (const bool interlaced : {false, true}) {
      const std::string name = std::string(form.Name) + (interlaced ? "-interlaced" : "");
      test::PngPicture picture = test::SamplePngPicture(
          form.ColourType, form.BitDepth, 7, 5, 7 * form.ColourType + form.BitDepth, interlaced);
      picture.Ancillary = interlaced;
      const Bytes file = test::MakePngFile(picture);
      Bytes pair = file;
      pair.insert(pair.end(), mask.begin(), mask.end());
      ok = ok && Write(Folder / (name + "-no-mask"), ImportInput(FixCrcs, 0, file)) &&
           Write(Folder / (name + "-same"), ImportInput(PngSameMask | SecondPair, 0, file)) &&
           Write(Folder / (name + "-and-grey-1"),
                 ImportInput(PngSplitMask | FixCrcs | SecondPair, file.size(), pair)) &&
           Write(Folder / (name + "-pieces"),
                 ImportInput(PngBitmapMask | FixCrcs | BuiltPng, 0, PngPieces(picture)));
    }
  }
  // Large pictures of few colours, which deflate to a few KiB: read in parts, on the worker.
  const auto banded = [](int ColourType, int BitDepth, std::int32_t Width, std::int32_t Height,
                         bool Interlaced) {
    test::PngPicture picture =
        test::SamplePngPicture(ColourType, BitDepth, Width, Height, 5, Interlaced);
    const int channels = test::PngChannels(ColourType);
    for (std::size_t i = 0; i < picture.Samples.size(); ++i) {
      const std::size_t row = i / (static_cast<std::size_t>(Width) * channels);
      // Every 50th row in stripes of 8 positions, the rest of one colour.
      const std::size_t stripe = i / channels / 8 % 2;
      picture.Samples[i] = row % 50 == 7 ? picture.Samples[stripe * channels + i % channels]
                                         : picture.Samples[i % channels];
    }
    return test::MakePngFile(picture);
  };
  const struct {
    const char* Name;
    Bytes File;
  } large[] = {
      {"700x400-rgb-8", banded(2, 8, 700, 400, false)},
      {"300x400-rgba-8-interlaced", banded(6, 8, 300, 400, true)},
      {"1000x1000-grey-1", banded(0, 1, 1000, 1000, false)},
      {"500x300-palette-8", banded(3, 8, 500, 300, false)},
  };
  for (const auto& c : large) {
    // Within the fuzzer's longest input.
    if (c.File.size() > 4000)
      std::fprintf(stderr, "FuzzSeeds: %s takes %zu bytes\n", c.Name, c.File.size());
    ok = ok && c.File.size() <= 4000 &&
         Write(Folder / c.Name, ImportInput(PngBitmapMask | SecondPair, 0, c.File));
  }
  return ok;
}

bool WriteSpriteSeeds(const std::filesystem::path& Folder) {
  return Write(Folder / "two-frames.spr", test::MakeTwoFrameFile()) &&
         Write(Folder / "aux-12.spr", test::MakeAuxFile(12)) &&
         Write(Folder / "aux-8.spr", test::MakeAuxFile(8)) &&
         Write(Folder / "twelve-frames.spr", test::MakeSpriteBytes(12));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: FuzzSeeds <corpus root>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::filesystem::path sprite = root / "SpriteReaderFuzzer";
  const std::filesystem::path import = root / "ImportFuzzer";
  const std::filesystem::path exporting = root / "ExportFuzzer";
  const std::filesystem::path png = root / "PngImportFuzzer";
  std::error_code code;
  for (const auto& folder : {sprite, import, exporting, png}) {
    std::filesystem::create_directories(folder, code);
  }
  const bool ok = WriteSpriteSeeds(sprite) && WriteImportSeeds(import) &&
                  WriteExportSeeds(exporting) && WritePngSeeds(png);
  if (!ok) std::fprintf(stderr, "FuzzSeeds: cannot write the corpora\n");
  return ok ? 0 : 1;
}
