// A fresh temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace palimor::test {

// A std::filesystem path from a UTF-8 text, the program's form of every path: on Windows a
// narrow string would be read in the ANSI code page instead.
inline std::filesystem::path Utf8Path(const std::string& Text) {
  return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

// The UTF-8 text of a std::filesystem path.
inline std::string Utf8Text(const std::filesystem::path& Path) {
  const std::u8string text = Path.u8string();
  return std::string(text.begin(), text.end());
}

class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    for (;;) {
      Root = std::filesystem::temp_directory_path() /
             ("palimor-test-" + std::to_string(random()) + std::to_string(random()));
      if (std::filesystem::create_directory(Root)) break;
    }
  }
  ~TempFolder() {
    std::error_code ignored;
#ifdef _WIN32
    // Windows keeps a folder that is the working folder: the tests' own is moved out first.
    const std::filesystem::path working = std::filesystem::current_path(ignored);
    if (std::mismatch(Root.begin(), Root.end(), working.begin(), working.end()).first ==
        Root.end()) {
      std::filesystem::current_path(std::filesystem::temp_directory_path(ignored), ignored);
    }
    // Nor does it delete a read-only file.
    for (auto entry = std::filesystem::recursive_directory_iterator(Root, ignored);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored)) {
      std::filesystem::permissions(entry->path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
    }
#endif
    std::filesystem::permissions(Root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(Root, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path, or the path of Name inside it.
  std::string Path() const {
    return Utf8Text(Root);
  }
  // Name may hold "/", which stands for the system's separator.
  std::string Path(const std::string& Name) const {
    return Utf8Text((Root / Utf8Path(Name)).make_preferred());
  }

  // Names of everything in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Root))
      names.push_back(Utf8Text(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path Root;
};

inline void WriteBytes(const std::string& Path, const std::vector<std::uint8_t>& Bytes) {
  std::ofstream out(Utf8Path(Path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream in(Utf8Path(Path), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace palimor::test
