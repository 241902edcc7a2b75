// One command for each of several sprite files, run side by side: each file's export or
// import is the one command of a single file, on a thread of its own, with a front end of
// its own over the console they share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliFrontEnd.h"
#include "cli/SideBySideLoop.h"
#include "commands/Commands.h"

namespace palimor::cli {

// How each file's command ended, in the order of Sprites; nothing for a file whose command
// never began because Ctrl-C came first.
using Outcomes = std::vector<std::optional<CommandOutcome>>;

// Runs Convert for every sprite file in Sprites with BitmapFolder, at most Processors at a
// time, each file's status lines prefixed with its name when there are several. A file
// whose command fails or ends without doing its work stops no other. Ctrl-C cancels the
// commands under way at their next yield, and no later one begins.
Outcomes RunSideBySide(Command Convert, const std::vector<std::string>& Sprites,
                       const std::string& BitmapFolder, CliConsole& Console,
                       const CliSettings& Settings, std::size_t Processors);

// The summary of several files' outcomes on standard output: a line for each file.
void ShowSummary(const std::vector<std::string>& Sprites, const Outcomes& Ended,
                 CliConsole& Console);

}  // namespace palimor::cli
