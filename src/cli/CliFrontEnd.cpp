#include "cli/CliFrontEnd.h"

#include <csignal>
#include <iostream>
#include <string>

namespace palimor::cli {

namespace {

volatile std::sig_atomic_t Interrupted = 0;

extern "C" void OnInterrupt(int) {
  Interrupted = 1;
}

bool IsProgressText(std::string_view Text) {
  return Text.starts_with("Exporting sprite ") || Text.starts_with("Updating sprite ");
}

}  // namespace

CliFrontEnd::~CliFrontEnd() {
  EndProgressLine();
  if (HandlingInterrupt) std::signal(SIGINT, SIG_DFL);
}

void CliFrontEnd::Started(bool, bool OK) {
  // While a command works, Ctrl-C is its Cancel button: the command stops at its next yield.
  // Once it is idle again, Ctrl-C ends the program as usual.
  if (OK && !HandlingInterrupt) {
    Interrupted = 0;
    std::signal(SIGINT, OnInterrupt);
    HandlingInterrupt = true;
  } else if (!OK && HandlingInterrupt) {
    std::signal(SIGINT, SIG_DFL);
    HandlingInterrupt = false;
  }
}

void CliFrontEnd::ShowStatus(std::string_view Text) {
  if (Settings.OutputIsTerminal && IsProgressText(Text)) {
    // On a terminal the progress lines overwrite each other in place.
    std::cout << "\r\033[K" << Text << std::flush;
    ProgressLineOpen = true;
    return;
  }
  EndProgressLine();
  std::cout << Text << '\n' << std::flush;
}

bool CliFrontEnd::YieldCancelled() {
  return Interrupted != 0;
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
  return AskOnTerminal(Question, false, Answer::No) == Answer::Yes;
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
  if (HandlingInterrupt) std::signal(SIGINT, SIG_DFL);
  const Answer answer = AskOnTerminal(Question, true, Answer::Cancel);
  if (HandlingInterrupt) std::signal(SIGINT, OnInterrupt);
  return answer;
}

void CliFrontEnd::ShowWarning(std::string_view Text) {
  EndProgressLine();
  std::cerr << Text << '\n' << std::flush;
}

void CliFrontEnd::EndProgressLine() {
  if (!ProgressLineOpen) return;
  std::cout << '\n' << std::flush;
  ProgressLineOpen = false;
}

Answer CliFrontEnd::AskOnTerminal(std::string_view Question, bool OfferCancel, Answer Fallback) {
  EndProgressLine();
  for (;;) {
    std::cerr << Question << (OfferCancel ? " [y]es/[n]o/[c]ancel: " : " [y]es/[n]o: ")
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
    if (OfferCancel && (word == "c" || word == "cancel")) return Answer::Cancel;
  }
}

}  // namespace palimor::cli
