// The command-line front end of the export and import commands: status texts on standard
// output, the error report and warnings on standard error, questions on the terminal or
// answered by a flag, Ctrl-C as the Cancel button. One CliConsole is shared by the front
// ends of every sprite file that one command line names, which run side by side.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "commands/Commands.h"

namespace palimor::cli {

struct CliSettings {
  // The answers that flags give to the commands' questions; empty when no flag was given.
  std::optional<bool> CreateFolder;       // --create-folder
  std::optional<Answer> OverwriteBackup;  // --backup=overwrite (Yes) or --backup=keep (No)
  std::optional<bool> ReplaceEdited;      // --replace-edited
  std::optional<ExportFormat> Format;     // --format=bmp or --format=png, for the export
  bool InputIsTerminal = false;
  bool OutputIsTerminal = false;
};

// The kinds of question that the commands ask. The first answer to a kind, from the
// terminal or for want of one, is the answer of every sprite file of the command line.
enum class QuestionKind { CreateFolder, ReplaceEdited, OverwriteBackup };

enum class Offer { YesNo, YesNoCancel };

class CliFrontEnd;

// Standard output, standard error, the terminal's questions and Ctrl-C for the front ends
// that run side by side, each on a thread of its own. Every write is one message (a status
// line, a report with its context lines, a question with its answer), made whole under one
// lock, so that no two interleave; a question holds the lock until it is answered. On a
// terminal one progress line is open at a time, the last progress text of any file: a line
// of the same file ends it (as with one file), a line of another file clears it first.
class CliConsole {
 public:
  CliConsole(const CliSettings& Given, bool SeveralFiles);
  // Ends an open progress line; Ctrl-C ends the program again.
  ~CliConsole();
  CliConsole(const CliConsole&) = delete;
  CliConsole& operator=(const CliConsole&) = delete;

  // From here on until destroyed, Ctrl-C no longer ends the program but cancels every
  // command at its next yield (InterruptRequested), outside the questions.
  void CatchInterrupts();

  // A status line on standard output; a line that cannot be written is raised as the
  // failure of the command of From.
  void WriteStatus(const CliFrontEnd* From, std::string_view Line);
  // The progress line on a terminal, overwritten in place by the next one.
  void WriteProgress(const CliFrontEnd* From, std::string_view Line);
  // Lines on standard error, the last one ended by the line end.
  void WriteError(const CliFrontEnd* From, std::string_view Lines);
  // The same, when no earlier message had the same Key: a warning that each file would give
  // alike.
  void WriteErrorOnce(const CliFrontEnd* From, const std::string& Key, std::string_view Lines);

  // The answer to a question of kind Kind: the one given to that kind before, or asked on
  // the terminal (Text, then the offered answers; end of input gives Fallback). Without a
  // terminal the answer is Fallback, and Text is shown with WithoutTerminal, which says
  // why and which flag answers it, unless the same text was shown before.
  // Prefix goes before Text as before a status line of From's.
  Answer Ask(QuestionKind Kind, const CliFrontEnd* From, std::string_view Prefix,
             std::string_view Text, Offer Answers, Answer Fallback,
             std::string_view WithoutTerminal);

 private:
  // Ends the open progress line (From's own) or clears it (another file's).
  void CloseProgressLine(const CliFrontEnd* From);
  // Raises the failure of the last writes to standard output, if they failed.
  void CheckOutput();
  // Asks on the terminal until one of the offered answers is given; EOF gives Fallback.
  Answer AskOnTerminal(std::string_view Text, Offer Answers, Answer Fallback);

  const CliSettings Settings;
  const bool Several;
  std::mutex Lock;
  const CliFrontEnd* ProgressOwner = nullptr;  // whose progress line is open, if any
  std::map<QuestionKind, Answer> Answered;     // the first answer to each kind
  std::set<std::string> Shown;  // the questions and warnings shown without a terminal
  bool Catching = false;
};

// The front end of one sprite file's command, on the thread that runs it.
class CliFrontEnd : public CommandFrontEnd {
 public:
  // Prefix goes before each status line and question: the sprite file's name and ": " when
  // the command line names several, empty otherwise.
  CliFrontEnd(CliConsole& Console, CliSettings Given, std::string Prefix = {})
      : Shared(Console), Settings(Given), LinePrefix(std::move(Prefix)) {}

  void Started(Command Convert, Busy OK) override;
  // A status line that cannot be written is a failure of the command.
  void ShowStatus(std::string_view Text) override;
  // On a terminal the progress lines overwrite each other in place.
  void ShowProgress(std::string_view Text, std::size_t Done, std::size_t Total) override;
  bool YieldCancelled() override;
  bool AskYesNo(std::string_view Question) override;
  bool AskReplaceEdited(std::string_view Question) override;
  Answer AskYesNoCancel(std::string_view Question) override;
  void ShowWarning(std::string_view Text) override;
  // The report, then the step and file it concerns on the next line when it names none.
  void ShowErrorReport(std::string_view Report, std::string_view Context) override;
  // The folder warning, shown once for every file of the command line, since it is the
  // same for all.
  void ShowFolderWarning(std::string_view Text, const std::string& Folder) override;
  void SavingBegins() override;

 private:
  CliConsole& Shared;
  const CliSettings Settings;
  const std::string LinePrefix;
  bool LastStep = false;
};

}  // namespace palimor::cli
