// frmBitmaps, the folder picker: a list of the folders from the root down to its current
// folder, which the user changes by opening a folder (a double-click, or Return or Right on
// the highlighted one; Left or Backspace opens the parent). It starts at the working folder
// and moves the working folder along as the user browses.
#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace palimor {

class frmBitmaps : public QDialog {
  Q_OBJECT

 public:
  explicit frmBitmaps(QWidget* Parent);

  // The full path of the folder list's current folder: the folder opened last, not the
  // entry that is merely highlighted.
  QString CurrentFolder() const;

 protected:
  // The folder list's keys: Return and Right open the highlighted folder, Left and
  // Backspace the current folder's parent. Everywhere else Return presses OK.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // Opening a folder in the folder list: Path becomes the current folder and the working
  // folder. A folder that cannot be made the working folder (removed meanwhile, no access)
  // gives way to its nearest parent that can.
  void OpenFolder(const QString& Path);
  // Opens the current folder's parent, with the folder just left highlighted.
  void OpenParent();
  // Fills the list: the folders from the root down to the current folder, then the current
  // folder's subfolders.
  void ShowFolders();

  QString Current;

  QGroupBox* fraDirectory;
  QLabel* lblFolder;
  QLineEdit* txtFolder;
  QTreeWidget* dirBitmaps;
  QPushButton* cmdOK;
  QPushButton* cmdCancel;
};

}  // namespace palimor
