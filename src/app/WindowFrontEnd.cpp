#include "app/WindowFrontEnd.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPushButton>

#include "app/Dialogs.h"
#include "app/QtSupport.h"
#include "app/frmMain.h"

namespace palimor {

namespace {

// The normal pointer while a box waits for the user, over the busy one that a running
// command shows; the busy one comes back when the box closes and the command goes on.
class NormalPointerWhileWaiting {
 public:
  NormalPointerWhileWaiting() : Busy(QGuiApplication::overrideCursor() != nullptr) {
    if (Busy) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~NormalPointerWhileWaiting() {
    if (Busy) QGuiApplication::restoreOverrideCursor();
  }
  NormalPointerWhileWaiting(const NormalPointerWhileWaiting&) = delete;
  NormalPointerWhileWaiting& operator=(const NormalPointerWhileWaiting&) = delete;

 private:
  const bool Busy;
};

}  // namespace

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
  const NormalPointerWhileWaiting pointer;
  return Boxes.AskYesNo(&Window, FromPath(Question));
}

Answer WindowFrontEnd::AskYesNoCancel(std::string_view Question) {
  const NormalPointerWhileWaiting pointer;
  return Boxes.AskYesNoCancel(&Window, FromPath(Question));
}

void WindowFrontEnd::ShowWarning(std::string_view Text) {
  const NormalPointerWhileWaiting pointer;
  Boxes.ShowWarning(&Window, FromPath(Text));
}

void WindowFrontEnd::FolderCreated() {
  Window.ApplyEnablingRule();
}

void WindowFrontEnd::SavingBegins() {
  // Disabling the focused button would hand the focus on to the sprite field with its whole
  // text selected; the window holds it instead until the command ends.
  if (CommandButton.hasFocus()) Window.setFocus(Qt::OtherFocusReason);
  CommandButton.setEnabled(false);
}

}  // namespace palimor
