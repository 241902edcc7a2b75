// The command-line front end of the export and import commands: status texts on standard
// output, the error report and warnings on standard error, questions on the terminal or
// answered by a flag, Ctrl-C as the Cancel button.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "commands/Commands.h"

namespace palimor::cli {

struct CliSettings {
  // The answers that flags give to the commands' questions; empty when no flag was given.
  std::optional<bool> CreateFolder;       // --create-folder
  std::optional<Answer> OverwriteBackup;  // --backup=overwrite (Yes) or --backup=keep (No)
  std::optional<ExportFormat> Format;     // --format=bmp or --format=png, for the export
  bool InputIsTerminal = false;
  bool OutputIsTerminal = false;
};

class CliFrontEnd : public CommandFrontEnd {
 public:
  explicit CliFrontEnd(CliSettings Given) : Settings(Given) {}
  ~CliFrontEnd() override;

  void Started(Command Convert, Busy OK) override;
  // A status line that cannot be written is a failure of the command.
  void ShowStatus(std::string_view Text) override;
  // On a terminal the progress lines overwrite each other in place.
  void ShowProgress(std::string_view Text, std::size_t Done, std::size_t Total) override;
  bool YieldCancelled() override;
  bool AskYesNo(std::string_view Question) override;
  Answer AskYesNoCancel(std::string_view Question) override;
  void ShowWarning(std::string_view Text) override;
  // The report, then the step and file it concerns on the next line when it names none.
  void ShowErrorReport(std::string_view Report, std::string_view Context) override;
  // The warning, then why when the folder's parent or its drive is missing too.
  void ShowFolderWarning(std::string_view Text, const std::string& Folder) override;
  void SavingBegins() override;

 private:
  // Ends a progress line that later lines would otherwise overwrite.
  void EndProgressLine();
  // Raises the failure of the last writes to standard output, if they failed.
  void CheckOutput();
  enum class Offer { YesNo, YesNoCancel };
  // Asks on the terminal until one of the offered answers is given; EOF gives Fallback.
  Answer AskOnTerminal(std::string_view Question, Offer Answers, Answer Fallback);

  CliSettings Settings;
  bool ProgressLineOpen = false;
  bool HandlingInterrupt = false;
  bool LastStep = false;
};

}  // namespace palimor::cli
