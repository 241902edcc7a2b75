// palimor-bench-floor: the least an export or an import of palimor-cli could cost on this
// machine: the same files read, created, renamed and written in the same way (FloorFiles.h),
// with the same bytes, but nothing parsed, decoded or encoded.
//   palimor-bench-floor export SPRITE FOLDER PACK
//     reads SPRITE whole, then writes every bitmap of PACK (the export's bitmaps back to back,
//     as palimor-bench-make writes them) into FOLDER under the export's names.
//   palimor-bench-floor export-over SPRITE FOLDER PACK
//     the same over an earlier export in FOLDER: the folder listed with a stat of each file,
//     and each bitmap read whole before it is replaced, as far as the export may go beyond
//     its file work over such a folder (the reading of the old bitmaps); the time the reads
//     take is printed as "read-ns N".
//   palimor-bench-floor import SPRITE FOLDER
//     reads SPRITE whole, finds the image bitmaps of its base name in FOLDER as the import
//     does, reads each and its mask whole, then keeps SPRITE as SPRITE.bak and writes the
//     bytes read at the start as the new SPRITE: the file that an import of the pairs that
//     an export made gives back.
// The export's bitmaps are ready in memory before its file operations start: PACK is read
// whole into anonymous memory, and the time that takes is printed on standard output as
// "prepared-ns N", for the driver to take off the floor's time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FloorFiles.h"

namespace {

using namespace palimor::bench;

constexpr std::string_view ImageSuffix = ".img.bmp";
constexpr std::string_view MaskSuffix = ".msk.bmp";
constexpr std::size_t BitmapHeaderSize = 54;

std::string FrameNumber(std::size_t Frame) {
  std::string digits = std::to_string(Frame);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

// The sprite file's name without its folder and extension.
std::string BaseName(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  const std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  return name.substr(0, name.rfind('.'));
}

bool SameIgnoringCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The bitmap at the front of Pack: bfSize, at offset 2, is its length.
std::span<const std::uint8_t> NextBitmap(std::span<const std::uint8_t> Pack) {
  if (Pack.size() < BitmapHeaderSize) throw FloorError("pack ends inside a bitmap header");
  const std::size_t size = Pack[2] | Pack[3] << 8 | Pack[4] << 16 | std::size_t{Pack[5]} << 24;
  if (size < BitmapHeaderSize || size > Pack.size()) throw FloorError("pack ends inside a bitmap");
  return Pack.first(size);
}

// Whether the export goes into an empty folder or over an earlier export.
enum class Into { NewFolder, EarlierExport };

int Export(const std::string& Sprite, const std::string& Folder, const std::string& PackPath,
           Into Where) {
  // The pack read whole into anonymous memory, which the read fills: every page of it is in
  // place before the timed work starts, so that the writes from it take no fault, and the
  // file work is all that remains (a mapping of the pack would leave the first touch of its
  // pages to the writes).
  const auto start = std::chrono::steady_clock::now();
  palimor::FileBytes packBytes;
  ReadWholeFile(PackPath, packBytes);
  std::span<const std::uint8_t> pack(packBytes.data(), packBytes.size());
  const auto prepared = std::chrono::steady_clock::now() - start;

  CheckFolder(Folder);
  palimor::FileBytes sprite;
  ReadWholeFile(Sprite, sprite);
  const std::string stem = Folder + "/" + BaseName(Sprite) + "-";
  palimor::FileBytes old;  // one buffer for every old bitmap
  std::chrono::steady_clock::duration reading{};
  if (Where == Into::EarlierExport) ListFolderTimes(Folder);
  for (std::size_t i = 0; !pack.empty(); ++i) {
    const std::span<const std::uint8_t> bitmap = NextBitmap(pack);
    const std::string path =
        stem + FrameNumber(i / 2) + std::string(i % 2 == 0 ? ImageSuffix : MaskSuffix);
    if (Where == Into::EarlierExport) {
      const auto before = std::chrono::steady_clock::now();
      ReadOldBitmap(path, old);
      reading += std::chrono::steady_clock::now() - before;
      ReplaceBitmap(path, bitmap);
    } else {
      WriteBitmap(path, bitmap);
    }
    pack = pack.subspan(bitmap.size());
  }
  const auto nanoseconds = [](std::chrono::steady_clock::duration Time) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Time).count());
  };
  std::printf("prepared-ns %lld\n", nanoseconds(prepared));
  if (Where == Into::EarlierExport) std::printf("read-ns %lld\n", nanoseconds(reading));
  return 0;
}

// The names in Folder of Base + "-" + three characters + ".img.bmp", letter case ignored, in
// ascending order, as the import takes them.
std::vector<std::string> ImageNames(const std::string& Folder, const std::string& Base) {
  const std::string prefix = Base + "-";
  std::vector<std::string> names = ListFolder(Folder);
  std::erase_if(names, [&](const std::string& name) {
    const std::string_view view(name);
    return view.size() != prefix.size() + 3 + ImageSuffix.size() ||
           !SameIgnoringCase(view.substr(0, prefix.size()), prefix) ||
           !SameIgnoringCase(view.substr(prefix.size() + 3), ImageSuffix);
  });
  std::sort(names.begin(), names.end());
  return names;
}

int Import(const std::string& Sprite, const std::string& Folder) {
  CheckFolder(Folder);
  palimor::FileBytes sprite;
  ReadWholeFile(Sprite, sprite);
  palimor::FileBytes bitmap;  // one buffer for every bitmap, as the import has
  for (const std::string& name : ImageNames(Folder, BaseName(Sprite))) {
    const std::string image = Folder + "/" + name;
    const std::string mask =
        image.substr(0, image.size() - ImageSuffix.size()) + std::string(MaskSuffix);
    const bool maskExists = IsPlainFile(mask);
    ReadWholeFile(image, bitmap);
    if (maskExists) ReadWholeFile(mask, bitmap);
  }
  SaveSprite(Sprite, Sprite + ".bak", sprite);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    if (arguments.size() == 4 && (arguments[0] == "export" || arguments[0] == "export-over")) {
      return Export(arguments[1], arguments[2], arguments[3],
                    arguments[0] == "export" ? Into::NewFolder : Into::EarlierExport);
    }
    if (arguments.size() == 3 && arguments[0] == "import")
      return Import(arguments[1], arguments[2]);
  } catch (const FloorError& error) {
    std::fprintf(stderr, "palimor-bench-floor: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: palimor-bench-floor export SPRITE FOLDER PACK\n"
               "       palimor-bench-floor export-over SPRITE FOLDER PACK\n"
               "       palimor-bench-floor import SPRITE FOLDER\n");
  return 2;
}
