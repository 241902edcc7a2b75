#include "app/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "common/ConverterError.h"

namespace palimor {

namespace {

// Shows one message box. The text is plain: a path may hold characters that rich text
// would take for markup.
QMessageBox::StandardButton ShowBox(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text,
                                    QMessageBox::StandardButtons Buttons,
                                    QMessageBox::StandardButton Default) {
  QMessageBox box(Icon, QString::fromUtf8(AppTitle), Text, Buttons, Parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(Default);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

bool QtDialogs::AskYesNo(QWidget* Parent, const QString& Text) {
  return ShowBox(Parent, QMessageBox::Question, Text, QMessageBox::Yes | QMessageBox::No,
                 QMessageBox::Yes) == QMessageBox::Yes;
}

Answer QtDialogs::AskYesNoCancel(QWidget* Parent, const QString& Text) {
  switch (ShowBox(Parent, QMessageBox::Question, Text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    default:
      return Answer::Cancel;  // Cancel, Escape or the window's close button
  }
}

void QtDialogs::ShowWarning(QWidget* Parent, const QString& Text) {
  ShowBox(Parent, QMessageBox::Warning, Text, QMessageBox::Ok, QMessageBox::Ok);
}

std::optional<QString> QtDialogs::ChooseFile(QWidget* Parent, const QStringList& Filters,
                                             const QString& SelectedFilter,
                                             const QString& DefaultSuffix) {
  // No starting folder of its own: the dialog opens in the working folder.
  QFileDialog dialog(Parent, QStringLiteral("Open Sprite File"));
  // Qt's own dialog, so that the default suffix and the filters behave alike everywhere.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(Filters);
  dialog.selectNameFilter(SelectedFilter);
  dialog.setDefaultSuffix(DefaultSuffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace palimor
