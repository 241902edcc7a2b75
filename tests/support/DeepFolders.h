// A chain of folders in a temporary folder, deep enough for paths of more than 300
// characters, for the tests of long paths.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/TempFolder.h"

namespace palimor::test {

// The folders Names[0], Names[0]/Names[1], ... in Temp's folder (the test makes them). When
// it goes, it gives each of them a name of one digit, from the top down, so that every path
// in them is short again and TempFolder can remove them: on Windows std::filesystem lists a
// folder through the C runtime, which cannot list one whose path has 260 characters or more.
// Goes before Temp (declared after it).
class DeepFolders {
 public:
  DeepFolders(const TempFolder& Temp, std::vector<std::string> Names)
      : Root(Temp.Path()), Chain(std::move(Names)) {}
  DeepFolders(const DeepFolders&) = delete;
  DeepFolders& operator=(const DeepFolders&) = delete;
  ~DeepFolders() {
    std::error_code ignored;
    std::filesystem::path at = Utf8Path(Root);
    for (std::size_t i = 0; i < Chain.size(); ++i) {
      const std::filesystem::path shorter = at / std::to_string(i);
      std::filesystem::rename(at / Utf8Path(Chain[i]), shorter, ignored);
      at = shorter;
    }
  }

  // The path of the Count-th folder of the chain, with the system's separator (the
  // temporary folder itself for 0).
  std::string Path(std::size_t Count) const {
    std::string path = Root;
    for (std::size_t i = 0; i < Count; ++i) path += Separator + Chain[i];
    return path;
  }
  // The deepest folder's path.
  std::string Deepest() const { return Path(Chain.size()); }

 private:
#ifdef _WIN32
  static constexpr char Separator = '\\';
#else
  static constexpr char Separator = '/';
#endif
  std::string Root;
  std::vector<std::string> Chain;
};

}  // namespace palimor::test
