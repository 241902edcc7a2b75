// Path helpers for the names the commands form: the folder separator, a folder with its
// trailing separator, and the base name of a sprite file.
#pragma once

#include <string>

namespace palimor {

// The platform's folder separator: "\" on Windows, "/" elsewhere. It is the only character
// that WithTrailingSeparator takes for one. On Windows "/" separates folders as well, so
// SpriteBaseName splits at either; FolderSeparators lists what it splits at.
#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
inline constexpr const char* FolderSeparators = "\\/";
#else
inline constexpr char PathSeparator = '/';
inline constexpr const char* FolderSeparators = "/";
#endif

// Path unchanged when its last character is PathSeparator, else Path + PathSeparator ("\"
// on Windows, "/" elsewhere); an empty text gives the separator alone.
std::string WithTrailingSeparator(const std::string& Path);

// The part of Path up to and including its last separator: its folder as a prefix of the
// names in it, empty for a bare name (the working folder).
std::string FolderOf(const std::string& Path);

// The part of Path behind its last folder separator (all of it when there is none), up to
// but not including that part's last "."; fails with error 5 when that part has no ".".
std::string SpriteBaseName(const std::string& Path);

}  // namespace palimor
