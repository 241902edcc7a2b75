// frmMain, the program's main window: the sprite file and bitmap folder fields, the export's
// format, the Export, Import, About and Exit buttons and the status line. It switches between idle
// and busy for the two commands (Started) and decides when they may be pressed (the enabling rule).
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <string>

#include "commands/Commands.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QStatusBar;

namespace palimor {

class Dialogs;
class frmFrames;

class frmMain : public QWidget {
  Q_OBJECT

 public:
  // MessageBoxes shows the message boxes and the file dialog; it must outlive the window.
  explicit frmMain(Dialogs& MessageBoxes, QWidget* Parent = nullptr);
  ~frmMain() override;

  // The busy/idle switch: OK is Busy::Yes when the command Convert starts, Busy::No when it
  // ends.
  void Started(Command Convert, Busy OK);

  // True while a command runs: its button reads "Cancel". The caption is the busy state;
  // UnfinishedCommands below only guards against a new run inside a cancelled one.
  bool IsBusy() const;

  // The enabling rule: makes the bitmap folder the working folder and enables Export and
  // Import when the fields name a sprite file and a folder (FieldPath). While a command runs, the
  // buttons stay as the busy state set them. Returns the error number of making the folder
  // the working folder (0 when that worked). Never fails.
  std::int32_t ApplyEnablingRule();

  // The paths the program was started with (the command line, a file dropped on its icon,
  // "Open with"). The first goes into the field of its kind, as a dropped path does: a
  // folder into txtBMPDir, anything else into txtSPRFile, where the enabling rule judges it
  // as it judges a typed path. A relative path is taken from StartFolder. The others are
  // left alone: the window works on one sprite file.
  void OpenStartPaths(const QStringList& Paths);

  // Puts the sprite file and the bitmap folder that the window worked with last into the
  // fields, each only when it still exists (ProgramSettings). Called before OpenStartPaths,
  // so that a path the program was started with wins.
  void RestoreRememberedPaths();

  // Writes Text into the status line and shows it at once.
  void ShowStatus(const QString& Text);

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  // A sprite file dropped on the window goes into txtSPRFile, a folder into txtBMPDir.
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  void cmdExport_Click();
  void cmdImport_Click();
  // Both command buttons: a click on "Cancel" cancels, any other click runs the command.
  void CommandClick(Command Convert);
  void cmdSPRBrowse_Click();
  void cmdBMPBrowse_Click();
  void cmdAbout_Click();
  // Opens the frames window on the sprite file of txtSPRFile, or brings it to the front.
  void cmdFrames_Click();
  QPushButton* ButtonOf(Command Convert) const;
  // A field's text changed: the status line, which told of other paths, is cleared and the
  // enabling rule runs.
  void FieldChanged();
  // Keeps the paths of the fields in ProgramSettings, each only when it names an existing
  // sprite file or folder; a field naming neither leaves the one kept before.
  void RememberPaths();
  void SetBusyPointer(Busy Pointer);
  // The path that a field's text names, for the file layer; FullPath gives it for any text.
  // A relative text is taken from StartFolder, so that it names the same file or folder
  // however the working folder has moved since; an absolute or empty text stays as it is.
  // On Linux a leading "~" or "~/" is the home folder, as in a shell. Either comes with the
  // system's separators, which the commands' messages then show.
  std::string FieldPath(const QLineEdit* Field) const;
  QString FullPath(const QString& Text) const;
  // The field a dropped path goes to, with the path: nothing for anything but one sprite
  // file or one folder, and for every drop while a command runs.
  QLineEdit* DropTarget(const QMimeData* Data, QString& Path) const;

  Dialogs& Boxes;
  // The working folder when the window was made, the one the program was started in.
  const QString StartFolder;
  // Whether the busy pointer is shown, so that it is set and restored once each.
  Busy PointerBusy = Busy::No;
  // Commands whose click handler has not returned yet. After a cancel the command is still
  // suspended in its yield until that yield returns; a further click meanwhile (a double
  // click on "Cancel") must not start a new run inside it.
  int UnfinishedCommands = 0;

  QGroupBox* fraFiles;
  QLabel* lblSPRFile;
  QLineEdit* txtSPRFile;
  QPushButton* cmdSPRBrowse;
  QLabel* lblBMPDir;
  QLineEdit* txtBMPDir;
  QPushButton* cmdBMPBrowse;
  QLabel* lblFormat;
  QComboBox* cboFormat;
  QPushButton* cmdExport;
  QPushButton* cmdImport;
  QPushButton* cmdAbout;
  QPushButton* cmdExit;
  QStatusBar* staProgress;
  // In the status bar, beside the design's controls: enabled while txtSPRFile names a sprite
  // file.
  QPushButton* cmdFrames;
  QPointer<frmFrames> Frames;  // the frames window while it is open
};

}  // namespace palimor
