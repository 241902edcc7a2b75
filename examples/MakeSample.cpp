// palimor-make-sample: writes examples/Sample.spr, the small sprite file to try the program
// on, with the program's own frame encoder and sprite writer:
//   frame 0  a spearman standing, 16 x 24     frame 2  a flag on its pole, 12 x 18
//   frame 1  the spearman attacking, 20 x 24  frame 3  a unit's shield badge, 7 x 9
// The tunics, the flag's cloth and the badge carry the mask flag (white in the exported
// mask); the file has an auxiliary section. The frames are encoded from pictures, as the
// import encodes them, so that exporting the file and importing the bitmaps unchanged gives
// the same bytes back.
// Usage: palimor-make-sample FILE   (replaces FILE; the repository's copy is remade with
// build/bin/palimor-make-sample examples/Sample.spr)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "picture/BitmapFile.h"
#include "picture/FrameEncoder.h"
#include "sprite/SpriteFile.h"
#include "sprite/SpriteWriter.h"

namespace {

using namespace palimor;

struct PaletteEntry {
  char Key;
  unsigned Red, Green, Blue;  // 5-bit levels
  bool Flagged;               // the pixel carries the mask flag
};

// '.' is a position without a pixel.
constexpr PaletteEntry Palette[] = {
    {'k', 3, 3, 4, false},     // outline
    {'s', 27, 19, 13, false},  // skin
    {'S', 20, 12, 8, false},   // skin in shade
    {'h', 18, 18, 20, false},  // helmet
    {'H', 27, 27, 29, false},  // helmet, lit
    {'R', 25, 5, 5, true},     // tunic, cloth and badge: the flagged area
    {'r', 16, 3, 3, true},     // the same in shade
    {'b', 15, 9, 4, false},    // wood
    {'B', 9, 5, 2, false},     // leather
    {'g', 24, 24, 26, false},  // spearhead
    {'w', 31, 31, 31, false},  // white
    {'y', 29, 24, 6, false},   // gold
    {'Y', 20, 15, 3, false},   // gold in shade
};

constexpr std::string_view Standing = R"(
............k...
...........kgk..
...........kgk..
.....kkkk..kgk..
....kHHhhk..k...
...kHhhhhhk.b...
...khhhhhhk.b...
...kkkkkkkk.b...
....kswsSk..b...
....kssssk..b...
.....kSSk...b...
...kkRRRRkkkbk..
..kRRRRRRRkssk..
.kyykRRRRrkkbk..
kyRRykRRrrk.b...
kyRrykRRrrk.b...
kyRRykRRrrk.b...
.kyykBBBBBk.b...
..kkkRRrrk..b...
....kRrkrk..b...
....kSSkSk..b...
....kSSkSk..b...
...kBBkkBBk.b...
...kkk..kkk.....
)";

constexpr std::string_view Attacking = R"(
................k...
...............kgk..
..............kgkk..
......kkkk...kgk....
.....kHHhhk.kbk.....
....kHhhhhhkbk......
....khhhhhhkk.......
....kkkkkkkkk.......
.....kswsSkbk.......
.....kssssksk.......
......kSSkssk.......
....kkRRRRkk........
...kRRRRRRRk........
..kyykRRRRrk........
.kyRRykRRrrk........
.kyRrykRRrrk........
.kyRRykRRrrk........
..kyykBBBBBk........
...kkRRrrrrk........
...kRRrk.kRrk.......
..kSSkk...kSSk......
.kSSk......kSSk.....
kBBk........kBBk....
kkk..........kkk....
)";

constexpr std::string_view Flag = R"(
....y.......
...yYy......
....b.kkkkk.
....bkRRRRRk
....bkRRRRrk
....bkRyyRrk
....bkRyyRrk
....bkRRRRrk
....bkRRRRrk
....bkrrrrrk
....b.kkkkk.
....b.......
....b.......
....b.......
....b.......
...kbk......
..kBBBk.....
..kkkkk.....
)";

constexpr std::string_view Badge = R"(
kkkkkkk
kRRRRRk
kRwwwrk
kRwRwrk
kRwwwrk
kRwRwrk
kRRRRrk
.krrrk.
..kkk..
)";

// The palette entry of Key; 9 for a key that is not in the palette.
const PaletteEntry& EntryOf(char Key) {
  for (const PaletteEntry& entry : Palette) {
    if (entry.Key == Key) return entry;
  }
  Raise(ErrSubscript);
}

// The rows of a picture drawn as lines of palette keys, top row first, between the line
// ends in front of the first row and behind the last; 9 when a row is not as long as the
// first.
std::vector<std::string_view> RowsOf(std::string_view Picture) {
  std::vector<std::string_view> rows;
  for (std::size_t start = 1; start < Picture.size();) {
    const std::size_t end = std::min(Picture.find('\n', start), Picture.size());
    rows.push_back(Picture.substr(start, end - start));
    start = end + 1;
  }
  for (std::string_view row : rows) {
    if (row.size() != rows.front().size()) Raise(ErrSubscript);
  }
  return rows;
}

// The image and mask of a picture drawn as in RowsOf.
ImageMaskPair PicturesOf(std::string_view Picture) {
  const std::vector<std::string_view> rows = RowsOf(Picture);
  const auto height = static_cast<std::int32_t>(rows.size());
  const auto width = static_cast<std::int32_t>(rows.front().size());
  ImageMaskPair pair;
  pair.Image.Header = pair.Mask.Header = MakeBitmapHeader(width, height);
  pair.Image.Grid.assign(static_cast<std::size_t>(width * height), KeyColourBgr);
  pair.Mask.Grid.assign(pair.Image.Grid.size(), BlackBgr);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const char key = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      if (key == '.') continue;
      const PaletteEntry& entry = EntryOf(key);
      const std::int32_t row = height - 1 - y;  // the grid's rows go bottom-up
      pair.Image.At(row, x) =
          PixelToBgr(static_cast<SpritePixel>(entry.Red << 10 | entry.Green << 5 | entry.Blue));
      if (entry.Flagged) pair.Mask.At(row, x) = WhiteBgr;
    }
  }
  return pair;
}

SpriteFile MakeSample() {
  SpriteFile file;
  for (std::string_view picture : {Standing, Attacking, Flag, Badge}) {
    const ImageMaskPair pair = PicturesOf(picture);
    file.Frames.push_back(EncodePictures(pair.Image, &pair.Mask));
  }
  // The auxiliary section from position 12: two offsets, 20 and 28, to the two records of
  // two words behind them, then the frame table at 36. The program carries the section over
  // unchanged and never looks into it; these words are there to show that.
  file.Header.AuxStart = 12;
  file.Header.AuxOffsets = {20, 28};
  file.Header.AuxData = {1, 16, 2, 24};
  file.Header.FrameTableStart = 36;
  file.Header.FrameDataStart =
      file.Header.FrameTableStart + 4 * static_cast<std::int32_t>(file.Frames.size() + 1);
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: palimor-make-sample FILE\n");
    return 2;
  }
  try {
    const std::vector<std::uint8_t> bytes = SerializeSpriteFile(MakeSample());
    FileInPieces file(argv[1], FileInPieces::Finish::Whole);
    file.Append(bytes);
    file.Commit();
  } catch (const ConverterError& error) {
    std::fprintf(stderr, "palimor-make-sample: %s\n", ErrorReport(error).c_str());
    return 1;
  }
  return 0;
}
