// The folder picker opened from the main window: it starts at the working folder, only an
// opened folder counts (a double-click, or the keys of the folder list), OK hands it to the
// bitmap folder field and Cancel leaves the field alone.
#include "app/frmBitmaps.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>
#include <functional>

#include "WindowTestSupport.h"
#include "app/QtSupport.h"
#include "app/frmMain.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

namespace fs = std::filesystem;
using test::FakeDialogs;
using test::TempFolder;

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

class frmBitmapsTest : public ::testing::Test {
 protected:
  frmBitmapsTest() { Window.show(); }
  ~frmBitmapsTest() override { fs::current_path(fs::temp_directory_path()); }

  QLineEdit* BitmapField() { return Window.findChild<QLineEdit*>("txtBMPDir"); }

  // Opens the picker with cmdBMPBrowse and runs Act on it while it is shown; Act ends by
  // closing it (OK, Cancel, Enter).
  void RunPicker(const std::function<void(frmBitmaps&)>& Act) {
    bool ran = false;
    QTimer::singleShot(0, &Window, [&] {
      auto* picker = Window.findChild<frmBitmaps*>();
      ASSERT_NE(picker, nullptr);
      ran = true;
      Act(*picker);
      if (picker->isVisible()) {
        ADD_FAILURE() << "the picker stayed open";
        picker->reject();
      }
    });
    QTest::mouseClick(Window.findChild<QPushButton*>("cmdBMPBrowse"), Qt::LeftButton);
    EXPECT_TRUE(ran);
  }

  static QTreeWidget* Tree(frmBitmaps& Picker) {
    return Picker.findChild<QTreeWidget*>("dirBitmaps");
  }
  static QString Shown(frmBitmaps& Picker) {
    return Picker.findChild<QLineEdit*>("txtFolder")->text();
  }
  static QTreeWidgetItem* Entry(frmBitmaps& Picker, const std::string& Path) {
    for (QTreeWidgetItemIterator it(Tree(Picker)); *it; ++it) {
      if ((*it)->data(0, Qt::UserRole).toString() == Q(Path)) return *it;
    }
    return nullptr;
  }
  enum class Clicks { Single, Double };
  static void ClickEntry(frmBitmaps& Picker, QTreeWidgetItem* Item, Clicks Count) {
    QTreeWidget* tree = Tree(Picker);
    const QPoint place = tree->visualItemRect(Item).center();
    // A double-click arrives as a click followed by the double-click event.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, place);
    if (Count == Clicks::Double) QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, place);
  }
  static void Press(frmBitmaps& Picker, const char* Button) {
    QTest::mouseClick(Picker.findChild<QPushButton*>(Button), Qt::LeftButton);
  }

  FakeDialogs Boxes;
  TempFolder Temp;
  frmMain Window{Boxes};
};

TEST_F(frmBitmapsTest, OkTakesTheOpenedFolderNotTheHighlightedOne) {
  const std::string pics = Temp.Path("pics");
  for (const char* name : {"pics", "pics/Alpha", "pics/Beta", "pics/Gamma"}) {
    fs::create_directory(Temp.Path(name));
  }
  BitmapField()->setText(Q(pics));

  // Starts at the working folder; a highlighted folder and Enter (OK, outside the folder
  // list) keep the open one.
  RunPicker([&](frmBitmaps& picker) {
    EXPECT_EQ(picker.windowTitle(), "Select Bitmap Folder");
    EXPECT_EQ(Shown(picker), Q(pics));
    QTreeWidgetItem* alpha = Entry(picker, Temp.Path("pics/Alpha"));
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(Entry(picker, Temp.Path("pics/Gamma")), nullptr);
    ClickEntry(picker, alpha, Clicks::Single);
    EXPECT_EQ(Tree(picker)->currentItem(), alpha);
    EXPECT_EQ(Shown(picker), Q(pics));
    QTest::keyClick(picker.findChild<QLineEdit*>("txtFolder"), Qt::Key_Return);
  });
  EXPECT_EQ(BitmapField()->text(), Q(pics));

  // A double-click opens a folder and makes it the working folder; OK hands it over.
  RunPicker([&](frmBitmaps& picker) {
    ClickEntry(picker, Entry(picker, Temp.Path("pics/Beta")), Clicks::Double);
    EXPECT_EQ(Shown(picker), Q(Temp.Path("pics/Beta")));
    EXPECT_EQ(fs::current_path(), test::Utf8Path(Temp.Path("pics/Beta")));
    EXPECT_EQ(Tree(picker)->currentItem(), Entry(picker, Temp.Path("pics/Beta")));
    Press(picker, "cmdOK");
  });
  EXPECT_EQ(BitmapField()->text(), Q(Temp.Path("pics/Beta")));

  // A folder removed after it was listed: the picker stays where it is and drops it.
  RunPicker([&](frmBitmaps& picker) {
    ClickEntry(picker, Entry(picker, pics), Clicks::Double);  // up, along the chain
    EXPECT_EQ(Shown(picker), Q(pics));
    QTreeWidgetItem* gamma = Entry(picker, Temp.Path("pics/Gamma"));
    ASSERT_NE(gamma, nullptr);
    fs::remove(Temp.Path("pics/Gamma"));
    ClickEntry(picker, gamma, Clicks::Double);
    EXPECT_EQ(Shown(picker), Q(pics));
    EXPECT_EQ(Entry(picker, Temp.Path("pics/Gamma")), nullptr);
    EXPECT_TRUE(picker.grab().save(PALIMOR_GRAB_FOLDER "/frmBitmaps.png"));
    // Cancel after browsing leaves the field as it was.
    Press(picker, "cmdCancel");
  });
  EXPECT_EQ(BitmapField()->text(), Q(Temp.Path("pics/Beta")));
}

TEST_F(frmBitmapsTest, KeysOfTheFolderListOpenFolders) {
  const std::string pics = Temp.Path("pics");
  for (const char* name : {"pics", "pics/Alpha", "pics/Alpha/Inner", "pics/Beta", "pics/.hidden"}) {
    fs::create_directory(Temp.Path(name));
  }
  BitmapField()->setText(Q(pics));
  RunPicker([&](frmBitmaps& picker) {
    QTreeWidget* tree = Tree(picker);
    EXPECT_EQ(Entry(picker, pics + "/.hidden"), nullptr);
    const struct {
      Qt::Key Key;
      const char* Opened;       // inside Temp, after the key
      const char* Highlighted;  // inside Temp, after the key
    } steps[] = {
        {Qt::Key_Down, "pics", "pics/Alpha"},  // the list's own keys move the highlight
        {Qt::Key_Return, "pics/Alpha", "pics/Alpha"},
        {Qt::Key_Down, "pics/Alpha", "pics/Alpha/Inner"},
        {Qt::Key_Right, "pics/Alpha/Inner", "pics/Alpha/Inner"},
        {Qt::Key_Left, "pics/Alpha", "pics/Alpha/Inner"},  // the folder left stays highlighted
        {Qt::Key_Backspace, "pics", "pics/Alpha"},
        {Qt::Key_Down, "pics", "pics/Beta"},
        {Qt::Key_Enter, "pics/Beta", "pics/Beta"},  // the keypad's Enter
        {Qt::Key_Up, "pics", "pics/Beta"},          // with Alt
        {Qt::Key_Return, "pics/Beta", "pics/Beta"},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(step.Opened) + " " + step.Highlighted);
      QTest::keyClick(tree, step.Key,
                      step.Key == Qt::Key_Enter ? Qt::KeypadModifier
                      : step.Key == Qt::Key_Up  ? Qt::AltModifier
                                                : Qt::NoModifier);
      EXPECT_TRUE(picker.isVisible());
      EXPECT_EQ(Shown(picker), Q(Temp.Path(step.Opened)));
      EXPECT_EQ(fs::current_path(), fs::path(Temp.Path(step.Opened)));
      EXPECT_EQ(tree->currentItem(), Entry(picker, Temp.Path(step.Highlighted)));
    }
    // Elsewhere Return presses the focused button, OK here.
    auto* ok = picker.findChild<QPushButton*>("cmdOK");
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Return);
  });
  EXPECT_EQ(BitmapField()->text(), Q(Temp.Path("pics/Beta")));

  // Tab from OK to Cancel, then Return: Cancel, whatever was opened meanwhile.
  RunPicker([&](frmBitmaps& picker) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    QTest::keyClick(Tree(picker), Qt::Key_Left);
    auto* ok = picker.findChild<QPushButton*>("cmdOK");
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), picker.findChild<QPushButton*>("cmdCancel"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(BitmapField()->text(), Q(Temp.Path("pics/Beta")));

  // Escape cancels, also from the folder list.
  RunPicker([&](frmBitmaps& picker) {
    QTest::keyClick(Tree(picker), Qt::Key_Left);
    QTest::keyClick(Tree(picker), Qt::Key_Escape);
  });
  EXPECT_EQ(BitmapField()->text(), Q(Temp.Path("pics/Beta")));
}

// Deep in the folder tree every name stays readable: the indentation of a level shrinks
// until the names fit beside it, and a name too wide even then scrolls sideways into view
// when it is highlighted. Looked at once the picker is shown and laid out.
TEST_F(frmBitmapsTest, DeepFoldersKeepEveryNameReadable) {
  std::string levels;
  for (int i = 1; i <= 17; ++i) levels += (i < 10 ? "/Level0" : "/Level") + std::to_string(i);
  const struct {
    const char* Name;
    std::string Folder;  // inside Temp, opened with two subfolders
    bool Narrower;       // whether the levels are indented less than usual
  } rows[] = {
      {"shallow", "pics", false},
      {"nineteen levels", levels.substr(1), true},
      {"the game's folder under wine",
       "home/player/.wine/drive_c/Program Files (x86)/Maker/Civilization II Test of "
       "Time/Original",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string folder = Temp.Path(row.Folder);
    fs::create_directories(test::Utf8Path(folder + "/Units"));
    fs::create_directories(test::Utf8Path(folder + "/Scenario"));
    BitmapField()->setText(Q(folder));
    RunPicker([&](frmBitmaps& picker) {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
      QCoreApplication::processEvents();
      QTreeWidget* tree = Tree(picker);
      EXPECT_EQ(tree->indentation() < Px(180), row.Narrower);
      EXPECT_GE(tree->indentation(), Px(60));
      const int room = tree->viewport()->width();
      // Each entry highlighted in turn, from the open folder down: its whole name in view.
      for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        SCOPED_TRACE(item->text(0).toStdString());
        tree->setCurrentItem(item);
        QCoreApplication::processEvents();
        const QRect place = tree->visualItemRect(item);
        const QSize needs = tree->sizeHintForIndex(tree->indexFromItem(item));
        EXPECT_GE(place.width(), needs.width());  // not cut short
        EXPECT_GE(place.left(), 0);
        EXPECT_TRUE(place.right() < room || place.left() == 0);
      }
      Press(picker, "cmdCancel");
    });
  }
}

// The folders in the order of the file managers: letters without regard to case, numbers
// by their value.
TEST_F(frmBitmapsTest, FoldersAreListedAsTheFileManagersListThem) {
  const char* names[] = {"Units10", "units2", "Units02b", "Units1",  "Beta",
                         "alpha",   "Units",  "Units9x",  "Units010"};
  for (const char* name : names)
    fs::create_directories(fs::path(Temp.Path(std::string("pics/") + name)));
  BitmapField()->setText(Q(Temp.Path("pics")));
  RunPicker([&](frmBitmaps& picker) {
    const QTreeWidgetItem* open = Tree(picker)->currentItem();
    ASSERT_NE(open, nullptr);
    QStringList listed;
    for (int i = 0; i < open->childCount(); ++i) listed.append(open->child(i)->text(0));
    EXPECT_EQ(listed, QStringList({"alpha", "Beta", "Units", "Units1", "units2", "Units02b",
                                   "Units9x", "Units010", "Units10"}));
    Press(picker, "cmdCancel");
  });
}

#ifdef _WIN32
// The drive list below the folder list: each drive's own current folder, its nearest
// existing parent when that is gone, and a drive that is not ready sets the list back
// without a message.
TEST_F(frmBitmapsTest, DriveListMovesToEachDrivesOwnFolder) {
  fs::create_directories(fs::path(Temp.Path("keep/gone")));
  ASSERT_EQ(SetWorkingFolder(Temp.Path("keep/gone")), 0);  // drive C keeps this folder
  BitmapField()->setText("Z:\\");
  fs::remove(fs::path(Temp.Path("keep/gone")));
  const std::optional<char> unready = test::UnreadyDrive();
  if (!unready && test::UnderWine()) ADD_FAILURE() << "no drive letter mapped to a missing folder";

  RunPicker([&](frmBitmaps& picker) {
    auto* drives = picker.findChild<QComboBox*>("drvBitmaps");
    auto* label = picker.findChild<QLabel*>("lblDrives");
    ASSERT_NE(drives, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "&Drives:");
    EXPECT_EQ(label->buddy(), drives);
    // Their places, widened as the picker is where its title needs more room.
    const int wider = picker.width() - Px(3255);
    EXPECT_GE(wider, 0);
    EXPECT_EQ(label->geometry(), TwipsRect(120, 3120, 2775, 255).adjusted(0, 0, wider, 0));
    EXPECT_EQ(drives->geometry(), TwipsRect(120, 3360, 2775, 315).adjusted(0, 0, wider, 0));
    EXPECT_EQ(Tree(picker)->geometry(), TwipsRect(120, 840, 2775, 2115).adjusted(0, 0, wider, 0));
    EXPECT_EQ(drives->currentText(), "Z:");
    const auto choose = [&](char Drive) {
      const int index = drives->findText(QString(QChar::fromLatin1(Drive)) + ":");
      ASSERT_GE(index, 0) << Drive;
      drives->setCurrentIndex(index);
      emit drives->activated(index);
    };

    choose('C');  // its folder is gone: its parent
    EXPECT_EQ(Shown(picker), Q(Temp.Path("keep")));
    EXPECT_EQ(fs::current_path(), fs::path(Temp.Path("keep")));
    EXPECT_EQ(drives->currentText(), "C:");
    choose('Z');
    EXPECT_EQ(Shown(picker), "Z:\\");
    EXPECT_EQ(fs::current_path(), fs::path("Z:\\"));
    if (unready) {
      choose(*unready);
      EXPECT_EQ(Shown(picker), "Z:\\");
      EXPECT_EQ(drives->currentText(), "Z:");
      EXPECT_EQ(fs::current_path(), fs::path("Z:\\"));
    }
    choose('C');  // back at the folder it was left at
    EXPECT_EQ(Shown(picker), Q(Temp.Path("keep")));
    Press(picker, "cmdOK");
  });
  EXPECT_EQ(BitmapField()->text(), Q(Temp.Path("keep")));
  EXPECT_TRUE(Boxes.Shown.isEmpty());
}
#endif

}  // namespace
}  // namespace palimor
