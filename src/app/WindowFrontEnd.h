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

  // Once the command is idle again, input given since its last step began is dropped.
  void Started(Command Convert, Busy OK) override;
  void ShowStatus(std::string_view Text) override;
  // Runs the pending events once; a click on the command's button ("Cancel") in there
  // cancels: the window is idle again afterwards.
  bool YieldCancelled() override;
  bool AskYesNo(std::string_view Question) override;
  // No is the default button.
  bool AskReplaceEdited(std::string_view Question) override;
  // Cancel is the default button, and the question says what No does.
  Answer AskYesNoCancel(std::string_view Question) override;
  void ShowWarning(std::string_view Text) override;
  void FolderCreated() override;
  // Disables the command's button; from here on, the user's input is dropped whenever
  // events run, so that a click or a key given while the window could not react (the save
  // runs without a yield) is not carried out once it is idle again.
  void SavingBegins() override;

 private:
  // Runs the pending events once, the program's only such place; after SavingBegins with
  // the user's input (mouse, keys, wheel, touch) dropped.
  void RunPendingEvents();

  frmMain& Window;
  Dialogs& Boxes;
  QPushButton& CommandButton;
  bool DropInput = false;
};

}  // namespace palimor
