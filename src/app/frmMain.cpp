#include "app/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QUrl>
#include <QValidator>
#include <optional>

#include "app/Dialogs.h"
#include "app/QtSupport.h"
#include "app/Settings.h"
#include "app/WindowFrontEnd.h"
#include "app/frmAbout.h"
#include "app/frmBitmaps.h"
#include "app/frmFrames.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace palimor {

namespace {

const QString CancelCaption = QStringLiteral("Cancel");
// The values of ExportFormatKey.
const QString PngSetting = QStringLiteral("png");
const QString BmpSetting = QStringLiteral("bmp");
const QString ExportCaption = QStringLiteral("Export");
const QString ImportCaption = QStringLiteral("Import");

// The filters of the file dialog, in this order. On this platform "*" is the pattern that
// takes every file; the dialog compares names without regard to letter case.
const QStringList SpriteFileFilters = {
    QStringLiteral("All Files (*)"),
    QStringLiteral("Sprite files (*.spr)"),
    QStringLiteral("Resource sprite files (Resource.spr)"),
    QStringLiteral("Static sprite files (Static.spr)"),
    QStringLiteral("Unit sprite files (Unit??.spr)"),
};

QPushButton* MakeButton(QWidget* Parent, const char* Name, const QString& Text, QRect Place) {
  auto* button = new QPushButton(Text, Parent);
  button->setObjectName(QLatin1String(Name));
  button->setGeometry(Place);
  button->setAutoDefault(false);
  return button;
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Text, QRect Place) {
  auto* label = new QLabel(Text, Parent);
  label->setObjectName(QLatin1String(Name));
  label->setGeometry(Place);
  return label;
}

QLineEdit* MakeTextBox(QWidget* Parent, const char* Name, QRect Place) {
  auto* box = new QLineEdit(Parent);
  box->setObjectName(QLatin1String(Name));
  box->setGeometry(Place);
  return box;
}

// Puts a path into a field, with the system's separators, only when that changes its text,
// so that its change handler runs only then.
void ShowPathIfChanged(QLineEdit* Field, const QString& Path) {
  const QString shown = QDir::toNativeSeparators(Path);
  if (Field->text() != shown) Field->setText(shown);
}

// Keeps a path field's text in the system's form as the user types or pastes it: on Windows
// a "/" becomes "\" (both separate folders there, and neither can be part of a name); on
// other systems nothing changes. The length stays, and so does the cursor.
class NativeSeparators final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& Input, int&) const override {
    Input = QDir::toNativeSeparators(Input);
    return Acceptable;
  }
};

// Whether Path is a plain file whose name ends in ".spr". A file that cannot be checked is
// not one, as the enabling rule would not take it.
bool NamesSpriteFile(const std::string& Path) {
  try {
    return !Path.empty() && EndsWithSpriteExtension(Path) && IsPlainFile(Path);
  } catch (const ConverterError&) {
    return false;
  }
}

}  // namespace

frmMain::frmMain(Dialogs& MessageBoxes, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      Boxes(MessageBoxes),
      StartFolder(QDir::currentPath()) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QString::fromUtf8(AppTitle));
  setWindowIcon(AppIcon());
  UseLayoutFont(this);
  setFixedSize(Px(5295), Px(2775));

  fraFiles = new QGroupBox(this);
  fraFiles->setObjectName(QStringLiteral("fraFiles"));
  fraFiles->setGeometry(TwipsRect(120, 120, 5055, 1695));
  lblSPRFile = MakeLabel(fraFiles, "lblSPRFile",
                         QStringLiteral("Civilization II: Test of Time sprite file:"),
                         TwipsRect(120, 240, 3495, 255));
  txtSPRFile = MakeTextBox(fraFiles, "txtSPRFile", TwipsRect(120, 510, 3495, 285));
  cmdSPRBrowse = MakeButton(fraFiles, "cmdSPRBrowse", QStringLiteral("Browse..."),
                            TwipsRect(3720, 480, 1215, 375));
  lblBMPDir = MakeLabel(fraFiles, "lblBMPDir", QStringLiteral("Bitmap folder:"),
                        TwipsRect(120, 960, 2160, 255));
  txtBMPDir = MakeTextBox(fraFiles, "txtBMPDir", TwipsRect(120, 1230, 3495, 285));
  cmdBMPBrowse = MakeButton(fraFiles, "cmdBMPBrowse", QStringLiteral("Browse..."),
                            TwipsRect(3720, 1200, 1215, 375));
  // The export's format, above the folder's Browse button: BMP, or PNG.
  lblFormat = MakeLabel(fraFiles, "lblFormat", QStringLiteral("Export as:"),
                        TwipsRect(2400, 960, 1260, 255));
  lblFormat->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  cboFormat = new QComboBox(fraFiles);
  cboFormat->setObjectName(QStringLiteral("cboFormat"));
  cboFormat->addItems({QStringLiteral("BMP"), QStringLiteral("PNG")});
  cboFormat->setGeometry(TwipsRect(3720, 885, 1215, 300));
  cboFormat->setCurrentIndex(
      ProgramSettings().value(QLatin1String(ExportFormatKey)).toString() == PngSetting ? 1 : 0);
  lblFormat->setBuddy(cboFormat);
  lblSPRFile->setBuddy(txtSPRFile);
  lblBMPDir->setBuddy(txtBMPDir);
  auto* separators = new NativeSeparators(this);
  txtSPRFile->setValidator(separators);
  txtBMPDir->setValidator(separators);
  // A path dropped anywhere on the window, the fields included, goes to the field for its
  // kind (dropEvent); a field taking drops itself would insert a file's URL as text.
  setAcceptDrops(true);
  txtSPRFile->setAcceptDrops(false);
  txtBMPDir->setAcceptDrops(false);

  cmdExport = MakeButton(this, "cmdExport", ExportCaption, TwipsRect(120, 2040, 1095, 375));
  cmdImport = MakeButton(this, "cmdImport", ImportCaption, TwipsRect(1440, 2040, 1095, 375));
  cmdAbout =
      MakeButton(this, "cmdAbout", QStringLiteral("About..."), TwipsRect(2760, 2040, 1095, 375));
  cmdExit = MakeButton(this, "cmdExit", QStringLiteral("Exit"), TwipsRect(4080, 2040, 1095, 375));
  cmdExport->setEnabled(false);
  cmdImport->setEnabled(false);

  staProgress = new QStatusBar(this);
  staProgress->setObjectName(QStringLiteral("staProgress"));
  staProgress->setSizeGripEnabled(false);
  staProgress->setGeometry(TwipsRect(0, 2520, 5295, 255));
  cmdFrames = new QPushButton(QStringLiteral("Frames..."), staProgress);
  cmdFrames->setObjectName(QStringLiteral("cmdFrames"));
  cmdFrames->setAutoDefault(false);
  cmdFrames->setFlat(true);
  cmdFrames->setEnabled(false);
  staProgress->addPermanentWidget(cmdFrames);

  setTabOrder(txtSPRFile, cmdSPRBrowse);
  setTabOrder(cmdSPRBrowse, txtBMPDir);
  setTabOrder(txtBMPDir, cmdBMPBrowse);
  setTabOrder(cmdBMPBrowse, cboFormat);
  setTabOrder(cboFormat, cmdExport);
  setTabOrder(cmdExport, cmdImport);
  setTabOrder(cmdImport, cmdAbout);
  setTabOrder(cmdAbout, cmdExit);
  setTabOrder(cmdExit, cmdFrames);

  connect(txtSPRFile, &QLineEdit::textChanged, this, &frmMain::FieldChanged);
  connect(txtBMPDir, &QLineEdit::textChanged, this, &frmMain::FieldChanged);
  connect(cboFormat, &QComboBox::currentIndexChanged, this, [](int Index) {
    ProgramSettings().setValue(QLatin1String(ExportFormatKey),
                               Index == 1 ? PngSetting : BmpSetting);
  });
  connect(cmdExport, &QPushButton::clicked, this, &frmMain::cmdExport_Click);
  connect(cmdImport, &QPushButton::clicked, this, &frmMain::cmdImport_Click);
  connect(cmdSPRBrowse, &QPushButton::clicked, this, &frmMain::cmdSPRBrowse_Click);
  connect(cmdBMPBrowse, &QPushButton::clicked, this, &frmMain::cmdBMPBrowse_Click);
  connect(cmdAbout, &QPushButton::clicked, this, &frmMain::cmdAbout_Click);
  connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
  connect(cmdFrames, &QPushButton::clicked, this, &frmMain::cmdFrames_Click);
  connect(txtSPRFile, &QLineEdit::textChanged, this,
          [this] { cmdFrames->setEnabled(NamesSpriteFile(FieldPath(txtSPRFile))); });
  connect(txtBMPDir, &QLineEdit::textChanged, this, [this] {
    if (Frames) Frames->SetBitmapFolder(FieldPath(txtBMPDir));
  });

  // In the middle of the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

frmMain::~frmMain() {
  SetBusyPointer(Busy::No);
}

void frmMain::Started(Command Convert, Busy OK) {
  const bool busy = OK == Busy::Yes;
  for (QPushButton* button : {cmdAbout, cmdBMPBrowse, cmdExit, cmdSPRBrowse}) {
    button->setEnabled(!busy);
  }
  cboFormat->setEnabled(!busy);
  QPushButton* own = ButtonOf(Convert);
  QPushButton* other = ButtonOf(Convert == Command::Export ? Command::Import : Command::Export);
  if (busy) {
    own->setText(CancelCaption);
    other->setEnabled(false);
  } else {
    own->setText(Convert == Command::Export ? ExportCaption : ImportCaption);
    ApplyEnablingRule();
  }
  SetBusyPointer(OK);
  staProgress->clearMessage();
}

std::int32_t frmMain::ApplyEnablingRule() {
  // The folder becomes the working folder, then its drive the current drive (nothing to do
  // where paths carry no drive letters); the drive step's failure is the one kept.
  const std::string folder = FieldPath(txtBMPDir);
  const std::int32_t folderError = SetWorkingFolder(folder);
  const std::int32_t driveError = SetCurrentDrive(folder);
  const std::int32_t kept = driveError != 0 ? driveError : folderError;
  // A running command keeps its Cancel button and the other command stays disabled, however
  // the fields are edited meanwhile.
  if (IsBusy()) return kept;
  const EnablingState state = EnablingRule(kept, FieldPath(txtSPRFile), folder);
  cmdExport->setEnabled(state.ExportEnabled());
  cmdImport->setEnabled(state.ImportEnabled());
  return kept;
}

void frmMain::OpenStartPaths(const QStringList& Paths) {
  if (Paths.isEmpty()) return;
  const QString& path = Paths.constFirst();
  const bool folder = !path.isEmpty() && FolderError(ToPath(FullPath(path))) == 0;
  ShowPathIfChanged(folder ? txtBMPDir : txtSPRFile, path);
}

void frmMain::RestoreRememberedPaths() {
  const ProgramSettings settings;
  const QString sprite = settings.value(QLatin1String(SpriteFileKey)).toString();
  const QString folder = settings.value(QLatin1String(BitmapFolderKey)).toString();
  if (NamesSpriteFile(ToPath(sprite))) ShowPathIfChanged(txtSPRFile, sprite);
  if (!folder.isEmpty() && FolderError(ToPath(folder)) == 0) ShowPathIfChanged(txtBMPDir, folder);
}

void frmMain::RememberPaths() {
  ProgramSettings settings;
  const std::string sprite = FieldPath(txtSPRFile);
  const std::string folder = FieldPath(txtBMPDir);
  if (NamesSpriteFile(sprite)) settings.setValue(QLatin1String(SpriteFileKey), FromPath(sprite));
  if (!folder.empty() && FolderError(folder) == 0) {
    settings.setValue(QLatin1String(BitmapFolderKey), FromPath(folder));
  }
}

void frmMain::FieldChanged() {
  staProgress->clearMessage();
  ApplyEnablingRule();
}

void frmMain::ShowStatus(const QString& Text) {
  staProgress->showMessage(Text);
  // Shown before the work that follows, not only at the next yield.
  staProgress->repaint();
}

void frmMain::keyPressEvent(QKeyEvent* Event) {
  // Escape presses cmdExit, the window's cancel button, unless it is disabled.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    if (cmdExit->isEnabled()) cmdExit->click();
    Event->accept();
    return;
  }
  // Return (or the keypad's Enter) on a focused button presses it, as Space does; the
  // button passes the key on to the window. A held key's repeats press nothing, so that
  // holding it does not start a command and cancel it again.
  const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  if (enter && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button != nullptr && button->isEnabled() && !Event->isAutoRepeat()) button->click();
    if (button != nullptr) {
      Event->accept();
      return;
    }
  }
  QWidget::keyPressEvent(Event);
}

void frmMain::closeEvent(QCloseEvent* Event) {
  // Closed while a command is suspended in its yield: cancel it first, so that it stops at
  // its next check instead of working on behind a window that is gone.
  if (cmdExport->text() == CancelCaption) {
    Started(Command::Export, Busy::No);
  } else if (cmdImport->text() == CancelCaption && cmdImport->isEnabled()) {
    Started(Command::Import, Busy::No);
  }
  RememberPaths();
  Event->accept();
}

void frmMain::dragEnterEvent(QDragEnterEvent* Event) {
  QString path;
  if (DropTarget(Event->mimeData(), path) != nullptr) Event->acceptProposedAction();
}

void frmMain::dropEvent(QDropEvent* Event) {
  QString path;
  QLineEdit* field = DropTarget(Event->mimeData(), path);
  if (field == nullptr) return;
  // Through the field's own change handling, so that the enabling rule runs.
  ShowPathIfChanged(field, path);
  Event->acceptProposedAction();
}

void frmMain::cmdExport_Click() {
  CommandClick(Command::Export);
}

void frmMain::cmdImport_Click() {
  CommandClick(Command::Import);
}

void frmMain::CommandClick(Command Convert) {
  QPushButton& button = *ButtonOf(Convert);
  if (button.text() == CancelCaption) {
    // The running command is suspended in its yield and stops at its next check.
    Started(Convert, Busy::No);
    return;
  }
  if (UnfinishedCommands > 0) return;
  WindowFrontEnd frontEnd(*this, Boxes, button);
  const std::string sprite = FieldPath(txtSPRFile);
  const std::string folder = FieldPath(txtBMPDir);
  ++UnfinishedCommands;
  if (Convert == Command::Export) {
    RunExport(sprite, folder, frontEnd,
              cboFormat->currentIndex() == 1 ? ExportFormat::Png : ExportFormat::Bmp);
  } else {
    RunImport(sprite, folder, frontEnd);
  }
  --UnfinishedCommands;
  RememberPaths();
  // The frames window sees the files the command wrote at once, watched or not.
  if (Frames) Frames->Refresh();
  // The keyboard goes on where it started the command, not in a field whose text the next
  // key would replace.
  if (button.isEnabled()) button.setFocus(Qt::OtherFocusReason);
}

void frmMain::cmdSPRBrowse_Click() {
  const std::optional<QString> chosen =
      Boxes.ChooseFile(this, SpriteFileFilters, SpriteFileFilters[1], QStringLiteral("spr"));
  // Cancelled: the field keeps its text. The system's dialog gives Qt's form, with "/".
  if (chosen) ShowPathIfChanged(txtSPRFile, *chosen);
}

void frmMain::cmdBMPBrowse_Click() {
  frmBitmaps picker(this);
  if (picker.exec() == QDialog::Accepted) ShowPathIfChanged(txtBMPDir, picker.CurrentFolder());
}

void frmMain::cmdAbout_Click() {
  frmAbout about(this, FromPath(ProgramFolder()));
  about.exec();
}

void frmMain::cmdFrames_Click() {
  if (!Frames) {
    Frames = new frmFrames(this);
    Frames->setAttribute(Qt::WA_DeleteOnClose);
  }
  Frames->Open(FieldPath(txtSPRFile), FieldPath(txtBMPDir));
  Frames->show();
  Frames->raise();
  Frames->activateWindow();
}

bool frmMain::IsBusy() const {
  return cmdExport->text() == CancelCaption || cmdImport->text() == CancelCaption;
}

QPushButton* frmMain::ButtonOf(Command Convert) const {
  return Convert == Command::Export ? cmdExport : cmdImport;
}

std::string frmMain::FieldPath(const QLineEdit* Field) const {
  return ToPath(FullPath(Field->text()));
}

QString frmMain::FullPath(const QString& Text) const {
#ifndef _WIN32
  // "~" is a shell's name for the home folder that users type into fields too. "~user"
  // and "~" inside a path stay as they are; a folder named "~" is still "./~".
  if (Text == QLatin1String("~") || Text.startsWith(QLatin1String("~/"))) {
    return QDir::homePath() + Text.mid(1);
  }
#endif
  // Joined in Qt's form with "/", handed on in the system's.
  if (Text.isEmpty() || QDir::isAbsolutePath(Text)) return QDir::toNativeSeparators(Text);
  return QDir::toNativeSeparators(QDir(StartFolder).filePath(Text));
}

QLineEdit* frmMain::DropTarget(const QMimeData* Data, QString& Path) const {
  if (IsBusy() || Data == nullptr) return nullptr;
  const QList<QUrl> urls = Data->urls();
  if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return nullptr;
  // A local file's URL gives Qt's form with "/": the field shows the system's.
  Path = QDir::toNativeSeparators(urls.constFirst().toLocalFile());
  const std::string onDisk = ToPath(Path);
  if (FolderError(onDisk) == 0) return txtBMPDir;
  if (NamesSpriteFile(onDisk)) return txtSPRFile;
  return nullptr;
}

void frmMain::SetBusyPointer(Busy Pointer) {
  if (Pointer == PointerBusy) return;
  PointerBusy = Pointer;
  if (Pointer == Busy::Yes) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

}  // namespace palimor
