#include "cli/CommandLine.h"

namespace palimor::cli {

namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

// The end of the program's name at the start of Line: the first blank outside quotes. The
// name takes no backslash escapes, since it is a path and cannot hold a quote.
std::size_t ProgramNameEnd(std::wstring_view Line) {
  bool quoted = false;
  std::size_t i = 0;
  for (; i < Line.size() && (quoted || !IsBlank(Line[i])); ++i) {
    if (Line[i] == L'"') quoted = !quoted;
  }
  return i;
}

// Reads one argument from Line at Position, which is not blank, and moves Position behind it.
std::wstring ReadArgument(std::wstring_view Line, std::size_t& Position) {
  std::wstring argument;
  bool quoted = false;
  std::size_t i = Position;
  while (i < Line.size() && (quoted || !IsBlank(Line[i]))) {
    if (Line[i] == L'\\') {
      std::size_t backslashes = 0;
      for (; i < Line.size() && Line[i] == L'\\'; ++i) ++backslashes;
      // Before a quote they come in pairs, each pair one backslash; an odd one left over is
      // a folder's trailing backslash, not an escape of the quote.
      const bool beforeQuote = i < Line.size() && Line[i] == L'"';
      argument.append(beforeQuote ? (backslashes + 1) / 2 : backslashes, L'\\');
    } else if (Line[i] == L'"') {
      quoted = !quoted;
      ++i;
    } else {
      argument += Line[i++];
    }
  }
  Position = i;
  return argument;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view Line) {
  std::vector<std::wstring> arguments;
  std::size_t i = ProgramNameEnd(Line);
  for (;;) {
    while (i < Line.size() && IsBlank(Line[i])) ++i;
    if (i == Line.size()) return arguments;
    arguments.push_back(ReadArgument(Line, i));
  }
}

}  // namespace palimor::cli
