// PNG files for tests and fuzz seeds, written with libpng's writer in every form the import
// reads, and the colours that the import must read from them, worked out here from the
// samples by the rules of the format and the program's alpha rule, independently of the
// program's reader.
#pragma once

#include <png.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/BitmapFile.h"
#include "picture/Pixels.h"

namespace palimor::test {

// A PNG picture as its samples: PngChannels(ColourType) samples a pixel (grey; red, green,
// blue; a palette index; grey and alpha; red, green, blue and alpha), row by row from the top
// row, each below 2^BitDepth.
struct PngPicture {
  std::int32_t Width = 1;
  std::int32_t Height = 1;
  int ColourType = PNG_COLOR_TYPE_RGB;
  int BitDepth = 8;
  bool Interlaced = false;
  std::vector<std::uint16_t> Samples;
  std::vector<BgrPixel> Palette;           // PLTE
  std::vector<std::uint8_t> PaletteAlpha;  // tRNS of a palette picture
  // tRNS of a grey picture (its first value) or an RGB one (red, green, blue).
  std::optional<std::array<std::uint16_t, 3>> Key;
  // gAMA, cHRM, iCCP, pHYs, bKGD, sBIT, tIME and text chunks in front of the pixels, and
  // text and a private chunk behind them, as editors write them.
  bool Ancillary = false;

  std::uint16_t& At(std::int32_t X, std::int32_t Y, int Channel);
  std::uint16_t At(std::int32_t X, std::int32_t Y, int Channel) const;
};

inline int PngChannels(int ColourType) {
  switch (ColourType) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

inline std::uint16_t& PngPicture::At(std::int32_t X, std::int32_t Y, int Channel) {
  const int channels = PngChannels(ColourType);
  return Samples[(static_cast<std::size_t>(Y) * Width + X) * channels + Channel];
}

inline std::uint16_t PngPicture::At(std::int32_t X, std::int32_t Y, int Channel) const {
  return const_cast<PngPicture&>(*this).At(X, Y, Channel);
}

// The stored rows: samples packed from the high bits on below 8 bits, big-endian at 16.
inline std::vector<std::vector<png_byte>> PngStoredRows(const PngPicture& Picture) {
  const int channels = PngChannels(Picture.ColourType);
  const int depth = Picture.BitDepth;
  const std::size_t perRow = static_cast<std::size_t>(Picture.Width) * channels;
  std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(Picture.Height));
  for (std::int32_t y = 0; y < Picture.Height; ++y) {
    std::vector<png_byte>& row = rows[static_cast<std::size_t>(y)];
    row.assign((perRow * depth + 7) / 8, 0);
    for (std::size_t i = 0; i < perRow; ++i) {
      const std::uint16_t sample = Picture.Samples[y * perRow + i];
      if (depth == 16) {
        row[2 * i] = static_cast<png_byte>(sample >> 8);
        row[2 * i + 1] = static_cast<png_byte>(sample);
      } else if (depth == 8) {
        row[i] = static_cast<png_byte>(sample);
      } else {
        const std::size_t bit = i * depth;
        row[bit / 8] |= static_cast<png_byte>(sample << (8 - depth - bit % 8));
      }
    }
  }
  return rows;
}

namespace detail {

struct PngWriting {
  std::vector<std::uint8_t> Out;
  std::string Message;
};

[[noreturn]] inline void OnWriteError(png_structp Png, png_const_charp Text) {
  static_cast<PngWriting*>(png_get_error_ptr(Png))->Message = Text;
  png_longjmp(Png, 1);
}

inline void OnWriteWarning(png_structp, png_const_charp) {}

inline void OnWrite(png_structp Png, png_bytep Data, std::size_t Count) {
  auto* writing = static_cast<PngWriting*>(png_get_io_ptr(Png));
  writing->Out.insert(writing->Out.end(), Data, Data + Count);
}

inline void OnFlush(png_structp) {}

// A raw chunk of Type with Data, written as it is (libpng checks no content of it).
inline void WriteRawChunk(png_structp Png, const char* Type, const std::vector<png_byte>& Data) {
  png_write_chunk(Png, reinterpret_cast<png_const_bytep>(Type), Data.data(), Data.size());
}

// The chunk data of an iCCP chunk: a name, compression 0 and a zlib stream of a profile
// (a made-up one: the import reads none).
inline std::vector<png_byte> IccpData() {
  std::vector<png_byte> profile(600);
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<png_byte>(i * 7);
  uLongf size = compressBound(static_cast<uLong>(profile.size()));
  std::vector<png_byte> data = {'P', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
  const std::size_t start = data.size();
  data.resize(start + size);
  compress(data.data() + start, &size, profile.data(), static_cast<uLong>(profile.size()));
  data.resize(start + size);
  return data;
}

inline void SetAncillary(png_structp Png, png_infop Info, const PngPicture& Picture) {
  png_set_gAMA_fixed(Png, Info, 45455);
  png_set_cHRM_fixed(Png, Info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
  png_set_pHYs(Png, Info, 2835, 2835, PNG_RESOLUTION_METER);
  png_color_8 bits{};
  bits.red = bits.green = bits.blue = bits.gray = bits.alpha =
      static_cast<png_byte>(Picture.ColourType == PNG_COLOR_TYPE_PALETTE ? 8 : Picture.BitDepth);
  png_set_sBIT(Png, Info, &bits);
  png_color_16 background{};
  png_set_bKGD(Png, Info, &background);
  png_time time{};
  time.year = 2024;
  time.month = 5;
  time.day = 17;
  png_set_tIME(Png, Info, &time);
  static char key[] = "Software";
  static char software[] = "a paint program";
  static char comment[] = "Comment";
  static char long_text[] = "a compressed comment, a compressed comment, a compressed comment";
  png_text texts[2]{};
  texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
  texts[0].key = key;
  texts[0].text = software;
  texts[1].compression = PNG_TEXT_COMPRESSION_zTXt;
  texts[1].key = comment;
  texts[1].text = long_text;
  png_set_text(Png, Info, texts, 2);
}

// Owns nothing: libpng's errors come back to its setjmp by a longjmp.
inline bool WritePng(png_structp Png, png_infop Info, const PngPicture& Picture, png_bytepp Rows,
                     const std::vector<png_byte>& Iccp, const std::vector<png_color>& Palette) {
  if (setjmp(png_jmpbuf(Png)) != 0) return false;
  png_set_IHDR(Png, Info, static_cast<png_uint_32>(Picture.Width),
               static_cast<png_uint_32>(Picture.Height), Picture.BitDepth, Picture.ColourType,
               Picture.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!Palette.empty()) {
    png_set_PLTE(Png, Info, Palette.data(), static_cast<int>(Palette.size()));
  }
  if (!Picture.PaletteAlpha.empty()) {
    png_set_tRNS(Png, Info, Picture.PaletteAlpha.data(),
                 static_cast<int>(Picture.PaletteAlpha.size()), nullptr);
  } else if (Picture.Key) {
    png_color_16 key{};
    key.gray = (*Picture.Key)[0];
    key.red = (*Picture.Key)[0];
    key.green = (*Picture.Key)[1];
    key.blue = (*Picture.Key)[2];
    png_set_tRNS(Png, Info, nullptr, 0, &key);
  }
  if (Picture.Ancillary) SetAncillary(Png, Info, Picture);
  png_write_info_before_PLTE(Png, Info);
  if (Picture.Ancillary) WriteRawChunk(Png, "iCCP", Iccp);
  png_write_info(Png, Info);
  if (Picture.Interlaced) png_set_interlace_handling(Png);
  png_write_image(Png, Rows);
  if (Picture.Ancillary) {
    WriteRawChunk(Png, "tEXt", {'T', 'i', 't', 'l', 'e', 0, 'u', 'n', 'i', 't', 's'});
    WriteRawChunk(Png, "prVt", {1, 2, 3, 4});
  }
  png_write_end(Png, nullptr);
  return true;
}

}  // namespace detail

// Picture as a PNG file, written by libpng.
inline std::vector<std::uint8_t> MakePngFile(const PngPicture& Picture) {
  std::vector<std::vector<png_byte>> rows = PngStoredRows(Picture);
  std::vector<png_bytep> pointers;
  for (std::vector<png_byte>& row : rows) pointers.push_back(row.data());
  std::vector<png_color> palette;
  for (const BgrPixel& entry : Picture.Palette)
    palette.push_back({entry.Red, entry.Green, entry.Blue});
  const std::vector<png_byte> iccp = detail::IccpData();
  detail::PngWriting writing;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writing, detail::OnWriteError,
                                            detail::OnWriteWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  png_set_write_fn(png, &writing, detail::OnWrite, detail::OnFlush);
  const bool written =
      info != nullptr && detail::WritePng(png, info, Picture, pointers.data(), iccp, palette);
  png_destroy_write_struct(&png, &info);
  if (!written) throw std::runtime_error("libpng could not write the picture: " + writing.Message);
  return writing.Out;
}

// The colours the import must read from Picture, as a picture in memory (bottom row first):
// 16-bit samples rounded, (v x 255 + 32767) / 65535; grey below 8 bits widened by
// 255 / (2^depth - 1); palette indices beyond PLTE black; a position of alpha 0 the key
// colour in an image and black in a mask.
inline BitmapImage PngColours(const PngPicture& Picture, bool Mask) {
  BitmapImage colours;
  colours.Header = MakeBitmapHeader(Picture.Width, Picture.Height);
  colours.Grid.resize(static_cast<std::size_t>(Picture.Width) * Picture.Height);
  const int depth = Picture.BitDepth;
  // tRNS stores 16 bits a sample, of which the low BitDepth ones count.
  std::array<std::uint32_t, 3> key{};
  if (Picture.Key) {
    for (std::size_t c = 0; c < 3; ++c) key[c] = (*Picture.Key)[c] & ((1u << depth) - 1);
  }
  const auto level = [&](std::uint32_t Sample) {
    if (depth == 16) return static_cast<std::uint8_t>((Sample * 255 + 32767) / 65535);
    return static_cast<std::uint8_t>(Sample * 255 / ((1u << depth) - 1));
  };
  for (std::int32_t y = 0; y < Picture.Height; ++y) {
    for (std::int32_t x = 0; x < Picture.Width; ++x) {
      const auto sample = [&](int Channel) { return std::uint32_t{Picture.At(x, y, Channel)}; };
      BgrPixel colour;
      bool clear = false;
      switch (Picture.ColourType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_GRAY_ALPHA: {
          const std::uint8_t grey = level(sample(0));
          colour = BgrPixel{grey, grey, grey};
          clear = Picture.ColourType == PNG_COLOR_TYPE_GRAY ? Picture.Key && sample(0) == key[0]
                                                            : sample(1) == 0;
          break;
        }
        case PNG_COLOR_TYPE_PALETTE: {
          const std::uint32_t index = sample(0);
          if (index < Picture.Palette.size()) colour = Picture.Palette[index];
          clear = index < Picture.PaletteAlpha.size() && Picture.PaletteAlpha[index] == 0;
          break;
        }
        default:
          colour = BgrPixel{level(sample(2)), level(sample(1)), level(sample(0))};
          clear =
              Picture.ColourType == PNG_COLOR_TYPE_RGB
                  ? Picture.Key && sample(0) == key[0] && sample(1) == key[1] && sample(2) == key[2]
                  : sample(3) == 0;
          break;
      }
      if (clear) colour = Mask ? BlackBgr : KeyColourBgr;
      colours.At(Picture.Height - 1 - y, x) = colour;
    }
  }
  return colours;
}

// A Width x Height picture of ColourType and BitDepth with samples drawn from Seed: every
// sample's lowest and highest value among them, alpha 0, 1 and the largest among the alpha
// samples (and 1 to 128 at 16 bits, which round to 0 but are not 0), a palette of up to 256
// colours of which some entries are transparent, and for grey and RGB a tRNS value that some
// positions hold (and others hold values that differ from it only below the top 8 bits).
inline PngPicture SamplePngPicture(int ColourType, int BitDepth, std::int32_t Width,
                                   std::int32_t Height, std::uint32_t Seed,
                                   bool Interlaced = false) {
  PngPicture picture;
  picture.Width = Width;
  picture.Height = Height;
  picture.ColourType = ColourType;
  picture.BitDepth = BitDepth;
  picture.Interlaced = Interlaced;
  const int channels = PngChannels(ColourType);
  const std::uint32_t most = (1u << BitDepth) - 1;
  std::uint32_t state = Seed * 2654435761u + 1;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  picture.Samples.resize(static_cast<std::size_t>(Width) * Height * channels);
  const bool alpha =
      ColourType == PNG_COLOR_TYPE_GRAY_ALPHA || ColourType == PNG_COLOR_TYPE_RGB_ALPHA;
  for (std::size_t i = 0; i < picture.Samples.size(); ++i) {
    const std::uint32_t pick = next();
    std::uint32_t value = pick % 5 == 0 ? 0 : pick % 5 == 1 ? most : (pick >> 4) % (most + 1);
    if (alpha && static_cast<int>(i % channels) == channels - 1) {
      const std::uint32_t alphas[] = {0, 1, most, most, BitDepth == 16 ? 128u : 1u, most / 2};
      value = alphas[pick % 6];
    }
    picture.Samples[i] = static_cast<std::uint16_t>(value);
  }
  if (ColourType == PNG_COLOR_TYPE_PALETTE) {
    const std::uint32_t entries = std::min<std::uint32_t>(most + 1, 256);
    for (std::uint32_t i = 0; i < entries; ++i) {
      picture.Palette.push_back({static_cast<std::uint8_t>(next()),
                                 static_cast<std::uint8_t>(next()),
                                 static_cast<std::uint8_t>(next())});
    }
    // A tRNS shorter than the palette: the entries behind it are opaque.
    for (std::uint32_t i = 0; i < (entries + 1) / 2; ++i) {
      picture.PaletteAlpha.push_back(static_cast<std::uint8_t>(i % 3 == 0   ? 0
                                                               : i % 3 == 1 ? 1
                                                                            : 255));
    }
  } else if (!alpha) {
    // The first position's value is transparent; the second is made to differ from it by
    // one, which at 16 bits rounds to the same 8 bits.
    std::array<std::uint16_t, 3> key{};
    for (int c = 0; c < channels; ++c) key[static_cast<std::size_t>(c)] = picture.At(0, 0, c);
    picture.Key = key;
    if (Width * Height > 1) {
      const std::int32_t x = Width > 1 ? 1 : 0;
      const std::int32_t y = Width > 1 ? 0 : 1;
      for (int c = 0; c < channels; ++c) picture.At(x, y, c) = key[static_cast<std::size_t>(c)];
      std::uint16_t& first = picture.At(x, y, 0);
      first = static_cast<std::uint16_t>(first == 0 ? 1 : first - 1);
    }
  }
  return picture;
}

// The 8-bit RGB PNG picture of a picture in memory.
inline PngPicture PngPictureOf(const BitmapImage& Picture) {
  PngPicture png;
  png.Width = Picture.Header.biWidth;
  png.Height = Picture.Header.biHeight;
  for (std::int32_t y = 0; y < png.Height; ++y) {
    for (std::int32_t x = 0; x < png.Width; ++x) {
      const BgrPixel colour = Picture.At(png.Height - 1 - y, x);
      png.Samples.insert(png.Samples.end(), {colour.Red, colour.Green, colour.Blue});
    }
  }
  return png;
}

// One chunk of a PNG file: its type and its data (the CRC is made anew when the file is).
struct PngChunk {
  std::string Type;
  std::vector<std::uint8_t> Data;
};

inline std::uint32_t BigEndian32(const std::uint8_t* At) {
  return (std::uint32_t{At[0]} << 24) | (std::uint32_t{At[1]} << 16) | (std::uint32_t{At[2]} << 8) |
         At[3];
}

// The chunks of a well-formed PNG file, in order.
inline std::vector<PngChunk> PngChunksOf(const std::vector<std::uint8_t>& File) {
  std::vector<PngChunk> chunks;
  for (std::size_t at = 8; at + 12 <= File.size();) {
    const std::uint32_t length = BigEndian32(File.data() + at);
    const auto* type = reinterpret_cast<const char*>(File.data() + at + 4);
    chunks.push_back(
        {std::string(type, 4),
         std::vector<std::uint8_t>(File.begin() + at + 8, File.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

// The PNG file of Chunks: the signature, then each chunk with its length and CRC.
inline std::vector<std::uint8_t> PngFileOf(const std::vector<PngChunk>& Chunks) {
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto put32 = [&](std::uint32_t Value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      file.push_back(static_cast<std::uint8_t>(Value >> shift));
  };
  for (const PngChunk& chunk : Chunks) {
    put32(static_cast<std::uint32_t>(chunk.Data.size()));
    const std::size_t typeAt = file.size();
    file.insert(file.end(), chunk.Type.begin(), chunk.Type.end());
    file.insert(file.end(), chunk.Data.begin(), chunk.Data.end());
    put32(static_cast<std::uint32_t>(
        crc32(0, file.data() + typeAt, static_cast<uInt>(file.size() - typeAt))));
  }
  return file;
}

// Where the chunk of Type begins in File (its length field); File.size() when there is none.
inline std::size_t PngChunkAt(const std::vector<std::uint8_t>& File, const std::string& Type) {
  for (std::size_t at = 8; at + 12 <= File.size(); at += 12 + BigEndian32(File.data() + at)) {
    if (std::string(reinterpret_cast<const char*>(File.data() + at + 4), 4) == Type) return at;
  }
  return File.size();
}

// Every chunk's CRC made right again, after a change to its bytes.
inline void FixPngCrcs(std::vector<std::uint8_t>& File) {
  for (std::size_t at = 8; at + 12 <= File.size();) {
    const std::uint64_t length = BigEndian32(File.data() + at);
    if (at + 12 + length > File.size()) return;
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, File.data() + at + 4, static_cast<uInt>(length + 4)));
    for (int i = 0; i < 4; ++i) {
      File[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    at += 12 + length;
  }
}

}  // namespace palimor::test
