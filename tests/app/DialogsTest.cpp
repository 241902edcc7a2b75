// The real message boxes on the offscreen screen, looked at once shown and laid out: as
// wide as their lines up to 90 % of the screen, a longer line broken between words and a
// path only where it alone is wider, after a folder separator; nothing cut off. The default
// buttons of the window's questions that could lose a file. And the file dialog's set-up:
// the system's own on Windows, Qt's elsewhere.
#include "app/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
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

// What a shown box looked like once shown and laid out.
struct ShownBox {
  QStringList Lines;  // the lines of its text as shown
  bool Wraps = true;  // whether the label may wrap them further
  int WidestLine = 0;
  QSize LabelSize, LabelNeeds;
  int FrameWidth = 0;  // the box with its window frame
  int Around = 0;      // the box's width beside the label: icon, margins
};

ShownBox ShowWarningAndLook(const QString& Text) {
  ShownBox shown;
  bool looked = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    // Qt's box sized itself anew on later layout requests: what counts is what stays.
    QTest::qWait(300);
    const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    shown.Lines = label->text().split('\n');
    shown.Wraps = label->wordWrap();
    for (const QString& line : shown.Lines) {
      shown.WidestLine = std::max(shown.WidestLine, label->fontMetrics().horizontalAdvance(line));
    }
    shown.LabelSize = label->size();
    shown.LabelNeeds = label->sizeHint();
    shown.FrameWidth = box->frameGeometry().width();
    shown.Around = box->width() - label->width();
    looked = true;
    box->accept();
  });
  QtDialogs().ShowWarning(nullptr, Text);
  EXPECT_TRUE(looked);
  return shown;
}

// Where the lines of Shown were broken, as offsets into the text without its line feeds.
std::vector<qsizetype> Breaks(const QStringList& Lines) {
  std::vector<qsizetype> breaks;
  qsizetype at = 0;
  for (qsizetype i = 0; i + 1 < Lines.size(); ++i) breaks.push_back(at += Lines[i].size());
  return breaks;
}

// Folder names joined into a path of at most Width pixels in the boxes' font (at least
// one folder).
QString PathOfWidth(const QString& Folder, int Width) {
  const QFontMetrics metrics(QApplication::font("QMessageBox"));
  QString path = "/" + Folder;
  while (metrics.horizontalAdvance(path + "/" + Folder + "/Units.spr") <= Width) {
    path += "/" + Folder;
  }
  return path + "/Units.spr";
}

// As wide as the longest line needs up to 90 % of the screen's width; a path broken only
// when it alone is wider, and then after a folder separator; nothing cut off. At 2x too,
// where the screen is half as wide in the box's own pixels.
TEST(DialogsTest, BoxesAreAsWideAsTheirLinesUpTo90PercentOfTheScreen) {
  const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
  const int widest = screenWidth * 9 / 10;
  const QString tail = " caused an error (#70):";
  const QString deep = "Program Files (x86)";  // folder names with spaces
  // Two thirds of the widest box: beside the icon and the margins it fits.
  const QString fitting = PathOfWidth("Test of Time", widest * 2 / 3);
  const QString wide = PathOfWidth(deep, 2 * screenWidth);
  // Three paths each of about half the box, in one line of a list.
  const QStringList listed = {PathOfWidth("mods", widest / 2) + ".png",
                              PathOfWidth("units", widest / 2) + ".png",
                              PathOfWidth("mods", widest / 3) + ".jpg"};
  const QString list = "These files were not imported because they are not BMP files: ";
  enum class Expect { Whole, PathAfterSeparators, NameAnywhere, ListItemsWhole };
  const struct {
    const char* Name;
    QString FirstLine;
    Expect Breaks;
  } rows[] = {
      // Wider than Qt's own box (half the screen), within 90 %: one line.
      {"first line within the screen", fitting, Expect::Whole},
      {"path wider than the screen", wide + tail, Expect::PathAfterSeparators},
      {"one name wider than the screen", "/" + QString(300, 'x') + "/Units.spr" + tail,
       Expect::NameAnywhere},
      {"list of paths", list + listed.join(", "), Expect::ListItemsWhole},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const ShownBox shown = ShowWarningAndLook(row.FirstLine + "\nPermission denied");
    // Nothing lost, nothing wrapped or cut off further, and the box within 90 %.
    EXPECT_EQ(shown.Lines.join(QString()), row.FirstLine + "Permission denied");
    EXPECT_FALSE(shown.Wraps);
    EXPECT_LE(shown.WidestLine, shown.LabelSize.width());
    EXPECT_GE(shown.LabelSize.height(), shown.LabelNeeds.height());
    EXPECT_LE(shown.FrameWidth, widest);
    EXPECT_EQ(shown.Lines.last(), "Permission denied");
    // As wide as needed: the widest line and what is beside it, or the text's full width.
    const QStringList firstLines = shown.Lines.mid(0, shown.Lines.size() - 1);
    const std::vector<qsizetype> breaks = Breaks(firstLines);
    switch (row.Breaks) {
      case Expect::Whole:
        EXPECT_EQ(firstLines, QStringList(row.FirstLine));
        break;
      case Expect::PathAfterSeparators:
        ASSERT_GT(breaks.size(), 1u);
        // As wide as the screen lets it be.
        EXPECT_GT(shown.WidestLine + shown.Around, widest * 3 / 4);
        for (const qsizetype at : breaks) {
          if (at < wide.size()) {
            EXPECT_EQ(wide[at - 1], '/') << at;
          }
        }
        break;
      case Expect::NameAnywhere:
        ASSERT_GT(firstLines.size(), 2);
        EXPECT_EQ(firstLines.first(), "/");
        EXPECT_EQ(firstLines[1], QString(firstLines[1].size(), 'x'));  // broken anywhere
        break;
      case Expect::ListItemsWhole:
        ASSERT_FALSE(breaks.empty());
        for (const QString& path : listed) {
          const qsizetype start = row.FirstLine.indexOf(path);
          for (const qsizetype at : breaks) {
            EXPECT_FALSE(at > start && at < start + path.size()) << path.toStdString();
          }
        }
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
