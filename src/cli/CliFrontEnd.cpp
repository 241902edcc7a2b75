#include "cli/CliFrontEnd.h"

#include <cerrno>
#include <iostream>
#include <string>
#include <system_error>

#include "cli/Console.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace palimor::cli {

CliFrontEnd::~CliFrontEnd() {
  EndProgressLine();
  if (HandlingInterrupt) HandleInterrupts(Interrupts::Default);
}

void CliFrontEnd::Started(Command, Busy OK) {
  // While a command works, Ctrl-C is its Cancel button: the command stops at its next yield.
  // Once it is idle again, Ctrl-C ends the program as usual.
  if (OK == Busy::Yes && !HandlingInterrupt) {
    ForgetInterrupt();
    HandleInterrupts(Interrupts::Caught);
    HandlingInterrupt = true;
  } else if (OK == Busy::No && HandlingInterrupt) {
    HandleInterrupts(Interrupts::Default);
    HandlingInterrupt = false;
  }
}

void CliFrontEnd::ShowProgress(std::string_view Text, std::size_t, std::size_t) {
  if (!Settings.OutputIsTerminal) {
    ShowStatus(Text);
    return;
  }
  errno = 0;
  std::cout << "\r\033[K" << Text << std::flush;
  ProgressLineOpen = true;
  CheckOutput();
}

void CliFrontEnd::ShowStatus(std::string_view Text) {
  errno = 0;
  EndProgressLine();
  std::cout << Text << '\n' << std::flush;
  CheckOutput();
}

void CliFrontEnd::CheckOutput() {
  if (std::cout) return;
  // A status line that cannot be written (a full disk, a closed pipe) fails the command:
  // what the user would rely on is missing.
  const int error = errno != 0 ? errno : EIO;
  std::cout.clear();
  Raise(ErrorNumberFor(std::error_code(error, std::generic_category())));
}

bool CliFrontEnd::YieldCancelled() {
  // Ctrl-C in the last step has nothing left to cancel.
  return InterruptRequested() && !LastStep;
}

void CliFrontEnd::SavingBegins() {
  LastStep = true;
}

bool CliFrontEnd::AskYesNo(std::string_view Question) {
  if (Settings.CreateFolder) return *Settings.CreateFolder;
  if (!Settings.InputIsTerminal) {
    EndProgressLine();
    std::cerr << Question
              << "\nNo terminal to answer on, so nothing was done; pass --create-folder "
                 "to create the folder.\n";
    return false;
  }
  return AskOnTerminal(Question, Offer::YesNo, Answer::No) == Answer::Yes;
}

Answer CliFrontEnd::AskYesNoCancel(std::string_view Question) {
  if (Settings.OverwriteBackup) return *Settings.OverwriteBackup;
  if (!Settings.InputIsTerminal) {
    EndProgressLine();
    std::cerr << Question
              << "\nNo terminal to answer on, so nothing was written; pass --backup=overwrite or "
                 "--backup=keep.\n";
    return Answer::Cancel;
  }
  // Ctrl-C at the question ends the program: nothing has been written yet.
  if (HandlingInterrupt) HandleInterrupts(Interrupts::Default);
  const Answer answer = AskOnTerminal(Question, Offer::YesNoCancel, Answer::Cancel);
  if (HandlingInterrupt) HandleInterrupts(Interrupts::Caught);
  return answer;
}

void CliFrontEnd::ShowWarning(std::string_view Text) {
  EndProgressLine();
  std::cerr << Text << '\n' << std::flush;
}

void CliFrontEnd::ShowErrorReport(std::string_view Report, std::string_view Context) {
  ShowWarning(Report);
  if (!Context.empty()) std::cerr << Context << '\n' << std::flush;
}

void CliFrontEnd::EndProgressLine() {
  if (!ProgressLineOpen) return;
  std::cout << '\n' << std::flush;
  ProgressLineOpen = false;
}

Answer CliFrontEnd::AskOnTerminal(std::string_view Question, Offer Answers, Answer Fallback) {
  EndProgressLine();
  const bool offerCancel = Answers == Offer::YesNoCancel;
  for (;;) {
    std::cerr << Question << (offerCancel ? " [y]es/[n]o/[c]ancel: " : " [y]es/[n]o: ")
              << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) {
      std::cerr << '\n';
      return Fallback;
    }
    std::string word;
    for (char c : line) {
      if (c != ' ' && c != '\t' && c != '\r')
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word == "y" || word == "yes") return Answer::Yes;
    if (word == "n" || word == "no") return Answer::No;
    if (offerCancel && (word == "c" || word == "cancel")) return Answer::Cancel;
  }
}

}  // namespace palimor::cli
