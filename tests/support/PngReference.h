// A yardstick for the PNG writer, apart from the program's code: a PNG file's chunks and
// IHDR fields, and its picture as libpng's simplified reader gives it, as a bitmap picture.
#pragma once

#include <png.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/BitmapFile.h"
#include "support/PngBytes.h"

namespace palimor::test {

// The chunks of a PNG file in order, and the fields of its IHDR.
struct PngLayout {
  std::vector<std::string> Chunks;  // their types: "IHDR", "IDAT", ..., "IEND"
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  int BitDepth = 0;
  int ColourType = 0;
  int Compression = 0;
  int Filter = 0;
  int Interlace = 0;
};

// The layout of a PNG file whose chunks PngChunksOf finds.
inline PngLayout ReadPngLayout(const std::vector<std::uint8_t>& Bytes) {
  PngLayout layout;
  for (const PngChunk& chunk : PngChunksOf(Bytes)) {
    layout.Chunks.push_back(chunk.Type);
    if (chunk.Type != "IHDR" || chunk.Data.size() != 13) continue;
    const std::uint8_t* data = chunk.Data.data();
    layout.Width = BigEndian32(data);
    layout.Height = BigEndian32(data + 4);
    layout.BitDepth = data[8];
    layout.ColourType = data[9];
    layout.Compression = data[10];
    layout.Filter = data[11];
    layout.Interlace = data[12];
  }
  return layout;
}

// The picture of a PNG file as libpng reads it, in 8-bit Blue, Green and Red, as a bitmap's
// picture with MakeBitmapHeader's header (grid row 0 the bottom row); nothing when libpng
// refuses the file.
inline std::optional<BitmapImage> ReadPngPicture(std::span<const std::uint8_t> Bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, Bytes.data(), Bytes.size())) return {};
  image.format = PNG_FORMAT_BGR;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A negative row stride: the rows go into the buffer bottom row first, as a grid holds them.
  const auto stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), stride, nullptr)) return {};
  BitmapImage picture;
  picture.Header = MakeBitmapHeader(static_cast<std::int32_t>(image.width),
                                    static_cast<std::int32_t>(image.height));
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    picture.Grid.push_back(BgrPixel{pixels[i], pixels[i + 1], pixels[i + 2]});
  }
  return picture;
}

}  // namespace palimor::test
