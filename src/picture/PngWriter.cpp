#include "picture/PngWriter.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "picture/BitmapFile.h"

namespace palimor {

namespace {

constexpr int ZlibLevel = 1;
constexpr png_size_t IdatBytes = 64 * 1024;

// The bitmap's sides when Header is the header MakeBitmapHeader gives for them, else 5: a
// bitmap of any other form is no output of the frame decoder.
struct Sides {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};
Sides SidesOf(std::span<const std::uint8_t> Header) {
  const std::int32_t width = LoadInt32(Header.data() + 18);
  const std::int32_t height = LoadInt32(Header.data() + 22);
  if (width < 1 || width > MaxCount || height < 1 || height > MaxCount) Raise(ErrInvalidArgument);
  const auto expected = BitmapHeaderBytes(MakeBitmapHeader(width, height));
  if (!std::equal(expected.begin(), expected.end(), Header.begin())) Raise(ErrInvalidArgument);
  return {width, height};
}

// One PNG being made: what libpng's callbacks reach through the I/O pointer. libpng leaves a
// failure by longjmp, which must not pass a C++ frame with anything to destroy: the callbacks
// keep a failure here instead of letting it travel, and Run's frame holds nothing but plain
// values.
struct PngRun {
  std::span<const std::uint8_t> File;
  Sides Picture;
  bool IsMask = false;
  std::uint8_t* Row = nullptr;  // room for one packed mask row
  FileBytes* Piece = nullptr;
  std::size_t Used = 0;
  PngOutput* Out = nullptr;
  std::exception_ptr OutputFailure;  // what Out raised
  bool OutOfMemory = false;          // libpng's failure was a lack of memory

  // The bytes of PNG row Y (0 the top one), which is bitmap row Height - 1 - Y.
  const std::uint8_t* BitmapRow(std::int32_t Y) const {
    const std::int64_t stored = Picture.Height - 1 - Y;
    return File.data() + BitmapHeaderSize + stored * RowStride(Picture.Width);
  }

  // Gives the bytes gathered to Out.
  void Flush() {
    if (Used == 0) return;
    const std::size_t used = Used;
    Used = 0;
    Out->Write(std::span<const std::uint8_t>(Piece->data(), used));
  }
};

PngRun& RunOf(png_structp Png) {
  return *static_cast<PngRun*>(png_get_io_ptr(Png));
}

void OnError(png_structp Png, png_const_charp Message) {
  // libpng's own words for every failure to allocate; any other failure is a call that it
  // refused. Before the I/O pointer is set (while libpng makes its structure) there is no
  // run to tell: Encode then takes the failure for a lack of memory.
  const std::string_view text = Message != nullptr ? Message : "";
  if (png_get_io_ptr(Png) != nullptr && text.find("memory") != std::string_view::npos) {
    RunOf(Png).OutOfMemory = true;
  }
  png_longjmp(Png, 1);
}

void OnWarning(png_structp, png_const_charp) {
  // A warning leaves the file as it should be; there is no one to tell.
}

void OnWrite(png_structp Png, png_bytep Data, std::size_t Length) {
  PngRun& run = RunOf(Png);
  bool failed = false;
  try {
    while (Length > 0) {
      const std::size_t taken = std::min(Length, run.Piece->size() - run.Used);
      std::memcpy(run.Piece->data() + run.Used, Data, taken);
      run.Used += taken;
      Data += taken;
      Length -= taken;
      if (run.Used == run.Piece->size()) run.Flush();
    }
  } catch (...) {
    run.OutputFailure = std::current_exception();
    failed = true;
  }
  // Left outside the handler, which a longjmp must not skip.
  if (failed) png_error(Png, "the output failed");
}

void OnFlush(png_structp) {
  // Nothing: the pieces go to Out as they fill, and the rest at the end.
}

// Packs a mask row of Width bitmap pixels, each 0x000000 or 0xFFFFFF, into Out, leftmost
// position in the high bit; any other pixel counts as white where its Blue is not 0.
void PackMaskRow(const std::uint8_t* Pixels, std::int32_t Width, std::uint8_t* Out) {
  for (std::int32_t x = 0; x < Width; x += 8, Pixels += 24) {
    const std::int32_t count = std::min(8, Width - x);
    unsigned bits = 0;
    for (std::int32_t k = 0; k < count; ++k) bits |= (Pixels[3 * k] != 0 ? 0x80u : 0u) >> k;
    *Out++ = static_cast<std::uint8_t>(bits);
  }
}

void* TakeBlock(png_structp Png, png_alloc_size_t Size) {
  return static_cast<PngBlocks*>(png_get_mem_ptr(Png))->Take(Size);
}

void GiveBlock(png_structp Png, png_voidp Data) {
  static_cast<PngBlocks*>(png_get_mem_ptr(Png))->Give(Data);
}

// libpng's part: the header, the rows and the end. False when libpng failed (and then left
// by longjmp).
bool RunLibpng(png_structp Png, png_infop Info, PngRun& Run) {
  if (setjmp(png_jmpbuf(Png))) return false;
  png_set_IHDR(Png, Info, static_cast<png_uint_32>(Run.Picture.Width),
               static_cast<png_uint_32>(Run.Picture.Height), Run.IsMask ? 1 : 8,
               Run.IsMask ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(Png, ZlibLevel);
  png_set_filter(Png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  // IDAT chunks of 64 KiB rather than libpng's 8 KiB: fewer calls of OnWrite, and a buffer
  // small enough for the C library to keep in its heap from file to file.
  png_set_compression_buffer_size(Png, IdatBytes);
  png_write_info(Png, Info);
  // A bitmap's pixels are Blue, Green, Red: libpng swaps them in its own copy of each row.
  if (!Run.IsMask) png_set_bgr(Png);
  for (std::int32_t y = 0; y < Run.Picture.Height; ++y) {
    if (Run.IsMask) {
      PackMaskRow(Run.BitmapRow(y), Run.Picture.Width, Run.Row);
      png_write_row(Png, Run.Row);
    } else {
      png_write_row(Png, Run.BitmapRow(y));
    }
  }
  png_write_end(Png, Info);
  return true;
}

}  // namespace

PngBlocks::PngBlocks() {
  Blocks.reserve(MaxBlocks);
}

PngBlocks::~PngBlocks() {
  for (const Block& block : Blocks) std::free(block.Data);
}

void* PngBlocks::Take(std::size_t Size) noexcept {
  Block* free = nullptr;
  for (Block& block : Blocks) {
    if (block.Taken) continue;
    if (block.Size == Size) {
      block.Taken = true;
      return block.Data;
    }
    free = &block;
  }
  void* data = std::malloc(Size);
  if (data == nullptr) return nullptr;
  // Kept in a record of its own while there is room, else in that of a block not taken, of
  // another size, which goes.
  if (Blocks.size() < MaxBlocks) {
    Blocks.push_back({data, Size, true});
  } else if (free != nullptr) {
    std::free(free->Data);
    *free = {data, Size, true};
  }
  return data;
}

void PngBlocks::Give(void* Data) noexcept {
  if (Data == nullptr) return;
  for (Block& block : Blocks) {
    if (block.Data == Data) {
      block.Taken = false;
      return;
    }
  }
  std::free(Data);  // one beyond the records
}

void BitmapToPng::Begin(bool IsMask) {
  Mask = IsMask;
  Expected = 0;
  Received = 0;
  Given = false;
  Whole.clear();
}

void BitmapToPng::Append(std::span<const std::uint8_t> Bytes, PngOutput& Out) {
  const auto given = static_cast<std::int64_t>(Bytes.size());
  if (Expected == 0) {
    // The first piece: its header says how long the file is.
    if (given < BitmapHeaderSize) Raise(ErrInvalidArgument);
    const Sides sides = SidesOf(Bytes.first(BitmapHeaderSize));
    Expected = BitmapHeaderSize + RowStride(sides.Width) * sides.Height;
  }
  if (given > Expected - Received) Raise(ErrInvalidArgument);
  // A bitmap in one piece is made into its PNG from that piece as it lies; one of several is
  // gathered first, as PNG rows go top row first and the bitmap's bottom row first.
  if (Received == 0 && given == Expected) {
    Received = given;
    Encode(Bytes, Out);
    return;
  }
  OutOfMemoryAsError([&] {
    if (Received == 0) Whole.reserve(static_cast<std::size_t>(Expected));
    Whole.insert(Whole.end(), Bytes.begin(), Bytes.end());
  });
  Received += given;
  if (Received == Expected) Encode(Whole, Out);
}

void BitmapToPng::Encode(std::span<const std::uint8_t> File, PngOutput& Out) {
  PngRun run;
  run.File = File;
  run.Picture = SidesOf(File.first(BitmapHeaderSize));
  run.IsMask = Mask;
  run.Out = &Out;
  run.Piece = &Piece;
  OutOfMemoryAsError([&] {
    if (Mask) Row.resize(static_cast<std::size_t>(run.Picture.Width + 7) / 8);
    if (Piece.size() < PngPieceBytes) Piece.resize(PngPieceBytes);
  });
  run.Row = Row.data();
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning,
                                              &Blocks, TakeBlock, GiveBlock);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng makes its structures or gives null, for want of memory.
  const bool made = info != nullptr;
  bool done = false;
  if (made) {
    png_set_write_fn(png, &run, OnWrite, OnFlush);
    done = RunLibpng(png, info, run);
  }
  png_destroy_write_struct(&png, &info);
  if (!done) {
    if (run.OutputFailure) std::rethrow_exception(run.OutputFailure);
    Raise(!made || run.OutOfMemory ? ErrOutOfMemory : ErrInvalidArgument);
  }
  run.Flush();
  Given = true;
}

std::vector<std::uint8_t> PngOfBitmapFile(std::span<const std::uint8_t> File, bool IsMask) {
  struct Gathered final : PngOutput {
    std::vector<std::uint8_t> Bytes;
    void Write(std::span<const std::uint8_t> Piece) override {
      OutOfMemoryAsError([&] { Bytes.insert(Bytes.end(), Piece.begin(), Piece.end()); });
    }
  } gathered;
  BitmapToPng png;
  png.Begin(IsMask);
  png.Append(File, gathered);
  if (!png.Complete()) Raise(ErrInvalidArgument);
  return std::move(gathered.Bytes);
}

}  // namespace palimor
