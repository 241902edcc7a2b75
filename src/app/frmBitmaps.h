// frmBitmaps, the folder picker: a list of the folders from the root down to its current
// folder, which the user changes by opening a folder (a double-click, or Return or Right on
// the highlighted one; Left, Backspace or Alt+Up opens the parent). It starts at the
// working folder and moves the working folder along as the user browses. On Windows a
// drive list below it moves the folder list to another drive.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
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
  // The folder list's keys: Return and Right open the highlighted folder, Left, Backspace
  // and Alt+Up the current folder's parent. Everywhere else Return presses OK.
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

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
  // The indentation of a level at which every name in the list fits beside its level's
  // indentation, at most the usual one; a name that does not fit even at the least
  // indentation scrolls sideways into view (KeepInView).
  int FittingIndentation() const;
  // Scrolls the list sideways so that Item's icon and name show, its start first.
  void KeepInView(const QTreeWidgetItem* Item);
#ifdef _WIN32
  // The drive fallback, when the user picks the drive at Index of the drive list: the folder
  // list moves to that drive's own current folder, or its nearest existing parent. A drive
  // that is not ready sets the list back to the current folder's drive, without a message.
  void ChangeDrive(int Index);
  // Selects the drive of the current folder in the drive list.
  void ShowDrive();
#endif

  QString Current;

  QGroupBox* fraDirectory;
  QLabel* lblFolder;
  QLineEdit* txtFolder;
  QTreeWidget* dirBitmaps;
#ifdef _WIN32
  QLabel* lblDrives;
  QComboBox* drvBitmaps;
#endif
  QPushButton* cmdOK;
  QPushButton* cmdCancel;
};

}  // namespace palimor
