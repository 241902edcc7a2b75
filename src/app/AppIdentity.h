// The program's identity as the windows show it: its title, version numbers and the texts
// of its version record.
#pragma once

#include "common/ConverterError.h"

namespace palimor {

// The version 1.0.0.7: major, minor and the build number (revision).
inline constexpr int VersionMajor = 1;
inline constexpr int VersionMinor = 0;
inline constexpr int VersionRevision = 7;

inline constexpr const char* AppDescription = "Sprite file exporter and importer";
inline constexpr const char* AppLegalNotice = "Copyright (c) 2026 The Palimor developers";
// Under the legal notice, where one line has no room for it.
inline constexpr const char* AppLicence = "Palimor is free software under the MIT License.";

}  // namespace palimor
