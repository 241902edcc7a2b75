// The real message boxes on the offscreen screen: each line of the text whole up to the
// width of the screen, a longer one broken after a folder separator, nothing cut off; the
// default buttons of the window's questions that could lose a file. And the file dialog's
// set-up: the system's own on Windows, Qt's elsewhere.
#include "app/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "app/frmMain.h"
#include "support/FileTimes.h"
#include "support/Sprites.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

// What a shown box looked like.
struct ShownBox {
  QStringList Lines;  // the lines of its text as shown
  QSize LabelSize, LabelNeeds, BoxSize;
  int LabelLineWidth = 0;  // the widest shown line
};

ShownBox ShowWarningAndLook(const QString& Text) {
  ShownBox shown;
  bool looked = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    shown.Lines = label->text().split('\n');
    for (const QString& line : shown.Lines) {
      shown.LabelLineWidth =
          std::max(shown.LabelLineWidth, label->fontMetrics().horizontalAdvance(line));
    }
    shown.LabelSize = label->size();
    shown.LabelNeeds = label->sizeHint();
    shown.BoxSize = box->size();
    looked = true;
    box->accept();
  });
  QtDialogs().ShowWarning(nullptr, Text);
  EXPECT_TRUE(looked);
  return shown;
}

TEST(DialogsTest, ReportLinesStayWholeUpToTheScreenWidth) {
  const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
  const QString tail = " caused an error (#70):\nPermission denied";
  enum class Breaks { None, AfterSeparators, Anywhere };
  const struct {
    const char* Name;
    QString Text;
    Breaks Expected;
  } rows[] = {
      // About 480 pixels: Qt's own box breaks it before "(#70):".
      {"first line within the screen",
#ifdef _WIN32
       // Wine's fonts are wider than those of Linux's offscreen platform.
       "C:\\Games\\ToT\\Units-007.img.bmp" + tail,
#else
       "/home/player/Games/Civilization II Test of Time/Original/Units-007.img.bmp" + tail,
#endif
       Breaks::None},
      {"path wider than the screen", QString("/Folder").repeated(80) + "/Units.spr" + tail,
       Breaks::AfterSeparators},
      {"one name wider than the screen", "/" + QString(300, 'x') + "/Units.spr" + tail,
       Breaks::Anywhere},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const ShownBox shown = ShowWarningAndLook(row.Text);
    // Nothing lost, nothing cut off, and the box on the screen.
    EXPECT_EQ(shown.Lines.join(QString()), QString(row.Text).remove('\n'));
    EXPECT_LE(shown.LabelLineWidth, shown.LabelSize.width());
    EXPECT_GE(shown.LabelSize.height(), shown.LabelNeeds.height());
    EXPECT_LE(shown.BoxSize.width(), screenWidth);
    EXPECT_EQ(shown.Lines.last(), "Permission denied");
    const QStringList firstLines = shown.Lines.mid(0, shown.Lines.size() - 1);
    switch (row.Expected) {
      case Breaks::None:
        EXPECT_EQ(firstLines, QStringList(row.Text.section('\n', 0, 0)));
        break;
      case Breaks::AfterSeparators:
        ASSERT_GT(firstLines.size(), 1);
        for (const QString& line : firstLines.mid(0, firstLines.size() - 1)) {
          EXPECT_TRUE(line.endsWith('/')) << line.toStdString();
        }
        break;
      case Breaks::Anywhere:
        ASSERT_GT(firstLines.size(), 2);
        EXPECT_EQ(firstLines.first(), "/");
        EXPECT_TRUE(firstLines.last().endsWith(tail.section('\n', 0, 0)));
        break;
    }
  }
}

// Runs Answer on the next message box once it is shown, from the event loop of its exec
// (commands yield to the event loop before they ask, so the box is waited for).
void WhenABoxIsShown(std::function<void(QMessageBox&)> Answer) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, Answer = std::move(Answer)] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    poll->stop();
    poll->deleteLater();
    Answer(*box);
  });
  poll->start(5);
}

// The questions whose answer can lose a file, asked by the window in real boxes: Return
// alone gives the answer that loses nothing, No before the export replaces an edited
// bitmap and Cancel at the backup question, and the backup question says what No does.
TEST(DialogsTest, ReturnAloneLosesNoFile) {
  namespace fs = std::filesystem;
  test::TempFolder temp;
  fs::current_path(temp.Path());
  const std::string sprite = temp.Path("Units.spr"), pics = temp.Path("pics");
  test::WriteBytes(sprite, test::MakeSpriteBytes(2));
  test::SetModifiedEarlier(sprite, std::chrono::hours(1));
  fs::create_directory(pics);
  QtDialogs boxes;
  frmMain window(boxes);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.findChild<QLineEdit*>("txtSPRFile")->setText(QString::fromStdString(sprite));
  window.findChild<QLineEdit*>("txtBMPDir")->setText(QString::fromStdString(pics));
  const auto click = [&](const char* Name) {
    QTest::mouseClick(window.findChild<QPushButton*>(Name), Qt::LeftButton);
  };
  const auto status = [&] {
    return window.findChild<QStatusBar*>("staProgress")->currentMessage();
  };
  click("cmdExport");
  ASSERT_EQ(status(), "Exporting successful!");
  const std::string image = pics + "/Units-001.img.bmp";
  std::vector<std::uint8_t> edited = test::ReadBytes(image);
  edited.at(54) ^= 0xFF;
  test::WriteBytes(image, edited);
  const std::vector<std::uint8_t> backup{1, 2, 3}, original = test::ReadBytes(sprite);
  test::WriteBytes(sprite + ".bak", backup);
  test::SetModified(sprite + ".bak", test::WinterMoment);

  const struct {
    const char* Button;
    QString Question;
    QMessageBox::StandardButton Default;
    const char* Status;
  } rows[] = {
      {"cmdExport",
       QString::fromStdString("1 bitmaps in " + pics +
                              " differ from this sprite file's frames (edited?). Replace "
                              "them?\nUnits-001.img.bmp"),
       QMessageBox::No, "Exporting aborted!"},
      {"cmdImport",
       QString::fromStdString(sprite + ".bak (saved " + test::LocalMinuteText(test::WinterMoment) +
                              ") already exists. Overwrite existing backup?\n"
                              "No: import without keeping the current file"),
       QMessageBox::Cancel, "Importing aborted!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Button);
    QString shown;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    WhenABoxIsShown([&](QMessageBox& Box) {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&Box));
      QCoreApplication::processEvents();
      shown = Box.text();
      defaultButton = Box.standardButton(Box.defaultButton());
      QWidget* focused = QApplication::focusWidget();
      QTest::keyClick(focused != nullptr && Box.isAncestorOf(focused) ? focused : &Box,
                      Qt::Key_Return);
    });
    click(row.Button);
    // The box may break a long line; each of the question's lines ends a shown one.
    EXPECT_EQ(QString(shown).remove('\n'), QString(row.Question).remove('\n'));
    EXPECT_TRUE(shown.endsWith('\n' + row.Question.section('\n', -1))) << shown.toStdString();
    EXPECT_EQ(defaultButton, row.Default);
    EXPECT_EQ(status(), row.Status);
    EXPECT_EQ(test::ReadBytes(image), edited);
    EXPECT_EQ(test::ReadBytes(sprite), original);
    EXPECT_EQ(test::ReadBytes(sprite + ".bak"), backup);
  }
  fs::current_path(fs::temp_directory_path());
}

// The system's dialog cannot be shown here (the offscreen platform has none); what it is
// given can be looked at.
TEST(DialogsTest, FileDialogIsTheSystemsOnWindowsAndQtsElsewhere) {
  const QStringList filters = {"All Files (*)", "Sprite files (*.spr)"};
  QFileDialog dialog;
  SetUpFileDialog(dialog, filters, filters[1], "spr");
#ifdef _WIN32
  EXPECT_FALSE(dialog.testOption(QFileDialog::DontUseNativeDialog));
#else
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
#endif
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog.nameFilters(), filters);
  EXPECT_EQ(dialog.selectedNameFilter(), filters[1]);
  EXPECT_EQ(dialog.defaultSuffix(), "spr");
}

}  // namespace
}  // namespace palimor
