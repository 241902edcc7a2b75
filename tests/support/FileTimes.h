// Modification times for the tests: set to a moment of their choice, and the local date and
// time that a question shows for such a moment, by the C library's own conversion.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/TempFolder.h"

namespace palimor::test {

// 2026-12-18 13:03:20 UTC: a moment in winter, far from any change of the clocks.
inline constexpr std::time_t WinterMoment = 1797599000;

// Gives the file at Path the modification time When.
inline void SetModified(const std::string& Path, std::time_t When) {
  const auto moment = std::chrono::system_clock::from_time_t(When);
  std::filesystem::last_write_time(Utf8Path(Path), std::chrono::file_clock::from_sys(moment));
}

// Moves the modification time of the file at Path back by Back.
inline void SetModifiedEarlier(const std::string& Path, std::chrono::seconds Back) {
  const std::filesystem::path path = Utf8Path(Path);
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - Back);
}

// When as the local date and time to the minute, "2026-12-18 14:03" in Central Europe.
inline std::string LocalMinuteText(std::time_t When) {
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", std::localtime(&When));
  return text;
}

}  // namespace palimor::test
