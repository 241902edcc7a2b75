// The reading of a Windows command line: as CommandLineToArgvW reads it, but no double quote
// ever inside an argument.
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>
#endif

namespace palimor::cli {
namespace {

struct Line {
  const char* Name;
  std::wstring Text;
  std::vector<std::wstring> Arguments;
};

// Lines that CommandLineToArgvW reads with a quote inside an argument, and what they are
// read as here instead.
const Line QuotesInsideArguments[] = {
    {"folder with the trailing backslash of completion, then an option",
     LR"(palimor-cli.exe export Units.spr "C:\out dir\" --create-folder)",
     {L"export", L"Units.spr", LR"(C:\out dir\)", L"--create-folder"}},
    {"that folder last",
     LR"(p import "C:\a b\Units.spr" "C:\out dir\")",
     {L"import", LR"(C:\a b\Units.spr)", LR"(C:\out dir\)"}},
    {"two such folders", LR"(p "C:\a b\" "D:\c d\")", {LR"(C:\a b\)", LR"(D:\c d\)"}},
    {"a pair and an odd backslash before the quote", LR"(p "C:\a\\\" x)", {LR"(C:\a\\)", L"x"}},
    {"an escaped quote opening quotes in a path",
     LR"(p C:\"my mods"\Units.spr)",
     {LR"(C:\my mods\Units.spr)"}},
    {"doubled quotes inside quotes", LR"(p "a""b" c)", {L"ab", L"c"}},
};

// Lines that CommandLineToArgvW reads without a quote in any argument: read the same here.
const Line PlainLines[] = {
    {"nothing after the program", L"palimor-cli.exe", {}},
    {"blanks after the program", L"p  \t ", {}},
    {"quoted program with a blank", LR"("C:\Program Files\p.exe" export)", {L"export"}},
    {"blanks and tabs between arguments", L"p  a\tb   c ", {L"a", L"b", L"c"}},
    {"quoted blanks", LR"(p "C:\my mods\Units.spr" x)", {LR"(C:\my mods\Units.spr)", L"x"}},
    {"quotes around part of an argument",
     LR"(p "C:\my mods"\Units.spr)",
     {LR"(C:\my mods\Units.spr)"}},
    {"empty argument", LR"(p "" x)", {L"", L"x"}},
    {"backslashes not before a quote",
     LR"(p C:\a\\b\ \\server\share)",
     {LR"(C:\a\\b\)", LR"(\\server\share)"}},
    {"trailing backslash doubled by a quoting program",
     LR"(p "C:\out dir\\" x)",
     {LR"(C:\out dir\)", L"x"}},
    {"four backslashes before a quote", LR"(p "a\\\\" b)", {LR"(a\\)", L"b"}},
    {"a quote left open", LR"(p x "C:\out dir\)", {L"x", LR"(C:\out dir\)"}},
    {"names beyond ASCII", L"p \"Été Юниты\" 精灵.spr", {L"Été Юниты", L"精灵.spr"}},
};

TEST(CommandLineTest, AQuoteIsNeverPartOfAnArgument) {
  for (const Line& line : QuotesInsideArguments) {
    SCOPED_TRACE(line.Name);
    EXPECT_EQ(SplitCommandLine(line.Text), line.Arguments);
  }
}

TEST(CommandLineTest, LinesWithoutQuotesInArgumentsAreReadAsUsual) {
  for (const Line& line : PlainLines) {
    SCOPED_TRACE(line.Name);
    EXPECT_EQ(SplitCommandLine(line.Text), line.Arguments);
  }
}

#ifdef _WIN32
std::vector<std::wstring> SystemArguments(const std::wstring& Line) {
  int count = 0;
  LPWSTR* values = CommandLineToArgvW(Line.c_str(), &count);
  if (values == nullptr) return {};
  const std::vector<std::wstring> arguments(values + 1, values + count);
  LocalFree(values);
  return arguments;
}

// The system's own reading: the same for the plain lines, and a quote inside an argument
// for each of the others.
TEST(CommandLineTest, AgreesWithTheSystemWhereItGivesNoQuote) {
  for (const Line& line : PlainLines) {
    SCOPED_TRACE(line.Name);
    EXPECT_EQ(SplitCommandLine(line.Text), SystemArguments(line.Text));
  }
  for (const Line& line : QuotesInsideArguments) {
    SCOPED_TRACE(line.Name);
    const std::vector<std::wstring> system = SystemArguments(line.Text);
    EXPECT_TRUE(std::any_of(system.begin(), system.end(), [](const std::wstring& Argument) {
      return Argument.find(L'"') != std::wstring::npos;
    }));
  }
}
#endif

}  // namespace
}  // namespace palimor::cli
