#include "picture/PngReader.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "common/ConverterError.h"
#include "common/FileBytes.h"
#include "common/FileLayer.h"
#include "picture/Pixels.h"

namespace palimor {

namespace {

constexpr std::array<std::uint8_t, 8> PngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A position whose alpha is 0 is given the colour that the alpha rule of Pixels.h reads it
// as: the key colour in an image, black in a mask.
static_assert(BgrToPixel(KeyColourBgr) == ImagePixel(WhiteBgr, true));
static_assert(MaskToFlag(BgrToPixel(BlackBgr)) == MaskPixelFlag(WhiteBgr, true));

// The file is read in blocks of this many bytes behind its first ones (at most 256 KiB of a
// bitmap at a time, as the import reads a BMP's rows).
constexpr std::size_t ReadBlock = 256 * 1024;

// The most bytes libpng may allocate for one chunk's data. The chunks it keeps (PLTE, tRNS)
// take at most 768; the rest are skipped through a small buffer of its own.
constexpr png_alloc_size_t MostChunkBytes = 1024 * 1024;

// The file's bytes as libpng asks for them, in order: Head first, then File in blocks. A
// failure of the file layer is kept in Failure for the caller to raise once libpng has
// jumped back; Truncated says that the file ended before what libpng asked for.
struct PngInput {
  std::span<const std::uint8_t> Head;
  FileReader* File = nullptr;
  std::int64_t Length = 0;
  std::int64_t Position = 0;  // of the next byte to give
  FileBytes Block;            // the file's bytes from BlockStart on
  std::int64_t BlockStart = 0;
  std::int64_t BlockEnd = 0;
  std::exception_ptr Failure;
  bool Truncated = false;

  // Copies the next Count bytes into Into; false when the file ends first or cannot be read.
  bool Fill(std::uint8_t* Into, std::size_t Count) noexcept {
    if (static_cast<std::int64_t>(Count) > Length - Position) {
      Truncated = true;
      return false;
    }
    try {
      while (Count > 0) {
        std::size_t taken = 0;
        if (Position < static_cast<std::int64_t>(Head.size())) {
          taken = std::min(Count, Head.size() - static_cast<std::size_t>(Position));
          std::memcpy(Into, Head.data() + Position, taken);
        } else {
          if (Position >= BlockEnd) Refill();
          taken = std::min(Count, static_cast<std::size_t>(BlockEnd - Position));
          std::memcpy(Into, Block.data() + (Position - BlockStart), taken);
        }
        Into += taken;
        Count -= taken;
        Position += static_cast<std::int64_t>(taken);
      }
    } catch (...) {
      Failure = std::current_exception();
      return false;
    }
    return true;
  }

  void Refill() {
    if (File == nullptr) Raise(ErrInputPastEnd);  // Length promised more than Head holds
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(ReadBlock), Length - Position));
    if (Block.size() < ReadBlock) Block.resize(ReadBlock);
    File->ReadAt(Position, {Block.data(), count});
    BlockStart = Position;
    BlockEnd = Position + static_cast<std::int64_t>(count);
  }
};

// What libpng works on, and the texts of its last error and warning. Plain data: the calls
// below may leave libpng by a longjmp, which runs no destructor.
struct PngContext {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  std::array<char, 200> Message{};
  std::array<char, 200> Warning{};  // the detail of an error in IHDR comes as a warning first
  PngInput Input;
};

void KeepText(std::array<char, 200>& Into, png_const_charp Text) {
  std::strncpy(Into.data(), Text != nullptr ? Text : "", Into.size() - 1);
}

// libpng's error callback: keeps the text and jumps back to the setjmp of the call under way.
[[noreturn]] void OnPngError(png_structp Png, png_const_charp Text) {
  KeepText(static_cast<PngContext*>(png_get_error_ptr(Png))->Message, Text);
  png_longjmp(Png, 1);
}

// Warnings (a benign error of an ancillary chunk, say) change no stored sample; the last one
// is kept for the report of an error that follows it.
void OnPngWarning(png_structp Png, png_const_charp Text) {
  KeepText(static_cast<PngContext*>(png_get_error_ptr(Png))->Warning, Text);
}

void OnPngRead(png_structp Png, png_bytep Into, std::size_t Count) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(Png));
  if (!context->Input.Fill(Into, Count)) png_error(Png, "the file could not be read");
}

// The calls into libpng, each in a function of its own that owns nothing. libpng reports an
// error through OnPngError, whose longjmp comes back to the setjmp here past every frame in
// between without running a destructor: none of those frames holds an object that has one
// (the read callback catches what the file layer raises and returns before libpng jumps),
// so nothing is skipped. Each returns false after such an error. (Throwing from the
// callbacks instead would unwind through libpng's C frames, which need not be built for it.)

// The limits and the chunks libpng is to handle, then every chunk in front of the pixels.
bool StartReading(PngContext& Context) {
  if (setjmp(png_jmpbuf(Context.Png)) != 0) return false;
  png_set_read_fn(Context.Png, &Context, OnPngRead);
  png_set_user_limits(Context.Png, MaxCount, MaxCount);
  png_set_chunk_cache_max(Context.Png, 128);
  png_set_chunk_malloc_max(Context.Png, MostChunkBytes);
  // A CRC error is an error in every chunk, ancillary ones included.
  png_set_crc_action(Context.Png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
  // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is skipped, its CRC checked.
  png_set_keep_unknown_chunks(Context.Png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // The Adler-32 of the decompressed rows is not computed: the CRCs of the IDAT chunks check
  // every byte on file, and the checksum takes a tenth of the decoding's time.
  png_set_option(Context.Png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_read_info(Context.Png, Context.Info);
  return true;
}

bool StartRows(PngContext& Context, bool SwapRedAndBlue, bool Interlaced) {
  if (setjmp(png_jmpbuf(Context.Png)) != 0) return false;
  if (SwapRedAndBlue) png_set_bgr(Context.Png);
  if (Interlaced) png_set_interlace_handling(Context.Png);
  png_start_read_image(Context.Png);
  return true;
}

bool ReadStoredRow(PngContext& Context, std::uint8_t* Row) {
  if (setjmp(png_jmpbuf(Context.Png)) != 0) return false;
  png_read_row(Context.Png, Row, nullptr);
  return true;
}

bool ReadToEnd(PngContext& Context) {
  if (setjmp(png_jmpbuf(Context.Png)) != 0) return false;
  png_read_end(Context.Png, Context.Info);
  return true;
}

// How a row's stored samples become colours. Samples of colour types 2 and 6 come in the
// order Blue, Green, Red (png_set_bgr).
struct RowFormat {
  int ColourType = 0;
  int BitDepth = 8;
  BgrPixel NoColour;  // what a position of alpha 0 reads as
  // tRNS of grey and RGB pictures: the transparent value, in the low BitDepth bits of the
  // 16 stored for each sample.
  bool HasKey = false;
  std::uint32_t KeyGrey = 0;
  std::uint32_t KeyRed = 0;
  std::uint32_t KeyGreen = 0;
  std::uint32_t KeyBlue = 0;
  // Palette pictures: PLTE, black beyond its entries, and whose tRNS entry is 0.
  std::array<BgrPixel, 256> Palette{};
  std::array<bool, 256> Clear{};
};

std::uint32_t Sample16(const std::uint8_t* At) {
  return (std::uint32_t{At[0]} << 8) | At[1];
}

// A 16-bit sample rounded to 8 bits.
std::uint8_t Level16(std::uint32_t Value) {
  return static_cast<std::uint8_t>((Value * 255 + 32767) / 65535);
}

// Sample X of a row of samples of Depth (1, 2, 4 or 8) bits, packed from the high bits on.
std::uint32_t PackedSample(const std::uint8_t* Row, std::int32_t X, int Depth) {
  const std::int64_t bit = std::int64_t{X} * Depth;
  const int shift = 8 - Depth - static_cast<int>(bit % 8);
  return (Row[bit / 8] >> shift) & ((1u << Depth) - 1);
}

// Writes N positions into Out: each is what Pixel(X, Colour) gives it, or NoColour where
// Pixel returns true (alpha 0).
template <typename PixelAt>
void PutPixels(std::uint8_t* Out, std::int32_t N, BgrPixel NoColour, PixelAt&& Pixel) {
  for (std::int32_t x = 0; x < N; ++x, Out += 3) {
    BgrPixel colour;
    if (Pixel(x, colour)) colour = NoColour;
    Out[0] = colour.Blue;
    Out[1] = colour.Green;
    Out[2] = colour.Red;
  }
}

void GreyRow(const RowFormat& Format, const std::uint8_t* Row, std::int32_t N, std::uint8_t* Out) {
  const int depth = Format.BitDepth;
  if (depth == 16) {
    PutPixels(Out, N, Format.NoColour, [&](std::int32_t X, BgrPixel& Colour) {
      const std::uint32_t value = Sample16(Row + 2 * X);
      const std::uint8_t level = Level16(value);
      Colour = BgrPixel{level, level, level};
      return Format.HasKey && value == Format.KeyGrey;
    });
    return;
  }
  // 255 / (2^depth - 1): x 255, x 85, x 17 or x 1, exact.
  const std::uint32_t scale = 255 / ((1u << depth) - 1);
  PutPixels(Out, N, Format.NoColour, [&](std::int32_t X, BgrPixel& Colour) {
    const std::uint32_t value = depth == 8 ? Row[X] : PackedSample(Row, X, depth);
    const auto level = static_cast<std::uint8_t>(value * scale);
    Colour = BgrPixel{level, level, level};
    return Format.HasKey && value == Format.KeyGrey;
  });
}

void PaletteRow(const RowFormat& Format, const std::uint8_t* Row, std::int32_t N,
                std::uint8_t* Out) {
  const int depth = Format.BitDepth;
  PutPixels(Out, N, Format.NoColour, [&](std::int32_t X, BgrPixel& Colour) {
    const std::uint32_t index = depth == 8 ? Row[X] : PackedSample(Row, X, depth);
    Colour = Format.Palette[index];
    return Format.Clear[index];
  });
}

void ColourRow(const RowFormat& Format, const std::uint8_t* Row, std::int32_t N,
               std::uint8_t* Out) {
  if (Format.BitDepth == 16) {
    PutPixels(Out, N, Format.NoColour, [&](std::int32_t X, BgrPixel& Colour) {
      const std::uint8_t* at = Row + 6 * X;
      const std::uint32_t blue = Sample16(at);
      const std::uint32_t green = Sample16(at + 2);
      const std::uint32_t red = Sample16(at + 4);
      Colour = BgrPixel{Level16(blue), Level16(green), Level16(red)};
      return Format.HasKey && red == Format.KeyRed && green == Format.KeyGreen &&
             blue == Format.KeyBlue;
    });
    return;
  }
  // 8 bits: the stored row is the row of 3-byte pixels already (ReadRows reads it into Out);
  // only the transparent value changes.
  if (Row != Out) std::memcpy(Out, Row, 3 * static_cast<std::size_t>(N));
  if (!Format.HasKey) return;
  for (std::int32_t x = 0; x < N; ++x, Out += 3) {
    if (Out[2] == Format.KeyRed && Out[1] == Format.KeyGreen && Out[0] == Format.KeyBlue) {
      Out[0] = Format.NoColour.Blue;
      Out[1] = Format.NoColour.Green;
      Out[2] = Format.NoColour.Red;
    }
  }
}

void GreyAlphaRow(const RowFormat& Format, const std::uint8_t* Row, std::int32_t N,
                  std::uint8_t* Out) {
  if (Format.BitDepth == 16) {
    PutPixels(Out, N, Format.NoColour, [&](std::int32_t X, BgrPixel& Colour) {
      const std::uint8_t level = Level16(Sample16(Row + 4 * X));
      Colour = BgrPixel{level, level, level};
      return Sample16(Row + 4 * X + 2) == 0;
    });
    return;
  }
  PutPixels(Out, N, Format.NoColour, [&](std::int32_t X, BgrPixel& Colour) {
    const std::uint8_t level = Row[2 * X];
    Colour = BgrPixel{level, level, level};
    return Row[2 * X + 1] == 0;
  });
}

void ColourAlphaRow(const RowFormat& Format, const std::uint8_t* Row, std::int32_t N,
                    std::uint8_t* Out) {
  if (Format.BitDepth == 16) {
    PutPixels(Out, N, Format.NoColour, [&](std::int32_t X, BgrPixel& Colour) {
      const std::uint8_t* at = Row + 8 * X;
      Colour =
          BgrPixel{Level16(Sample16(at)), Level16(Sample16(at + 2)), Level16(Sample16(at + 4))};
      return Sample16(at + 6) == 0;
    });
    return;
  }
  PutPixels(Out, N, Format.NoColour, [&](std::int32_t X, BgrPixel& Colour) {
    const std::uint8_t* at = Row + 4 * X;
    Colour = BgrPixel{at[0], at[1], at[2]};
    return at[3] == 0;
  });
}

// The N positions of a stored row as 3-byte pixels into Out.
void ConvertRow(const RowFormat& Format, const std::uint8_t* Row, std::int32_t N,
                std::uint8_t* Out) {
  switch (Format.ColourType) {
    case PNG_COLOR_TYPE_GRAY:
      return GreyRow(Format, Row, N, Out);
    case PNG_COLOR_TYPE_PALETTE:
      return PaletteRow(Format, Row, N, Out);
    case PNG_COLOR_TYPE_RGB:
      return ColourRow(Format, Row, N, Out);
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return GreyAlphaRow(Format, Row, N, Out);
    default:
      return ColourAlphaRow(Format, Row, N, Out);
  }
}

// Samples a pixel takes, by colour type.
int Channels(int ColourType) {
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

std::uint32_t LoadBigEndian32(const std::uint8_t* At) {
  return (std::uint32_t{At[0]} << 24) | (std::uint32_t{At[1]} << 16) | (std::uint32_t{At[2]} << 8) |
         At[3];
}

[[noreturn]] void RaiseInvalidPng(const std::string& Reason, const std::string& Path) {
  throw ConverterError(ErrInvalidBitmap, Path,
                       StandardText(ErrInvalidBitmap) + ": " + Reason + ".");
}

// Other picture formats, known by their first bytes, that a paint program may have saved under
// the name of a PNG.
struct ForeignFormat {
  const char* Name;
  std::string_view Magic;
};
constexpr ForeignFormat ForeignFormats[] = {
    {"BMP", "BM"},
    {"JPEG", std::string_view("\xFF\xD8\xFF", 3)},
    {"GIF", "GIF8"},  // GIF87a and GIF89a
};

bool StartsWith(std::span<const std::uint8_t> Bytes, std::string_view Magic) {
  return Bytes.size() >= Magic.size() &&
         std::equal(Magic.begin(), Magic.end(), Bytes.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// The signature and the sides in IHDR, before libpng looks at the file: 513 for another
// format, naming it where it is known; 6 for a side above MaxCount, as for a BMP. The rest of
// IHDR, its CRC included, is libpng's to check.
void CheckHead(std::span<const std::uint8_t> Head, const std::string& Path) {
  if (!HasPngSignature(Head)) {
    for (const ForeignFormat& format : ForeignFormats) {
      if (StartsWith(Head, format.Magic)) {
        RaiseInvalidPng(std::string("this is a ") + format.Name +
                            " file, not a PNG. Save it as a PNG under the same name",
                        Path);
      }
    }
    RaiseInvalidPng("the file does not begin with the PNG signature", Path);
  }
  if (Head.size() < 24 || LoadBigEndian32(Head.data() + 8) != 13 ||
      !StartsWith(Head.subspan(12), "IHDR")) {
    return;
  }
  for (const std::uint8_t* side : {Head.data() + 16, Head.data() + 20}) {
    const std::uint32_t value = LoadBigEndian32(side);
    if (value == 0 || value > 0x7FFFFFFFu) {
      RaiseInvalidPng("its IHDR chunk gives a side of " + std::to_string(value) + " pixels", Path);
    }
    if (value > static_cast<std::uint32_t>(MaxCount)) Raise(ErrOverflow, Path);
  }
}

// The reason for the report, in a few words, from libpng's text of its error, which names
// the chunk it concerns in front ("IDAT: CRC error"), and of the warning before it.
std::string ReasonOf(std::string_view Message, std::string_view Warning) {
  std::string chunk;
  if (Message.size() > 6 && Message.substr(4, 2) == ": ") {
    chunk = Message.substr(0, 4);
    Message.remove_prefix(6);
  }
  const std::string text(Message);
  if (text == "CRC error") return "a CRC error in its " + chunk + " chunk";
  if (text == "Not enough image data") return "its pixel data ends before the last row";
  if (text == "Missing PLTE before IDAT") return "its palette (PLTE) is missing";
  if (text == "out of place" && chunk == "IEND") return "its pixel data (IDAT) is missing";
  if (text == "out of place") return "its " + chunk + " chunk is out of place";
  if (text == "duplicate") return "it has a second " + chunk + " chunk";
  if (text == "unhandled critical chunk")
    return "it has a critical chunk of an unknown type, " + chunk;
  if (text == "Invalid IHDR data")
    return "its IHDR chunk is invalid (" + std::string(Warning) + ")";
  if (chunk == "IDAT") return "its compressed pixel data is damaged (" + text + ")";
  return "its PNG data is damaged (" + std::string(chunk.empty() ? "" : chunk + ": ") + text + ")";
}

// PLTE into Format, for a palette picture (and the palette that an RGB one may suggest).
void ReadPalette(png_structp Png, png_infop Info, RowFormat& Format) {
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(Png, Info, &palette, &entries) == 0) return;
  for (int i = 0; i < std::min(entries, 256); ++i) {
    Format.Palette[static_cast<std::size_t>(i)] =
        BgrPixel{palette[i].blue, palette[i].green, palette[i].red};
  }
}

// tRNS into Format: the palette entries whose alpha is 0, or the transparent value of a grey
// or RGB picture.
void ReadTransparency(png_structp Png, png_infop Info, RowFormat& Format) {
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  png_color_16p key = nullptr;
  if (png_get_tRNS(Png, Info, &alphas, &alphaCount, &key) == 0) return;
  if (Format.ColourType == PNG_COLOR_TYPE_PALETTE && alphas != nullptr) {
    for (int i = 0; i < std::min(alphaCount, 256); ++i) {
      Format.Clear[static_cast<std::size_t>(i)] = alphas[i] == 0;
    }
  } else if (key != nullptr) {
    // The value is stored in 16 bits, of which the low BitDepth ones count.
    const std::uint32_t bits = (1u << Format.BitDepth) - 1;
    Format.HasKey = true;
    Format.KeyGrey = key->gray & bits;
    Format.KeyRed = key->red & bits;
    Format.KeyGreen = key->green & bits;
    Format.KeyBlue = key->blue & bits;
  }
}

}  // namespace

bool HasPngSignature(std::span<const std::uint8_t> Head) {
  return Head.size() >= PngSignature.size() &&
         std::equal(PngSignature.begin(), PngSignature.end(), Head.begin());
}

struct PngDecoder::State {
  PngContext Context;
  std::string Path;
  RowFormat Format;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  bool Interlaced = false;
  std::int32_t NextRow = 0;
  std::size_t StoredRowBytes = 0;
  // One stored row; for an interlaced picture, all of them, row after row.
  std::vector<std::uint8_t> Stored;

  ~State() { Destroy(); }

  void Destroy() {
    if (Context.Png != nullptr) png_destroy_read_struct(&Context.Png, &Context.Info, nullptr);
    Context.Png = nullptr;
    Context.Info = nullptr;
  }

  // The failure behind a call into libpng that returned false. The decoder is done then.
  [[noreturn]] void RaiseFailure() {
    const std::string message = Context.Message.data();
    const std::string warning = Context.Warning.data();
    const std::exception_ptr failure = Context.Input.Failure;
    const bool truncated = Context.Input.Truncated;
    Destroy();
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (ConverterError& error) {
        error.Source = Path;
        throw;
      }
    }
    if (truncated) RaiseInvalidPng("the file ends before its IEND chunk", Path);
    if (message == "Out of memory" || message == "Insufficient memory") Raise(ErrOutOfMemory, Path);
    RaiseInvalidPng(ReasonOf(message, warning), Path);
  }

  void Check(bool Succeeded) {
    if (!Succeeded) RaiseFailure();
  }

  // IHDR, PLTE and tRNS as the rows need them.
  void ReadFormat(PngRole Role) {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR(Context.Png, Context.Info, &width, &height, &depth, &colourType, &interlace,
                 nullptr, nullptr);
    Width = static_cast<std::int32_t>(width);
    Height = static_cast<std::int32_t>(height);
    Interlaced = interlace != PNG_INTERLACE_NONE;
    Format = RowFormat{};
    Format.ColourType = colourType;
    Format.BitDepth = depth;
    Format.NoColour = Role == PngRole::Image ? KeyColourBgr : BlackBgr;
    ReadPalette(Context.Png, Context.Info, Format);
    ReadTransparency(Context.Png, Context.Info, Format);
  }

  void Begin(std::span<const std::uint8_t> Head, FileReader* File, std::int64_t Length,
             PngRole Role) {
    Destroy();
    CheckHead(Head, Path);
    Context.Message.fill('\0');
    Context.Warning.fill('\0');
    Context.Input = PngInput{};
    Context.Input.Head = Head;
    Context.Input.File = File;
    Context.Input.Length = Length;
    Context.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Context, OnPngError, OnPngWarning);
    if (Context.Png != nullptr) Context.Info = png_create_info_struct(Context.Png);
    if (Context.Info == nullptr) {
      Destroy();
      Raise(ErrOutOfMemory, Path);
    }
    Check(StartReading(Context));
    ReadFormat(Role);
    const int colourType = Format.ColourType;
    const int pixelBits = Channels(colourType) * Format.BitDepth;
    CheckLength(pixelBits, Length);
    Check(StartRows(Context,
                    colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA,
                    Interlaced));
    StoredRowBytes = static_cast<std::size_t>((std::int64_t{Width} * pixelBits + 7) / 8);
    Stored.resize(StoredRowBytes);
    NextRow = 0;
  }

  // Deflate makes at most 1032 bytes of one (two bits for a copy of 258 bytes): a file of
  // Length bytes whose rows, each with its filter byte, need more cannot hold them, and is
  // refused before any of them is decoded or any memory taken for them.
  void CheckLength(int PixelBits, std::int64_t Length) const {
    const auto rowBytes = [&](std::int64_t Pixels) { return 1 + (Pixels * PixelBits + 7) / 8; };
    std::int64_t needed = 0;
    if (!Interlaced) {
      needed = Height * rowBytes(Width);
    } else {
      for (int pass = 0; pass < 7; ++pass) {
        const std::int64_t columns = PNG_PASS_COLS(static_cast<png_uint_32>(Width), pass);
        if (columns > 0)
          needed += PNG_PASS_ROWS(static_cast<png_uint_32>(Height), pass) * rowBytes(columns);
      }
    }
    if (needed > 1032 * Length) {
      RaiseInvalidPng("the file is too short for the pixels of a " + std::to_string(Width) + " x " +
                          std::to_string(Height) + " picture",
                      Path);
    }
  }

  void Finish() {
    Check(ReadToEnd(Context));
    Destroy();
  }

  void ReadRows(std::uint8_t* Out, std::int64_t Stride, std::int32_t Count) {
    if (Interlaced) return ConvertStoredRows(Out, Stride, Count);
    // The stored rows of 8-bit RGB are the 3-byte pixels: read into Out straight.
    const bool straight = Format.ColourType == PNG_COLOR_TYPE_RGB && Format.BitDepth == 8;
    for (std::int32_t r = 0; r < Count; ++r, Out += Stride) {
      std::uint8_t* stored = straight ? Out : Stored.data();
      Check(ReadStoredRow(Context, stored));
      ConvertRow(Format, stored, Width, Out);
    }
    NextRow += Count;
    if (NextRow == Height) Finish();
  }

  // An interlaced picture: libpng puts the pixels of each of the seven passes into their
  // places in the stored rows, so that the picture is complete only after the last pass.
  // Its stored rows are read whole with the first rows asked for, then converted as asked.
  void ConvertStoredRows(std::uint8_t* Out, std::int64_t Stride, std::int32_t Count) {
    if (NextRow == 0) {
      Stored.assign(StoredRowBytes * static_cast<std::size_t>(Height), 0);
      for (int pass = 0; pass < 7; ++pass) {
        for (std::int32_t y = 0; y < Height; ++y) {
          Check(
              ReadStoredRow(Context, Stored.data() + StoredRowBytes * static_cast<std::size_t>(y)));
        }
      }
      Finish();
    }
    for (std::int32_t r = 0; r < Count; ++r, Out += Stride) {
      ConvertRow(Format, Stored.data() + StoredRowBytes * static_cast<std::size_t>(NextRow + r),
                 Width, Out);
    }
    NextRow += Count;
    if (NextRow == Height) Stored = {};  // the memory of a large picture goes back now
  }
};

PngDecoder::PngDecoder() : Self(std::make_unique<State>()) {}

PngDecoder::~PngDecoder() = default;

void PngDecoder::Begin(std::span<const std::uint8_t> Head, FileReader* File, std::int64_t Length,
                       const std::string& Path, PngRole Role) {
  Self->Path = Path;
  Self->Begin(Head, File, Length, Role);
}

std::int32_t PngDecoder::Width() const {
  return Self->Width;
}

std::int32_t PngDecoder::Height() const {
  return Self->Height;
}

void PngDecoder::ReadRows(std::uint8_t* Out, std::int64_t Stride, std::int32_t Count) {
  Self->ReadRows(Out, Stride, Count);
}

void PngDecoder::Reset() {
  Self->Destroy();
}

}  // namespace palimor
