// A yardstick for the PNG writer, apart from the program's code: a PNG file's chunks walked
// byte by byte, and its picture as libpng's simplified reader gives it, as a bitmap picture.
#pragma once

#include <png.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/BitmapFile.h"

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

inline std::uint32_t BigEndian32(const std::uint8_t* At) {
  return static_cast<std::uint32_t>(At[0]) << 24 | At[1] << 16 | At[2] << 8 | At[3];
}

// The layout of Bytes: the 8-byte signature, then chunks of a 4-byte big-endian length, a
// 4-byte type, the data and a 4-byte CRC, up to the end. Nothing for a file that does not
// split so.
inline std::optional<PngLayout> ReadPngLayout(std::span<const std::uint8_t> Bytes) {
  static constexpr std::uint8_t Signature[] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (Bytes.size() < 8 || !std::equal(Bytes.begin(), Bytes.begin() + 8, Signature)) return {};
  PngLayout layout;
  std::size_t at = 8;
  while (at < Bytes.size()) {
    if (Bytes.size() - at < 12) return {};
    const std::uint32_t length = BigEndian32(Bytes.data() + at);
    if (Bytes.size() - at - 12 < length) return {};
    const std::string type(Bytes.begin() + at + 4, Bytes.begin() + at + 8);
    const std::uint8_t* data = Bytes.data() + at + 8;
    if (type == "IHDR" && length == 13) {
      layout.Width = BigEndian32(data);
      layout.Height = BigEndian32(data + 4);
      layout.BitDepth = data[8];
      layout.ColourType = data[9];
      layout.Compression = data[10];
      layout.Filter = data[11];
      layout.Interlace = data[12];
    }
    layout.Chunks.push_back(type);
    at += 12 + length;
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
