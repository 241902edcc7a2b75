// The main window driven through its controls, with real files in a temporary folder: the
// enabling rule, Started, export and import with their questions, cancelling in the yield,
// the error report, Escape, the file dialog, relative field texts, the focus and the
// pointer around a command, and dropped paths.
#include "app/frmMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "app/Settings.h"
#include "common/ConverterError.h"
#include "support/FileTimes.h"
#include "support/RecordingFrontEnd.h"
#include "support/RunCli.h"
#include "support/Sprites.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

namespace fs = std::filesystem;
using test::FakeDialogs;
using test::MakeSpriteBytes;
using test::ReadBytes;
using test::RecordingFrontEnd;
using test::RunCli;
using test::TempFolder;
using test::WriteBytes;

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

// Makes Folder the working folder, as the program starts in the folder it is run from.
struct StartedIn {
  explicit StartedIn(const std::string& Folder) { fs::current_path(Folder); }
};

// No settings kept from an earlier window: the program as on its first start.
struct FirstStart {
  FirstStart() { ProgramSettings().clear(); }
};

// What became of a drag of Urls onto Target: whether its entry and its drop were accepted.
struct DropResult {
  bool Entered;
  bool Dropped;
};
DropResult DropUrls(QWidget* Target, const QList<QUrl>& Urls) {
  QMimeData data;
  data.setUrls(Urls);
  // File managers send the paths as plain text as well, which a text field would insert.
  QStringList paths;
  for (const QUrl& url : Urls) paths.append(url.toString());
  data.setText(paths.join('\n'));
  const QPoint place = Target->rect().center();
  QDragEnterEvent enter(place, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &enter);
  // Sent even when the entry was refused, to see the drop refused too.
  QDropEvent drop(place, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &drop);
  return {enter.isAccepted(), drop.isAccepted()};
}

class frmMainTest : public ::testing::Test {
 protected:
  frmMainTest() {
    Window.show();
    QObject::connect(Status(), &QStatusBar::messageChanged, &Window, [this](const QString& Text) {
      if (Text.isEmpty()) return;  // Started clearing the line
      Statuses.append(Text);
      if (OnStatus) OnStatus(Text);
    });
    fs::create_directory(Temp.Path("game"));
    fs::create_directory(Temp.Path("pics"));
  }
  ~frmMainTest() override { fs::current_path(fs::temp_directory_path()); }

  QPushButton* Button(const char* Name) { return Window.findChild<QPushButton*>(Name); }
  QLineEdit* Field(const char* Name) { return Window.findChild<QLineEdit*>(Name); }
  QStatusBar* Status() { return Window.findChild<QStatusBar*>("staProgress"); }

  void SetFields(const std::string& Sprite, const std::string& Folder) {
    Field("txtSPRFile")->setText(Q(Sprite));
    Field("txtBMPDir")->setText(Q(Folder));
  }
  void Click(const char* Name) { QTest::mouseClick(Button(Name), Qt::LeftButton); }
  // Runs Action from inside the next yield of a running command, as a user event would.
  void InNextYield(std::function<void()> Action) {
    QTimer::singleShot(0, &Window, std::move(Action));
  }
  void ExpectIdle() {
    EXPECT_EQ(Button("cmdExport")->text(), "Export");
    EXPECT_EQ(Button("cmdImport")->text(), "Import");
    for (const char* name : {"cmdAbout", "cmdExit", "cmdSPRBrowse", "cmdBMPBrowse"}) {
      EXPECT_TRUE(Button(name)->isEnabled()) << name;
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  // A sprite file of Count frames at Temp/Sub/Units.spr, its bitmaps exported by the export
  // command into Temp/Sub/pics, and the image of frame 1 edited there: one transparent
  // position painted black. Returns the sprite path.
  std::string MakeExportedSprite(const std::string& Sub, int Count) {
    fs::create_directories(Temp.Path(Sub + "/pics"));
    const std::string sprite = Temp.Path(Sub + "/Units.spr");
    WriteBytes(sprite, MakeSpriteBytes(Count));
    RecordingFrontEnd frontEnd;
    EXPECT_EQ(RunExport(sprite, Temp.Path(Sub + "/pics"), frontEnd), CommandOutcome::Succeeded)
        << testing::PrintToString(frontEnd.Reports);
    const std::string image = Temp.Path(Sub + "/pics/Units-001.img.bmp");
    std::vector<std::uint8_t> bytes = ReadBytes(image);
    bytes.at(54) = bytes.at(55) = bytes.at(56) = 0;  // the bottom left pixel, magenta before
    WriteBytes(image, bytes);
    return sprite;
  }

  // The backup question for Sprite, whose backup was saved at test::WinterMoment, as the
  // window asks it: with what No does.
  static QString BackupQuestion(const std::string& Sprite) {
    return Q(Sprite + ".bak (saved " + test::LocalMinuteText(test::WinterMoment) +
             ") already exists. Overwrite existing backup?\n"
             "No: import without keeping the current file");
  }

  FakeDialogs Boxes;
  QStringList Statuses;
  std::function<void(const QString&)> OnStatus;
  TempFolder Temp;
  StartedIn Start{Temp.Path()};
  FirstStart Settings;
  frmMain Window{Boxes};
};

TEST_F(frmMainTest, StartsIdleWithItsControls) {
  EXPECT_EQ(Window.windowTitle(), "Palimor");
  EXPECT_EQ(Window.minimumSize(), QSize(353, 185));
  EXPECT_EQ(Window.maximumSize(), QSize(353, 185));
  EXPECT_FALSE(Window.windowFlags() & Qt::WindowMaximizeButtonHint);

  const struct {
    const char* Name;
    const char* Text;
    bool Enabled;
  } buttons[] = {
      {"cmdSPRBrowse", "Browse...", true}, {"cmdBMPBrowse", "Browse...", true},
      {"cmdExport", "Export", false},      {"cmdImport", "Import", false},
      {"cmdAbout", "About...", true},      {"cmdExit", "Exit", true},
  };
  for (const auto& row : buttons) {
    SCOPED_TRACE(row.Name);
    ASSERT_NE(Button(row.Name), nullptr);
    EXPECT_EQ(Button(row.Name)->text(), row.Text);
    EXPECT_EQ(Button(row.Name)->isEnabled(), row.Enabled);
  }
  EXPECT_EQ(Window.findChild<QLabel*>("lblSPRFile")->text(),
            "Civilization II: Test of Time sprite file:");
  EXPECT_EQ(Window.findChild<QLabel*>("lblBMPDir")->text(), "Bitmap folder:");
  EXPECT_TRUE(Field("txtSPRFile")->text().isEmpty());
  EXPECT_TRUE(Field("txtBMPDir")->text().isEmpty());
  EXPECT_TRUE(Status()->currentMessage().isEmpty());
}

TEST_F(frmMainTest, EnablingRuleDecidesBothCommandsAndMovesTheWorkingFolder) {
  WriteBytes(Temp.Path("game/Units.spr"), MakeSpriteBytes(1));
  WriteBytes(Temp.Path("game/UNITS2.SPR"), MakeSpriteBytes(1));
  WriteBytes(Temp.Path("game/notes.txt"), MakeSpriteBytes(1));
  fs::create_directory(Temp.Path("game/folder.spr"));
  const struct {
    const char* Sprite;  // inside Temp
    const char* Folder;  // inside Temp; empty for an empty field
    bool Export;
    bool Import;
  } rows[] = {
      {"game/Units.spr", "pics", true, true},
      {"game/Units.spr", "", false, false},         // no bitmap folder
      {"game/notes.txt", "pics", false, false},     // not a sprite file name
      {"game/Missing.spr", "pics", false, false},   // no such file
      {"game/folder.spr", "pics", false, false},    // a folder does not count
      {"game/UNITS2.SPR", "pics", true, true},      // the extension in any case
      {"game/Units.spr", "new", true, false},       // the export may create the folder
      {"game/Units.spr", "none/new", true, false},  // its parent is missing too
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.Sprite) + " | " + row.Folder);
    Field("txtSPRFile")->clear();
    QTest::keyClicks(Field("txtSPRFile"), Q(Temp.Path(row.Sprite)));
    Field("txtBMPDir")->setText(*row.Folder ? Q(Temp.Path(row.Folder)) : QString());
    EXPECT_EQ(Button("cmdExport")->isEnabled(), row.Export);
    EXPECT_EQ(Button("cmdImport")->isEnabled(), row.Import);
  }
  Field("txtBMPDir")->setText(Q(Temp.Path("pics")));
  EXPECT_EQ(fs::current_path(), fs::path(Temp.Path("pics")));
}

#ifdef _WIN32
// The drive step: the folder's drive becomes the current drive, and a folder on a drive that
// is not there or not ready (68) disables both commands.
TEST_F(frmMainTest, EnablingRuleMakesTheFoldersDriveCurrent) {
  WriteBytes(Temp.Path("game/Units.spr"), MakeSpriteBytes(1));
  Field("txtSPRFile")->setText(Q(Temp.Path("game/Units.spr")));
  Field("txtBMPDir")->setText("Z:\\");
  EXPECT_EQ(fs::current_path(), fs::path("Z:\\"));
  EXPECT_TRUE(Button("cmdImport")->isEnabled());
  // A missing folder on drive C: the drive is made current all the same.
  Field("txtBMPDir")->setText(Q(Temp.Path("new")));
  EXPECT_EQ(Window.ApplyEnablingRule(), ErrPathNotFound);
  EXPECT_EQ(fs::current_path().root_name(), fs::path("C:"));
  EXPECT_TRUE(Button("cmdExport")->isEnabled());
  EXPECT_FALSE(Button("cmdImport")->isEnabled());

  std::vector<char> unavailable = {test::MissingDrive()};
  if (const std::optional<char> unready = test::UnreadyDrive()) {
    unavailable.push_back(*unready);
  } else if (test::UnderWine()) {
    ADD_FAILURE() << "no drive letter mapped to a missing folder";
  }
  for (const char drive : unavailable) {
    SCOPED_TRACE(std::string(1, drive));
    Field("txtBMPDir")->setText(Q(Temp.Path("pics")));
    ASSERT_TRUE(Button("cmdExport")->isEnabled());
    Field("txtBMPDir")->setText(QString(QChar::fromLatin1(drive)) + ":\\pics");
    EXPECT_EQ(Window.ApplyEnablingRule(), ErrDeviceUnavailable);
    EXPECT_FALSE(Button("cmdExport")->isEnabled());
    EXPECT_FALSE(Button("cmdImport")->isEnabled());
  }
}
#endif

TEST_F(frmMainTest, StartedSwitchesBetweenBusyAndIdle) {
  WriteBytes(Temp.Path("game/Units.spr"), MakeSpriteBytes(1));
  const struct {
    Command Convert;
    bool Ends;  // Started(Convert, Busy::Yes), then Started(Convert, Busy::No)
    const char* ExportCaption;
    bool ExportEnabled;
    const char* ImportCaption;
    bool ImportEnabled;
  } rows[] = {
      {Command::Export, false, "Cancel", true, "Import", false},
      {Command::Import, false, "Export", false, "Cancel", true},
      // The bitmap folder went away while busy: the rule, run at the end, finds it missing.
      {Command::Export, true, "Export", true, "Import", false},
      {Command::Import, true, "Export", true, "Import", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.Convert == Command::Export ? "export" : "import") +
                 (row.Ends ? " ends" : " begins"));
    fs::create_directory(Temp.Path("pics"));
    SetFields(Temp.Path("game/Units.spr"), Temp.Path("pics"));
    Window.ApplyEnablingRule();  // the folder is back, the field unchanged
    ASSERT_TRUE(Button("cmdImport")->isEnabled());
    Window.ShowStatus("earlier text");
    Window.Started(row.Convert, Busy::Yes);
    if (row.Ends) {
#ifdef _WIN32
      // Windows keeps a folder that is a process's working folder: it is let go first.
      fs::current_path(Temp.Path());
#endif
      fs::remove(Temp.Path("pics"));
      Window.ShowStatus("later text");
      Window.Started(row.Convert, Busy::No);
    }
    EXPECT_EQ(Button("cmdExport")->text(), row.ExportCaption);
    EXPECT_EQ(Button("cmdExport")->isEnabled(), row.ExportEnabled);
    EXPECT_EQ(Button("cmdImport")->text(), row.ImportCaption);
    EXPECT_EQ(Button("cmdImport")->isEnabled(), row.ImportEnabled);
    for (const char* name : {"cmdAbout", "cmdExit", "cmdSPRBrowse", "cmdBMPBrowse"}) {
      EXPECT_EQ(Button(name)->isEnabled(), row.Ends) << name;
    }
    EXPECT_TRUE(Field("txtSPRFile")->isEnabled());
    EXPECT_TRUE(Field("txtBMPDir")->isEnabled());
    EXPECT_TRUE(Status()->currentMessage().isEmpty());
    if (row.Ends) {
      EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    } else {
      ASSERT_NE(QApplication::overrideCursor(), nullptr);
      EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
      Window.Started(row.Convert, Busy::No);
    }
  }
}

TEST_F(frmMainTest, ExportAndImportByClicksGiveTheFilesOfTheCommandLine) {
  const std::vector<std::uint8_t> original = MakeSpriteBytes(3);
  const std::string sprite = Temp.Path("game/Units.spr");
  WriteBytes(sprite, original);
  SetFields(sprite, Temp.Path("pics"));
  Click("cmdExport");
  EXPECT_EQ(Statuses, QStringList({"Loading sprite file...", "Exporting sprite 1 of 3",
                                   "Exporting sprite 2 of 3", "Exporting sprite 3 of 3",
                                   "Exporting successful!"}));
  EXPECT_EQ(Status()->currentMessage(), "Exporting successful!");
  ExpectIdle();
  EXPECT_TRUE(Boxes.Shown.isEmpty());

  fs::create_directory(Temp.Path("cli"));
  fs::create_directory(Temp.Path("cli/pics"));
  const std::string cliSprite = Temp.Path("cli/Units.spr");
  WriteBytes(cliSprite, original);
  ASSERT_EQ(RunCli({"export", cliSprite, Temp.Path("cli/pics")}).Status, 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Temp.Path("pics"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Units-000.img.bmp", "Units-000.msk.bmp",
                                             "Units-001.img.bmp", "Units-001.msk.bmp",
                                             "Units-002.img.bmp", "Units-002.msk.bmp"}));
  for (const std::string& name : names) {
    EXPECT_EQ(ReadBytes(Temp.Path("pics/" + name)), ReadBytes(Temp.Path("cli/pics/" + name)))
        << name;
  }

  // One transparent position of frame 1 painted black, then imported by both front ends.
  const std::string image = Temp.Path("pics/Units-001.img.bmp");
  std::vector<std::uint8_t> bytes = ReadBytes(image);
  bytes.at(54) = bytes.at(55) = bytes.at(56) = 0;
  WriteBytes(image, bytes);
  Statuses.clear();
  ASSERT_TRUE(Button("cmdImport")->isEnabled());
  Click("cmdImport");
  EXPECT_EQ(Statuses,
            QStringList({"Loading sprite file...", "Updating sprite 1 of 3",
                         "Updating sprite 2 of 3", "Updating sprite 3 of 3", "Creating backup...",
                         "Saving data to file...", "Importing successful!"}));
  ExpectIdle();
  EXPECT_TRUE(Boxes.Shown.isEmpty());
  EXPECT_EQ(ReadBytes(sprite + ".bak"), original);
  EXPECT_NE(ReadBytes(sprite), original);

  ASSERT_EQ(RunCli({"import", cliSprite, Temp.Path("pics")}).Status, 0);
  EXPECT_EQ(ReadBytes(sprite), ReadBytes(cliSprite));
  EXPECT_EQ(ReadBytes(sprite + ".bak"), ReadBytes(cliSprite + ".bak"));
}

// The format choice lies in the files frame above the folder's Browse button, clear of every
// other control, with its texts whole: at 1x, and at 2x as the test named 2x.frmMainTest.
// FormatChoiceFitsAboveTheFoldersBrowseButton.
TEST_F(frmMainTest, FormatChoiceFitsAboveTheFoldersBrowseButton) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  QCoreApplication::processEvents();
  const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
  EXPECT_EQ(Window.devicePixelRatio(), scale.isEmpty() ? 1.0 : scale.toDouble());
  auto* combo = Window.findChild<QComboBox*>("cboFormat");
  auto* label = Window.findChild<QLabel*>("lblFormat");
  ASSERT_NE(combo, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Export as:");
  EXPECT_EQ(label->buddy(), combo);
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), "BMP");
  EXPECT_EQ(combo->itemText(1), "PNG");
  EXPECT_EQ(combo->currentIndex(), 0);

  // Qt's offscreen platform under wine finds no fonts and draws every character as a box of
  // one size, which says nothing of how a text fits.
  const bool HasFonts = label->fontMetrics().inFont(QLatin1Char('x'));
#ifdef _WIN32
  EXPECT_TRUE(HasFonts || test::UnderWine());
#else
  EXPECT_TRUE(HasFonts);
#endif
  auto* frame = Window.findChild<QWidget*>("fraFiles");
  const QRect browse = Button("cmdBMPBrowse")->geometry();
  EXPECT_EQ(combo->geometry().left(), browse.left());
  EXPECT_EQ(combo->geometry().width(), browse.width());
  EXPECT_LT(combo->geometry().bottom(), browse.top());
  EXPECT_GE(combo->height(), Field("txtBMPDir")->height());
  for (QWidget* control : {static_cast<QWidget*>(label), static_cast<QWidget*>(combo)}) {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_TRUE(control->isVisible());
    EXPECT_EQ(control->parentWidget(), frame);
    EXPECT_TRUE(frame->contentsRect().contains(control->geometry()));
    if (HasFonts) {
      EXPECT_LE(control->sizeHint().width(), control->width());
    }
    for (QWidget* other : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (other == control || other->parentWidget() != frame) continue;
      EXPECT_FALSE(control->geometry().intersects(other->geometry()))
          << other->objectName().toStdString();
    }
  }
  if (HasFonts) {
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
  }
}

// The export writes the chosen format's files, the choice cannot change while it runs, and
// the next start of the program shows the choice last made.
TEST_F(frmMainTest, ExportsInTheChosenFormatAndKeepsTheChoice) {
  const std::string sprite = Temp.Path("game/Units.spr");
  WriteBytes(sprite, MakeSpriteBytes(2));
  SetFields(sprite, Temp.Path("pics"));
  auto* combo = Window.findChild<QComboBox*>("cboFormat");
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_EQ(combo->currentText(), "PNG");
  std::optional<bool> enabledWhileBusy;
  OnStatus = [&](const QString& Text) {
    if (Text == "Exporting sprite 1 of 2") enabledWhileBusy = combo->isEnabled();
  };
  Click("cmdExport");
  EXPECT_EQ(Status()->currentMessage(), "Exporting successful!");
  EXPECT_EQ(enabledWhileBusy, false);
  EXPECT_TRUE(combo->isEnabled());

  fs::create_directories(Temp.Path("cli/pics"));
  ASSERT_EQ(RunCli({"export", sprite, Temp.Path("cli/pics"), "--format=png"}).Status, 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Temp.Path("pics"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Units-000.img.png", "Units-000.msk.png",
                                             "Units-001.img.png", "Units-001.msk.png"}));
  for (const std::string& name : names) {
    EXPECT_EQ(ReadBytes(Temp.Path("pics/" + name)), ReadBytes(Temp.Path("cli/pics/" + name)))
        << name;
  }

  // Kept from window to window, BMP and PNG alike.
  for (const char* chosen : {"PNG", "BMP"}) {
    SCOPED_TRACE(chosen);
    frmMain started(Boxes);
    auto* shown = started.findChild<QComboBox*>("cboFormat");
    EXPECT_EQ(shown->currentText(), chosen);
    shown->setCurrentIndex(1 - shown->currentIndex());
  }
  frmMain last(Boxes);
  EXPECT_EQ(last.findChild<QComboBox*>("cboFormat")->currentText(), "PNG");
}

TEST_F(frmMainTest, CancelInTheExportYieldStopsAfterTheFrameInHand) {
  const struct {
    const char* Name;
    bool CloseWindow;  // else clicks on "Cancel"
    int Clicks;
  } rows[] = {{"cancel button", false, 1},
              // The second click arrives while the cancelled export is still suspended: it
              // must not start a new export inside it.
              {"double click on cancel", false, 2},
              {"window closed", true, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Window.show();
    const std::string sub = row.CloseWindow ? "closed" : "cancelled" + std::to_string(row.Clicks);
    fs::create_directory(Temp.Path(sub));
    const std::string sprite = Temp.Path(sub + "/Units.spr");
    WriteBytes(sprite, MakeSpriteBytes(5));
    SetFields(sprite, Temp.Path(sub));
    Statuses.clear();
    OnStatus = [&](const QString& Text) {
      if (Text != "Exporting sprite 2 of 5") return;
      if (row.CloseWindow) {
        InNextYield([this] { Window.close(); });
      } else {
        InNextYield([this, &row] {
          for (int i = 0; i < row.Clicks; ++i) Click("cmdExport");
        });
      }
    };
    Click("cmdExport");
    OnStatus = nullptr;
    EXPECT_EQ(Statuses, QStringList({"Loading sprite file...", "Exporting sprite 1 of 5",
                                     "Exporting sprite 2 of 5", "Exporting aborted!"}));
    EXPECT_EQ(Status()->currentMessage(), "Exporting aborted!");
    ExpectIdle();
    EXPECT_EQ(Window.isVisible(), !row.CloseWindow);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Temp.Path(sub))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Units-000.img.bmp", "Units-000.msk.bmp",
                                        "Units-001.img.bmp", "Units-001.msk.bmp", "Units.spr"}));
  }
}

TEST_F(frmMainTest, CancelInTheImportYieldWritesNothing) {
  const std::string sprite = MakeExportedSprite("game", 5);
  const std::vector<std::uint8_t> before = ReadBytes(sprite);
  SetFields(sprite, Temp.Path("game/pics"));
  OnStatus = [&](const QString& Text) {
    if (Text == "Updating sprite 2 of 5") InNextYield([this] { Click("cmdImport"); });
  };
  Click("cmdImport");
  EXPECT_EQ(Statuses, QStringList({"Loading sprite file...", "Updating sprite 1 of 5",
                                   "Updating sprite 2 of 5", "Importing aborted!"}));
  ExpectIdle();
  EXPECT_TRUE(Button("cmdImport")->isEnabled());
  EXPECT_EQ(ReadBytes(sprite), before);
  EXPECT_FALSE(fs::exists(sprite + ".bak"));
}

TEST_F(frmMainTest, BackupQuestionAnswers) {
  const std::vector<std::uint8_t> oldBackup = {1, 2, 3};
  const struct {
    const char* Name;
    Answer Reply;
    const char* LastStatus;
    bool BackupReplaced;
    bool SpriteWritten;
  } rows[] = {
      {"yes", Answer::Yes, "Importing successful!", true, true},
      {"no", Answer::No, "Importing successful!", false, true},
      {"cancel", Answer::Cancel, "Importing aborted!", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string sprite = MakeExportedSprite(row.Name, 3);
    const std::vector<std::uint8_t> original = ReadBytes(sprite);
    WriteBytes(sprite + ".bak", oldBackup);
    test::SetModified(sprite + ".bak", test::WinterMoment);
    SetFields(sprite, Temp.Path(std::string(row.Name) + "/pics"));
    Boxes.Shown.clear();
    Boxes.YesNoCancelAnswer = row.Reply;
    Click("cmdImport");
    EXPECT_EQ(Boxes.Shown, QStringList("question: " + BackupQuestion(sprite)));
    EXPECT_EQ(Status()->currentMessage(), row.LastStatus);
    ExpectIdle();
    EXPECT_EQ(ReadBytes(sprite + ".bak"), row.BackupReplaced ? original : oldBackup);
    EXPECT_EQ(ReadBytes(sprite) != original, row.SpriteWritten);
  }
}

TEST_F(frmMainTest, FolderQuestionAnswers) {
  const std::string sprite = Temp.Path("game/Units.spr");
  WriteBytes(sprite, MakeSpriteBytes(2));
  const struct {
    const char* Folder;  // inside Temp, missing
    bool Reply;
    bool Created;
    std::string Warning;  // after the folder's path; empty for none
    bool ImportEnabledAfter;
  } rows[] = {
      {"declined", false, false, "", false},
      {"accepted", true, true, "", true},
      // With the reason that the command line gives.
      {"missing/accepted", true, false,
       " is not a valid directory name.\nOnly the last folder is created; its parent " +
           Temp.Path("missing") + " must be an existing folder.",
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Folder);
    const std::string folder = Temp.Path(row.Folder);
    SetFields(sprite, folder);
    ASSERT_TRUE(Button("cmdExport")->isEnabled());
    Boxes.Shown.clear();
    Statuses.clear();
    Boxes.YesNoAnswer = row.Reply;
    Click("cmdExport");
    QStringList shown = {"question: " + Q(folder) +
                         " does not exist.\nDo you want to create a new directory?"};
    if (!row.Warning.empty()) shown.append("warning: " + Q(folder + row.Warning));
    EXPECT_EQ(Boxes.Shown, shown);
    EXPECT_EQ(fs::is_directory(folder), row.Created);
    // The sprite file is read before the question.
    EXPECT_EQ(Statuses.first(), "Loading sprite file...");
    if (row.Created) {
      EXPECT_EQ(Statuses.last(), "Exporting successful!");
      EXPECT_TRUE(fs::exists(folder + "/Units-001.msk.bmp"));
    } else {
      EXPECT_EQ(Statuses.size(), 1);
      EXPECT_TRUE(Status()->currentMessage().isEmpty());
    }
    ExpectIdle();
    EXPECT_TRUE(Button("cmdExport")->isEnabled());
    EXPECT_EQ(Button("cmdImport")->isEnabled(), row.ImportEnabledAfter);
  }
}

TEST_F(frmMainTest, BrokenSpriteFileGivesTheErrorReport) {
  const std::string sprite = Temp.Path("game/Units.spr");
  std::vector<std::uint8_t> bytes = MakeSpriteBytes(2);
  bytes.push_back(0);  // one byte more than the frame table allows for
  WriteBytes(sprite, bytes);
  SetFields(sprite, Temp.Path("pics"));
  for (const char* button : {"cmdExport", "cmdImport"}) {
    SCOPED_TRACE(button);
    Boxes.Shown.clear();
    Statuses.clear();
    Click(button);
    EXPECT_EQ(Boxes.Shown, QStringList("warning: " + Q(sprite) +
                                       " caused an error (#516):\nInvalid sprite file"));
    EXPECT_EQ(Statuses, QStringList("Loading sprite file..."));
    EXPECT_TRUE(Status()->currentMessage().isEmpty());
    ExpectIdle();
  }
  EXPECT_EQ(ReadBytes(sprite), bytes);
  EXPECT_FALSE(fs::exists(sprite + ".bak"));

  // Into a folder that does not exist: the report comes first, and no folder is made.
  Boxes.Shown.clear();
  Field("txtBMPDir")->setText(Q(Temp.Path("new")));
  Click("cmdExport");
  EXPECT_EQ(Boxes.Shown,
            QStringList("warning: " + Q(sprite) + " caused an error (#516):\nInvalid sprite file"));
  EXPECT_FALSE(fs::exists(Temp.Path("new")));
}

// A report that names no file of its own (its Source is the program's title) is followed
// by the step and the file, as on the command line.
TEST_F(frmMainTest, AReportWithoutItsOwnFileNamesTheStepAndTheFile) {
  const std::string sprite = Temp.Path("game/Units.spr");
  SpriteFile file = test::MakeSprite(2);
  file.Frames[1].Rows[0].Offset = 2 * 100;  // a row that starts beyond the frame's width
  WriteBytes(sprite, SerializeSpriteFile(file));
  SetFields(sprite, Temp.Path("pics"));
  Click("cmdExport");
  EXPECT_EQ(Boxes.Shown,
            QStringList("warning: Palimor caused an error (#9):\nSubscript out of range\nwhile "
                        "exporting " +
                        Q(sprite)));
  ASSERT_EQ(
      RunCli({"export", sprite, Temp.Path("pics")}).Err,
      "Palimor caused an error (#9):\nSubscript out of range\nwhile exporting " + sprite + "\n");
  ExpectIdle();
}

TEST_F(frmMainTest, RefusedPairsAndPicturesInAnotherFormatInTheWarningBox) {
  const std::string sprite = MakeExportedSprite("w", 3);
  const std::string pics = Temp.Path("w/pics");
  const std::vector<std::uint8_t> original = ReadBytes(sprite);
  SetFields(sprite, pics);

  // Two bad pairs: one report names both, and nothing is written.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.resize(80, 0);
  WriteBytes(pics + "/Units-000.img.bmp", png);
  std::vector<std::uint8_t> sixteen = ReadBytes(pics + "/Units-002.msk.bmp");
  sixteen.at(28) = 16;  // biBitCount
  WriteBytes(pics + "/Units-002.msk.bmp", sixteen);
  Click("cmdImport");
  EXPECT_EQ(Boxes.Shown,
            QStringList("warning: " + Q(Temp.Path("w/pics/Units-000.img.bmp")) +
                        " caused an error (#513):\nInvalid bitmap file: this "
                        "is a PNG file, not a BMP. Save it as a 24-bit BMP under the same name.\n" +
                        Q(Temp.Path("w/pics/Units-002.msk.bmp")) +
                        " caused an error (#514): Not a true color bitmap: 16 "
                        "bits per pixel. Save it as a 24-bit (or 32-bit) BMP and import again."));
  ExpectIdle();
  EXPECT_EQ(ReadBytes(sprite), original);
  EXPECT_FALSE(fs::exists(sprite + ".bak"));

  // The first frame's image saved as GIF, the mask of the last one removed: the import
  // saves, then names the GIF.
  fs::rename(pics + "/Units-000.img.bmp", pics + "/Units-000.img.gif");
  fs::remove(pics + "/Units-002.msk.bmp");
  Boxes.Shown.clear();
  Click("cmdImport");
  EXPECT_EQ(Status()->currentMessage(), "Importing successful!");
  EXPECT_EQ(Boxes.Shown, QStringList("warning: These files were not imported because they are "
                                     "not BMP or PNG files: " +
                                     Q(Temp.Path("w/pics/Units-000.img.gif"))));
  ExpectIdle();
  EXPECT_EQ(ReadBytes(sprite + ".bak"), original);
}

TEST_F(frmMainTest, EditingTheFieldsWhileBusyKeepsTheBusyButtons) {
  const std::string sprite = Temp.Path("game/Units.spr");
  WriteBytes(sprite, MakeSpriteBytes(3));
  SetFields(sprite, Temp.Path("pics"));
  struct Seen {
    bool ExportEnabled;
    QString ExportCaption;
    bool ImportEnabled;
  };
  std::vector<Seen> seen;
  OnStatus = [&](const QString& Text) {
    if (Text != "Exporting sprite 1 of 3") return;
    InNextYield([&] {
      for (const QString& folder : {Q(Temp.Path("game")), QString()}) {
        Field("txtBMPDir")->setText(folder);
        seen.push_back({Button("cmdExport")->isEnabled(), Button("cmdExport")->text(),
                        Button("cmdImport")->isEnabled()});
      }
    });
  };
  Click("cmdExport");
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& state : seen) {
    EXPECT_TRUE(state.ExportEnabled);
    EXPECT_EQ(state.ExportCaption, "Cancel");
    EXPECT_FALSE(state.ImportEnabled);
  }
  EXPECT_EQ(Statuses.last(), "Exporting successful!");
  // The rule runs at the end, with the folder field now empty.
  ExpectIdle();
  EXPECT_FALSE(Button("cmdExport")->isEnabled());
  EXPECT_FALSE(Button("cmdImport")->isEnabled());
}

TEST_F(frmMainTest, EscapeEndsTheProgramOnlyWhileIdle) {
  const std::string sprite = Temp.Path("game/Units.spr");
  WriteBytes(sprite, MakeSpriteBytes(2));
  SetFields(sprite, Temp.Path("pics"));
  OnStatus = [&](const QString& Text) {
    if (Text == "Exporting sprite 1 of 2") {
      InNextYield([this] { QTest::keyClick(Field("txtSPRFile"), Qt::Key_Escape); });
    }
  };
  Click("cmdExport");
  OnStatus = nullptr;
  EXPECT_TRUE(Window.isVisible());
  EXPECT_EQ(Status()->currentMessage(), "Exporting successful!");

  QTest::keyClick(Field("txtSPRFile"), Qt::Key_Escape);
  EXPECT_FALSE(Window.isVisible());
}

// Input that the user gives while the window cannot react (the import saves without a
// yield, the export writes its last frame) waits in the event queue; it must be dropped,
// not carried out once the window is idle again: a second click on Import would start a
// second import whose backup question is answered Yes, replacing the backup of the
// original with the first import's output.
TEST_F(frmMainTest, InputGivenInTheLastStepIsDropped) {
  // A click on a command button and an Escape, queued as the window system queues them.
  const auto queueClickAndEscape = [this](const char* Name) {
    QPushButton* button = Button(Name);
    const QPointF inside = QPointF(button->rect().center());
    const QPointF global = QPointF(button->mapToGlobal(button->rect().center()));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QCoreApplication::postEvent(button, new QMouseEvent(type, inside, global, Qt::LeftButton,
                                                          Qt::LeftButton, Qt::NoModifier));
    }
    QCoreApplication::postEvent(&Window,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  };
  const struct {
    const char* Name;
    const char* Button;
    const char* LastStep;  // the status text shown when the last step begins
    const char* LastStatus;
  } rows[] = {
      {"import", "cmdImport", "Saving data to file...", "Importing successful!"},
      {"export", "cmdExport", "Exporting sprite 3 of 3", "Exporting successful!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string sprite = MakeExportedSprite(row.Name, 3);
    const std::vector<std::uint8_t> original = ReadBytes(sprite);
    // The edited bitmap is for the import; the export would ask before replacing it.
    if (std::string(row.Name) == "export") fs::remove(Temp.Path("export/pics/Units-001.img.bmp"));
    SetFields(sprite, Temp.Path(std::string(row.Name) + "/pics"));
    Statuses.clear();
    Boxes.Shown.clear();
    OnStatus = [&](const QString& Text) {
      if (Text == row.LastStep) queueClickAndEscape(row.Button);
    };
    Click(row.Button);
    OnStatus = nullptr;
    QCoreApplication::processEvents();  // what was still queued would act now

    EXPECT_EQ(Statuses.count("Loading sprite file..."), 1);
    EXPECT_EQ(Statuses.last(), row.LastStatus);
    EXPECT_TRUE(Boxes.Shown.isEmpty()) << Boxes.Shown.join(" | ").toStdString();
    EXPECT_TRUE(Window.isVisible());
    ExpectIdle();
    if (std::string(row.Name) == "import") {
      EXPECT_EQ(ReadBytes(sprite + ".bak"), original);
    }
  }
  // The same input given while idle acts: the click opens the file dialog, the Escape ends
  // the program.
  queueClickAndEscape("cmdSPRBrowse");
  QCoreApplication::processEvents();
  EXPECT_EQ(Boxes.ShownSuffix, "spr");
  EXPECT_FALSE(Window.isVisible());
}

TEST_F(frmMainTest, FileDialogFillsTheSpriteFieldUnlessCancelled) {
  const std::string sprite = Temp.Path("game/Units.spr");
  WriteBytes(sprite, MakeSpriteBytes(1));
  Field("txtBMPDir")->setText(Q(Temp.Path("pics")));
  // The system's dialog answers in Qt's form, with "/"; the field shows the system's.
  Boxes.ChosenFile = QDir::fromNativeSeparators(Q(sprite));
  Click("cmdSPRBrowse");
  EXPECT_EQ(Field("txtSPRFile")->text(), Q(sprite));
  EXPECT_TRUE(Button("cmdExport")->isEnabled());
  EXPECT_EQ(Boxes.ShownSuffix, "spr");
  EXPECT_EQ(
      Boxes.ShownFilters,
      QStringList({"All Files (*)", "Sprite files (*.spr)", "Resource sprite files (Resource.spr)",
                   "Static sprite files (Static.spr)", "Unit sprite files (Unit??.spr)"}));

  Boxes.ChosenFile.reset();
  Click("cmdSPRBrowse");
  EXPECT_EQ(Field("txtSPRFile")->text(), Q(sprite));
}

// Every path in the fields and in the questions shows the system's separators, however it
// came in Qt's form with "/": from the file dialog, typed or pasted.
TEST_F(frmMainTest, PathsShowTheSystemsSeparatorsInTheFieldsAndTheQuestions) {
  const std::string sprite = MakeExportedSprite("game", 2);
  const std::vector<std::uint8_t> original = ReadBytes(sprite);
  WriteBytes(sprite + ".bak", {1, 2, 3});
  test::SetModified(sprite + ".bak", test::WinterMoment);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  QLineEdit* folder = Field("txtBMPDir");

  Boxes.ChosenFile = QDir::fromNativeSeparators(Q(sprite));
  Click("cmdSPRBrowse");
  folder->setFocus();
  QTest::keyClicks(folder, QDir::fromNativeSeparators(Q(Temp.Path("game/pics"))));
  QCoreApplication::processEvents();
  EXPECT_EQ(Field("txtSPRFile")->text(), Q(sprite));
  EXPECT_EQ(folder->text(), Q(Temp.Path("game/pics")));
  EXPECT_EQ(folder->cursorPosition(), folder->text().size());
  ASSERT_TRUE(Button("cmdImport")->isEnabled());
  Boxes.YesNoCancelAnswer = Answer::Cancel;
  Click("cmdImport");
  EXPECT_EQ(Boxes.Shown, QStringList("question: " + BackupQuestion(sprite)));
  EXPECT_EQ(ReadBytes(sprite), original);

  // Pasted over the field's text: the folder the export offers to create.
  QApplication::clipboard()->setText(QDir::fromNativeSeparators(Q(Temp.Path("game/new"))));
  folder->selectAll();
  QTest::keySequence(folder, QKeySequence::Paste);
  EXPECT_EQ(folder->text(), Q(Temp.Path("game/new")));
  Boxes.Shown.clear();
  Boxes.YesNoAnswer = false;
  Click("cmdExport");
  EXPECT_EQ(Boxes.Shown, QStringList("question: " + Q(Temp.Path("game/new")) +
                                     " does not exist.\nDo you want to create a new directory?"));

  // Typed in the middle of the text, the cursor stays behind what was typed.
  folder->setText("ab");
  folder->setCursorPosition(1);
  QTest::keyClicks(folder, "/");
  EXPECT_EQ(folder->text(), QDir::toNativeSeparators("a/b"));
  EXPECT_EQ(folder->cursorPosition(), 2);
}

// The paths the program was started with (its command line, a file dropped on its icon):
// the first one goes into the field of its kind in the system's form, and a relative one is
// taken from the folder the program was started in.
TEST_F(frmMainTest, StartPathFillsTheFieldOfItsKind) {
  WriteBytes(Temp.Path("game/Units.spr"), MakeSpriteBytes(1));
  WriteBytes(Temp.Path("game/notes.txt"), MakeSpriteBytes(1));
  fs::create_directory(test::Utf8Path(Temp.Path("Été Юниты")));
  WriteBytes(Temp.Path("Été Юниты/精灵€.spr"), MakeSpriteBytes(1));
  const QString sprite = Q(Temp.Path("game/Units.spr"));
  const QString pics = Q(Temp.Path("pics"));
  const QString beyondAscii = Q(Temp.Path("Été Юниты/精灵€.spr"));
  const struct {
    const char* Name;
    QStringList Paths;
    QString Sprite;  // the texts of the fields once the window is shown
    QString Folder;
    bool Ready;  // whether Export is enabled once the other field is filled in as well
  } rows[] = {
      {"sprite file in Qt's form", {QDir::fromNativeSeparators(sprite)}, sprite, "", true},
      {"relative sprite file",
       {"game/Units.spr"},
       QDir::toNativeSeparators("game/Units.spr"),
       "",
       true},
      {"names beyond ASCII", {beyondAscii}, beyondAscii, "", true},
      {"folder", {QDir::fromNativeSeparators(pics)}, "", pics, true},
      {"relative folder", {"pics"}, "", "pics", true},
      {"other file", {Q(Temp.Path("game/notes.txt"))}, Q(Temp.Path("game/notes.txt")), "", false},
      {"missing sprite file",
       {"game/Gone.spr"},
       QDir::toNativeSeparators("game/Gone.spr"),
       "",
       false},
      {"two paths: the first", {sprite, pics}, sprite, "", true},
      {"none", {}, "", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    fs::current_path(test::Utf8Path(Temp.Path()));  // where the program is started
    frmMain started(Boxes);
    started.OpenStartPaths(row.Paths);
    started.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&started));
    QCoreApplication::processEvents();
    auto* spriteField = started.findChild<QLineEdit*>("txtSPRFile");
    auto* folderField = started.findChild<QLineEdit*>("txtBMPDir");
    EXPECT_EQ(spriteField->text(), row.Sprite);
    EXPECT_EQ(folderField->text(), row.Folder);
    // Relative too, once the enabling rule has moved the working folder.
    if (row.Folder.isEmpty()) {
      folderField->setText("pics");
    } else {
      spriteField->setText(QDir::toNativeSeparators("game/Units.spr"));
    }
    EXPECT_EQ(started.findChild<QPushButton*>("cmdExport")->isEnabled(), row.Ready);
  }
}

TEST_F(frmMainTest, RelativeTextsNameTheSameFoldersEveryTime) {
  WriteBytes(Temp.Path("game/Units.spr"), MakeSpriteBytes(2));
  // Taken from the folder the window started in, however often the rule has moved the
  // working folder into the bitmap folder since.
  SetFields("game/Units.spr", "pics");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Window.ApplyEnablingRule();
    EXPECT_EQ(fs::current_path(), fs::path(Temp.Path("pics")));
    EXPECT_TRUE(Button("cmdExport")->isEnabled());
    EXPECT_TRUE(Button("cmdImport")->isEnabled());
    Click("cmdExport");
    EXPECT_EQ(Status()->currentMessage(), "Exporting successful!");
    EXPECT_TRUE(Boxes.Shown.isEmpty());
    EXPECT_TRUE(fs::exists(Temp.Path("pics/Units-001.msk.bmp")));
    EXPECT_FALSE(fs::exists(Temp.Path("pics/pics")));
  }

  // A relative folder that does not exist yet is asked for and made beside the others.
  Field("txtBMPDir")->setText("new");
  Click("cmdExport");
  EXPECT_EQ(Boxes.Shown, QStringList("question: " + Q(Temp.Path("new")) +
                                     " does not exist.\nDo you want to create a new directory?"));
  EXPECT_TRUE(fs::exists(Temp.Path("new/Units-000.img.bmp")));
  EXPECT_TRUE(Button("cmdImport")->isEnabled());
  Click("cmdImport");
  EXPECT_EQ(Status()->currentMessage(), "Importing successful!");
  EXPECT_TRUE(fs::exists(Temp.Path("game/Units.spr.bak")));
}

TEST_F(frmMainTest, FocusReturnsToTheCommandButton) {
  const std::string sprite = MakeExportedSprite("game", 2);
  SetFields(sprite, Temp.Path("game/pics"));
  Window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  QPushButton* import = Button("cmdImport");
  for (Answer reply : {Answer::Yes, Answer::Cancel}) {
    SCOPED_TRACE(reply == Answer::Yes ? "yes" : "cancel");
    WriteBytes(sprite + ".bak", {1, 2, 3});  // the backup question comes at the saving
    Boxes.YesNoCancelAnswer = reply;
    import->setFocus();
    QTest::keyClick(import, Qt::Key_Space);
    ASSERT_EQ(Boxes.Shown.size(), reply == Answer::Yes ? 1 : 2);
    EXPECT_EQ(QApplication::focusWidget(), import);
    EXPECT_FALSE(Field("txtSPRFile")->hasSelectedText());
  }
  // The next key goes to the button again, not into the sprite field.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(Boxes.Shown.size(), 3);
  EXPECT_EQ(Field("txtSPRFile")->text(), Q(sprite));

  // The bitmap folder gone by the end: the rule leaves Import disabled, and the keys stay
  // out of the sprite field all the same.
  OnStatus = [&](const QString& Text) {
    if (Text != "Creating backup...") return;
#ifdef _WIN32
    // Windows keeps a folder that is the working folder from being renamed.
    fs::current_path(fs::path(Temp.Path("game")));
#endif
    fs::rename(Temp.Path("game/pics"), Temp.Path("game/gone"));
  };
  Boxes.YesNoCancelAnswer = Answer::Yes;
  import->setFocus();
  QTest::keyClick(import, Qt::Key_Space);
  EXPECT_EQ(Status()->currentMessage(), "Importing successful!");
  EXPECT_FALSE(import->isEnabled());
  EXPECT_FALSE(Field("txtSPRFile")->hasFocus());
  EXPECT_FALSE(Field("txtSPRFile")->hasSelectedText());
}

TEST_F(frmMainTest, NormalPointerWhileABoxWaits) {
  const std::string sprite = MakeExportedSprite("game", 2);
  WriteBytes(sprite + ".bak", {1, 2, 3});
  SetFields(sprite, Temp.Path("game/pics"));
  std::vector<Qt::CursorShape> whileSaving;
  OnStatus = [&](const QString& Text) {
    if (Text == "Saving data to file...") whileSaving.push_back(test::PointerShape());
  };
  Click("cmdImport");
  EXPECT_EQ(Boxes.Pointers, std::vector<Qt::CursorShape>{Qt::ArrowCursor});
  EXPECT_EQ(whileSaving, std::vector<Qt::CursorShape>{Qt::WaitCursor});

  // The error report, shown while the command is still busy.
  WriteBytes(sprite, {1, 2, 3});
  Boxes.Shown.clear();
  Boxes.Pointers.clear();
  Click("cmdImport");
  ASSERT_EQ(Boxes.Shown.size(), 1);
  EXPECT_TRUE(Boxes.Shown[0].startsWith("warning: "));
  EXPECT_EQ(Boxes.Pointers, std::vector<Qt::CursorShape>{Qt::ArrowCursor});
  ExpectIdle();
}

TEST_F(frmMainTest, DroppedPathsGoToTheFieldOfTheirKind) {
  const std::string sprite = Temp.Path("game/Units.spr");
  WriteBytes(sprite, MakeSpriteBytes(1));
  WriteBytes(Temp.Path("game/UNITS2.SPR"), MakeSpriteBytes(1));
  WriteBytes(Temp.Path("game/notes.txt"), MakeSpriteBytes(1));
  fs::create_directory(Temp.Path("game/folder.spr"));
  const auto file = [&](const char* Name) { return QUrl::fromLocalFile(Q(Temp.Path(Name))); };
  const struct {
    const char* Name;
    QList<QUrl> Urls;
    const char* Onto;   // the field dropped on, or nullptr for the window
    const char* Field;  // the field that takes the path, or nullptr when refused
  } rows[] = {
      {"sprite file", {file("game/Units.spr")}, nullptr, "txtSPRFile"},
      {"sprite file in upper case", {file("game/UNITS2.SPR")}, nullptr, "txtSPRFile"},
      {"folder", {file("pics")}, nullptr, "txtBMPDir"},
      {"folder named like a sprite file", {file("game/folder.spr")}, nullptr, "txtBMPDir"},
      {"sprite file on the folder field", {file("game/Units.spr")}, "txtBMPDir", "txtSPRFile"},
      {"folder on the sprite field", {file("pics")}, "txtSPRFile", "txtBMPDir"},
      {"other file", {file("game/notes.txt")}, nullptr, nullptr},
      {"missing sprite file", {file("game/Gone.spr")}, nullptr, nullptr},
      {"two files", {file("game/Units.spr"), file("pics")}, nullptr, nullptr},
      {"web address", {QUrl("https://example.org/Units.spr")}, nullptr, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Field("txtSPRFile")->clear();
    Field("txtBMPDir")->clear();
    QWidget* onto = row.Onto ? static_cast<QWidget*>(Field(row.Onto)) : &Window;
    const DropResult result = DropUrls(onto, row.Urls);
    EXPECT_EQ(result.Entered, row.Field != nullptr);
    EXPECT_EQ(result.Dropped, row.Field != nullptr);
    for (const char* name : {"txtSPRFile", "txtBMPDir"}) {
      const bool takes = row.Field && std::string(row.Field) == name;
      // Shown with the system's separators.
      EXPECT_EQ(Field(name)->text(),
                takes ? QDir::toNativeSeparators(row.Urls[0].toLocalFile()) : QString())
          << name;
    }
  }

  // Through the fields' change handling: the enabling rule runs.
  DropUrls(&Window, {file("game/Units.spr")});
  DropUrls(&Window, {file("pics")});
  EXPECT_TRUE(Button("cmdImport")->isEnabled());

  // While a command runs, drops are refused.
  std::optional<DropResult> whileBusy;
  OnStatus = [&](const QString& Text) {
    if (Text == "Exporting sprite 1 of 1") {
      InNextYield([&] { whileBusy = DropUrls(&Window, {file("game/UNITS2.SPR")}); });
    }
  };
  Click("cmdExport");
  ASSERT_TRUE(whileBusy.has_value());
  EXPECT_FALSE(whileBusy->Entered);
  EXPECT_FALSE(whileBusy->Dropped);
  EXPECT_EQ(Field("txtSPRFile")->text(), Q(sprite));
}

#ifndef _WIN32
// A leading "~" or "~/" is the home folder, as in a shell; "~user" and a "~" further on are
// names like any other, taken from the start folder.
TEST_F(frmMainTest, LeadingTildeIsTheHomeFolder) {
  const QByteArray home = qgetenv("HOME");
  const std::string ownHome = Temp.Path("home");
  fs::create_directories(ownHome + "/game");
  WriteBytes(ownHome + "/game/Units.spr", MakeSpriteBytes(1));
  qputenv("HOME", QByteArray::fromStdString(ownHome));
  const struct {
    const char* Sprite;
    const char* Folder;
    std::string Asked;  // the folder the export offers to create; empty: none, it exports
  } rows[] = {
      {"~/game/Units.spr", "~/new", ownHome + "/new"},
      {"~/game/Units.spr", "~", ""},
      {"~/game/Units.spr", "~user/new", Temp.Path("~user/new")},
      {"~/game/Units.spr", "pics/~/new", Temp.Path("pics/~/new")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Folder);
    SetFields(row.Sprite, row.Folder);
    ASSERT_TRUE(Button("cmdExport")->isEnabled());
    Boxes.Shown.clear();
    Boxes.YesNoAnswer = false;
    Click("cmdExport");
    if (row.Asked.empty()) {
      EXPECT_TRUE(Boxes.Shown.isEmpty());
      EXPECT_TRUE(fs::exists(ownHome + "/Units-000.img.bmp"));
    } else {
      EXPECT_EQ(Boxes.Shown, QStringList("question: " + Q(row.Asked) +
                                         " does not exist.\nDo you want to create a new "
                                         "directory?"));
    }
  }
  qputenv("HOME", home);
}
#endif

// The status line tells of the last command; once a field names other paths it is cleared.
TEST_F(frmMainTest, StatusLineIsClearedWhenAFieldChanges) {
  const std::string sprite = Temp.Path("game/Units.spr");
  WriteBytes(sprite, MakeSpriteBytes(1));
  WriteBytes(Temp.Path("game/Other.spr"), MakeSpriteBytes(1));
  const struct {
    const char* Name;
    std::function<void()> Change;
    bool Cleared;
  } rows[] = {
      {"folder typed", [&] { QTest::keyClicks(Field("txtBMPDir"), "x"); }, true},
      {"sprite file set", [&] { Field("txtSPRFile")->setText(Q(Temp.Path("game/Other.spr"))); },
       true},
      {"folder emptied", [&] { Field("txtBMPDir")->clear(); }, true},
      {"same file chosen again",
       [&] {
         Boxes.ChosenFile = Q(sprite);
         Click("cmdSPRBrowse");
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    SetFields(sprite, Temp.Path("pics"));
    Click("cmdExport");
    ASSERT_EQ(Status()->currentMessage(), "Exporting successful!");
    row.Change();
    EXPECT_EQ(Status()->currentMessage().isEmpty(), row.Cleared);
  }
}

// Return (and the keypad's Enter) on a focused button presses it, as Space does; in a field
// it presses nothing.
TEST_F(frmMainTest, ReturnOnAFocusedButtonPressesIt) {
  const std::string sprite = Temp.Path("game/Units.spr");
  WriteBytes(sprite, MakeSpriteBytes(1));
  SetFields(sprite, Temp.Path("pics"));
  Window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  QString opened;  // the title of the dialog that a press opened
  const auto closeDialog = [&] {
    QTimer::singleShot(0, &Window, [&] {
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        opened = dialog->windowTitle();
        dialog->close();
      }
    });
  };
  const struct {
    const char* Focus;
    Qt::Key Key;
    const char* Opened;  // the dialog's title; nullptr for none
    const char* Status;  // the status line afterwards
  } rows[] = {
      {"cmdExport", Qt::Key_Return, nullptr, "Exporting successful!"},
      {"cmdImport", Qt::Key_Enter, nullptr, "Importing successful!"},
      {"cmdBMPBrowse", Qt::Key_Return, "Select Bitmap Folder", ""},
      {"cmdAbout", Qt::Key_Return, "About Palimor", ""},
      {"txtSPRFile", Qt::Key_Return, nullptr, ""},
      {"txtBMPDir", Qt::Key_Enter, nullptr, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Focus);
    Window.ShowStatus("");
    opened.clear();
    closeDialog();
    QWidget* focus = Window.findChild<QWidget*>(row.Focus);
    focus->setFocus();
    QTest::keyClick(focus, row.Key, row.Key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCoreApplication::processEvents();  // the dialog's closing timer, when nothing opened
    EXPECT_EQ(opened, row.Opened ? QString(row.Opened) : QString());
    EXPECT_EQ(Status()->currentMessage(), row.Status);
    EXPECT_TRUE(Window.isVisible());
  }
  // A held key presses once: its repeats do nothing.
  Statuses.clear();
  Button("cmdExport")->setFocus();
  QTest::keyPress(Button("cmdExport"), Qt::Key_Return);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(Button("cmdExport"), &repeat);
  QTest::keyRelease(Button("cmdExport"), Qt::Key_Return);
  EXPECT_EQ(Statuses.count("Exporting successful!"), 1);

  Button("cmdExit")->setFocus();
  QTest::keyClick(Button("cmdExit"), Qt::Key_Return);
  EXPECT_FALSE(Window.isVisible());
}

// The sprite file and the bitmap folder of the last run come back at the next start, each
// when it still exists; a path the program is started with wins. The settings are a file
// in the tests' own folder, not the user's.
TEST_F(frmMainTest, RemembersTheLastPathsThatStillExist) {
  ProgramSettings().clear();
  EXPECT_NE(QFileInfo(ProgramSettings().fileName()).absolutePath(),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Palimor");
  const std::string sprite = Temp.Path("game/Units.spr");
  const std::string other = Temp.Path("game/Other.spr");
  WriteBytes(sprite, MakeSpriteBytes(1));
  WriteBytes(other, MakeSpriteBytes(1));
  fs::create_directory(Temp.Path("new"));
  // Relative texts are kept as the full paths they name.
  SetFields("game/Units.spr", "pics");
  Click("cmdExport");
  // Texts naming nothing when the window closes leave the paths kept before.
  SetFields("game/Gone.spr", "gone");
  Window.close();

  const auto started = [&](const QStringList& Paths, const char* Sprite, const char* Folder) {
    frmMain window(Boxes);
    window.RestoreRememberedPaths();
    window.OpenStartPaths(Paths);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.findChild<QLineEdit*>("txtSPRFile")->text(),
              *Sprite ? Q(Temp.Path(Sprite)) : QString());
    EXPECT_EQ(window.findChild<QLineEdit*>("txtBMPDir")->text(),
              *Folder ? Q(Temp.Path(Folder)) : QString());
    // A folder typed into the window that closes is kept, as it exists.
    window.findChild<QLineEdit*>("txtBMPDir")->setText(Q(Temp.Path("new")));
    window.close();
  };
  {
    SCOPED_TRACE("both");
    started({}, "game/Units.spr", "pics");
  }
  {
    SCOPED_TRACE("sprite file given");
    started({Q(other)}, "game/Other.spr", "new");
  }
  fs::remove(other);
  fs::current_path(Temp.Path());  // Windows keeps the working folder from being removed
  fs::remove(Temp.Path("new"));
  {
    SCOPED_TRACE("both gone");
    started({}, "", "");
  }
}

// Not a check of looks: it leaves frmMain.png in the build folder for a person to see.
TEST_F(frmMainTest, GrabsTheWindowIntoAPicture) {
  Field("txtSPRFile")->setText("/home/player/Test of Time/Original/Units.spr");
  Field("txtBMPDir")->setText("/home/player/Pictures/Units");
  Window.ShowStatus("Exporting sprite 7 of 72");
  const QPixmap picture = Window.grab();
  EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(353, 185));
  EXPECT_TRUE(picture.save(PALIMOR_GRAB_FOLDER "/frmMain.png"));
}

}  // namespace
}  // namespace palimor
