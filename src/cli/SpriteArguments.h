// The sprite files of a command line: the wildcards that cmd.exe leaves to the program
// expanded, and the arguments found that name one file twice. The folder listing comes in
// as a function, so that the tests can give the matching any names on every system.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace palimor::cli {

// The plain files of Folder that Wanted accepts, as ListPlainFiles (FileLayer.h) gives them.
using FolderListing = std::function<std::vector<std::string>(
    const std::string& Folder, const std::function<bool(std::string_view Name)>& Wanted)>;

struct Expansion {
  std::vector<std::string> Paths;      // the arguments, each pattern replaced by its matches
  std::vector<std::string> Unmatched;  // the patterns that matched no plain file
};

// Each argument whose file-name part (behind its last folder separator, or on Windows a
// drive's ":") holds "*" or "?" stands for the plain files of its folder whose names it
// matches (MatchesWildcard: letter case ignored), sorted by name without regard to case,
// each as the argument's folder part + the name. A wildcard in the folder part is no
// pattern: such an argument, like one without wildcards, is taken as it is.
Expansion ExpandWildcards(const std::vector<std::string>& Arguments, const FolderListing& List);

// The pairs (i, j), i < j, of Paths[i] and Paths[j] that name one file as the file system
// tells (IdentityOf): other spellings, letter case where it does not count, links. Paths
// that name nothing pair with none. A path that cannot be checked fails with Source the
// path.
std::vector<std::pair<std::size_t, std::size_t>> ArgumentsNamingOneFile(
    const std::vector<std::string>& Paths);

}  // namespace palimor::cli
