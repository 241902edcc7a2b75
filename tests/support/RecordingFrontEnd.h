// A front end for running a command inside a test, without a window or a terminal: it keeps
// what the command showed (its error reports with their context lines, its warnings, its
// status texts), answers every question Yes and never cancels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/Commands.h"

namespace palimor::test {

class RecordingFrontEnd final : public CommandFrontEnd {
 public:
  void Started(Command, Busy) override {}
  void ShowStatus(std::string_view Text) override { Statuses.emplace_back(Text); }
  bool YieldCancelled() override { return false; }
  bool AskYesNo(std::string_view) override { return true; }
  bool AskReplaceEdited(std::string_view) override { return true; }
  Answer AskYesNoCancel(std::string_view) override { return Answer::Yes; }
  void ShowWarning(std::string_view Text) override { Warnings.emplace_back(Text); }
  void ShowErrorReport(std::string_view Report, std::string_view Context) override {
    Reports.emplace_back(Report);
    Contexts.emplace_back(Context);
  }

  std::vector<std::string> Statuses, Warnings, Reports, Contexts;
};

}  // namespace palimor::test
