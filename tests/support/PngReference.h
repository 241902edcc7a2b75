// A yardstick for the PNG reader, not the program: a PNG read whole through libpng's own
// transformations (palette entries and tRNS expanded to colours and an alpha channel, grey
// below 8 bits widened, interlaced passes combined by png_read_image), then the 16-bit
// rounding and the alpha rule applied to whole pictures here. It takes and refuses chunks as
// the reader asks libpng to (CRCs, skipped chunks, the Adler-32 not checked), so that the two
// differ in how samples become colours, which is what it checks. Nothing else calls it.
#pragma once

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/ConverterError.h"
#include "picture/BitmapFile.h"
#include "picture/Pixels.h"

namespace palimor::test {

namespace reference {

struct PngReading {
  std::span<const std::uint8_t> File;
  std::size_t Position = 0;
  std::array<char, 200> Message{};
};

[[noreturn]] inline void OnError(png_structp Png, png_const_charp Text) {
  auto* reading = static_cast<PngReading*>(png_get_error_ptr(Png));
  std::strncpy(reading->Message.data(), Text, reading->Message.size() - 1);
  png_longjmp(Png, 1);
}

inline void OnWarning(png_structp, png_const_charp) {}

inline void OnRead(png_structp Png, png_bytep Into, std::size_t Count) {
  auto* reading = static_cast<PngReading*>(png_get_io_ptr(Png));
  if (Count > reading->File.size() - reading->Position) png_error(Png, "the file ends");
  std::memcpy(Into, reading->File.data() + reading->Position, Count);
  reading->Position += Count;
}

// Owns nothing: libpng's errors come back to the setjmp by a longjmp. Reads the chunks in
// front of the pixels and sets up the transformations; Rows is sized by the caller from
// the transformed row size, after it.
inline bool ReadInfo(png_structp Png, png_infop Info, PngReading* Reading) {
  if (setjmp(png_jmpbuf(Png)) != 0) return false;
  png_set_read_fn(Png, Reading, OnRead);
  png_set_user_limits(Png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_crc_action(Png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
  png_set_keep_unknown_chunks(Png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_option(Png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_read_info(Png, Info);
  png_set_expand(Png);  // palette to RGB, grey to 8 bits, tRNS to alpha
  png_set_interlace_handling(Png);
  png_read_update_info(Png, Info);
  return true;
}

inline bool ReadImage(png_structp Png, png_infop Info, png_bytepp Rows) {
  if (setjmp(png_jmpbuf(Png)) != 0) return false;
  png_read_image(Png, Rows);
  png_read_end(Png, Info);
  return true;
}

inline std::uint32_t Sample(const png_byte* Row, std::size_t Index, int Depth) {
  return Depth == 16 ? (std::uint32_t{Row[2 * Index]} << 8) | Row[2 * Index + 1] : Row[Index];
}

inline std::uint8_t Level(std::uint32_t Sample, int Depth) {
  return Depth == 16 ? static_cast<std::uint8_t>((Sample * 255 + 32767) / 65535)
                     : static_cast<std::uint8_t>(Sample);
}

}  // namespace reference

// The colours of the PNG file in File as the import must read them (bottom row first), a
// position of alpha 0 the key colour (or black, for a Mask); or the failure: 513 for a file
// that libpng refuses or that is not a PNG, 6 for a side above 32767, Source Path. (Its
// Description is libpng's own text, not the program's.) Into.Header holds the sides once
// IHDR is read, also when the rows fail.
inline std::optional<ConverterError> ReferenceReadPng(std::span<const std::uint8_t> File,
                                                      const std::string& Path, bool Mask,
                                                      BitmapImage& Into) {
  const auto invalid = [&](const std::string& Why) {
    return ConverterError(ErrInvalidBitmap, Path, Why);
  };
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (File.size() < 8 || std::memcmp(File.data(), signature, 8) != 0) return invalid("no PNG");
  if (File.size() >= 24 && File[8] == 0 && File[9] == 0 && File[10] == 0 && File[11] == 13 &&
      std::memcmp(File.data() + 12, "IHDR", 4) == 0) {
    for (const std::size_t at : {std::size_t{16}, std::size_t{20}}) {
      const std::uint32_t side = (std::uint32_t{File[at]} << 24) |
                                 (std::uint32_t{File[at + 1]} << 16) |
                                 (std::uint32_t{File[at + 2]} << 8) | File[at + 3];
      if (side == 0 || side > 0x7FFFFFFFu) return invalid("a side out of range");
      if (side > static_cast<std::uint32_t>(MaxCount)) {
        return ConverterError(ErrOverflow, Path, StandardText(ErrOverflow));
      }
    }
  }
  reference::PngReading reading;
  reading.File = File;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, reference::OnError,
                                           reference::OnWarning);
  png_infop info = png_create_info_struct(png);
  std::optional<ConverterError> failure;
  std::vector<png_byte> rows;
  std::vector<png_bytep> pointers;
  if (!reference::ReadInfo(png, info, &reading)) {
    failure = invalid(reading.Message.data());
  } else {
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const int channels = png_get_channels(png, info);
    const int depth = png_get_bit_depth(png, info);
    // The sides are known now, also when the rows fail.
    Into.Header =
        MakeBitmapHeader(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    rows.resize(rowBytes * height);
    for (png_uint_32 y = 0; y < height; ++y) pointers.push_back(rows.data() + y * rowBytes);
    if (!reference::ReadImage(png, info, pointers.data())) {
      failure = invalid(reading.Message.data());
    } else {
      Into.Grid.resize(static_cast<std::size_t>(width) * height);
      const bool colour = channels >= 3;
      const bool alpha = channels == 2 || channels == 4;
      for (png_uint_32 y = 0; y < height; ++y) {
        for (png_uint_32 x = 0; x < width; ++x) {
          const png_byte* row = pointers[y];
          const std::size_t first = static_cast<std::size_t>(x) * channels;
          const std::uint8_t red = reference::Level(reference::Sample(row, first, depth), depth);
          const std::uint8_t green =
              colour ? reference::Level(reference::Sample(row, first + 1, depth), depth) : red;
          const std::uint8_t blue =
              colour ? reference::Level(reference::Sample(row, first + 2, depth), depth) : red;
          BgrPixel pixel{blue, green, red};
          if (alpha && reference::Sample(row, first + channels - 1, depth) == 0) {
            pixel = Mask ? BlackBgr : KeyColourBgr;
          }
          Into.At(static_cast<std::int32_t>(height - 1 - y), static_cast<std::int32_t>(x)) = pixel;
        }
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return failure;
}

}  // namespace palimor::test
