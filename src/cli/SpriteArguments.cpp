/*
 * Turns command-line arguments into a list of paths, then compares the files behind them pair by
 * pair. Expansion leaves duplicates in, so the identity check has to run on the expanded list, and
 * its indices refer to that list.
 */
#include "cli/SpriteArguments.h"

#include <algorithm>
#include <optional>

#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace palimor::cli {

namespace {

// What ends the folder part of an argument: "C:*.spr" is a pattern in drive C's current
// folder on Windows.
#ifdef _WIN32
constexpr const char* PatternSeparators = "\\/:";
#else
constexpr const char* PatternSeparators = "/";
#endif

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Name order without regard to ASCII case, names that differ only in case by their bytes.
bool NameBefore(const std::string& A, const std::string& B) {
  const auto [a, b] = std::mismatch(A.begin(), A.end(), B.begin(), B.end(),
                                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
  // Either iterator may be at its end here, so both are tested before being read.
  if (a != A.end() && b != B.end()) {
    // Compared as unsigned, since bytes above 127 would sort before ASCII where char is signed.
    return static_cast<unsigned char>(AsciiLower(*a)) < static_cast<unsigned char>(AsciiLower(*b));
  }
  if (a != A.end() || b != B.end()) return b != B.end();  // the shorter first
  return A < B;
}

}  // namespace

Expansion ExpandWildcards(const std::vector<std::string>& Arguments, const FolderListing& List) {
  Expansion expansion;
  for (const std::string& argument : Arguments) {
    const std::size_t separator = argument.find_last_of(PatternSeparators);
    // For "dir/a*.spr" the separator is at 3, so the name starts at 4 and the folder "dir/" keeps
    // its separator for joining.
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const std::string pattern = argument.substr(nameStart);
    if (pattern.find_first_of("*?") == std::string::npos) {
      expansion.Paths.push_back(argument);
      continue;
    }
    const std::string folder = argument.substr(0, nameStart);
    std::vector<std::string> names =
        List(folder, [&](std::string_view Name) { return MatchesWildcard(pattern, Name); });
    if (names.empty()) expansion.Unmatched.push_back(argument);
    // Sorts this pattern's matches alone; the arguments keep their own order.
    std::sort(names.begin(), names.end(), NameBefore);
    for (const std::string& name : names) expansion.Paths.push_back(folder + name);
  }
  return expansion;
}

std::vector<std::pair<std::size_t, std::size_t>> ArgumentsNamingOneFile(
    const std::vector<std::string>& Paths) {
  std::vector<std::optional<FileIdentity>> identities;
  for (const std::string& path : Paths) {
    try {
      // Asked once per path, before the quadratic comparison.
      identities.push_back(IdentityOf(path));
    } catch (ConverterError& error) {
      error.Source = path;
      throw;
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t j = 0; j < Paths.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      // Two empty optionals compare equal, so without the first test two missing files would pair.
      if (identities[i] && identities[i] == identities[j]) pairs.emplace_back(i, j);
    }
  }
  return pairs;
}

}  // namespace palimor::cli
