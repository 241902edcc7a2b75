#include "picture/PngReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/ConverterError.h"
#include "picture/BitmapFile.h"
#include "picture/FrameEncoder.h"
#include "support/Failure.h"
#include "support/Pictures.h"
#include "support/PngBytes.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::PngPicture;

// A form of PNG file: colour type, bit depth, interlacing.
struct PngForm {
  const char* Name;
  int ColourType;
  int BitDepth;
};

constexpr PngForm EveryForm[] = {
    {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
    {"grey 2", PNG_COLOR_TYPE_GRAY, 2},
    {"grey 4", PNG_COLOR_TYPE_GRAY, 4},
    {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
    {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
    {"RGB 8", PNG_COLOR_TYPE_RGB, 8},
    {"RGB 16", PNG_COLOR_TYPE_RGB, 16},
    {"palette 1", PNG_COLOR_TYPE_PALETTE, 1},
    {"palette 2", PNG_COLOR_TYPE_PALETTE, 2},
    {"palette 4", PNG_COLOR_TYPE_PALETTE, 4},
    {"palette 8", PNG_COLOR_TYPE_PALETTE, 8},
    {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"grey and alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
    {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
};

// The picture the decoder gives for File, bottom row first as a BitmapImage holds it.
BitmapImage Decoded(const Bytes& File, PngRole Role) {
  PngDecoder decoder;
  decoder.Begin(File, nullptr, static_cast<std::int64_t>(File.size()), "picture.png", Role);
  const std::int32_t width = decoder.Width();
  const std::int32_t height = decoder.Height();
  const std::int64_t stride = 3 * std::int64_t{width};
  Bytes rows(static_cast<std::size_t>(stride * height));
  if (decoder.Interlaced()) {
    decoder.ReadPicture(rows.data(), stride);
  } else {
    // A few rows at a time, as the import's parts take them.
    for (std::int32_t y = 0; y < height; y += 3) {
      decoder.ReadRows(rows.data() + y * stride, stride, std::min(3, height - y));
    }
  }
  BitmapImage picture;
  picture.Header = MakeBitmapHeader(width, height);
  picture.Grid.resize(static_cast<std::size_t>(width) * height);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = rows.data() + y * stride + 3 * x;
      picture.At(height - 1 - y, x) = BgrPixel{p[0], p[1], p[2]};
    }
  }
  return picture;
}

TEST(PngReaderTest, EveryFormGivesTheColoursOfItsSamples) {
  for (const PngForm& form : EveryForm) {
    for (const bool interlaced : {false, true}) {
      for (const auto& [width, height] : {std::pair{1, 1}, {3, 2}, {13, 9}, {9, 13}}) {
        for (const PngRole role : {PngRole::Image, PngRole::Mask}) {
          SCOPED_TRACE(std::string(form.Name) + (interlaced ? ", interlaced, " : ", ") +
                       std::to_string(width) + " x " + std::to_string(height) +
                       (role == PngRole::Mask ? ", mask" : ", image"));
          PngPicture picture = test::SamplePngPicture(form.ColourType, form.BitDepth, width, height,
                                                      width * 31 + height, interlaced);
          picture.Ancillary = width == 13;
          const BitmapImage expected = test::PngColours(picture, role == PngRole::Mask);
          EXPECT_EQ(Decoded(test::MakePngFile(picture), role), expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace palimor
