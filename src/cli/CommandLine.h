// The reading of a Windows command line into the program's arguments, kept apart from the
// system calls so that the tests can drive it on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace palimor::cli {

// The arguments of the command line Line after the program's name. It reads Line as the
// system's CommandLineToArgvW does (spaces and tabs between arguments, double quotes around
// spaces, 2n backslashes before a quote as n), with one difference: a double quote is never
// part of an argument, since no Windows name can hold one. An odd backslash before a quote,
// which CommandLineToArgvW takes as a quote inside the argument, stays a backslash, and the
// quote opens or closes the quoted part. So "C:\out dir\" --create-folder, as completion
// writes a folder, is the folder C:\out dir\ and the option --create-folder, where
// CommandLineToArgvW gives one argument C:\out dir" --create-folder. Every line that
// CommandLineToArgvW reads without a quote in any argument is read as it reads it.
std::vector<std::wstring> SplitCommandLine(std::wstring_view Line);

}  // namespace palimor::cli
