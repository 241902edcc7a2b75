#include "app/WindowFrontEnd.h"

#include <QCoreApplication>
#include <QPushButton>

#include "app/Dialogs.h"
#include "app/QtSupport.h"
#include "app/frmMain.h"

namespace palimor {

void WindowFrontEnd::Started(Command Convert, Busy OK) {
  Window.Started(Convert, OK);
}

void WindowFrontEnd::ShowStatus(std::string_view Text) {
  Window.ShowStatus(FromPath(Text));
}

bool WindowFrontEnd::YieldCancelled() {
  QCoreApplication::processEvents();
  // The cancel click turned the window idle.
  return !Window.IsBusy();
}

bool WindowFrontEnd::AskYesNo(std::string_view Question) {
  return Boxes.AskYesNo(&Window, FromPath(Question));
}

Answer WindowFrontEnd::AskYesNoCancel(std::string_view Question) {
  return Boxes.AskYesNoCancel(&Window, FromPath(Question));
}

void WindowFrontEnd::ShowWarning(std::string_view Text) {
  Boxes.ShowWarning(&Window, FromPath(Text));
}

void WindowFrontEnd::FolderCreated() {
  Window.ApplyEnablingRule();
}

void WindowFrontEnd::SavingBegins() {
  CommandButton.setEnabled(false);
}

}  // namespace palimor
