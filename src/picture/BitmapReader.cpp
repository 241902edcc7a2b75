// ParseBitmapFile and LocateDirectRows: every bitmap form that paint programs commonly write,
// read into the one 24-bit picture the rest of the program works with.
//
// Behind the 14-byte file header (bfType, bfSize, bfReserved, bfOffBits) comes an info
// header whose first field, biSize, gives its length:
//   12  the OS/2 core header: 18 width (16 bit), 20 height (16 bit), 22 planes, 24 bit count;
//       its colour table entries take 3 bytes (Blue, Green, Red).
//   40  the classic header of BitmapHeader; with BI_BITFIELDS three 32-bit masks (red,
//       green, blue) follow it at 54, with BI_ALPHABITFIELDS four (alpha last, at 66).
//   52, 56  the classic header with the three masks, or four, inside it at 54.
//   16 to 64, other lengths  the OS/2 2.x header: as many of the classic fields as it has
//       room for (16 bytes end behind biBitCount), and at 64 bytes 24 of its own.
//   108, 124  versions 4 and 5: the four masks at 54, then colour space, end points,
//       gammas and (124) rendering intent and profile.
// The colour table of a 1-, 4- or 8-bit picture follows the header (and the masks): each
// entry Blue, Green, Red and a reserved byte, biClrUsed entries or 2^bits when that is 0.
// Rows start at bfOffBits and are stored bottom row first, each padded to a multiple of 4
// bytes; a negative height stores them top row first. BI_RLE8 and BI_RLE4 replace the rows
// by a stream of runs (see ReadRunLengthPixels). bfSize, the file's length by its writer, is
// not looked at: OS/2 tools write the header's size there, others 0.
//
// ReadHeaders alone decides how a file's pixels are read (PixelLayout), from every field
// that bears on it: bfOffBits, biSize, biWidth, biHeight and its sign, biBitCount,
// biCompression, the colour masks and biClrUsed. ParseBitmapFile and LocateDirectRows, the
// whole-file reading and the import's reading part by part, both take its layout, so that a
// file is read the same way, or refused with the same failure, on either. biPlanes is not
// looked at: the format has one plane, and no writer gives the field another meaning.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ByteIO.h"
#include "common/ConverterError.h"
#include "picture/BitmapFile.h"

namespace palimor {

namespace {

constexpr std::int64_t FileHeaderSize = 14;
constexpr std::int32_t CoreHeaderSize = 12;
constexpr std::int32_t ShortestInfoHeaderSize = 16;  // OS/2 2.x: up to biBitCount
constexpr std::int32_t LongestOS2InfoHeaderSize = 64;
constexpr std::int32_t LongestInfoHeaderSize = 124;  // version 5
// Where the three or four colour masks lie: behind a 40-byte header, or inside a longer one.
constexpr std::int64_t MasksStart = 54;
constexpr std::int64_t AlphaMaskAt = 66;

// biCompression values; the format calls them BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS,
// BI_JPEG, BI_PNG and BI_ALPHABITFIELDS, names that Windows headers take as macros.
// OS/2 gives 3 and 4 other meanings: Huffman 1D and RLE24 (runs of 24-bit pixels).
enum BitmapCompression : std::int32_t {
  CompressionRGB = 0,
  CompressionRLE8 = 1,
  CompressionRLE4 = 2,
  CompressionBitfields = 3,
  CompressionJPEG = 4,
  CompressionPNG = 5,
  CompressionAlphaBitfields = 6,
};

// The widest colour channel read: 16 bits scale to 8 exactly enough, and v x 255 stays
// within 32 bits.
constexpr int MostChannelBits = 16;

// A run-length stream may cover at most this many cells per byte of it, or pictures of up to
// RunLengthCellsAlways cells whatever its length. The writers measured stay below 128 per
// byte (a two-byte run holds at most 255 pixels, and each row ends with its own two bytes);
// the limit keeps a few bytes from claiming a grid of gigabytes.
constexpr std::int64_t RunLengthCellsPerByte = 1024;
constexpr std::int64_t RunLengthCellsAlways = std::int64_t{1} << 20;

// How the pixels lie behind the headers.
enum class PixelStorage {
  DirectRows,   // 24 or 32 bits, uncompressed: Blue, Green, Red (or as Masks says) a pixel
  IndexedRows,  // 1, 4 or 8 bits, uncompressed: colour table indices
  RunLength,    // BI_RLE8 or BI_RLE4: a stream of runs of colour table indices
};

// What the headers say about the pixels, whichever header the file has.
struct PixelLayout {
  std::int32_t Width = 0;
  std::int32_t Rows = 0;      // the height as a count
  bool TopDown = false;       // a negative height: rows stored top row first
  std::int32_t BitCount = 0;  // 1, 4, 8, 24 or 32
  PixelStorage Storage = PixelStorage::DirectRows;
  ChannelMasks Masks;           // of a 32-bit picture
  std::int64_t TableStart = 0;  // the colour table of a 1-, 4- or 8-bit picture
  std::int64_t TableEntries = 0;
  std::int64_t EntrySize = 4;  // 3 behind a core header
  std::int64_t RowsStart = 0;  // the first byte of the rows or of the run-length stream
};

// Value with its thousands grouped, as in "21,354".
std::string Grouped(std::int64_t Value) {
  std::string digits = std::to_string(Value);
  const std::ptrdiff_t first = Value < 0 ? 1 : 0;
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > first; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

std::string ByteCount(std::int64_t Count) {
  return Grouped(Count) + (Count == 1 ? " byte" : " bytes");
}

// 513 with what is wrong, in a few words.
[[noreturn]] void RaiseInvalid(const std::string& What, const std::string& Path) {
  throw ConverterError(ErrInvalidBitmap, Path, StandardText(ErrInvalidBitmap) + ": " + What + ".");
}

// 514 with what was found and what to do about it.
[[noreturn]] void RaiseNotTrueColour(const std::string& Found, const std::string& Path) {
  throw ConverterError(ErrNotTrueColour, Path,
                       StandardText(ErrNotTrueColour) + ": " + Found +
                           ". Save it as a 24-bit (or 32-bit) BMP and import again.");
}

// 513 for a file of Length bytes that ends before its headers do.
[[noreturn]] void RaiseCutHeaders(std::int64_t Length, const std::string& Path) {
  if (Length == 0) RaiseInvalid("the file is empty", Path);
  RaiseInvalid("the file ends after " + ByteCount(Length) + ", inside its headers", Path);
}

// Other picture formats, known by their first bytes, that a paint program saves when the
// user gives it the name of the exported bitmap but keeps another format.
struct ForeignFormat {
  const char* Name;
  std::string_view Magic;
};
constexpr ForeignFormat ForeignFormats[] = {
    {"PNG", std::string_view("\x89PNG\r\n\x1A\n", 8)},
    {"JPEG", std::string_view("\xFF\xD8\xFF", 3)},
    {"GIF", std::string_view("GIF8", 4)},  // GIF87a and GIF89a
};

// 513 naming the format, for a PNG, JPEG or GIF file.
void RefuseForeignFormats(std::span<const std::uint8_t> Bytes, const std::string& Path) {
  for (const ForeignFormat& format : ForeignFormats) {
    const std::string_view magic = format.Magic;
    if (Bytes.size() >= magic.size() &&
        std::equal(magic.begin(), magic.end(), Bytes.begin(),
                   [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; })) {
      throw ConverterError(ErrInvalidBitmap, Path,
                           StandardText(ErrInvalidBitmap) + ": this is a " + format.Name +
                               " file, not a BMP. Save it as a 24-bit BMP under the same name.");
    }
  }
}

// The file header and biSize, field by field in file order; the caller has made sure that
// the 18 bytes are there.
BitmapHeader ReadFileHeader(ByteReader& Reader) {
  BitmapHeader header;
  header.bfType[0] = static_cast<char>(Reader.ReadUInt8());
  header.bfType[1] = static_cast<char>(Reader.ReadUInt8());
  header.bfSize = Reader.ReadInt32();
  header.bfReserved = Reader.ReadInt32();
  header.bfOffBits = Reader.ReadInt32();
  header.biSize = Reader.ReadInt32();
  return header;
}

// An OS/2 2.x info header: 16 to 64 bytes, but for the lengths of Windows' headers.
bool IsOS2InfoHeader(std::int32_t Size) {
  return Size >= ShortestInfoHeaderSize && Size <= LongestOS2InfoHeaderSize &&
         Size != BitmapInfoHeaderSize && Size != 52 && Size != 56;
}

// The bytes of the classic fields behind biSize that the info header holds: all 36 but in
// an OS/2 2.x header shorter than the classic one.
std::int64_t InfoFieldsEnd(std::int32_t Size) {
  const bool short2x = Size >= ShortestInfoHeaderSize && Size < BitmapInfoHeaderSize;
  return FileHeaderSize + (short2x ? Size : BitmapInfoHeaderSize);
}

// The rest of the classic 54 bytes, from biWidth on; the fields that a short OS/2 2.x header
// leaves out read as 0. The caller has made sure that the file holds the header.
void ReadInfoFields(std::span<const std::uint8_t> Bytes, BitmapHeader& Header) {
  std::array<std::uint8_t, BitmapHeaderSize> fields{};
  std::copy_n(Bytes.begin(), InfoFieldsEnd(Header.biSize), fields.begin());
  ByteReader reader(fields, ErrInvalidBitmap, AppTitle);
  reader.Seek(18);
  Header.biWidth = reader.ReadInt32();
  Header.biHeight = reader.ReadInt32();
  Header.biPlanes = reader.ReadInt16();
  Header.biBitCount = reader.ReadInt16();
  Header.biCompression = reader.ReadInt32();
  Header.biSizeImage = reader.ReadInt32();
  Header.biXPelsPerMeter = reader.ReadInt32();
  Header.biYPelsPerMeter = reader.ReadInt32();
  Header.biClrUsed = reader.ReadInt32();
  Header.biClrImportant = reader.ReadInt32();
}

// The 16-bit field at At of the headers; the caller has made sure that it is there.
std::uint16_t UInt16At(std::span<const std::uint8_t> Bytes, std::size_t At) {
  return LoadUInt16(Bytes.data() + At);
}

// A 12-byte header with a height. With a height of 0 the classic reading stays, so that a
// file which reads as a 24-bit picture that way is read as it always was. The file holds
// at least the 26 bytes of both headers.
bool IsCoreHeader(const BitmapHeader& Header, std::span<const std::uint8_t> Bytes) {
  return Header.biSize == CoreHeaderSize && UInt16At(Bytes, 20) != 0;
}

// The fields of a core header, widened into the classic record; the rest stay 0.
void ReadCoreFields(std::span<const std::uint8_t> Bytes, BitmapHeader& Header) {
  Header.biWidth = UInt16At(Bytes, 18);
  Header.biHeight = UInt16At(Bytes, 20);
  Header.biPlanes = static_cast<std::int16_t>(UInt16At(Bytes, 22));
  Header.biBitCount = static_cast<std::int16_t>(UInt16At(Bytes, 24));
  Header.biCompression = CompressionRGB;
  Header.biSizeImage = 0;
  Header.biXPelsPerMeter = 0;
  Header.biYPelsPerMeter = 0;
  Header.biClrUsed = 0;
  Header.biClrImportant = 0;
}

// Width and height: 513 for a width below 1, a height of 0 or a top-down picture where
// the format allows none; 6 for a side above 32767.
void CheckSides(const BitmapHeader& Header, bool TopDownAllowed, const std::string& Path) {
  if (Header.biWidth < 1) {
    RaiseInvalid("a width of " + Grouped(Header.biWidth) + " pixels", Path);
  }
  if (Header.biHeight == 0) RaiseInvalid("a height of 0 pixels", Path);
  if (Header.biHeight < 0 && !TopDownAllowed) {
    RaiseInvalid("a run-length picture stored top row first (a negative height)", Path);
  }
  // Rows and columns are counted with 16-bit signed counters.
  if (Header.biWidth > MaxCount || Header.biHeight > MaxCount || Header.biHeight < -MaxCount) {
    Raise(ErrOverflow, Path);
  }
}

bool IsIndexed(std::int32_t BitCount) {
  return BitCount == 1 || BitCount == 4 || BitCount == 8;
}

PixelLayout SidesOf(const BitmapHeader& Header) {
  PixelLayout layout;
  layout.Width = Header.biWidth;
  layout.Rows = Header.biHeight < 0 ? -Header.biHeight : Header.biHeight;
  layout.TopDown = Header.biHeight < 0;
  layout.BitCount = Header.biBitCount;
  layout.Storage =
      IsIndexed(layout.BitCount) ? PixelStorage::IndexedRows : PixelStorage::DirectRows;
  return layout;
}

// The colour table behind the headers, which end at HeadersEnd, and the pixels. When
// bfOffBits points behind the headers the pixels start there, and the table holds at most
// the entries that fit in front of them (a gap is skipped); else the pixels follow the
// table right behind the headers. The table holds Declared entries but for that.
void PlaceTable(PixelLayout& Layout, const BitmapHeader& Header, std::int64_t HeadersEnd,
                std::int64_t Declared) {
  Layout.TableStart = HeadersEnd;
  const std::int64_t offBits = Header.bfOffBits;
  if (offBits >= HeadersEnd) {
    Layout.TableEntries = std::min(Declared, (offBits - HeadersEnd) / Layout.EntrySize);
    Layout.RowsStart = offBits;
  } else {
    Layout.TableEntries = Declared;
    Layout.RowsStart = HeadersEnd + Declared * Layout.EntrySize;
  }
}

PixelLayout CoreLayout(const BitmapHeader& Header, const std::string& Path) {
  if (Header.biBitCount != 24 && !IsIndexed(Header.biBitCount)) {
    RaiseNotTrueColour(std::to_string(Header.biBitCount) + " bits per pixel", Path);
  }
  CheckSides(Header, false, Path);  // 16-bit unsigned sides: never negative
  PixelLayout layout = SidesOf(Header);
  layout.EntrySize = 3;
  const std::int64_t headersEnd = FileHeaderSize + CoreHeaderSize;
  if (IsIndexed(layout.BitCount)) {
    PlaceTable(layout, Header, headersEnd, std::int64_t{1} << layout.BitCount);
  } else {
    layout.RowsStart = std::max<std::int64_t>(Header.bfOffBits, headersEnd);
  }
  return layout;
}

// The info header lengths this reader knows: OS/2 2.x's 16 to 64 (Windows' 40, 52 and 56
// among them), 108 and 124. Another length up to 124 is a header of a kind it does not read,
// 514; any other length, and a 12-byte header with a height of 0 (see IsCoreHeader), is 513.
void CheckInfoSize(std::int32_t Size, const std::string& Path) {
  if (Size >= ShortestInfoHeaderSize && Size <= LongestOS2InfoHeaderSize) return;
  if (Size == 108 || Size == LongestInfoHeaderSize) return;
  if (Size == CoreHeaderSize) RaiseInvalid("an OS/2 core header with a height of 0", Path);
  if (Size < ShortestInfoHeaderSize || Size > LongestInfoHeaderSize) {
    RaiseInvalid("an info header of " + ByteCount(Size) + ", a length no bitmap has", Path);
  }
  RaiseNotTrueColour("an info header of " + std::to_string(Size) + " bytes", Path);
}

// The compression's name for a refusal: its meaning with that header and bit count; empty
// for a value the format does not define.
std::string CompressionName(const BitmapHeader& Header) {
  const bool os2 = IsOS2InfoHeader(Header.biSize);
  switch (Header.biCompression) {
    case CompressionRLE8:
      return "RLE8";
    case CompressionRLE4:
      return "RLE4";
    case CompressionBitfields:
      return os2 ? "Huffman 1D" : "bit fields";
    case CompressionJPEG:
      return "RLE24";  // CheckForm names JPEG where it means that
    case CompressionAlphaBitfields:
      return "alpha bit fields";
    default:
      return "";
  }
}

// 514 for a bit count and compression this reader does not read: JPEG or PNG inside the
// bitmap, 16 bits (editors round its 5-bit channels differently from this program, so
// untouched pixels would change), any other count, and a compression the count does not go
// with, by its number and name. Compression 4 is JPEG but with 24 bits or behind an OS/2
// 2.x header, where it is RLE24 (JPEG goes with a bit count of 0); there 3 is Huffman 1D.
void CheckForm(const BitmapHeader& Header, const std::string& Path) {
  const std::int32_t bits = Header.biBitCount;
  const std::int32_t compression = Header.biCompression;
  const bool os2 = IsOS2InfoHeader(Header.biSize);
  if (compression == CompressionJPEG && bits != 24 && !os2) {
    RaiseNotTrueColour("a JPEG image inside the bitmap", Path);
  }
  if (compression == CompressionPNG) RaiseNotTrueColour("a PNG image inside the bitmap", Path);
  if (bits != 24 && bits != 32 && !IsIndexed(bits)) {
    RaiseNotTrueColour(std::to_string(bits) + " bits per pixel", Path);
  }
  const bool masked =
      compression == CompressionBitfields || compression == CompressionAlphaBitfields;
  const bool known =
      compression == CompressionRGB || (bits == 8 && compression == CompressionRLE8) ||
      (bits == 4 && compression == CompressionRLE4) || (bits == 32 && masked && !os2);
  if (!known) {
    const std::string name = CompressionName(Header);
    RaiseNotTrueColour(std::to_string(bits) + " bits per pixel with compression " +
                           std::to_string(compression) + (name.empty() ? "" : " (" + name + ")"),
                       Path);
  }
}

// A 24-bit picture, read as the program has always read it (biClrUsed not looked at, rows
// from bfOffBits but never inside the headers), but for the fields that would make it take
// other bytes for its rows: it must be uncompressed (CheckForm), and its rows never start
// inside a header of 16 to 124 bytes. Any other biSize, 12 among them (see IsCoreHeader),
// is read as the classic header.
PixelLayout TrueColourLayout(const BitmapHeader& Header, const std::string& Path) {
  CheckForm(Header, Path);
  CheckSides(Header, true, Path);
  PixelLayout layout = SidesOf(Header);
  const std::int64_t headersEnd =
      Header.biSize >= ShortestInfoHeaderSize && Header.biSize <= LongestInfoHeaderSize
          ? FileHeaderSize + Header.biSize
          : BitmapHeaderSize;
  layout.RowsStart = std::max<std::int64_t>(Header.bfOffBits, headersEnd);
  return layout;
}

// Where the masks of BI_BITFIELDS (three) or BI_ALPHABITFIELDS (four) end: behind a 40- or
// 52-byte header, or inside a longer one. 0 for other compressions.
std::int64_t MasksEnd(const BitmapHeader& Header) {
  if (Header.biCompression == CompressionBitfields) return MasksStart + 12;
  if (Header.biCompression == CompressionAlphaBitfields) return MasksStart + 16;
  return 0;
}

// One colour mask: 1 to 16 bits side by side, else 514 naming it.
ChannelMasks::Channel ChannelOf(std::uint32_t Mask, const char* Name, const std::string& Path) {
  const int shift = std::countr_zero(Mask);
  const std::uint32_t run = Mask == 0 ? 0 : Mask >> shift;
  if (run == 0 || (run & (run + 1)) != 0 || std::popcount(run) > MostChannelBits) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(Mask));
    RaiseNotTrueColour(std::string("32 bits per pixel with a ") + Name + " mask of " + hex +
                           ", not 1 to 16 bits side by side",
                       Path);
  }
  return ChannelMasks::Channel{static_cast<std::uint32_t>(shift), run};
}

// The channels of a 32-bit picture: Blue, Green, Red and a fourth byte for BI_RGB, the
// masks at 54 for BI_BITFIELDS and BI_ALPHABITFIELDS. Alpha counts where the header declares
// an alpha mask: BI_ALPHABITFIELDS, BI_BITFIELDS with a 56-byte header, and a 108- or
// 124-byte header (whose alpha mask also goes with BI_RGB); the alpha mask, at 66, may be
// any bits. The caller has made sure that the masks are there.
ChannelMasks MasksOf(std::span<const std::uint8_t> Bytes, const BitmapHeader& Header,
                     const std::string& Path) {
  ChannelMasks masks;
  const std::int32_t compression = Header.biCompression;
  if (compression != CompressionRGB) {
    const std::uint8_t* const at = Bytes.data() + MasksStart;
    masks.Red = ChannelOf(LoadUInt32(at), "red", Path);
    masks.Green = ChannelOf(LoadUInt32(at + 4), "green", Path);
    masks.Blue = ChannelOf(LoadUInt32(at + 8), "blue", Path);
  }
  const bool versioned = Header.biSize == 108 || Header.biSize == LongestInfoHeaderSize;
  const bool declared = compression == CompressionAlphaBitfields || versioned ||
                        (compression == CompressionBitfields && Header.biSize == 56);
  if (declared) masks.Alpha = LoadUInt32(Bytes.data() + AlphaMaskAt);
  return masks;
}

// The colour table's entries: biClrUsed, or 2^bits when that is 0.
std::int64_t DeclaredEntries(const BitmapHeader& Header) {
  const std::uint32_t used = static_cast<std::uint32_t>(Header.biClrUsed);
  return used != 0 ? std::int64_t{used} : std::int64_t{1} << Header.biBitCount;
}

// A 1-, 4-, 8- or 32-bit picture behind a classic, OS/2 2.x or longer info header.
PixelLayout InfoLayout(const BitmapHeader& Header, std::span<const std::uint8_t> Bytes,
                       std::int64_t Length, const std::string& Path) {
  CheckInfoSize(Header.biSize, Path);
  CheckForm(Header, Path);
  const bool runLength =
      Header.biCompression == CompressionRLE8 || Header.biCompression == CompressionRLE4;
  CheckSides(Header, !runLength, Path);  // run-length streams are always bottom row first
  PixelLayout layout = SidesOf(Header);
  if (runLength) layout.Storage = PixelStorage::RunLength;
  const std::int64_t headersEnd = std::max(FileHeaderSize + Header.biSize, MasksEnd(Header));
  if (headersEnd > Length) RaiseCutHeaders(Length, Path);
  if (IsIndexed(layout.BitCount)) {
    PlaceTable(layout, Header, headersEnd, DeclaredEntries(Header));
  } else {
    layout.Masks = MasksOf(Bytes, Header, Path);
    layout.RowsStart = std::max<std::int64_t>(Header.bfOffBits, headersEnd);
  }
  return layout;
}

// The colour table, all of it present in the file (else 513), as 2^bits entries: those past
// the stored ones read as entry 0, as common readers give them, and stored entries beyond
// what the bit count can address are not kept. A table without entries is 513.
void ReadColourTable(std::span<const std::uint8_t> Bytes, const PixelLayout& Layout,
                     const std::string& Path, std::vector<BgrPixel>& Table) {
  Table.clear();
  if (Layout.Storage == PixelStorage::DirectRows) return;
  if (Layout.TableEntries == 0) RaiseInvalid("no colour table in front of the pixel data", Path);
  const std::int64_t size = Layout.TableEntries * Layout.EntrySize;
  const std::int64_t present = static_cast<std::int64_t>(Bytes.size()) - Layout.TableStart;
  if (size > present) {
    RaiseInvalid("the colour table ends after " + Grouped(present) + " of " + ByteCount(size),
                 Path);
  }
  const std::int64_t addressable = std::int64_t{1} << Layout.BitCount;
  const std::int64_t kept = std::min(Layout.TableEntries, addressable);
  const std::uint8_t* entry = Bytes.data() + Layout.TableStart;
  for (std::int64_t i = 0; i < kept; ++i, entry += Layout.EntrySize) {
    Table.push_back(BgrPixel{entry[0], entry[1], entry[2]});
  }
  Table.resize(static_cast<std::size_t>(addressable), Table.front());
}

// Sizes Grid to Count cells; running out of memory becomes error 7.
template <typename Cell>
void SizeGrid(std::vector<Cell>& Grid, std::int64_t Count, const std::string& Path) {
  OutOfMemoryAsError([&] { Grid.resize(static_cast<std::size_t>(Count)); }, Path);
}

// The Size bytes of pixel data from Start on must lie within the file's Length bytes.
void CheckPixelData(std::int64_t Start, std::int64_t Size, std::int64_t Length,
                    const std::string& Path) {
  if (Start + Size <= Length) return;
  if (Start > Length) {
    RaiseInvalid("the pixel data starts at byte " + Grouped(Start) + ", behind the file's " +
                     ByteCount(Length),
                 Path);
  }
  RaiseInvalid("the pixel data ends after " + Grouped(Length - Start) + " of " + ByteCount(Size),
               Path);
}

// One stored row of a 1-, 4- or 8-bit picture; the leftmost pixel is in the high bits. The
// table holds an entry for every index.
void ReadIndexedRow(const std::uint8_t* In, const PixelLayout& Layout,
                    const std::vector<BgrPixel>& Table, BgrPixel* Out) {
  const std::int32_t bits = Layout.BitCount;
  const unsigned perByte = 8 / static_cast<unsigned>(bits);
  const unsigned mask = (1u << bits) - 1;
  for (std::int32_t x = 0; x < Layout.Width; ++x) {
    const unsigned slot = static_cast<unsigned>(x) % perByte;
    const unsigned shift = 8 - static_cast<unsigned>(bits) * (slot + 1);
    Out[x] = Table[(In[static_cast<unsigned>(x) / perByte] >> shift) & mask];
  }
}

// One stored row of a 24- or 32-bit picture: Blue, Green, Red, and for 32 bits a fourth
// byte that is not alpha to this program unless the header says so (GIMP writes 0 there for
// opaque pixels, and the editors keep magenta under transparent ones); other 32-bit
// channels as Masks gives them.
void ReadDirectRow(const std::uint8_t* In, const PixelLayout& Layout, BgrPixel* Out) {
  const std::int32_t step = Layout.BitCount / 8;
  if (step == 3 || Layout.Masks.HasBgrChannels()) {
    for (std::int32_t x = 0; x < Layout.Width; ++x, In += step) {
      Out[x] = BgrPixel{In[0], In[1], In[2]};
    }
    return;
  }
  for (std::int32_t x = 0; x < Layout.Width; ++x, In += 4) {
    Out[x] = Layout.Masks.Colour(LoadUInt32(In));
  }
}

// AlphaZero of the rows of a 32-bit picture whose alpha counts: 1 where a pixel's alpha
// bits are all 0.
void ReadAlphaZero(std::span<const std::uint8_t> Rows, const PixelLayout& Layout,
                   BitmapImage& Into) {
  const std::uint8_t* row = Rows.data();
  const std::int64_t stride = 4 * std::int64_t{Layout.Width};
  for (std::int32_t r = 0; r < Layout.Rows; ++r, row += stride) {
    std::uint8_t* out =
        Into.AlphaZero.data() + static_cast<std::size_t>(Layout.TopDown ? Layout.Rows - 1 - r : r) *
                                    static_cast<std::size_t>(Layout.Width);
    for (std::int32_t x = 0; x < Layout.Width; ++x) {
      out[x] = Layout.Masks.IsAlphaZero(LoadUInt32(row + 4 * x)) ? 1 : 0;
    }
  }
}

// The rows of an uncompressed picture, all of them present in the file (else 513).
void ReadUncompressedPixels(std::span<const std::uint8_t> Bytes, const PixelLayout& Layout,
                            const std::vector<BgrPixel>& Table, const std::string& Path,
                            BitmapImage& Into) {
  const std::int64_t stride = (std::int64_t{Layout.BitCount} * Layout.Width + 31) / 32 * 4;
  CheckPixelData(Layout.RowsStart, stride * Layout.Rows, static_cast<std::int64_t>(Bytes.size()),
                 Path);
  const std::int64_t cells = std::int64_t{Layout.Width} * Layout.Rows;
  SizeGrid(Into.Grid, cells, Path);
  const std::span<const std::uint8_t> rows = Bytes.subspan(
      static_cast<std::size_t>(Layout.RowsStart), static_cast<std::size_t>(stride * Layout.Rows));
  const std::uint8_t* row = rows.data();
  for (std::int32_t r = 0; r < Layout.Rows; ++r, row += stride) {
    // Grid row 0 is the bottom row; a top-down file stores it last.
    BgrPixel* out = Into.Row(Layout.TopDown ? Layout.Rows - 1 - r : r);
    if (Layout.Storage == PixelStorage::IndexedRows) {
      ReadIndexedRow(row, Layout, Table, out);
    } else {
      ReadDirectRow(row, Layout, out);
    }
  }
  if (Layout.Masks.Alpha != 0 && AnyAlpha(rows, Layout.Masks.Alpha)) {
    SizeGrid(Into.AlphaZero, cells, Path);
    ReadAlphaZero(rows, Layout, Into);
  }
}

// The run-length decoder's place: column X of row Y, row 0 the bottom one.
struct RunPosition {
  ByteReader& In;
  const PixelLayout& Layout;
  const std::vector<BgrPixel>& Table;
  const std::string& Path;
  BitmapImage& Into;
  std::int64_t X = 0;
  std::int64_t Y = 0;
};

// Count more bytes of the stream, else 513.
void RequireStream(const RunPosition& At, std::int64_t Count) {
  if (!At.In.Has(Count)) {
    RaiseInvalid("the run-length data ends before its end-of-bitmap mark", At.Path);
  }
}

// 513 for runs that go on above the picture's top row.
[[noreturn]] void RaiseAboveTop(const RunPosition& At) {
  RaiseInvalid("the run-length data goes on above the picture's top row", At.Path);
}

// Room for Count more pixels in the current row; 513 for a run past the row or the picture.
void RequireRoom(const RunPosition& At, std::int64_t Count) {
  if (At.Y >= At.Layout.Rows) RaiseAboveTop(At);
  if (At.X + Count > At.Layout.Width) {
    RaiseInvalid("a run of " + Grouped(Count) + " pixels goes past the end of its row", At.Path);
  }
}

void Put(RunPosition& At, unsigned Index) {
  At.Into.At(static_cast<std::int32_t>(At.Y), static_cast<std::int32_t>(At.X++)) = At.Table[Index];
}

// Pixel i of a run: for RLE4 the two halves of Byte in turn, high half first.
unsigned RunIndex(const PixelLayout& Layout, std::uint8_t Byte, std::int64_t i) {
  if (Layout.BitCount == 8) return Byte;
  return i % 2 == 0 ? Byte >> 4 : Byte & 0x0Fu;
}

// Count pixels of Value (RLE8), or alternating the two halves of Value (RLE4).
void EncodedRun(RunPosition& At, std::int64_t Count, std::uint8_t Value) {
  RequireRoom(At, Count);
  for (std::int64_t i = 0; i < Count; ++i) Put(At, RunIndex(At.Layout, Value, i));
}

// Count pixels stored one by one, one per byte (RLE8) or two per byte (RLE4), padded to an
// even number of bytes.
void AbsoluteRun(RunPosition& At, std::int64_t Count) {
  RequireRoom(At, Count);
  const std::int64_t size = At.Layout.BitCount == 8 ? Count : (Count + 1) / 2;
  RequireStream(At, size + size % 2);
  const std::span<const std::uint8_t> stored = At.In.ReadBytes(size);
  const std::int64_t perByte = At.Layout.BitCount == 8 ? 1 : 2;
  for (std::int64_t i = 0; i < Count; ++i) {
    Put(At, RunIndex(At.Layout, stored[static_cast<std::size_t>(i / perByte)], i));
  }
  if (size % 2 != 0) At.In.ReadUInt8();  // the pad byte
}

// Moves right and up by the next two bytes; 513 past the picture's end.
void Delta(RunPosition& At) {
  RequireStream(At, 2);
  At.X += At.In.ReadUInt8();
  At.Y += At.In.ReadUInt8();
  if (At.X > At.Layout.Width || At.Y > At.Layout.Rows) {
    RaiseInvalid("a delta moves past the picture's edge", At.Path);
  }
}

void EndOfLine(RunPosition& At) {
  At.X = 0;
  if (++At.Y > At.Layout.Rows) RaiseAboveTop(At);
}

// A BI_RLE8 or BI_RLE4 stream: byte pairs (count, value). A count above 0 is an encoded run;
// a count of 0 is an escape: value 0 ends the line, 1 ends the bitmap, 2 is a delta (two
// more bytes), 3 to 255 an absolute run of that many pixels. Pixels that a delta or an
// early end of line or of bitmap skips keep colour table entry 0, as common readers give
// them. A stream that ends without its end of bitmap is 513.
void ReadRunLengthPixels(std::span<const std::uint8_t> Bytes, const PixelLayout& Layout,
                         const std::vector<BgrPixel>& Table, const std::string& Path,
                         BitmapImage& Into) {
  const auto length = static_cast<std::int64_t>(Bytes.size());
  CheckPixelData(Layout.RowsStart, 0, length, Path);
  const std::int64_t streamSize = length - Layout.RowsStart;
  const std::int64_t cells = std::int64_t{Layout.Width} * Layout.Rows;
  if (cells > std::max(RunLengthCellsAlways, RunLengthCellsPerByte * streamSize)) {
    RaiseInvalid(
        "a run-length stream of " + ByteCount(streamSize) + " for " + Grouped(cells) + " pixels",
        Path);
  }
  SizeGrid(Into.Grid, cells, Path);
  std::fill(Into.Grid.begin(), Into.Grid.end(), Table.front());
  ByteReader in(Bytes.subspan(static_cast<std::size_t>(Layout.RowsStart)), ErrInvalidBitmap, Path);
  RunPosition at{in, Layout, Table, Path, Into};
  for (;;) {
    RequireStream(at, 2);
    const std::uint8_t count = in.ReadUInt8();
    const std::uint8_t value = in.ReadUInt8();
    if (count > 0) {
      EncodedRun(at, count, value);
    } else if (value == 0) {
      EndOfLine(at);
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      Delta(at);
    } else {
      AbsoluteRun(at, value);
    }
  }
}

// The info header's fields into Header and the layout of any accepted form. A core file or
// one with a short OS/2 2.x header may be shorter than 54 bytes.
PixelLayout LayoutOf(std::span<const std::uint8_t> Bytes, std::int64_t Length, BitmapHeader& Header,
                     const std::string& Path) {
  if (IsCoreHeader(Header, Bytes)) {
    ReadCoreFields(Bytes, Header);
    return CoreLayout(Header, Path);
  }
  if (Length < InfoFieldsEnd(Header.biSize)) RaiseCutHeaders(Length, Path);
  ReadInfoFields(Bytes, Header);
  if (Header.biBitCount == 24) return TrueColourLayout(Header, Path);
  return InfoLayout(Header, Bytes, Length, Path);
}

// The headers of a file of Length bytes, tested: the file header and the layout of the
// pixels. Bytes holds the file's first bytes: all of them, or at least BitmapHeadBytes, more
// than the longest headers.
PixelLayout ReadHeaders(std::span<const std::uint8_t> Bytes, std::int64_t Length,
                        const std::string& Path, BitmapHeader& Header) {
  RefuseForeignFormats(Bytes, Path);
  if (Length >= 2 && (Bytes[0] != 'B' || Bytes[1] != 'M')) {
    RaiseInvalid("the file does not start with \"BM\"", Path);
  }
  // The file header and the shortest info header, the core one.
  if (Length < FileHeaderSize + CoreHeaderSize) RaiseCutHeaders(Length, Path);
  ByteReader reader(Bytes, ErrInvalidBitmap, Path);
  Header = ReadFileHeader(reader);
  return LayoutOf(Bytes, Length, Header, Path);
}

}  // namespace

bool AnyAlpha(std::span<const std::uint8_t> Pixels, std::uint32_t AlphaMask) {
  const std::uint8_t* const end = Pixels.data() + Pixels.size() / 4 * 4;
  for (const std::uint8_t* pixel = Pixels.data(); pixel != end; pixel += 4) {
    if ((LoadUInt32(pixel) & AlphaMask) != 0) return true;
  }
  return false;
}

void ParseBitmapFile(std::span<const std::uint8_t> Bytes, const std::string& Path,
                     BitmapImage& Into) {
  BitmapHeader header;
  const PixelLayout layout =
      ReadHeaders(Bytes, static_cast<std::int64_t>(Bytes.size()), Path, header);
  std::vector<BgrPixel> table;
  ReadColourTable(Bytes, layout, Path, table);
  // The grid is sized from the header, so the height it holds is the count of rows.
  Into.Header = header;
  Into.Header.biHeight = layout.Rows;
  Into.AlphaZero.clear();
  if (layout.Storage == PixelStorage::RunLength) {
    ReadRunLengthPixels(Bytes, layout, table, Path, Into);
  } else {
    ReadUncompressedPixels(Bytes, layout, table, Path, Into);
  }
}

bool LocateDirectRows(std::span<const std::uint8_t> Head, std::int64_t Length,
                      const std::string& Path, BitmapHeader& Header, DirectRows& Rows) {
  const PixelLayout layout = ReadHeaders(Head, Length, Path, Header);
  Header.biHeight = layout.Rows;
  if (layout.Storage != PixelStorage::DirectRows) return false;
  // As ReadUncompressedPixels: all the rows must be in the file.
  const std::int64_t stride = (std::int64_t{layout.BitCount} * layout.Width + 31) / 32 * 4;
  CheckPixelData(layout.RowsStart, stride * layout.Rows, Length, Path);
  Rows.Start = layout.RowsStart;
  Rows.Stride = stride;
  Rows.Step = layout.BitCount / 8;
  Rows.Rows = layout.Rows;
  Rows.TopDown = layout.TopDown;
  Rows.Masks = layout.Masks;
  return true;
}

}  // namespace palimor
