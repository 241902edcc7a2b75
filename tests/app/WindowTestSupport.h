// Shared pieces of the window tests: scripted message boxes and file dialog.
#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Dialogs.h"

// Readable texts in the failure messages of GoogleTest.
inline void PrintTo(const QString& Text, std::ostream* Out) {
  *Out << '"' << Text.toStdString() << '"';
}
inline void PrintTo(const QStringList& Texts, std::ostream* Out) {
  *Out << '{';
  for (const QString& text : Texts) *Out << " \"" << text.toStdString() << '"';
  *Out << " }";
}

namespace palimor::test {

// The application's mouse pointer: the override cursor's shape, the arrow without one.
inline Qt::CursorShape PointerShape() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor == nullptr ? Qt::ArrowCursor : cursor->shape();
}

// Answers the boxes from a script and records what they showed, one line each:
// "question: TEXT" or "warning: TEXT", and the mouse pointer while each was open.
class FakeDialogs final : public Dialogs {
 public:
  bool AskYesNo(QWidget*, const QString& Text) override {
    Show(QStringLiteral("question: ") + Text);
    return YesNoAnswer;
  }
  Answer AskYesNoCancel(QWidget*, const QString& Text) override {
    Show(QStringLiteral("question: ") + Text);
    return YesNoCancelAnswer;
  }
  void ShowWarning(QWidget*, const QString& Text) override {
    Show(QStringLiteral("warning: ") + Text);
  }
  std::optional<QString> ChooseFile(QWidget*, const QStringList& Filters, const QString&,
                                    const QString& DefaultSuffix) override {
    ShownFilters = Filters;
    ShownSuffix = DefaultSuffix;
    return ChosenFile;
  }

  QStringList Shown;
  std::vector<Qt::CursorShape> Pointers;  // one for each line of Shown
  bool YesNoAnswer = true;
  Answer YesNoCancelAnswer = Answer::Yes;
  std::optional<QString> ChosenFile;  // nothing: the user cancels the file dialog
  QStringList ShownFilters;
  QString ShownSuffix;

 private:
  void Show(const QString& Line) {
    Shown.append(Line);
    Pointers.push_back(PointerShape());
  }
};

}  // namespace palimor::test
