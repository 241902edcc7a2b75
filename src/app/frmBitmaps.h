// frmBitmaps, the folder picker: a list of the folders from the root down to its current
// folder, which the user changes by opening (double-clicking) a folder. It starts at the
// working folder and moves the working folder along as the user browses.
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

 private:
  // Opening a folder in the folder list: Path becomes the current folder and the working
  // folder. A folder that cannot be made the working folder (removed meanwhile, no access)
  // gives way to its nearest parent that can.
  void OpenFolder(const QString& Path);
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
