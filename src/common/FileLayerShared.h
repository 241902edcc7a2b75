// What the file layer's platform parts share beyond FileLayer.h: the wildcard matcher over
// any kind of character, the error numbers of errno values, the limits of scratch files and
// the text of a local time.
// Only the file layer includes it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace palimor {

// How old a scratch file must be before it counts as left by a killed run.
inline constexpr std::time_t StaleScratchSeconds = 60;
// Attempts at a scratch name nobody has taken: twelve random hex digits rarely collide.
inline constexpr int ScratchNameAttempts = 8;

// The error number for a failure that the system or the C runtime reported as an errno value.
std::int32_t NumberForErrno(int Error);

// "2026-12-18 14:03": a date and a time of day to the minute, as LocalTimeText gives them.
std::string DateAndMinute(int Year, int Month, int Day, int Hour, int Minute);

#ifdef _WIN32
// The error number for a failure that Windows reported by its own number (GetLastError).
std::int32_t NumberForSystemCode(unsigned long Code);
#endif

// Wildcard match of Name by Pattern ("?" one unit, "*" any run of units), Same comparing two
// units. Greedy, and backtracking only to the last "*": linear in practice, never
// exponential.
template <typename Char, typename SameUnit>
bool MatchWildcard(std::basic_string_view<Char> Pattern, std::basic_string_view<Char> Name,
                   SameUnit Same) {
  constexpr std::size_t none = std::basic_string_view<Char>::npos;
  std::size_t p = 0, n = 0, starP = none, starN = 0;
  while (n < Name.size()) {
    if (p < Pattern.size() && Pattern[p] == Char('*')) {
      starP = p++;
      starN = n;
    } else if (p < Pattern.size() && (Pattern[p] == Char('?') || Same(Pattern[p], Name[n]))) {
      ++p;
      ++n;
    } else if (starP != none) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < Pattern.size() && Pattern[p] == Char('*')) ++p;
  return p == Pattern.size();
}

}  // namespace palimor
