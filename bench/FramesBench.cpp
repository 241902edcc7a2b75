// palimor-bench-frames: the frames window on the workloads of the benchmark, in the program's
// own windows on Qt's offscreen platform. For each workload palimor-bench-make writes it; the
// main window is shown with its sprite file; then, RUNS times, Frames... is pressed and the
// event loop runs until the window shows its first screen of thumbnails, until a scroll through
// the whole grid, a page at a time and back to the top, has had every screen's thumbnails (and
// their margin) decoded and, with the bitmap folder in the main window, until the plan of the
// import is shown; the memory in use then, beyond that of the main window alone, is taken, and the
// window closed. Nothing here asserts a time. Linux only.
// Usage: palimor-bench-frames [--runs N] [--workloads W1,W2,W3,S] [--work DIR] [--bin DIR]
#include <malloc.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/FrameGrid.h"
#include "app/FrameStore.h"
#include "app/frmFrames.h"
#include "app/frmMain.h"

namespace {

using namespace palimor;
using Clock = std::chrono::steady_clock;

struct Workload {
  const char* Name;
  int Frames, Width, Height;
};
constexpr Workload Workloads[] = {
    {"W1", 999, 64, 48}, {"W2", 200, 256, 192}, {"W3", 20, 1024, 768}, {"S", 30, 48, 32}};

constexpr double MiB = 1024.0 * 1024.0;

// The bytes the program has taken from malloc and not given back (QImage and every buffer of
// the program come from there), and the resident size of the process.
double HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}
double ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// Runs the event loop until Done holds; false after a minute without.
template <typename Condition>
bool RunUntil(Condition Done) {
  const auto end = Clock::now() + std::chrono::minutes(1);
  while (!Done()) {
    if (Clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

double MsSince(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values.empty() ? 0 : Values[Values.size() / 2];
}

struct RunFigures {
  double FirstScreen = 0, AllThumbnails = 0, Plan = 0;
  double Heap = 0, Resident = 0;  // beyond the main window's, after the scroll through
  double Thumbnails = 0, ShownThumbnails = 0;
  double WindowPixels = 0;  // the window's own picture on the screen, 4 bytes a pixel
};

// One opening of the frames window from Main; WithFolder: the bitmap folder field is filled,
// and the window plans the import too.
bool OpenOnce(frmMain& Main, bool WithFolder, RunFigures& Figures) {
  QApplication::processEvents();
  malloc_trim(0);
  const double heap = HeapInUse();
  const double resident = ResidentBytes();
  const Clock::time_point start = Clock::now();
  Main.findChild<QPushButton*>(QStringLiteral("cmdFrames"))->click();
  auto* frames = Main.findChild<frmFrames*>(QStringLiteral("frmFrames"));
  if (frames == nullptr) return false;
  const FrameStore& store = frames->Frames();
  if (!RunUntil([&] { return store.ViewDecoded(); })) return false;
  QApplication::processEvents();  // drawn
  Figures.FirstScreen = MsSince(start);
  // The store holds only the thumbnails in and near the view: every thumbnail decoded is a
  // scroll through the grid, each page's thumbnails and margin decoded before the next page.
  auto* grid = frames->findChild<FrameGrid*>(QStringLiteral("lstFrames"));
  if (grid == nullptr) return false;
  QScrollBar* scroll = grid->verticalScrollBar();
  const auto nearDecoded = [&] { return store.NearDecoded(); };
  if (!RunUntil(nearDecoded)) return false;
  while (scroll->value() < scroll->maximum()) {
    scroll->setValue(scroll->value() + scroll->pageStep());
    QApplication::processEvents();  // the grid reports its view
    if (!RunUntil(nearDecoded)) return false;
  }
  scroll->setValue(0);
  QApplication::processEvents();
  if (!RunUntil(nearDecoded)) return false;
  Figures.AllThumbnails = MsSince(start);
  if (WithFolder) {
    if (!RunUntil([&] { return store.Plan() != nullptr && !store.Planning(); })) return false;
    Figures.Plan = MsSince(start);
  }
  QApplication::processEvents();
  Figures.Heap = HeapInUse() - heap;
  Figures.Resident = ResidentBytes() - resident;
  Figures.Thumbnails = static_cast<double>(store.ThumbnailBytes(false));
  Figures.ShownThumbnails = static_cast<double>(store.ThumbnailBytes(true));
  const qreal ratio = frames->devicePixelRatioF();
  Figures.WindowPixels = 4.0 * frames->width() * frames->height() * ratio * ratio;
  frames->close();  // deleted on closing
  return RunUntil([&] {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return Main.findChild<frmFrames*>(QStringLiteral("frmFrames")) == nullptr;
  });
}

bool Measure(const Workload& W, const QString& Folder, int Runs) {
  const QString sprite = Folder + QStringLiteral("/Units.spr");
  const QString bitmaps = Folder + QStringLiteral("/bitmaps");
  const double spriteBytes = static_cast<double>(QFileInfo(sprite).size());
  std::printf("%s: %d frames of %d x %d; sprite file %.2f MiB; %d runs\n", W.Name, W.Frames,
              W.Width, W.Height, spriteBytes / MiB, Runs);
  std::printf(
      "              first ms    all ms   plan ms  heap MiB  rss MiB  window MiB  "
      "thumbs MiB  in view MiB  goal MiB\n");
  for (const bool withFolder : {false, true}) {
    QtDialogs boxes;
    frmMain main(boxes);
    main.show();
    main.findChild<QLineEdit*>(QStringLiteral("txtSPRFile"))->setText(sprite);
    if (withFolder) main.findChild<QLineEdit*>(QStringLiteral("txtBMPDir"))->setText(bitmaps);
    std::vector<RunFigures> runs(static_cast<std::size_t>(Runs));
    for (RunFigures& run : runs) {
      if (!OpenOnce(main, withFolder, run)) {
        std::fflush(stdout);
        std::fprintf(stderr, "palimor-bench-frames: the frames window did not settle\n");
        return false;
      }
    }
    const auto median = [&](double RunFigures::*Field) {
      std::vector<double> values;
      for (const RunFigures& run : runs) values.push_back(run.*Field);
      return Median(values);
    };
    // The goal: the sprite file and the thumbnails in view.
    const double goal = spriteBytes + median(&RunFigures::ShownThumbnails);
    const QByteArray plan =
        withFolder ? QByteArray::number(median(&RunFigures::Plan), 'f', 1) : QByteArray("-");
    std::printf("  %-10s %8.1f  %8.1f  %8s  %8.2f  %7.2f  %10.2f  %10.2f  %11.2f  %8.2f\n",
                withFolder ? "with plan" : "thumbnails", median(&RunFigures::FirstScreen),
                median(&RunFigures::AllThumbnails), plan.constData(),
                median(&RunFigures::Heap) / MiB, median(&RunFigures::Resident) / MiB,
                median(&RunFigures::WindowPixels) / MiB, median(&RunFigures::Thumbnails) / MiB,
                median(&RunFigures::ShownThumbnails) / MiB, goal / MiB);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  int runs = 5;
  QStringList names = {QStringLiteral("W1"), QStringLiteral("W2"), QStringLiteral("W3")};
  QString work;
  QString bin = QCoreApplication::applicationDirPath();
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
    const QString& option = arguments[i];
    const QString& value = arguments[i + 1];
    if (option == QLatin1String("--runs")) {
      runs = std::max(1, value.toInt());
    } else if (option == QLatin1String("--workloads")) {
      names = value.split(QLatin1Char(','));
    } else if (option == QLatin1String("--work")) {
      work = value;
    } else if (option == QLatin1String("--bin")) {
      bin = value;
    } else {
      std::fprintf(stderr,
                   "usage: palimor-bench-frames [--runs N] [--workloads W1,W2,W3,S] [--work DIR] "
                   "[--bin DIR]\n");
      return 2;
    }
  }
  QTemporaryDir temporary(work.isEmpty() ? QDir::tempPath() + QStringLiteral("/palimor-frames")
                                         : work + QStringLiteral("/frames"));
  for (const Workload& w : Workloads) {
    if (!names.contains(QLatin1String(w.Name))) continue;
    const QString folder = temporary.filePath(QLatin1String(w.Name));
    const int made = QProcess::execute(
        bin + QStringLiteral("/palimor-bench-make"),
        {folder, QString::number(w.Frames), QString::number(w.Width), QString::number(w.Height)});
    if (made != 0) {
      std::fprintf(stderr, "palimor-bench-frames: palimor-bench-make failed\n");
      return 1;
    }
    if (!Measure(w, folder, runs)) return 1;
  }
  return 0;
}
