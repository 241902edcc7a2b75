/*
 * Turns the progress, warnings and questions of running commands into console text. A CliFrontEnd
 * puts its prefix before progress, status lines and two of the questions, answers a question
 * itself when a flag settles it, and hands the rest to the shared CliConsole. There the public
 * writers and Ask take Lock and then call private helpers that rely on it being held.
 * ProgressOwner, Answered and Shown carry over from one file's message to the next file's. Ctrl-C
 * reaches the commands through YieldCancelled only after CatchInterrupts has run.
 */
#include "cli/CliFrontEnd.h"

#include <cctype>
#include <cerrno>
#include <iostream>
#include <string>
#include <system_error>

#include "cli/Console.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "common/Paths.h"

namespace palimor::cli {

CliConsole::CliConsole(const CliSettings& Given, bool SeveralFiles)
    : Settings(Given), Several(SeveralFiles) {}

// Takes no lock, so the threads of the front ends must have finished with the console by now.
CliConsole::~CliConsole() {
  if (ProgressOwner != nullptr) std::cout << '\n' << std::flush;
  if (Catching) HandleInterrupts(Interrupts::Default);
}

void CliConsole::CatchInterrupts() {
  const std::lock_guard<std::mutex> lock(Lock);
  // Cleared before the handler goes in: an old Ctrl-C must not cancel the new commands, and one
  // that comes right after the next line must not be lost.
  ForgetInterrupt();
  HandleInterrupts(Interrupts::Caught);
  Catching = true;
}

void CliConsole::WriteProgress(const CliFrontEnd* From, std::string_view Line) {
  const std::lock_guard<std::mutex> lock(Lock);
  errno = 0;
  // Returns to the line's start and erases it, so a shorter text leaves no tail of a longer one,
  // whichever file wrote that.
  std::cout << "\r\033[K" << Line << std::flush;
  ProgressOwner = From;
  CheckOutput();
}

void CliConsole::WriteStatus(const CliFrontEnd* From, std::string_view Line) {
  const std::lock_guard<std::mutex> lock(Lock);
  // Zeroed first, so that CheckOutput does not report an error number left by some earlier call.
  errno = 0;
  CloseProgressLine(From);
  std::cout << Line << '\n' << std::flush;
  CheckOutput();
}

void CliConsole::CheckOutput() {
  if (std::cout) return;
  // A status line that cannot be written (a full disk, a closed pipe) fails the command:
  // what the user would rely on is missing.
  const int error = errno != 0 ? errno : EIO;
  // The stream is shared: left in its failed state, it would refuse the later lines of every other
  // file too.
  std::cout.clear();
  Raise(ErrorNumberFor(std::error_code(error, std::generic_category())));
}

void CliConsole::WriteError(const CliFrontEnd* From, std::string_view Lines) {
  const std::lock_guard<std::mutex> lock(Lock);
  CloseProgressLine(From);
  std::cerr << Lines << '\n' << std::flush;
}

void CliConsole::WriteErrorOnce(const CliFrontEnd* From, const std::string& Key,
                                std::string_view Lines) {
  const std::lock_guard<std::mutex> lock(Lock);
  // A repeated key returns before the progress line is touched, so that line stays open.
  if (!Shown.insert(Key).second) return;
  CloseProgressLine(From);
  std::cerr << Lines << '\n' << std::flush;
}

Answer CliConsole::Ask(QuestionKind Kind, const CliFrontEnd* From, std::string_view Prefix,
                       std::string_view Text, Offer Answers, Answer Fallback,
                       std::string_view WithoutTerminal) {
  const std::lock_guard<std::mutex> lock(Lock);
  // A front end that waited for Lock while another one's question was open finds the answer here
  // and does not ask again.
  if (const auto given = Answered.find(Kind); given != Answered.end()) return given->second;
  CloseProgressLine(From);
  if (!Settings.InputIsTerminal) {
    // The key is the text without Prefix, so files that differ only in their prefix show the
    // question once.
    if (Shown.insert(std::string(Text)).second) {
      std::cerr << Prefix << Text << '\n' << WithoutTerminal << '\n' << std::flush;
    }
    return Fallback;
  }
  // Ctrl-C at a question ends the program, as it does before a command begins.
  if (Catching) HandleInterrupts(Interrupts::Default);
  const Answer answer = AskOnTerminal(std::string(Prefix) + std::string(Text), Answers, Fallback);
  if (Catching) HandleInterrupts(Interrupts::Caught);
  // Also keeps the Fallback that end of input gave, so the other files do not ask again.
  Answered.emplace(Kind, answer);
  return answer;
}

void CliConsole::CloseProgressLine(const CliFrontEnd* From) {
  if (ProgressOwner == nullptr) return;
  // Flushed at once, because the caller may write to standard error next and the two streams are
  // buffered apart.
  std::cout << (ProgressOwner == From ? "\n" : "\r\033[K") << std::flush;
  ProgressOwner = nullptr;
}

Answer CliConsole::AskOnTerminal(std::string_view Text, Offer Answers, Answer Fallback) {
  const bool offerCancel = Answers == Offer::YesNoCancel;
  // With several sprite files the question is asked once, for all of them.
  const std::string_view forAll = Several ? " (the answer for every sprite file)" : "";
  // An empty line or an unknown word asks again, as does "c" when cancel is not offered.
  for (;;) {
    std::cerr << Text << forAll << (offerCancel ? " [y]es/[n]o/[c]ancel: " : " [y]es/[n]o: ")
              << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) {
      // No Enter was typed at end of input, so the line of the question is ended here.
      std::cerr << '\n';
      return Fallback;
    }
    std::string word;
    for (char c : line) {
      // Blanks and a carriage return are dropped wherever they stand: " Y es" counts as "yes".
      if (c != ' ' && c != '\t' && c != '\r')
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word == "y" || word == "yes") return Answer::Yes;
    if (word == "n" || word == "no") return Answer::No;
    if (offerCancel && (word == "c" || word == "cancel")) return Answer::Cancel;
  }
}

void CliFrontEnd::Started(Command, Busy) {
  // Ctrl-C is the console's for the whole run (CliConsole::CatchInterrupts): a command that
  // is idle again has no yield left to see it.
}

void CliFrontEnd::ShowProgress(std::string_view Text, std::size_t, std::size_t) {
  if (!Settings.OutputIsTerminal) {
    ShowStatus(Text);
    return;
  }
  Shared.WriteProgress(this, LinePrefix + std::string(Text));
}

void CliFrontEnd::ShowStatus(std::string_view Text) {
  Shared.WriteStatus(this, LinePrefix + std::string(Text));
}

// The request is not reset by reading it, so one Ctrl-C cancels each command that yields later,
// except those whose own LastStep is set.
bool CliFrontEnd::YieldCancelled() {
  // Ctrl-C in the last step has nothing left to cancel.
  return InterruptRequested() && !LastStep;
}

void CliFrontEnd::SavingBegins() {
  LastStep = true;
}

bool CliFrontEnd::AskYesNo(std::string_view Question) {
  if (Settings.CreateFolder) return *Settings.CreateFolder;
  // The folder is every file's: the question names no sprite file.
  return Shared.Ask(QuestionKind::CreateFolder, this, {}, Question, Offer::YesNo, Answer::No,
                    "No terminal to answer on, so nothing was done; pass --create-folder to "
                    "create the folder.") == Answer::Yes;
}

bool CliFrontEnd::AskReplaceEdited(std::string_view Question) {
  if (Settings.ReplaceEdited) return *Settings.ReplaceEdited;
  return Shared.Ask(QuestionKind::ReplaceEdited, this, LinePrefix, Question, Offer::YesNo,
                    Answer::No,
                    "No terminal to answer on, so nothing was written; pass --replace-edited to "
                    "replace them.") == Answer::Yes;
}

// The fallback is Cancel and not No, since No is what --backup=keep answers.
Answer CliFrontEnd::AskYesNoCancel(std::string_view Question) {
  if (Settings.OverwriteBackup) return *Settings.OverwriteBackup;
  return Shared.Ask(QuestionKind::OverwriteBackup, this, LinePrefix, Question, Offer::YesNoCancel,
                    Answer::Cancel,
                    "No terminal to answer on, so nothing was written; pass --backup=overwrite "
                    "or --backup=keep.");
}

void CliFrontEnd::ShowWarning(std::string_view Text) {
  Shared.WriteError(this, Text);
}

void CliFrontEnd::ShowErrorReport(std::string_view Report, std::string_view Context) {
  std::string lines(Report);
  // Joined into one text, so that no other file's line can fall between report and context.
  if (!Context.empty()) lines += "\n" + std::string(Context);
  Shared.WriteError(this, lines);
}

// The key holds the folder and not the text, so a second, different warning about the same folder
// is not shown. Its leading words keep it apart from the question texts that share Shown.
void CliFrontEnd::ShowFolderWarning(std::string_view Text, const std::string& Folder) {
  Shared.WriteErrorOnce(this, "folder warning " + Folder, std::string(Text));
}

}  // namespace palimor::cli
