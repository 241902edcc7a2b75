// Shared pieces of the window tests: scripted message boxes and file dialog.
#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "common/FileLayer.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

#ifdef _WIN32
// Whether the tests run under wine, whose test script maps one drive letter to a folder that
// does not exist: a drive that is not ready.
inline bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A drive the system lists whose root cannot be reached (a card reader without a card);
// nothing when every drive is ready.
inline std::optional<char> UnreadyDrive() {
  for (const char drive : DriveLetters()) {
    if (FolderError(std::string(1, drive) + ":\\") != 0) return drive;
  }
  return std::nullopt;
}

// A drive letter the system does not have.
inline char MissingDrive() {
  const std::vector<char> drives = DriveLetters();
  for (char drive = 'Y'; drive > 'C'; --drive) {
    if (std::find(drives.begin(), drives.end(), drive) == drives.end()) return drive;
  }
  return 'B';
}
#endif

// The application's mouse pointer: the override cursor's shape, the arrow without one.
inline Qt::CursorShape PointerShape() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor == nullptr ? Qt::ArrowCursor : cursor->shape();
}

// Answers the boxes from a script and records what they showed, one line each:
// "question: TEXT" or "warning: TEXT", and the mouse pointer while each was open.
class FakeDialogs final : public Dialogs {
 public:
  bool AskYesNo(QWidget*, const QString& Text, Answer Default) override {
    Show(QStringLiteral("question: ") + Text);
    Defaults.push_back(Default);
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
  std::vector<Answer> Defaults;           // the default button of each Yes/No question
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
