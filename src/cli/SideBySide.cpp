#include "cli/SideBySide.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "cli/Console.h"

namespace palimor::cli {

namespace {

std::string_view SummaryText(const std::optional<CommandOutcome>& Ended) {
  if (!Ended) return "not begun (cancelled)";
  switch (*Ended) {
    case CommandOutcome::Succeeded:
      return "succeeded";
    case CommandOutcome::Failed:
      return "failed";
    case CommandOutcome::NothingDone:
      return "nothing done";
    case CommandOutcome::Warned:
      return "ended with a warning";
  }
  return "failed";
}

}  // namespace

Outcomes RunSideBySide(Command Convert, const std::vector<std::string>& Sprites,
                       const std::string& BitmapFolder, CliConsole& Console,
                       const CliSettings& Settings, std::size_t Processors) {
  Outcomes ended(Sprites.size());
  const bool several = Sprites.size() > 1;
  // Each thread takes the next file that nobody has taken, until none is left; each entry
  // of ended is written by the thread that took its file and read after the joins.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < Sprites.size(); i = next++) {
      if (InterruptRequested()) return;
      CliFrontEnd frontEnd(Console, Settings, several ? Sprites[i] + ": " : std::string());
      ended[i] = Convert == Command::Export ? RunExport(Sprites[i], BitmapFolder, frontEnd)
                                            : RunImport(Sprites[i], BitmapFolder, frontEnd);
    }
  };
  const std::size_t threads = std::min(Sprites.size(), std::max<std::size_t>(Processors, 1));
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: those that run take every file between them.
      break;
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return ended;
}

void ShowSummary(const std::vector<std::string>& Sprites, const Outcomes& Ended,
                 CliConsole& Console) {
  Console.WriteStatus(nullptr, "Summary:");
  for (std::size_t i = 0; i < Sprites.size(); ++i) {
    Console.WriteStatus(nullptr, "  " + Sprites[i] + ": " + std::string(SummaryText(Ended[i])));
  }
}

}  // namespace palimor::cli
