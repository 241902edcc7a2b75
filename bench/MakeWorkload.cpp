// palimor-bench-make: writes one workload of the benchmark into a new folder, made with the
// program's own bitmap serialiser, PNG writer, file writer and frame encoder (the import's):
//   FOLDER/Units.spr                        FRAMES frames of WIDTH x HEIGHT
//   FOLDER/bitmaps/Units-NNN.img.bmp, .msk.bmp  the pairs that the export of Units.spr gives
//   FOLDER/Units.pack                       the same bitmaps back to back, in export order
//   FOLDER/pngs/Units-NNN.img.png, .msk.png     the pairs that the export gives in PNG
// Each frame is a shaded ellipse covering about half of the frame, with about one pixel in ten
// flagged and a few key-colour holes. The sprite is encoded from the very bitmaps written, so
// importing them gives Units.spr back byte for byte and exporting Units.spr gives them back.
// Usage: palimor-bench-make FOLDER FRAMES WIDTH HEIGHT
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "picture/BitmapFile.h"
#include "picture/FrameDecoder.h"
#include "picture/FrameEncoder.h"
#include "picture/PngWriter.h"
#include "sprite/SpriteReader.h"
#include "sprite/SpriteWriter.h"

namespace {

using namespace palimor;
namespace fs = std::filesystem;

constexpr double Pi = 3.14159265358979323846;
constexpr int HoleCount = 3;

// A fixed hash of three numbers: the same workload on every machine and every run.
std::uint64_t Hash(std::uint64_t A, std::uint64_t B, std::uint64_t C) {
  std::uint64_t x =
      A * 0x9E3779B97F4A7C15ull ^ B * 0xC2B2AE3D27D4EB4Full ^ C * 0x165667B19E3779F9ull;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double UnitHash(std::uint64_t A, std::uint64_t B, std::uint64_t C) {
  return static_cast<double>(Hash(A, B, C) >> 11) / static_cast<double>(1ull << 53);
}

struct Circle {
  double X, Y, R;
};

// One frame's content: an ellipse that drifts and breathes a little from frame to frame, its
// base colour cycling through the hues, and HoleCount small holes inside it.
struct FrameShape {
  double CentreX, CentreY, RadiusX, RadiusY;
  double Base[3];  // red, green, blue, 0 to 1
  Circle Holes[HoleCount];
};

FrameShape ShapeOf(int Frame, int Width, int Height) {
  const double phase = 0.37 * Frame;
  FrameShape shape{};
  shape.CentreX = Width * (0.5 + 0.04 * std::sin(phase));
  shape.CentreY = Height * (0.5 + 0.04 * std::cos(phase));
  shape.RadiusX = Width * (0.40 + 0.015 * std::sin(2 * phase));
  shape.RadiusY = Height * (0.40 - 0.015 * std::sin(2 * phase));
  for (int c = 0; c < 3; ++c) {
    shape.Base[c] = 0.55 + 0.45 * std::cos(2 * Pi * (0.13 * Frame + c / 3.0));
  }
  const double holeRadius = std::max(1.0, std::min(Width, Height) / 30.0);
  for (int h = 0; h < HoleCount; ++h) {
    const double angle = 2 * Pi * UnitHash(Frame, h, 1);
    const double distance = 0.6 * UnitHash(Frame, h, 2);
    shape.Holes[h] = {shape.CentreX + distance * shape.RadiusX * std::cos(angle),
                      shape.CentreY + distance * shape.RadiusY * std::sin(angle), holeRadius};
  }
  return shape;
}

bool InHole(const FrameShape& Shape, double X, double Y) {
  for (const Circle& hole : Shape.Holes) {
    if ((X - hole.X) * (X - hole.X) + (Y - hole.Y) * (Y - hole.Y) < hole.R * hole.R) return true;
  }
  return false;
}

// A 5-bit level; the dither of -1, 0 or +1 level gives the surface some grain.
unsigned Level(double Value, int Dither) {
  return static_cast<unsigned>(
      std::clamp(static_cast<int>(std::lround(Value * 31)) + Dither, 0, 31));
}

// The colour of the ellipse at (X, Y), lit like a ball from the upper left, or nothing for a
// position outside the ellipse or inside a hole.
bool ShadeAt(const FrameShape& Shape, double X, double Y, int Dither, SpritePixel& Colour) {
  const double nx = (X - Shape.CentreX) / Shape.RadiusX;
  const double ny = (Y - Shape.CentreY) / Shape.RadiusY;
  const double r2 = nx * nx + ny * ny;
  if (r2 > 1 || InHole(Shape, X, Y)) return false;
  const double light = std::max(0.0, -0.4 * nx - 0.5 * ny + 0.77 * std::sqrt(1 - r2));
  const double intensity = 0.2 + 0.8 * light;
  unsigned level[3];
  for (int c = 0; c < 3; ++c) level[c] = Level(Shape.Base[c] * intensity, Dither);
  Colour = static_cast<SpritePixel>(level[0] << 10 | level[1] << 5 | level[2]);
  if (Colour == KeyColour) Colour ^= 1 << 5;  // a lit pixel never takes the key colour
  return true;
}

// The image and mask of frame Frame, in the bitmaps' bottom-up row order.
ImageMaskPair PicturesOf(int Frame, int Width, int Height) {
  const FrameShape shape = ShapeOf(Frame, Width, Height);
  ImageMaskPair pair;
  pair.Image.Header = pair.Mask.Header = MakeBitmapHeader(Width, Height);
  const auto cells = static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height);
  pair.Image.Grid.assign(cells, KeyColourBgr);
  pair.Mask.Grid.assign(cells, BlackBgr);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const std::uint64_t noise = Hash(Frame, x, y);
      SpritePixel colour;
      if (!ShadeAt(shape, x + 0.5, y + 0.5, static_cast<int>(noise % 3) - 1, colour)) continue;
      const std::int32_t row = Height - 1 - y;  // frame row y, counted from the top
      pair.Image.At(row, x) = PixelToBgr(colour);
      if ((noise >> 8) % 10 == 0) pair.Mask.At(row, x) = WhiteBgr;
    }
  }
  return pair;
}

std::string FrameNumber(int Frame) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", Frame);
  return digits;
}

// Writes Bytes as the file at Path, as the export writes a bitmap.
void WriteFile(const std::string& Path, std::span<const std::uint8_t> Bytes) {
  FileInPieces file(Path, FileInPieces::Finish::Whole);
  file.Append(Bytes);
  file.Commit();
}

// Writes the bitmap Picture at Path and appends its bytes to Pack; writes its PNG, as the
// export makes it of those bytes, at PngPath.
void WriteBitmap(const BitmapImage& Picture, const std::string& Path, const std::string& PngPath,
                 bool IsMask, std::ofstream& Pack) {
  std::vector<std::uint8_t> bytes;
  SerializeBitmap(Picture, bytes);
  WriteFile(Path, bytes);
  Pack.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  WriteFile(PngPath, PngOfBitmapFile(bytes, IsMask));
}

// A frame's bytes as the encoder gives them.
class FrameInMemory final : public FrameOutput {
 public:
  void Append(std::span<const std::uint8_t> Piece) override {
    Bytes.insert(Bytes.end(), Piece.begin(), Piece.end());
  }
  void Overwrite(std::int64_t Position, std::span<const std::uint8_t> Piece) override {
    std::copy(Piece.begin(), Piece.end(), Bytes.begin() + Position);
  }
  std::int64_t Position() const override { return static_cast<std::int64_t>(Bytes.size()); }

  std::vector<std::uint8_t> Bytes;
};

// Writes the pair of frame Frame and appends to Frames the frame that the import makes of it
// (EncodeFrameInto), after making sure that decoding that frame gives the same pictures
// again. Returns its DataSize.
std::int32_t MakeFrame(int Frame, int Width, int Height, const std::string& Stem,
                       const std::string& PngStem, PairEncoder& Encoder,
                       std::vector<std::uint8_t>& Frames, std::ofstream& Pack) {
  const ImageMaskPair pair = PicturesOf(Frame, Width, Height);
  const std::string image = Stem + FrameNumber(Frame) + ".img.bmp";
  const std::string mask = Stem + FrameNumber(Frame) + ".msk.bmp";
  WriteBitmap(pair.Image, image, PngStem + FrameNumber(Frame) + ".img.png", false, Pack);
  WriteBitmap(pair.Mask, mask, PngStem + FrameNumber(Frame) + ".msk.png", true, Pack);
  FrameInMemory frame;
  const std::int32_t dataSize = EncodeFrameInto(image, mask, Encoder, frame);
  ImageMaskPair back;
  DecodeFrame(ParseSpriteFrame(frame.Bytes, image), back);
  if (back.Image != pair.Image || back.Mask != pair.Mask) {
    throw ConverterError(ErrInvalidSprite, image, "the frame does not decode to its pictures");
  }
  Frames.insert(Frames.end(), frame.Bytes.begin(), frame.Bytes.end());
  return dataSize;
}

void MakeWorkload(const fs::path& Folder, int Frames, int Width, int Height) {
  fs::create_directory(Folder);
  fs::create_directory(Folder / "bitmaps");
  fs::create_directory(Folder / "pngs");
  std::ofstream pack(Folder / "Units.pack", std::ios::binary);
  SpriteHeader header;
  header.AuxStart = 0;  // no auxiliary section: the frame table follows the header words
  header.FrameTableStart = SpriteHeaderSize;
  header.FrameDataStart = SpriteHeaderSize + 4 * (Frames + 1);
  const std::string stem = (Folder / "bitmaps" / "Units-").string();
  const std::string pngStem = (Folder / "pngs" / "Units-").string();
  PairEncoder encoder;
  std::vector<std::uint8_t> frames;
  std::vector<std::int32_t> dataSizes;
  for (int f = 0; f < Frames; ++f) {
    dataSizes.push_back(MakeFrame(f, Width, Height, stem, pngStem, encoder, frames, pack));
  }
  header.FrameOffsets = ComputeFrameOffsets(dataSizes);
  std::vector<std::uint8_t> bytes = SerializeSpriteHeader(header);
  bytes.insert(bytes.end(), frames.begin(), frames.end());
  const std::string sprite = (Folder / "Units.spr").string();
  WriteFile(sprite, bytes);
  pack.close();
  if (!pack) throw ConverterError(ErrDeviceIO, (Folder / "Units.pack").string(), "not written");
  FileBytes written;
  ReadSpriteFileBytes(sprite, written);
  ParseSpriteFileView(written, sprite);
  if (!std::equal(written.begin(), written.end(), bytes.begin(), bytes.end())) {
    throw ConverterError(ErrInvalidSprite, sprite, "does not read back as written");
  }
}

bool ParseCount(const char* Text, int Low, int High, int& Value) {
  char* end = nullptr;
  const long value = std::strtol(Text, &end, 10);
  if (end == Text || *end != '\0' || value < Low || value > High) return false;
  Value = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 0, width = 0, height = 0;
  // At most 1000 frames: the import reads the numbers 000 to 999 only.
  if (argc != 5 || !ParseCount(argv[2], 1, 1000, frames) || !ParseCount(argv[3], 1, 4096, width) ||
      !ParseCount(argv[4], 1, 4096, height)) {
    std::fprintf(stderr, "usage: palimor-bench-make FOLDER FRAMES(1-1000) WIDTH HEIGHT(1-4096)\n");
    return 2;
  }
  if (fs::exists(argv[1])) {
    std::fprintf(stderr, "palimor-bench-make: %s exists already\n", argv[1]);
    return 2;
  }
  try {
    MakeWorkload(argv[1], frames, width, height);
  } catch (const ConverterError& error) {
    std::fprintf(stderr, "palimor-bench-make: %s\n", ErrorReport(error).c_str());
    return 1;
  } catch (const fs::filesystem_error& error) {
    std::fprintf(stderr, "palimor-bench-make: %s\n", error.what());
    return 1;
  }
  return 0;
}
