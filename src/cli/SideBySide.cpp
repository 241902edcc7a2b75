#include "cli/SideBySide.h"

#include "cli/Console.h"
#include "common/WorkerThread.h"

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
  // Each entry is written by the thread that took its file and read after the joins.
  Outcomes ended(Sprites.size());
  const bool several = Sprites.size() > 1;
  // Set before any command begins, and for the rest of the run: one run per process.
  WorkerThread::AllowThreads(WorkerThreadsForSideBySide(Sprites.size(), Processors));
  ForEachSideBySide(
      Sprites.size(), Processors,
      [&](std::size_t i) {
        CliFrontEnd frontEnd(Console, Settings, several ? Sprites[i] + ": " : std::string());
        ended[i] = Convert == Command::Export
                       ? RunExport(Sprites[i], BitmapFolder, frontEnd,
                                   Settings.Format.value_or(ExportFormat::Bmp))
                       : RunImport(Sprites[i], BitmapFolder, frontEnd);
      },
      InterruptRequested);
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
