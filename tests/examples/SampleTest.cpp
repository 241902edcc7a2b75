// The sample sprite file examples/Sample.spr, as the README offers it to try the program on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "picture/BitmapFile.h"
#include "sprite/SpriteReader.h"
#include "support/RunCli.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using test::ReadBytes;
using test::RunCli;
using test::RunResult;
using test::TempFolder;

// What the README says of the sample: a few frames of different sizes, a flagged area and
// an auxiliary section, in a few KiB.
TEST(SampleTest, HoldsFramesOfDifferentSizesAFlaggedAreaAndAnAuxiliarySection) {
  const std::vector<std::uint8_t> bytes = ReadBytes(PALIMOR_SAMPLE);
  ASSERT_FALSE(bytes.empty());
  EXPECT_LE(bytes.size(), 8u * 1024);
  const SpriteFile file = ParseSpriteFile(bytes, PALIMOR_SAMPLE);
  EXPECT_NE(file.Header.AuxStart, 0);
  EXPECT_FALSE(file.Header.AuxOffsets.empty());
  EXPECT_FALSE(file.Header.AuxData.empty());
  ASSERT_GE(file.Frames.size(), 3u);
  std::set<std::pair<std::int32_t, std::int32_t>> sizes;
  int flagged = 0;
  for (const SpriteFrame& frame : file.Frames) {
    sizes.emplace(frame.Width, frame.Height);
    for (const FrameRow& row : frame.Rows) {
      flagged += static_cast<int>(std::count_if(row.Pixels.begin(), row.Pixels.end(),
                                                [](SpritePixel p) { return p & MaskFlag; }));
    }
  }
  EXPECT_EQ(sizes.size(), file.Frames.size());
  EXPECT_GE(flagged, 10);
}

// The README's "Try it" without the edit: the sample exported, its bitmaps imported back
// unchanged, gives the same bytes, and the flagged area is white in the exported mask.
TEST(SampleTest, ExportThenImportOfTheUnchangedBitmapsGivesTheSameBytes) {
  const std::vector<std::uint8_t> original = ReadBytes(PALIMOR_SAMPLE);
  ASSERT_FALSE(original.empty());
  const TempFolder temp;
  const std::string sprite = temp.Path("Sample.spr");
  const std::string pics = temp.Path("pics");
  test::WriteBytes(sprite, original);

  const RunResult exported = RunCli({"export", sprite, pics, "--create-folder"});
  ASSERT_EQ(exported.Status, 0) << exported.Err;
  const std::size_t frames = ParseSpriteFile(original, sprite).Frames.size();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(test::Utf8Path(pics)), {}),
            static_cast<std::ptrdiff_t>(2 * frames));
  BitmapImage mask;
  const std::string maskPath = temp.Path("pics/Sample-000.msk.bmp");
  ParseBitmapFile(ReadBytes(maskPath), maskPath, mask);
  EXPECT_NE(std::find(mask.Grid.begin(), mask.Grid.end(), WhiteBgr), mask.Grid.end());

  const RunResult imported = RunCli({"import", sprite, pics});
  ASSERT_EQ(imported.Status, 0) << imported.Err;
  EXPECT_EQ(ReadBytes(sprite), original);
  EXPECT_EQ(ReadBytes(sprite + ".bak"), original);
}

}  // namespace
}  // namespace palimor
