// The main window as the front end of one running command: status texts into the status
// line, the yield and its cancel check on the command's button, the questions and warnings
// through the window's message boxes.
#pragma once

#include "commands/Commands.h"

class QPushButton;

namespace palimor {

class Dialogs;
class frmMain;

class WindowFrontEnd final : public CommandFrontEnd {
 public:
  // Button is the running command's button, cmdExport or cmdImport.
  WindowFrontEnd(frmMain& Owner, Dialogs& MessageBoxes, QPushButton& Button)
      : Window(Owner), Boxes(MessageBoxes), CommandButton(Button) {}

  void Started(Command Convert, Busy OK) override;
  void ShowStatus(std::string_view Text) override;
  // Runs the pending events once, the program's only such place; a click on the command's
  // button ("Cancel") in there cancels: the window is idle again afterwards.
  bool YieldCancelled() override;
  bool AskYesNo(std::string_view Question) override;
  Answer AskYesNoCancel(std::string_view Question) override;
  void ShowWarning(std::string_view Text) override;
  void FolderCreated() override;
  void SavingBegins() override;

 private:
  frmMain& Window;
  Dialogs& Boxes;
  QPushButton& CommandButton;
};

}  // namespace palimor
