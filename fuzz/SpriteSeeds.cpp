// Writes a few small valid sprite files into the folder named on the command line, as the
// seed corpus of SpriteReaderFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/SpriteBytes.h"

namespace {

bool Write(const std::filesystem::path& Path, const std::vector<std::uint8_t>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: SpriteSeeds <folder>\n");
    return 2;
  }
  namespace test = palimor::test;
  const std::filesystem::path folder = argv[1];
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  const bool ok = Write(folder / "two-frames.spr", test::MakeTwoFrameFile()) &&
                  Write(folder / "aux-12.spr", test::MakeAuxFile(12)) &&
                  Write(folder / "aux-8.spr", test::MakeAuxFile(8));
  if (!ok) std::fprintf(stderr, "SpriteSeeds: cannot write into %s\n", argv[1]);
  return ok ? 0 : 1;
}
