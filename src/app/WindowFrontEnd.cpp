#include "app/WindowFrontEnd.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPushButton>

#include "app/Dialogs.h"
#include "app/QtSupport.h"
#include "app/frmMain.h"

namespace palimor {

namespace {

bool IsUserInput(QEvent::Type Type) {
  switch (Type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

// While installed on the application, swallows every user input event on its way to any
// object; the other events (painting, timers) go on as usual.
class InputDropper final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* Event) override { return IsUserInput(Event->type()); }
};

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
  if (OK == Busy::No && DropInput) RunPendingEvents();
  Window.Started(Convert, OK);
}

void WindowFrontEnd::ShowStatus(std::string_view Text) {
  Window.ShowStatus(FromPath(Text));
}

bool WindowFrontEnd::YieldCancelled() {
  RunPendingEvents();
  // The cancel click turned the window idle.
  return !Window.IsBusy();
}

bool WindowFrontEnd::AskYesNo(std::string_view Question) {
  const NormalPointerWhileWaiting pointer;
  return Boxes.AskYesNo(&Window, FromPath(Question), Answer::Yes);
}

bool WindowFrontEnd::AskReplaceEdited(std::string_view Question) {
  const NormalPointerWhileWaiting pointer;
  return Boxes.AskYesNo(&Window, FromPath(Question), Answer::No);
}

Answer WindowFrontEnd::AskYesNoCancel(std::string_view Question) {
  // A key pressed while the import worked must not answer the question.
  if (DropInput) RunPendingEvents();
  const NormalPointerWhileWaiting pointer;
  // The command line explains the answers in its help; here the question does.
  return Boxes.AskYesNoCancel(
      &Window,
      FromPath(Question) + QStringLiteral("\nNo: import without keeping the current file"));
}

void WindowFrontEnd::ShowWarning(std::string_view Text) {
  if (DropInput) RunPendingEvents();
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
  DropInput = true;
}

void WindowFrontEnd::RunPendingEvents() {
  if (!DropInput) {
    QCoreApplication::processEvents();
    return;
  }
  InputDropper dropper;
  QCoreApplication::instance()->installEventFilter(&dropper);
  QCoreApplication::processEvents();
  QCoreApplication::instance()->removeEventFilter(&dropper);
}

}  // namespace palimor
