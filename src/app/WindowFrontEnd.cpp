#include "app/WindowFrontEnd.h"

#include <QCoreApplication>
#include <QEvent>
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
  return Boxes.AskYesNo(&Window, FromPath(Question));
}

Answer WindowFrontEnd::AskYesNoCancel(std::string_view Question) {
  // A key pressed while the import worked must not answer the question.
  if (DropInput) RunPendingEvents();
  return Boxes.AskYesNoCancel(&Window, FromPath(Question));
}

void WindowFrontEnd::ShowWarning(std::string_view Text) {
  if (DropInput) RunPendingEvents();
  Boxes.ShowWarning(&Window, FromPath(Text));
}

void WindowFrontEnd::FolderCreated() {
  Window.ApplyEnablingRule();
}

void WindowFrontEnd::SavingBegins() {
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
