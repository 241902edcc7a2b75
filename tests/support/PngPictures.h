// Pictures of the tests saved as 8-bit RGB PNG files, as a paint program saves an edited
// bitmap in that format.
#pragma once

#include <filesystem>
#include <string>

#include "picture/BitmapFile.h"
#include "support/Pictures.h"
#include "support/PngBytes.h"
#include "support/TempFolder.h"

namespace palimor::test {

inline void WritePng(const BitmapImage& Picture, const std::string& Path) {
  WriteBytes(Path, MakePngFile(PngPictureOf(Picture)));
}

// The bitmap at Path (a name ending in ".bmp") saved as a PNG under that name with ".png",
// and removed.
inline void ReplaceByPng(const std::string& Path) {
  WritePng(ReadBitmap(Path), Path.substr(0, Path.size() - 3) + "png");
  std::filesystem::remove(Utf8Path(Path));
}

}  // namespace palimor::test
