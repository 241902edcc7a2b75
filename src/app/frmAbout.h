// frmAbout, the About box: the program's icon, title and version, description and legal
// notice, and the text of Readme.txt when the program has one.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace palimor {

class frmAbout : public QDialog {
  Q_OBJECT

 public:
  // ProgramFolder is the folder that holds the program; Readme.txt is looked for there and
  // in the installed data folder beside it, ../share/palimor.
  frmAbout(QWidget* Parent, const QString& ProgramFolder);

 private:
  QLabel* Image1;
  QLabel* lblTitle;
  QLabel* lblDescription;
  QLabel* lblAuthor;
  QPushButton* cmdOK;
  QPlainTextEdit* txtRead;
};

}  // namespace palimor
