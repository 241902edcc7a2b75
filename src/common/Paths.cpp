/*
 * Works on paths purely as text, never asking the file system whether what they name exists.
 */
#include "common/Paths.h"

#include "common/ConverterError.h"

namespace palimor {

std::string WithTrailingSeparator(const std::string& Path) {
  if (!Path.empty() && Path.back() == PathSeparator) return Path;
  return Path + PathSeparator;
}

std::string FolderOf(const std::string& Path) {
  const std::size_t separator = Path.find_last_of(FolderSeparators);
  return separator == std::string::npos ? std::string() : Path.substr(0, separator + 1);
}

std::string SpriteBaseName(const std::string& Path) {
  const std::size_t separator = Path.find_last_of(FolderSeparators);
  const std::string name = separator == std::string::npos ? Path : Path.substr(separator + 1);
  // Only the part behind the folder is searched, and its last dot counts: "a.b.bmp" gives "a.b",
  // and ".bmp" gives an empty name.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) Raise(ErrInvalidArgument);  // a file name without extension
  return name.substr(0, dot);
}

}  // namespace palimor
