// The message boxes and the file-open dialog of the windows, behind one small interface
// so that tests can answer them. Every box carries the program's title.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "commands/Commands.h"

class QFileDialog;
class QWidget;

namespace palimor {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A question with the buttons Yes and No, Default (Yes or No) the default button; true for
  // Yes.
  virtual bool AskYesNo(QWidget* Parent, const QString& Text, Answer Default) = 0;
  // A question with the buttons Yes, No and Cancel; Cancel is the default button.
  virtual Answer AskYesNoCancel(QWidget* Parent, const QString& Text) = 0;
  // A warning with an OK button.
  virtual void ShowWarning(QWidget* Parent, const QString& Text) = 0;
  // The file-open dialog over the given name filters ("Label (pattern)"), SelectedFilter
  // shown first; a typed name without a suffix gets DefaultSuffix. Gives the chosen file's
  // full path (in either form of separator), or nothing when the user cancelled.
  virtual std::optional<QString> ChooseFile(QWidget* Parent, const QStringList& Filters,
                                            const QString& SelectedFilter,
                                            const QString& DefaultSuffix) = 0;
};

// Sets Dialog up as the file-open dialog of ChooseFile, without showing it. On Windows it is
// the system's own dialog, and it opens where the system chooses: the folder last used for
// this program. Elsewhere it is Qt's own, and it opens where the last one of this run was
// left, the first time in the working folder.
void SetUpFileDialog(QFileDialog& Dialog, const QStringList& Filters, const QString& SelectedFilter,
                     const QString& DefaultSuffix);

// The real boxes: QMessageBox and QFileDialog, modal over Parent.
class QtDialogs final : public Dialogs {
 public:
  bool AskYesNo(QWidget* Parent, const QString& Text, Answer Default) override;
  Answer AskYesNoCancel(QWidget* Parent, const QString& Text) override;
  void ShowWarning(QWidget* Parent, const QString& Text) override;
  std::optional<QString> ChooseFile(QWidget* Parent, const QStringList& Filters,
                                    const QString& SelectedFilter,
                                    const QString& DefaultSuffix) override;
};

}  // namespace palimor
