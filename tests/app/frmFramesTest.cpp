// The frames window on real files exported by palimor-cli: its thumbnails and its large view
// grabbed and compared pixel for pixel with the exported bitmaps (read here from their bytes),
// the zoom, the keys of the grid, the plan's marks and "after import", the refresh after a
// change on disk, a damaged sprite file, the decoding off the GUI thread, and the main
// window's Frames... button beside Export and Import.
#include "app/frmFrames.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "WindowTestSupport.h"
#include "app/FrameGrid.h"
#include "app/FramePictures.h"
#include "app/FrameStore.h"
#include "app/FrameView.h"
#include "app/QtSupport.h"
#include "app/frmMain.h"
#include "commands/Commands.h"
#include "support/PngPictures.h"
#include "support/RecordingFrontEnd.h"
#include "support/Sprites.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using test::MakeFrame;
using test::MakePictures;
using test::ReadBytes;
using test::RecordingFrontEnd;
using test::TempFolder;
using test::WriteBytes;

// Lets the event loop run until Ready holds, for at most ten seconds (a slow machine, wine).
bool WaitFor(const std::function<bool()>& Ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QTest::qWait(5);
  }
  return true;
}

// A sprite file of small frames (MakeFrame 0 to Small - 1), then one of 420 x 420 whose
// bitmaps take two pieces of the decoder, a diagonal of pixels over the key colour.
std::vector<std::uint8_t> MakeSpriteWithLargeFrame(int Small) {
  SpriteFile file = test::MakeSprite(Small);
  const ImageMaskPair large = MakePictures(420, 420, 5);
  file.Frames.push_back(EncodePictures(large.Image, &large.Mask));
  file.Header.FrameDataStart = 12 + 4 * (Small + 2);
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  return SerializeSpriteFile(file);
}

// One exported pair, read from the bytes of its files: a 54-byte header, then rows of Width
// Blue, Green, Red triples padded to 4 bytes, the bottom row first.
struct ExportedPair {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Image, Mask;

  static ExportedPair Read(const std::string& Stem) {
    ExportedPair pair;
    pair.Image = ReadBytes(Stem + ".img.bmp");
    pair.Mask = ReadBytes(Stem + ".msk.bmp");
    const auto int32At = [&](std::size_t At) {
      return static_cast<int>(pair.Image.at(At) | pair.Image.at(At + 1) << 8 |
                              pair.Image.at(At + 2) << 16 | pair.Image.at(At + 3) << 24);
    };
    pair.Width = int32At(18);
    pair.Height = int32At(22);
    return pair;
  }
  const std::uint8_t* At(const std::vector<std::uint8_t>& Bytes, int X, int Y) const {
    const std::size_t stride = (3 * static_cast<std::size_t>(Width) + 3) / 4 * 4;
    return &Bytes.at(54 + static_cast<std::size_t>(Height - 1 - Y) * stride + 3 * X);
  }
  QRgb Colour(int X, int Y) const {
    const std::uint8_t* p = At(Image, X, Y);
    return qRgb(p[2], p[1], p[0]);
  }
  bool Flagged(int X, int Y) const { return At(Mask, X, Y)[0] != 0; }
  // The key colour over a black mask: the import takes the position as holding no pixel.
  bool Empty(int X, int Y) const {
    return (Colour(X, Y) & 0xF8F8F8) == (qRgb(255, 0, 255) & 0xF8F8F8) && !Flagged(X, Y);
  }
  QSize Size() const { return QSize(Width, Height); }
};

// The frame positions at which the grabbed Picture, at Place (in the widget's pixels; the
// grab may hold more, at 2x), does not show Pair as the window shows it: each position Zoom
// pixels wide, in Mode, positions without a pixel over the checkerboard of Square pixels that
// starts at Place's corner. The first of them comes with what was shown and expected.
using Positions = std::vector<std::pair<int, int>>;
Positions Differences(const QPixmap& Grab, QPoint Place, int Zoom, const ExportedPair& Pair,
                      ShowMode Mode, int Square) {
  const QImage picture = Grab.toImage();
  const qreal ratio = Grab.devicePixelRatio();
  Positions differ;
  const int width = static_cast<int>(Pair.Width * Zoom * ratio);
  const int height = static_cast<int>(Pair.Height * Zoom * ratio);
  for (int Y = 0; Y < height; ++Y) {
    for (int X = 0; X < width; ++X) {
      const int lx = static_cast<int>(X / ratio);
      const int ly = static_cast<int>(Y / ratio);
      const int x = lx / Zoom;
      const int y = ly / Zoom;
      QRgb expected;
      if (Mode == ShowMode::Mask) {
        expected = Pair.Flagged(x, y) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
      } else if (Pair.Empty(x, y)) {
        expected = (lx / Square + ly / Square) % 2 == 0 ? CheckerLight : CheckerDark;
      } else {
        expected = Pair.Colour(x, y);
      }
      const QPoint at(static_cast<int>(Place.x() * ratio) + X,
                      static_cast<int>(Place.y() * ratio) + Y);
      const QRgb shown = picture.pixel(at) | 0xFF000000;
      if (shown == expected ||
          std::find(differ.begin(), differ.end(), std::pair{x, y}) != differ.end()) {
        continue;
      }
      if (differ.empty()) {
        std::cout << "first difference at " << x << ", " << y << " (pixel " << X << ", " << Y
                  << "): shown " << std::hex << shown << ", exported " << expected << std::dec
                  << "\n";
      }
      differ.emplace_back(x, y);
    }
  }
  return differ;
}

class frmFramesTest : public ::testing::Test {
 protected:
  frmFramesTest() { Window.resize(900, 600); }

  // Writes Bytes as Temp/Units.spr and exports it into Temp/pics, by the export command
  // itself: the window is the subject here, not a second process.
  void MakeExported(const std::vector<std::uint8_t>& Bytes) {
    WriteBytes(Sprite, Bytes);
    RecordingFrontEnd frontEnd;
    ASSERT_EQ(RunExport(Sprite, Pics, frontEnd), CommandOutcome::Succeeded)
        << testing::PrintToString(frontEnd.Reports);
  }
  std::string Stem(int Frame) const {
    return Temp.Path("pics/Units-" +
                     QStringLiteral("%1").arg(Frame, 3, 10, QLatin1Char('0')).toStdString());
  }
  // Opens the window (Folder: with the bitmap folder) and waits until it has decoded every
  // thumbnail in and near the view, the selected frame and, with the folder, the plan and the
  // picture after it.
  void OpenAndSettle(bool Folder) {
    Window.Open(Sprite, Folder ? Pics : std::string());
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    Settle();
  }
  void Settle() {
    const FrameStore& frames = Window.Frames();
    ASSERT_TRUE(WaitFor([&] {
      return frames.FrameCount() > 0 && frames.ViewDecoded() && frames.NearDecoded() &&
             frames.PictureReady() && frames.AfterReady() && !frames.Planning();
    }));
    QApplication::processEvents();
  }
  void Select(int Frame) {
    Grid()->SelectFrame(Frame);
    ASSERT_TRUE(WaitFor([&] { return Window.Frames().PictureShown() == Frame; }));
    Settle();
  }
  void SetZoom(int Zoom) {
    while (Window.Zoom() > Zoom) QTest::keyClick(Grid(), Qt::Key_Minus);
    while (Window.Zoom() < Zoom) QTest::keyClick(Grid(), Qt::Key_Plus);
  }
  FrameGrid* Grid() { return Window.findChild<FrameGrid*>("lstFrames"); }
  FrameView* View(const char* Name) { return Window.findChild<FrameView*>(Name); }
  QLabel* Label(const char* Name) { return Window.findChild<QLabel*>(Name); }
  QToolButton* Tool(const char* Name) { return Window.findChild<QToolButton*>(Name); }
  int Mark(int Frame) {
    return Grid()->Model().index(Frame).data(FrameGridModel::MarkRole).toInt();
  }

  TempFolder Temp;
  const std::string Sprite = Temp.Path("Units.spr");
  const std::string Pics = Temp.Path("pics");
  frmFrames Window;
};

TEST_F(frmFramesTest, ThumbnailsAndTheViewAtOneShowTheExportedPixels) {
  constexpr int Small = 9;
  MakeExported(MakeSpriteWithLargeFrame(Small));
  OpenAndSettle(false);
  ASSERT_EQ(Window.Frames().FrameCount(), Small + 1);

  const QPixmap grid = Grid()->viewport()->grab();
  for (int frame = 0; frame < Small; ++frame) {
    SCOPED_TRACE(frame);
    const ExportedPair pair = ExportedPair::Read(Stem(frame));
    const QRect place = Grid()->ThumbnailRect(frame);
    ASSERT_EQ(place.size(), pair.Size());
    EXPECT_EQ(Differences(grid, place.topLeft(), 1, pair, ShowMode::Image, ThumbnailSquare),
              Positions());
  }
  // The large frame's thumbnail is scaled down to fit, keeping its proportions.
  EXPECT_EQ(Grid()->ThumbnailRect(Small).size(), QSize(ThumbnailSide, ThumbnailSide));

  SetZoom(1);
  Tool("cmdZoomFit")->setChecked(false);
  for (const int frame : {0, 4, Small}) {
    SCOPED_TRACE(frame);
    Select(frame);
    const ExportedPair pair = ExportedPair::Read(Stem(frame));
    FrameView* view = View("picNow");
    ASSERT_EQ(view->size(), pair.Size());
    EXPECT_EQ(Differences(view->grab(), QPoint(0, 0), 1, pair, ShowMode::Image, ViewSquare),
              Positions());
    Window.findChild<QComboBox*>("cboShow")->setCurrentIndex(static_cast<int>(ShowMode::Mask));
    EXPECT_EQ(Differences(view->grab(), QPoint(0, 0), 1, pair, ShowMode::Mask, ViewSquare),
              Positions());
    Window.findChild<QComboBox*>("cboShow")->setCurrentIndex(static_cast<int>(ShowMode::Image));
  }
}

TEST_F(frmFramesTest, DecodingRunsOffTheGuiThread) {
  MakeExported(test::MakeSpriteBytes(40));
  OpenAndSettle(true);
  const std::thread::id worker = Window.Frames().LastDecodeThread();
  EXPECT_NE(worker, std::thread::id());
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST_F(frmFramesTest, ZoomsByKeysWheelAndFitNearestNeighbour) {
  MakeExported(test::MakeSpriteBytes(3));
  OpenAndSettle(false);
  Select(2);
  FrameView* view = View("picNow");
  const ExportedPair pair = ExportedPair::Read(Stem(2));

  // "fit": the largest zoom at which the frame fits its view.
  const QSize room = Window.findChild<QScrollArea*>("scrNow")->contentsRect().size();
  const int fit = std::min({MaxZoom, room.width() / pair.Width, room.height() / pair.Height});
  EXPECT_EQ(Window.Zoom(), fit);
  EXPECT_TRUE(Tool("cmdZoomFit")->isChecked());

  const struct {
    const char* Step;
    std::function<void()> Act;
    int Zoom;
  } steps[] = {
      {"- to 1", [&] { SetZoom(1); }, 1},
      {"- stays at 1", [&] { QTest::keyClick(Grid(), Qt::Key_Minus); }, 1},
      {"+", [&] { QTest::keyClick(Grid(), Qt::Key_Plus); }, 2},
      {"= is +", [&] { QTest::keyClick(Grid(), Qt::Key_Equal); }, 3},
      {"button +", [&] { Tool("cmdZoomIn")->click(); }, 4},
      {"button -", [&] { Tool("cmdZoomOut")->click(); }, 3},
      {"Ctrl+wheel up",
       [&] {
         QWheelEvent wheel(QPointF(1, 1), view->mapToGlobal(QPointF(1, 1)), QPoint(),
                           QPoint(0, 2 * 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                           false);
         QApplication::sendEvent(view, &wheel);
       },
       5},
      {"wheel alone scrolls",
       [&] {
         QWheelEvent wheel(QPointF(1, 1), view->mapToGlobal(QPointF(1, 1)), QPoint(),
                           QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(view, &wheel);
       },
       5},
      {"+ to 16", [&] { SetZoom(16); }, 16},
      {"+ stays at 16", [&] { QTest::keyClick(Grid(), Qt::Key_Plus); }, 16},
      {"fit again", [&] { Tool("cmdZoomFit")->click(); }, fit},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Step);
    step.Act();
    EXPECT_EQ(Window.Zoom(), step.Zoom);
    EXPECT_EQ(view->size(), pair.Size() * step.Zoom);
    EXPECT_EQ(Label("lblZoom")->text(), QStringLiteral("%1x").arg(step.Zoom));
  }
  EXPECT_TRUE(Tool("cmdZoomFit")->isChecked());
  // Each position a square of Zoom pixels in its own colour.
  SetZoom(5);
  EXPECT_FALSE(Tool("cmdZoomFit")->isChecked());
  EXPECT_EQ(Differences(view->grab(), QPoint(0, 0), 5, pair, ShowMode::Image, ViewSquare),
            Positions());
}

TEST_F(frmFramesTest, PointerLineGivesPositionColourAndFlag) {
  MakeExported(test::MakeSpriteBytes(3));
  OpenAndSettle(false);
  Select(0);
  SetZoom(4);
  const ExportedPair pair = ExportedPair::Read(Stem(0));
  FrameView* view = View("picNow");
  int pixels = 0;
  for (int y = 0; y < pair.Height; ++y) {
    for (int x = 0; x < pair.Width; ++x) {
      SCOPED_TRACE(testing::Message() << x << ", " << y);
      const QPointF point(4 * x + 2, 4 * y + 1);
      QMouseEvent move(QEvent::MouseMove, point, view->mapToGlobal(point), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(view, &move);
      QString expected = QStringLiteral("x %1, y %2: ").arg(x).arg(y);
      if (pair.Empty(x, y)) {
        expected += QStringLiteral("no pixel");
      } else {
        ++pixels;
        const QRgb colour = pair.Colour(x, y);
        expected += QStringLiteral("red %1, green %2, blue %3, flag %4")
                        .arg(qRed(colour) >> 3)
                        .arg(qGreen(colour) >> 3)
                        .arg(qBlue(colour) >> 3)
                        .arg(pair.Flagged(x, y) ? "on" : "off");
      }
      EXPECT_EQ(Label("lblPointer")->text(), expected);
    }
  }
  EXPECT_GT(pixels, 0);
}

TEST_F(frmFramesTest, KeysMoveTheSelectionAndTypedNumbersGoToTheFrame) {
  constexpr int Count = 150;
  MakeExported(test::MakeSpriteBytes(Count));
  OpenAndSettle(false);
  FrameGrid* grid = Grid();
  grid->setFocus();
  int columns = 1;
  while (grid->visualRect(grid->Model().index(columns)).top() ==
         grid->visualRect(grid->Model().index(0)).top()) {
    ++columns;
  }
  ASSERT_GT(columns, 1);
  const auto [first, last] = grid->FramesInView();
  ASSERT_EQ(first, 0);
  ASSERT_LT(last, Count - 1);

  const struct {
    const char* Keys;
    std::function<void()> Press;
    int Frame;
  } steps[] = {
      {"Right", [&] { QTest::keyClick(grid, Qt::Key_Right); }, 1},
      {"Down", [&] { QTest::keyClick(grid, Qt::Key_Down); }, 1 + columns},
      {"Left", [&] { QTest::keyClick(grid, Qt::Key_Left); }, columns},
      {"Up", [&] { QTest::keyClick(grid, Qt::Key_Up); }, 0},
      {"End", [&] { QTest::keyClick(grid, Qt::Key_End); }, Count - 1},
      {"Home", [&] { QTest::keyClick(grid, Qt::Key_Home); }, 0},
      {"1 2 7", [&] { QTest::keyClicks(grid, "127"); }, 127},
      {"0 0 7", [&] { QTest::keyClicks(grid, "007"); }, 7},
      // "1", "15", then "150" beyond the last frame, which leaves the selection at 15.
      {"1 5 0", [&] { QTest::keyClicks(grid, "150"); }, 15},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Keys);
    // Typed digits count as one number only in quick succession.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    step.Press();
    EXPECT_EQ(grid->SelectedFrame(), step.Frame);
  }
  // Page Down and Up move by rows; the frame selected comes into view, and the large view
  // follows the selection.
  QTest::keyClick(grid, Qt::Key_Home);
  QTest::keyClick(grid, Qt::Key_PageDown);
  const int paged = grid->SelectedFrame();
  EXPECT_GE(paged, columns);
  EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualRect(grid->Model().index(paged))));
  QTest::keyClick(grid, Qt::Key_PageUp);
  EXPECT_LT(grid->SelectedFrame(), paged);
  EXPECT_TRUE(WaitFor([&] { return Window.Frames().PictureShown() == grid->SelectedFrame(); }));
}

TEST_F(frmFramesTest, PlanMarksTheFramesThatWouldChangeAndTheRefusedFiles) {
  MakeExported(test::MakeSpriteBytes(6));
  // Frames 1 and 2: their bottom left position, magenta before, painted black (a pixel
  // more); frame 2's pair then saved as PNG pictures in place of its bitmaps.
  for (const int frame : {1, 2}) {
    std::vector<std::uint8_t> image = ReadBytes(Stem(frame) + ".img.bmp");
    image.at(54) = image.at(55) = image.at(56) = 0;
    WriteBytes(Stem(frame) + ".img.bmp", image);
  }
  const ExportedPair editedPng = ExportedPair::Read(Stem(2));
  test::ReplaceByPng(Stem(2) + ".img.bmp");
  test::ReplaceByPng(Stem(2) + ".msk.bmp");
  // Frame 4: its image cut short, which the import refuses.
  std::vector<std::uint8_t> cut = ReadBytes(Stem(4) + ".img.bmp");
  cut.resize(40);
  WriteBytes(Stem(4) + ".img.bmp", cut);
  OpenAndSettle(true);

  EXPECT_EQ(Label("lblPlan")->text(), "2 frames would change, 1 file refused");
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    const FrameMark mark = frame == 1 || frame == 2 ? FrameMark::Replaced
                           : frame == 4             ? FrameMark::Refused
                                                    : FrameMark::None;
    EXPECT_EQ(Mark(frame), static_cast<int>(mark));
  }
  // The refusal as the import reports it, with the reader's reason after the standard text.
  const QString refusal = QString::fromStdString(Stem(4) + ".img.bmp") +
                          " caused an error (#513):\nInvalid bitmap file: ";
  const QString tip = Grid()->Model().index(4).data(Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.contains(refusal)) << tip.toStdString();
  // The marks are drawn around the thumbnails, which stay as they are.
  const QImage grid = Grid()->viewport()->grab().toImage();
  const qreal ratio = Grid()->viewport()->devicePixelRatioF();
  const auto pixelBeside = [&](int Frame) {
    const QRect place = Grid()->ThumbnailRect(Frame);
    return grid.pixel(QPoint(static_cast<int>((place.left() - 1) * ratio),
                             static_cast<int>(place.top() * ratio))) |
           0xFF000000;
  };
  EXPECT_EQ(pixelBeside(1), qRgb(255, 140, 0));
  EXPECT_EQ(pixelBeside(4), qRgb(220, 0, 0));
  // The thumbnail shows the sprite file's frame: all but the position painted in the bitmap.
  EXPECT_EQ(Differences(Grid()->viewport()->grab(), Grid()->ThumbnailRect(1).topLeft(), 1,
                        ExportedPair::Read(Stem(1)), ShowMode::Image, ThumbnailSquare),
            Positions({{0, 2}}));

  // "now" and "after import" side by side: the sprite file's frame and the edited pictures,
  // bitmaps for frame 1, PNG pictures for frame 2.
  Tool("cmdZoomFit")->setChecked(false);
  SetZoom(1);
  const ExportedPair editedBitmaps = ExportedPair::Read(Stem(1));
  for (const auto& [frame, edited] : {std::pair{1, &editedBitmaps}, std::pair{2, &editedPng}}) {
    SCOPED_TRACE(frame);
    Select(frame);
    EXPECT_EQ(Label("lblNow")->text(), "now");
    EXPECT_EQ(Label("lblAfter")->text(), "after import");
    EXPECT_TRUE(View("picAfter")->isVisible());
    EXPECT_EQ(Label("lblFrame")->text(),
              QStringLiteral("Frame 00%1, %2 x %3: the import changes 1 pixel")
                  .arg(frame)
                  .arg(edited->Width)
                  .arg(edited->Height));
    EXPECT_EQ(Differences(View("picAfter")->grab(), QPoint(0, 0), 1, *edited, ShowMode::Image,
                          ViewSquare),
              Positions());
    EXPECT_EQ(
        Differences(View("picNow")->grab(), QPoint(0, 0), 1, *edited, ShowMode::Image, ViewSquare),
        Positions({{0, edited->Height - 1}}));
  }
  // A refused frame: nothing after the import but the refusal.
  Select(4);
  EXPECT_EQ(Label("lblFrame")->text(), "Frame 004, 3 x 3: the import refuses its bitmaps");
  EXPECT_TRUE(View("picAfter")->PictureSize().isEmpty());
}

TEST_F(frmFramesTest, RefreshesAfterChangesOnDiskKeepingTheSelectionAndThePlace) {
  constexpr int Count = 300;
  MakeExported(test::MakeSpriteBytes(Count));
  OpenAndSettle(true);
  EXPECT_EQ(Label("lblPlan")->text(), "0 frames would change");
  Select(250);
  QScrollBar* scroll = Grid()->verticalScrollBar();
  const int place = scroll->value();
  ASSERT_GT(place, 0);

  // A paint program saves a bitmap in place.
  std::vector<std::uint8_t> image = ReadBytes(Stem(250) + ".img.bmp");
  image.at(54) = image.at(55) = image.at(56) = 0;
  WriteBytes(Stem(250) + ".img.bmp", image);
  ASSERT_TRUE(WaitFor([&] { return Label("lblPlan")->text() == "1 frame would change"; }));
  EXPECT_EQ(Mark(250), static_cast<int>(FrameMark::Replaced));

  // The import puts a new sprite file in place of the old one, by a rename: the window reads
  // it and plans again; then a second change, to the new file, is seen too.
  RecordingFrontEnd frontEnd;
  ASSERT_EQ(RunImport(Sprite, Pics, frontEnd), CommandOutcome::Succeeded)
      << testing::PrintToString(frontEnd.Reports);
  ASSERT_TRUE(WaitFor([&] { return Label("lblPlan")->text() == "0 frames would change"; }));
  Settle();
  EXPECT_EQ(Mark(250), static_cast<int>(FrameMark::None));
  const ExportedPair edited = ExportedPair::Read(Stem(250));
  EXPECT_EQ(Differences(Grid()->viewport()->grab(), Grid()->ThumbnailRect(250).topLeft(), 1, edited,
                        ShowMode::Image, ThumbnailSquare),
            Positions());
  EXPECT_EQ(Grid()->SelectedFrame(), 250);
  EXPECT_EQ(scroll->value(), place);

  WriteBytes(Sprite, test::MakeSpriteBytes(Count - 100));
  ASSERT_TRUE(WaitFor([&] { return Window.Frames().FrameCount() == Count - 100; }));
  Settle();
  EXPECT_EQ(Grid()->Model().rowCount(), Count - 100);
}

// The store holds the thumbnails in view and a screen's worth above and below: a page's scroll
// shows decoded thumbnails at once, the others are dropped and decoded again on the way back,
// to the same pixels, and the selected frame keeps its picture meanwhile.
TEST_F(frmFramesTest, ScrollingAwayAndBackShowsTheSameThumbnailsHoldingOnlyThoseNearTheView) {
  constexpr int Count = 600;
  MakeExported(test::MakeSpriteBytes(Count));
  OpenAndSettle(false);
  Select(0);
  const FrameStore& frames = Window.Frames();
  const QImage before = Grid()->viewport()->grab().toImage();
  ASSERT_FALSE(frames.Thumbnail(0).isNull());
  EXPECT_TRUE(frames.Thumbnail(Count - 1).isNull());

  QScrollBar* scroll = Grid()->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 4 * scroll->pageStep());
  int pages = 0;
  while (scroll->value() < scroll->maximum()) {
    SCOPED_TRACE(scroll->value());
    scroll->setValue(scroll->value() + scroll->pageStep());
    QApplication::processEvents();  // the grid reports its new view
    const auto [first, last] = Grid()->FramesInView();
    ASSERT_LE(first, last);
    EXPECT_TRUE(frames.ViewDecoded());
    ASSERT_TRUE(WaitFor([&] { return frames.NearDecoded(); }));
    const int inView = last - first + 1;
    EXPECT_EQ(frames.HeldThumbnails(), frames.NearFrames());
    EXPECT_LE(frames.HeldThumbnails(), 3 * inView);
    EXPECT_GE(frames.HeldThumbnails(), std::min(Count - first, 2 * inView));
    ++pages;
  }
  EXPECT_GT(pages, 4);
  EXPECT_TRUE(frames.Thumbnail(0).isNull());
  EXPECT_FALSE(frames.Thumbnail(Count - 1).isNull());
  EXPECT_EQ(frames.PictureShown(), 0);
  EXPECT_TRUE(frames.PictureReady());
  EXPECT_FALSE(frames.Picture().Image.isNull());

  scroll->setValue(0);
  QApplication::processEvents();
  ASSERT_TRUE(WaitFor([&] { return frames.NearDecoded(); }));
  QApplication::processEvents();  // drawn
  EXPECT_TRUE(frames.Thumbnail(Count - 1).isNull());
  EXPECT_TRUE(Grid()->viewport()->grab().toImage() == before);
  const ExportedPair pair = ExportedPair::Read(Stem(1));
  EXPECT_EQ(Differences(Grid()->viewport()->grab(), Grid()->ThumbnailRect(1).topLeft(), 1, pair,
                        ShowMode::Image, ThumbnailSquare),
            Positions());
}

TEST_F(frmFramesTest, DamagedSpriteFileShowsTheErrorReport) {
  MakeExported(test::MakeSpriteBytes(4));
  OpenAndSettle(false);
  Select(2);
  const std::vector<std::uint8_t> good = ReadBytes(Sprite);

  std::vector<std::uint8_t> frameWithoutWidth = test::MakeSpriteBytes(4);
  // Frame 1's Width (header word 16 of the frame, behind the 12 bytes and the table of 5).
  const std::size_t frame1 =
      12 + 5 * 4 + 45 + static_cast<std::size_t>(test::MakeSprite(4).Frames[0].DataSize);
  frameWithoutWidth.at(frame1 + 16) = 0;
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    QString Report;  // the report in the window; empty when the file reads
  } files[] = {
      {"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 30),
       QString::fromStdString(Sprite) + " caused an error (#516):\nInvalid sprite file"},
      {"empty",
       {},
       QString::fromStdString(Sprite) + " caused an error (#516):\nInvalid sprite file"},
      {"a frame without width", frameWithoutWidth, QString()},
      {"whole again", good, QString()},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.Name);
    WriteBytes(Sprite, file.Bytes);
    if (!file.Report.isEmpty()) {
      ASSERT_TRUE(WaitFor([&] { return Label("lblError")->isVisible(); }));
      EXPECT_EQ(Label("lblError")->text(), file.Report);
      EXPECT_EQ(Grid()->Model().rowCount(), 0);
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return !Label("lblError")->isVisible(); }));
    Settle();
    EXPECT_EQ(Grid()->Model().rowCount(), 4);
    // The window comes back to the frame it showed.
    EXPECT_EQ(Grid()->SelectedFrame(), 2);
  }
  // The frame that the export's check refuses shows the error in its place.
  WriteBytes(Sprite, frameWithoutWidth);
  ASSERT_TRUE(WaitFor([&] {
    return !Window.Frames().FrameError(1).isEmpty() && Window.Frames().DecodedThumbnails() == 4;
  }));
  EXPECT_EQ(Window.Frames().FrameError(1), "Palimor caused an error (#9):\nSubscript out of range");
  Select(1);
  EXPECT_EQ(Window.Frames().PictureError(), Window.Frames().FrameError(1));
}

// The store holds where each frame lies, not the file's bytes, and reads a frame again to
// decode it: a file replaced after the store read it (here with no window to see the change)
// is read again before any picture is made from it, so that no thumbnail shows bytes that the
// store's frame list does not describe.
TEST(FrameStoreTest, FileReplacedAfterItsReadIsReadAgainBeforeAnyPictureIsMade) {
  TempFolder temp;
  const std::string sprite = temp.Path("Units.spr");
  const auto framesFrom = [](int First, int Count) {
    SpriteFile file = test::MakeSprite(Count);
    for (int i = 0; i < Count; ++i) file.Frames[static_cast<std::size_t>(i)] = MakeFrame(First + i);
    file.Header.FrameOffsets = ComputeFrameOffsets(file);
    return SerializeSpriteFile(file);
  };
  WriteBytes(sprite, framesFrom(0, 12));
  FrameStore store;
  int loads = 0;
  QObject::connect(&store, &FrameStore::Loaded, [&] { ++loads; });
  store.Load(sprite);
  ASSERT_TRUE(WaitFor([&] { return loads == 1; }));
  ASSERT_EQ(store.FrameCount(), 12);

  const std::vector<std::uint8_t> replaced = framesFrom(20, 8);
  WriteBytes(sprite, replaced);
  store.ShowFrames(0, 11);
  store.ShowPicture(2);
  ASSERT_TRUE(WaitFor(
      [&] { return store.FrameCount() == 8 && store.NearDecoded() && store.PictureReady(); }));
  EXPECT_EQ(loads, 2);
  const SpriteFileView view = ParseSpriteFileView(replaced, sprite);
  FrameDecodeBuffers buffers;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(store.FrameError(i).isEmpty());
    EXPECT_EQ(store.Thumbnail(i), DecodeFramePicture(view.Frames[static_cast<std::size_t>(i)],
                                                     PictureSize::Thumbnail, WithMask::No, buffers)
                                      .Image);
  }
  const FramePicture shown =
      DecodeFramePicture(view.Frames[2], PictureSize::Shown, WithMask::Yes, buffers);
  EXPECT_EQ(store.Picture().Image, shown.Image);
  EXPECT_EQ(store.Picture().Mask, shown.Mask);
}

// The main window's Frames... button, in the status bar beside the design's controls: enabled
// while the sprite field names a sprite file; the window it opens follows the folder field and
// blocks neither Export nor Import, and reads the files again after them.
TEST(frmMainFramesTest, FramesButtonOpensTheWindowThatExportAndImportPassBy) {
  TempFolder temp;
  const std::string sprite = temp.Path("Units.spr");
  WriteBytes(sprite, test::MakeSpriteBytes(5));
  test::FakeDialogs boxes;
  frmMain main(boxes);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  auto* button = main.findChild<QPushButton*>("cmdFrames");
  auto* status = main.findChild<QStatusBar*>("staProgress");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Frames...");
  EXPECT_TRUE(status->geometry().contains(button->geometry().translated(status->pos())));
  for (const char* name : {"cmdExport", "cmdImport", "cmdAbout", "cmdExit"}) {
    EXPECT_FALSE(main.findChild<QPushButton*>(name)->geometry().intersects(
        button->geometry().translated(status->pos())))
        << name;
  }
  auto* spriteField = main.findChild<QLineEdit*>("txtSPRFile");
  const struct {
    std::string Text;
    bool Enabled;
  } fields[] = {{"", false}, {temp.Path("Other.spr"), false}, {temp.Path(), false}, {sprite, true}};
  for (const auto& field : fields) {
    SCOPED_TRACE(field.Text);
    spriteField->setText(QString::fromStdString(field.Text));
    EXPECT_EQ(button->isEnabled(), field.Enabled);
  }

  QTest::mouseClick(button, Qt::LeftButton);
  auto* frames = main.findChild<frmFrames*>("frmFrames");
  ASSERT_NE(frames, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frames));
  ASSERT_TRUE(WaitFor([&] { return frames->Frames().DecodedThumbnails() == 5; }));
  auto* plan = frames->findChild<QLabel*>("lblPlan");
  EXPECT_FALSE(plan->isVisible());

  // The export creates the folder and writes the bitmaps; the window then plans from them.
  main.findChild<QLineEdit*>("txtBMPDir")->setText(QString::fromStdString(temp.Path("pics")));
  QTest::mouseClick(main.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
  EXPECT_EQ(status->currentMessage(), "Exporting successful!");
  ASSERT_TRUE(
      WaitFor([&] { return plan->isVisible() && plan->text() == "0 frames would change"; }));

  std::vector<std::uint8_t> image = ReadBytes(temp.Path("pics/Units-003.img.bmp"));
  image.at(54) = image.at(55) = image.at(56) = 0;
  WriteBytes(temp.Path("pics/Units-003.img.bmp"), image);
  ASSERT_TRUE(WaitFor([&] { return plan->text() == "1 frame would change"; }));
  QTest::mouseClick(main.findChild<QPushButton*>("cmdImport"), Qt::LeftButton);
  EXPECT_EQ(status->currentMessage(), "Importing successful!");
  EXPECT_TRUE(WaitFor([&] { return plan->text() == "0 frames would change"; }));
}

}  // namespace
}  // namespace palimor
