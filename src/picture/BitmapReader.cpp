// ParseBitmapFile and LocateDirectRows: every bitmap form that paint programs commonly write,
// read into the one 24-bit picture the rest of the program works with.
//
// Behind the 14-byte file header (bfType, bfSize, bfReserved, bfOffBits) comes an info
// header whose first field, biSize, gives its length:
//   12  the OS/2 core header: 18 width (16 bit), 20 height (16 bit), 22 planes, 24 bit count;
//       its colour table entries take 3 bytes (Blue, Green, Red).
//   40  the classic header of BitmapHeader; with BI_BITFIELDS three 32-bit masks (red,
//       green, blue) follow it at 54, with BI_ALPHABITFIELDS four (alpha last).
//   52, 56  the classic header with the three masks, or four, inside it at 54.
//   64  the OS/2 2.x header: the classic 40 bytes and 24 of its own.
//   108, 124  versions 4 and 5: the four masks at 54, then colour space, end points,
//       gammas and (124) rendering intent and profile.
// The colour table of a 1-, 4- or 8-bit picture follows the header (and the masks): each
// entry Blue, Green, Red and a reserved byte, biClrUsed entries or 2^bits when that is 0.
// Rows start at bfOffBits and are stored bottom row first, each padded to a multiple of 4
// bytes; a negative height stores them top row first. BI_RLE8 and BI_RLE4 replace the rows
// by a stream of runs (see ReadRunLengthPixels).
//
// ReadHeaders alone decides how a file's pixels are read (PixelLayout), from every field
// that bears on it: bfOffBits, biSize, biWidth, biHeight and its sign, biBitCount,
// biCompression, the colour masks and biClrUsed. ParseBitmapFile and LocateDirectRows, the
// whole-file reading and the import's reading part by part, both take its layout, so that a
// file is read the same way, or refused with the same failure, on either. biPlanes is not
// looked at: the format has one plane, and no writer gives the field another meaning.
#include <algorithm>
#include <cstdint>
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
constexpr std::int32_t LongestInfoHeaderSize = 124;  // version 5
// Where the three or four colour masks lie: behind a 40-byte header, or inside a longer one.
constexpr std::int64_t MasksStart = 54;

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
constexpr std::int32_t OS2InfoHeaderSize = 64;

// The channel masks of a 32-bit picture whose pixels are Blue, Green, Red and a fourth byte.
constexpr std::uint32_t UsualRedMask = 0x00FF0000;
constexpr std::uint32_t UsualGreenMask = 0x0000FF00;
constexpr std::uint32_t UsualBlueMask = 0x000000FF;

// A run-length stream may cover at most this many cells per byte of it, or pictures of up to
// RunLengthCellsAlways cells whatever its length. The writers measured stay below 128 per
// byte (a two-byte run holds at most 255 pixels, and each row ends with its own two bytes);
// the limit keeps a few bytes from claiming a grid of gigabytes.
constexpr std::int64_t RunLengthCellsPerByte = 1024;
constexpr std::int64_t RunLengthCellsAlways = std::int64_t{1} << 20;

// How the pixels lie behind the headers.
enum class PixelStorage {
  DirectRows,   // 24 or 32 bits, uncompressed: Blue, Green, Red (and a fourth byte) a pixel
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
  std::int64_t TableStart = 0;  // the colour table of a 1-, 4- or 8-bit picture
  std::int64_t TableEntries = 0;
  std::int64_t EntrySize = 4;  // 3 behind a core header
  std::int64_t RowsStart = 0;  // the first byte of the rows or of the run-length stream
};

[[noreturn]] void RaiseInvalid(const std::string& Path) {
  Raise(ErrInvalidBitmap, Path);
}

// 514 with what was found and what to do about it.
[[noreturn]] void RaiseNotTrueColour(const std::string& Found, const std::string& Path) {
  throw ConverterError(ErrNotTrueColour, Path,
                       StandardText(ErrNotTrueColour) + ": " + Found +
                           ". Save it as a 24-bit (or 32-bit) BMP and import again.");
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

// The rest of the classic 54 bytes, from biWidth on. A short read fails with 513.
void ReadInfoFields(ByteReader& Reader, BitmapHeader& Header) {
  Header.biWidth = Reader.ReadInt32();
  Header.biHeight = Reader.ReadInt32();
  Header.biPlanes = Reader.ReadInt16();
  Header.biBitCount = Reader.ReadInt16();
  Header.biCompression = Reader.ReadInt32();
  Header.biSizeImage = Reader.ReadInt32();
  Header.biXPelsPerMeter = Reader.ReadInt32();
  Header.biYPelsPerMeter = Reader.ReadInt32();
  Header.biClrUsed = Reader.ReadInt32();
  Header.biClrImportant = Reader.ReadInt32();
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
  if (Header.biWidth < 1 || Header.biHeight == 0 || (Header.biHeight < 0 && !TopDownAllowed)) {
    RaiseInvalid(Path);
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

// The colour table's entries: biClrUsed, or 2^bits when that is 0.
void SetTable(PixelLayout& Layout, const BitmapHeader& Header, std::int64_t Start) {
  Layout.TableStart = Start;
  const std::uint32_t used = static_cast<std::uint32_t>(Header.biClrUsed);
  Layout.TableEntries = used != 0 ? std::int64_t{used} : std::int64_t{1} << Layout.BitCount;
}

PixelLayout CoreLayout(const BitmapHeader& Header, const std::string& Path) {
  if (Header.biBitCount != 24 && !IsIndexed(Header.biBitCount)) {
    RaiseNotTrueColour(std::to_string(Header.biBitCount) + " bits per pixel", Path);
  }
  CheckSides(Header, false, Path);  // 16-bit unsigned sides: never negative
  PixelLayout layout = SidesOf(Header);
  layout.EntrySize = 3;
  const std::int64_t tableStart = FileHeaderSize + CoreHeaderSize;
  if (IsIndexed(layout.BitCount)) SetTable(layout, Header, tableStart);
  layout.RowsStart =
      std::max<std::int64_t>(Header.bfOffBits, tableStart + layout.TableEntries * layout.EntrySize);
  return layout;
}

// The info header lengths this reader knows. Another length from 16 to 124 is a header of
// a kind it does not read (OS/2 2.x writes 16 to 64 bytes), 514; any other length, and a
// 12-byte header with a height of 0 (see IsCoreHeader), is 513.
void CheckInfoSize(std::int32_t Size, const std::string& Path) {
  constexpr std::int32_t known[] = {40, 52, 56, 64, 108, 124};
  if (std::find(std::begin(known), std::end(known), Size) != std::end(known)) return;
  if (Size < 16 || Size > LongestInfoHeaderSize) RaiseInvalid(Path);
  RaiseNotTrueColour("an info header of " + std::to_string(Size) + " bytes", Path);
}

// The compression's name for a refusal: its meaning with that header and bit count; empty
// for a value the format does not define.
std::string CompressionName(const BitmapHeader& Header) {
  const bool os2 = Header.biSize == OS2InfoHeaderSize;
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
// with, by its number and name. Compression 4 is JPEG but with 24 bits or behind the OS/2
// 2.x header, where it is RLE24 (JPEG goes with a bit count of 0); there 3 is Huffman 1D.
void CheckForm(const BitmapHeader& Header, const std::string& Path) {
  const std::int32_t bits = Header.biBitCount;
  const std::int32_t compression = Header.biCompression;
  const bool os2 = Header.biSize == OS2InfoHeaderSize;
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

// A 24-bit picture behind a classic or longer header, read as the program has always read
// it (biClrUsed not looked at, rows from bfOffBits but never before 54), but for the fields
// that would make it take other bytes for its rows: it must be uncompressed (CheckForm);
// its header must not be an OS/2 2.x header cut short before the classic fields end (16 to
// 39 bytes, 514), whose table or rows would be taken for fields; and its rows never start
// inside a longer header. Any other biSize, 12 among them (see IsCoreHeader), is read as
// the classic header.
PixelLayout TrueColourLayout(const BitmapHeader& Header, const std::string& Path) {
  if (Header.biSize >= 16 && Header.biSize < BitmapInfoHeaderSize) {
    RaiseNotTrueColour("an info header of " + std::to_string(Header.biSize) + " bytes", Path);
  }
  CheckForm(Header, Path);
  CheckSides(Header, true, Path);
  PixelLayout layout = SidesOf(Header);
  const std::int64_t headersEnd =
      Header.biSize > BitmapInfoHeaderSize && Header.biSize <= LongestInfoHeaderSize
          ? FileHeaderSize + Header.biSize
          : BitmapHeaderSize;
  layout.RowsStart = std::max<std::int64_t>(Header.bfOffBits, headersEnd);
  return layout;
}

// The bytes of masks behind a 40-byte header; longer headers hold them inside.
std::int64_t MaskBytesBehind(const BitmapHeader& Header) {
  if (Header.biSize != BitmapInfoHeaderSize) return 0;
  if (Header.biCompression == CompressionBitfields) return 12;
  if (Header.biCompression == CompressionAlphaBitfields) return 16;
  return 0;
}

// The masks of a 32-bit BI_BITFIELDS or BI_ALPHABITFIELDS picture must be the usual ones;
// the alpha mask, if any, is not looked at. The caller has made sure that the headers and
// masks, 66 bytes at least, are there.
void CheckMasks(std::span<const std::uint8_t> Bytes, const std::string& Path) {
  const std::uint8_t* const masks = Bytes.data() + MasksStart;
  if (LoadUInt32(masks) != UsualRedMask || LoadUInt32(masks + 4) != UsualGreenMask ||
      LoadUInt32(masks + 8) != UsualBlueMask) {
    RaiseNotTrueColour(
        "32 bits per pixel with colour masks other than 8 bits each of red, green and blue", Path);
  }
}

// A 1-, 4-, 8- or 32-bit picture behind a classic or longer info header.
PixelLayout InfoLayout(const BitmapHeader& Header, std::span<const std::uint8_t> Bytes,
                       std::int64_t Length, const std::string& Path) {
  CheckInfoSize(Header.biSize, Path);
  CheckForm(Header, Path);
  const bool runLength =
      Header.biCompression == CompressionRLE8 || Header.biCompression == CompressionRLE4;
  CheckSides(Header, !runLength, Path);  // run-length streams are always bottom row first
  PixelLayout layout = SidesOf(Header);
  if (runLength) layout.Storage = PixelStorage::RunLength;
  const std::int64_t headersEnd = FileHeaderSize + Header.biSize + MaskBytesBehind(Header);
  if (headersEnd > Length) RaiseInvalid(Path);
  if (layout.BitCount == 32 && Header.biCompression != CompressionRGB) CheckMasks(Bytes, Path);
  if (IsIndexed(layout.BitCount)) SetTable(layout, Header, headersEnd);
  layout.RowsStart =
      std::max(std::int64_t{Header.bfOffBits}, headersEnd + layout.TableEntries * layout.EntrySize);
  return layout;
}

// The colour table, all of it present in the file (else 513); entries beyond what the bit
// count can address are not kept.
void ReadColourTable(std::span<const std::uint8_t> Bytes, const PixelLayout& Layout,
                     const std::string& Path, std::vector<BgrPixel>& Table) {
  Table.clear();
  if (Layout.TableEntries == 0) return;
  if (Layout.TableStart + Layout.TableEntries * Layout.EntrySize >
      static_cast<std::int64_t>(Bytes.size())) {
    RaiseInvalid(Path);
  }
  const std::int64_t kept = std::min(Layout.TableEntries, std::int64_t{1} << Layout.BitCount);
  const std::uint8_t* entry = Bytes.data() + Layout.TableStart;
  for (std::int64_t i = 0; i < kept; ++i, entry += Layout.EntrySize) {
    Table.push_back(BgrPixel{entry[0], entry[1], entry[2]});
  }
}

// Sizes Grid to Count cells; running out of memory becomes error 7.
void SizeGrid(std::vector<BgrPixel>& Grid, std::int64_t Count, const std::string& Path) {
  OutOfMemoryAsError([&] { Grid.resize(static_cast<std::size_t>(Count)); }, Path);
}

// The colour of one table index; 513 for an index past the table.
BgrPixel TableColour(const std::vector<BgrPixel>& Table, unsigned Index, const std::string& Path) {
  if (Index >= Table.size()) RaiseInvalid(Path);
  return Table[Index];
}

// One stored row of a 1-, 4- or 8-bit picture; the leftmost pixel is in the high bits.
void ReadIndexedRow(const std::uint8_t* In, const PixelLayout& Layout,
                    const std::vector<BgrPixel>& Table, const std::string& Path, BgrPixel* Out) {
  const std::int32_t bits = Layout.BitCount;
  const unsigned perByte = 8 / static_cast<unsigned>(bits);
  const unsigned mask = (1u << bits) - 1;
  for (std::int32_t x = 0; x < Layout.Width; ++x) {
    const unsigned slot = static_cast<unsigned>(x) % perByte;
    const unsigned shift = 8 - static_cast<unsigned>(bits) * (slot + 1);
    const unsigned index = (In[static_cast<unsigned>(x) / perByte] >> shift) & mask;
    Out[x] = TableColour(Table, index, Path);
  }
}

// One stored row of a 24- or 32-bit picture: Blue, Green, Red, and for 32 bits a fourth
// byte that is not alpha to this program (GIMP writes 0 there for opaque pixels, and the
// editors keep magenta under transparent ones).
void ReadDirectRow(const std::uint8_t* In, std::int32_t Width, std::int32_t Step, BgrPixel* Out) {
  for (std::int32_t x = 0; x < Width; ++x, In += Step) Out[x] = BgrPixel{In[0], In[1], In[2]};
}

// The rows of an uncompressed picture, all of them present in the file (else 513).
void ReadUncompressedPixels(std::span<const std::uint8_t> Bytes, const PixelLayout& Layout,
                            const std::vector<BgrPixel>& Table, const std::string& Path,
                            BitmapImage& Into) {
  const std::int64_t stride = (std::int64_t{Layout.BitCount} * Layout.Width + 31) / 32 * 4;
  if (Layout.RowsStart + stride * Layout.Rows > static_cast<std::int64_t>(Bytes.size())) {
    RaiseInvalid(Path);
  }
  SizeGrid(Into.Grid, std::int64_t{Layout.Width} * Layout.Rows, Path);
  const std::uint8_t* row = Bytes.data() + Layout.RowsStart;
  for (std::int32_t r = 0; r < Layout.Rows; ++r, row += stride) {
    // Grid row 0 is the bottom row; a top-down file stores it last.
    BgrPixel* out = Into.Row(Layout.TopDown ? Layout.Rows - 1 - r : r);
    if (Layout.Storage == PixelStorage::IndexedRows) {
      ReadIndexedRow(row, Layout, Table, Path, out);
    } else {
      ReadDirectRow(row, Layout.Width, Layout.BitCount / 8, out);
    }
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

// Room for Count more pixels in the current row; 513 for a run past the row or the picture.
void RequireRoom(const RunPosition& At, std::int64_t Count) {
  if (At.Y >= At.Layout.Rows || At.X + Count > At.Layout.Width) RaiseInvalid(At.Path);
}

void Put(RunPosition& At, unsigned Index) {
  At.Into.At(static_cast<std::int32_t>(At.Y), static_cast<std::int32_t>(At.X++)) =
      TableColour(At.Table, Index, At.Path);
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
  const std::span<const std::uint8_t> stored = At.In.ReadBytes(size);
  const std::int64_t perByte = At.Layout.BitCount == 8 ? 1 : 2;
  for (std::int64_t i = 0; i < Count; ++i) {
    Put(At, RunIndex(At.Layout, stored[static_cast<std::size_t>(i / perByte)], i));
  }
  if (size % 2 != 0) At.In.ReadUInt8();  // the pad byte
}

// Moves right and up by the next two bytes; 513 past the picture's end.
void Delta(RunPosition& At) {
  At.X += At.In.ReadUInt8();
  At.Y += At.In.ReadUInt8();
  if (At.X > At.Layout.Width || At.Y > At.Layout.Rows) RaiseInvalid(At.Path);
}

void EndOfLine(RunPosition& At) {
  At.X = 0;
  if (++At.Y > At.Layout.Rows) RaiseInvalid(At.Path);
}

// A BI_RLE8 or BI_RLE4 stream: byte pairs (count, value). A count above 0 is an encoded run;
// a count of 0 is an escape: value 0 ends the line, 1 ends the bitmap, 2 is a delta (two
// more bytes), 3 to 255 an absolute run of that many pixels. Pixels that a delta or an
// early end of line or of bitmap skips keep colour table entry 0, as common readers give
// them. A stream that ends without its end of bitmap is 513.
void ReadRunLengthPixels(std::span<const std::uint8_t> Bytes, const PixelLayout& Layout,
                         const std::vector<BgrPixel>& Table, const std::string& Path,
                         BitmapImage& Into) {
  const std::int64_t streamSize = static_cast<std::int64_t>(Bytes.size()) - Layout.RowsStart;
  if (streamSize < 0) RaiseInvalid(Path);
  const std::int64_t cells = std::int64_t{Layout.Width} * Layout.Rows;
  if (cells > std::max(RunLengthCellsAlways, RunLengthCellsPerByte * streamSize)) {
    RaiseInvalid(Path);
  }
  SizeGrid(Into.Grid, cells, Path);
  std::fill(Into.Grid.begin(), Into.Grid.end(), TableColour(Table, 0, Path));
  ByteReader in(Bytes.subspan(static_cast<std::size_t>(Layout.RowsStart)), ErrInvalidBitmap, Path);
  RunPosition at{in, Layout, Table, Path, Into};
  for (;;) {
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

// The info header's fields into Header and the layout of any accepted form. A core file may
// be shorter than 54 bytes; any other is 513 then.
PixelLayout LayoutOf(ByteReader& Reader, std::span<const std::uint8_t> Bytes, std::int64_t Length,
                     BitmapHeader& Header, const std::string& Path) {
  if (IsCoreHeader(Header, Bytes)) {
    ReadCoreFields(Bytes, Header);
    return CoreLayout(Header, Path);
  }
  if (Length < BitmapHeaderSize) RaiseInvalid(Path);
  ReadInfoFields(Reader, Header);
  if (Header.biBitCount == 24) return TrueColourLayout(Header, Path);
  return InfoLayout(Header, Bytes, Length, Path);
}

// The headers of a file of Length bytes, tested: the file header and the layout of the
// pixels. Bytes holds the file's first bytes: all of them, or at least BitmapHeadBytes, more
// than the longest headers.
PixelLayout ReadHeaders(std::span<const std::uint8_t> Bytes, std::int64_t Length,
                        const std::string& Path, BitmapHeader& Header) {
  RefuseForeignFormats(Bytes, Path);
  // The file header and the shortest info header, the core one.
  if (Length < FileHeaderSize + CoreHeaderSize) RaiseInvalid(Path);
  ByteReader reader(Bytes, ErrInvalidBitmap, Path);
  Header = ReadFileHeader(reader);
  if (Header.bfType[0] != 'B' || Header.bfType[1] != 'M' || Header.bfSize != Length) {
    RaiseInvalid(Path);
  }
  return LayoutOf(reader, Bytes, Length, Header, Path);
}

}  // namespace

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
  if (layout.RowsStart + stride * layout.Rows > Length) RaiseInvalid(Path);
  Rows.Start = layout.RowsStart;
  Rows.Stride = stride;
  Rows.Step = layout.BitCount / 8;
  Rows.Rows = layout.Rows;
  Rows.TopDown = layout.TopDown;
  return true;
}

}  // namespace palimor
